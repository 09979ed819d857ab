// The vistuno-service executable as a process: first stdout line, flags,
// request log on stderr, clean stop on SIGTERM, exit status and one-line
// reasons when it cannot start, and a restart after SIGKILL mid-upload.

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <memory>
#include <thread>

#include "ChildProcess.h"
#include "Eventually.h"
#include "RawClient.h"
#include "ServiceTestSupport.h"

namespace vn::service::test {
namespace {

using vn::test::ChildProcess;
using namespace std::chrono_literals;

// vistuno-service with `args`, its standard error into `err` and its
// standard output beside it; killed with the object if still running.
std::unique_ptr<ChildProcess> startService(const std::vector<std::string>& args,
                                           const std::filesystem::path& err) {
  // Standard output goes to a file beside err with the extension replaced, so "stderr.txt" gives
  // "stderr.out"; err is copied first because replace_extension changes the path it is called on.
  return std::make_unique<ChildProcess>(VN_SERVICE_EXECUTABLE, args, ChildProcess::Environment{},
                                        "", std::filesystem::path(err).replace_extension(".out"),
                                        err);
}

// Sends `signal` (0: none) and waits up to `deadline` for the end: the exit
// status, or -1 when it did not end.
int stop(ChildProcess& service, int signal, std::chrono::seconds deadline) {
  // With signal 0 nothing is sent, and the call only collects the exit status of a process that
  // ends by itself.
  if (signal != 0) service.signal(signal);
  // wait yields no value when the deadline passes first, and that case becomes -1.
  return service.wait(deadline).value_or(-1);
}

// Everything it wrote on standard output, once it has ended (within `deadline`).
std::string allOutput(ChildProcess& service, std::chrono::seconds deadline) {
  // The result of wait is ignored, so the output is returned even when the process is still
  // running at the deadline.
  service.wait(deadline);
  return service.out();
}

using vn::test::readFile;
using vn::test::ScratchFolder;
using vn::test::writeFile;

const char* const kUploadPath = "/vistuno-mobile/latest/ws/fh.upload.php";

// A SOAP call to the service at `base`: the reply's parameters.
Params call(const std::string& base, const std::string& service, const std::string& method,
            const Params& params) {
  // Each call carries the SOAPAction of the given service and method; the reply's HTTP status is
  // not checked, only its parsed parameters are returned.
  HttpOptions xml;
  xml.headers = {"Content-Type: text/xml; charset=UTF-8",
                 "SOAPAction:" + soapAction(service, method)};
  return scanReply(httpPost(base + "/vistuno-mobile/latest/ws/ws.vistuno-mobile.php",
                            envelope(method, params), xml)
                       .body);
}

// Counts regular files at any depth and leaves directories out; the iterator throws when the
// folder does not exist.
std::size_t filesUnder(const std::filesystem::path& folder) {
  std::size_t n = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
    n += e.is_regular_file() ? 1 : 0;
  }
  return n;
}

TEST(ServiceProcessTest, ServesFromItsFirstLineAndStopsCleanlyOnSigterm) {
  ScratchFolder dir;
  // Each seed line holds fields separated by "|", and lines that start with "#" are comments.
  dir.write("seed.txt",
            "# a seed file\n"
            "account | alice | Alice@example.org | wonder | 1000000\n"
            "album | alice | Rabbit Hole | mobile\n"
            "share | alice | Rabbit Hole | demo | 3\n");
  // Port 0 lets the system choose a free port; the service reports the address it got on its first
  // line of standard output.
  const auto service = startService(
      {"--listen", "127.0.0.1:0", "--data", (dir / "data").string(), "--demo", "--seed",
       (dir / "seed.txt").string(), "--album-host", "pics.test", "--fault", "refuse_signin=1"},
      dir / "stderr.txt");
  std::string base = service->firstLine(30s);
  ASSERT_EQ(base.rfind("http://127.0.0.1:", 0), 0u) << base;
  const std::string soapUrl = base + "/vistuno-mobile/latest/ws/ws.vistuno-mobile.php?wsdl";
  HttpOptions xml;
  xml.headers = {"Content-Type: text/xml; charset=UTF-8",
                 "SOAPAction:" + soapAction("VistunoMobileSOAPServices", "authenticate")};
  auto signIn = [&](const std::string& user, const std::string& password) {
    auto reply =
        httpPost(soapUrl, envelope("authenticate", {{"email", user}, {"password", password}}), xml);
    return scanned(scanReply(reply.body), "return").value_or("");
  };

  // The --fault flag is in force from the start, so even the correct password is refused.
  EXPECT_EQ(signIn("alice", "wonder").rfind("ERROR", 0), 0u) << "--fault applies";
  // The same fault can be switched off at run time through the control endpoint.
  ASSERT_EQ(httpPost(base + "/control/faults?refuse_signin=0", "").status, 200);
  std::string token = signIn("alice", "wonder");
  ASSERT_EQ(token.size(), 32u);
  EXPECT_EQ(signIn("demo", "demo").size(), 32u) << "--demo";

  // getVirtualFolders is also accepted under the PartnerServices action; with the demo token, the
  // document shows alice's album shared with demo.
  HttpOptions partner;
  partner.headers = {"Content-Type: text/xml; charset=UTF-8",
                     "SOAPAction:" + soapAction("PartnerServices", "getVirtualFolders")};
  auto folders =
      httpPost(base + "/vistuno-mobile/latest/ws/ws.vistuno-mobile.php",
               envelope("getVirtualFolders", {{"token", signIn("demo", "demo")}}), partner);
  auto document = httpGet(scanned(scanReply(folders.body), "virtualfoldersfile").value_or(""));
  // The owner's email keeps the case the seed file gave it, and the folder carries permissions 3
  // from the share line and mobile="1" from the album line.
  EXPECT_NE(document.body.find("<owner handle=\"alice\" email=\"Alice@example.org\">"
                               "<folder id=\"3\" permissions=\"3\" mobile=\"1\">"
                               "<name>Rabbit Hole</name></folder></owner>"),
            std::string::npos)
      << document.body;

  std::string bytes = "photo bytes";
  HttpOptions form;
  form.headers = {Multipart::contentType()};
  auto stored = httpPost(base + "/vistuno-mobile/latest/ws/fh.upload.php",
                         UploadFields{token, "Rabbit Hole", bytes}.build().body(), form);
  EXPECT_EQ(stored.body, "0");
  // Only the SOAPAction header is swapped; the Content-Type at index 0 stays.
  xml.headers[1] = "SOAPAction:" + soapAction("VistunoMobileSOAPServices", "getImageURL");
  auto image = httpPost(soapUrl,
                        envelope("getImageURL", {{"token", token},
                                                 {"CRC", std::to_string(checksum(bytes))},
                                                 {"Size", std::to_string(bytes.size())}}),
                        xml);
  // The image URL uses the --album-host name together with the port the service actually listens
  // on, taken from after the last colon of base.
  EXPECT_EQ(scanned(scanReply(image.body), "imageurl")
                .value_or("")
                .rfind("http://pics.test:" + base.substr(base.rfind(':') + 1) + "/", 0),
            0u);

  EXPECT_EQ(stop(*service, SIGTERM, 10s), 0);
  std::string log = readFile(dir / "stderr.txt");
  // Each request is logged with method, path, SOAP method and status; the upload logs "-" in place
  // of a SOAP method.
  EXPECT_NE(log.find("POST /vistuno-mobile/latest/ws/ws.vistuno-mobile.php authenticate 200 "),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("POST /vistuno-mobile/latest/ws/fh.upload.php - 200 "), std::string::npos);
  EXPECT_NE(log.find("stopping"), std::string::npos);
}

TEST(ServiceProcessTest, StopsOnSigintWhileAnUploadIsStalled) {
  ScratchFolder dir;
  // A 600-second stall holds the upload far longer than the 10 s that SIGINT is given to end the
  // service.
  const auto service =
      startService({"--data", (dir / "data").string(), "--demo", "--fault", "stall_seconds=600"},
                   dir / "stderr.txt");
  std::string base = service->firstLine(30s);
  ASSERT_FALSE(base.empty());
  // The upload blocks this thread until the service closes the connection, which is why the thread
  // is joined only after the stop.
  std::thread client([&] {
    HttpOptions form;
    form.headers = {Multipart::contentType()};
    httpPost(base + "/vistuno-mobile/latest/ws/fh.upload.php",
             UploadFields{"t", "a", std::string(100000, 'x')}.build().body(), form);
  });
  // The stall is under way once the upload's request has reached the server.
  vn::test::eventually(
      [&] {
        // Polls every 10 ms for up to 2 s until the faults listing shows stall_uploads=0; its
        // result is not checked, so the stop is sent even when the deadline passes.
        return httpGet(base + "/control/faults").body.find("stall_uploads=0") != std::string::npos;
      },
      2s, 10ms);
  EXPECT_EQ(stop(*service, SIGINT, 10s), 0);
  client.join();
}

TEST(ServiceProcessTest, HelpNamesTheDemoAccountAndBadFlagsFail) {
  ScratchFolder dir;
  {
    // --help writes its text to standard output and ends with status 0.
    const auto help = startService({"--help"}, dir / "help-err.txt");
    std::string all = allOutput(*help, 5s);
    EXPECT_NE(all.find("demo@vistuno.example"), std::string::npos) << all;
    EXPECT_NE(all.find("--album-host"), std::string::npos);
    // The help lists each fault key together with the form of its value.
    for (const char* key : {"refuse_signin=0|1", "corrupt_uploads=N", "challenge_password=P"}) {
      EXPECT_NE(all.find(key), std::string::npos) << key;
    }
    EXPECT_EQ(stop(*help, 0, 5s), 0);
  }
  const std::string data = (dir / "data").string();
  const std::string aFile = dir.write("file.txt", "not a folder").string();
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string says;  // part of the one line on stderr
  };
  const std::vector<Case> cases = {
      {"no data folder", {}, 64, "--data is required"},
      {"listen without a port",
       {"--data", data, "--listen", "nonsense"},
       64,
       "--listen expects HOST:PORT, got nonsense"},
      {"unknown flag", {"--data", data, "--bogus"}, 64, "--bogus"},
      {"missing seed file",
       {"--data", data, "--seed", (dir / "none.txt").string()},
       64,
       "none.txt"},
      {"bad fault setting",
       {"--data", data, "--fault", "delay_ms=-1"},
       64,
       "invalid value for delay_ms: -1"},
      {"quota not a number", {"--data", data, "--quota", "lots"}, 64, "--quota"},
      {"data folder is a file", {"--data", aFile}, 1, "cannot open the data folder"},
      {"address not local",
       {"--data", data, "--listen", "192.0.2.1:8080"},
       1,
       "cannot listen on 192.0.2.1:8080: Cannot assign requested address"},
      {"a listing without a user", {"--list", data}, 64, "--user"},
      {"a user without a listing", {"--data", data, "--user", "demo"}, 64, "--list"},
      {"a listing while serving", {"--data", data, "--list", data, "--user", "demo"}, 64, "--data"},
      {"a listing of a folder without data",
       {"--list", (dir / "nothing").string(), "--user", "demo"},
       1,
       "holds no service data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto bad = startService(c.args, dir / "bad-err.txt");
    // An empty first line means the service never began serving.
    EXPECT_EQ(bad->firstLine(30s), "");
    EXPECT_EQ(stop(*bad, 0, 10s), c.status);
    std::string err = readFile(dir / "bad-err.txt");
    EXPECT_EQ(err.rfind("vistuno-service: ", 0), 0u) << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    // The message is exactly one line: its first newline is its last character.
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
  }
}

TEST(ServiceProcessTest, KilledMidUploadItComesBackWithEveryAcknowledgedPhoto) {
  ScratchFolder dir;
  const std::filesystem::path data = dir / "data";
  const std::vector<std::string> args = {"--data", data.string(), "--demo"};
  auto service = startService(args, dir / "first.txt");
  std::string base = service->firstLine(30s);
  ASSERT_FALSE(base.empty());
  // Signs in through a SOAP call, and its "return" parameter is the token.
  auto signIn = call(base, "VistunoMobileSOAPServices", "authenticate",
                     {{"email", "demo"}, {"password", "demo"}});
  const std::string token = scanned(signIn, "return").value_or("");
  ASSERT_EQ(token.size(), 32u);
  HttpOptions form;
  form.headers = {Multipart::contentType()};
  // Both photos are acknowledged with "0" before the crash, so both must survive it.
  const std::vector<std::string> kept = {makeJpeg(200, 120), makeJpeg(90, 160)};
  for (const auto& photo : kept) {
    ASSERT_EQ(
        httpPost(base + kUploadPath, UploadFields{token, "Kept", photo}.build().body(), form).body,
        "0");
  }

  // A third upload is halfway in when the service is killed.
  const std::string lost(8 << 20, 'l');
  // An 8 MiB photo, of which only half the body is sent, so the upload can never complete.
  const std::string body = UploadFields{token, "Kept", lost}.build().body();
  // The port is the part of base after its last colon.
  RawClient client(std::stoi(base.substr(base.rfind(':') + 1)));
  // Multipart::contentType() is a whole header line, "Content-Type" included.
  client.send(std::string("POST ") + kUploadPath + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
              Multipart::contentType() + "\r\nContent-Length: " + std::to_string(body.size()) +
              "\r\n\r\n" + body.substr(0, body.size() / 2));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Waits up to 10 s until the partial upload shows up as a file under incoming.
  while (filesUnder(data / "incoming") == 0 && std::chrono::steady_clock::now() < deadline) {
    client.readable(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(filesUnder(data / "incoming"), 1u);
  // And a photo moved into place whose catalogue entry was never committed.
  writeFile(data / "photos" / "ab" / "ab0123456789abcdef0123456789abcd", "stray");
  // The expected status for a death by SIGKILL is 128 plus the signal number.
  EXPECT_EQ(stop(*service, SIGKILL, 10s), 128 + SIGKILL);
  service.reset();

  // The folder as the killed service left it lists every acknowledged photo,
  // and so it does alongside the service that comes back on it.
  auto listing = [&](const char* errName) {
    // With --list the program prints the user's photos to standard output and exits 0 without
    // serving.
    const auto list = startService({"--list", data.string(), "--user", "demo"}, dir / errName);
    std::string table = allOutput(*list, 10s);
    EXPECT_EQ(stop(*list, 0, 10s), 0) << readFile(dir / errName);
    return table;
  };
  std::string expected;
  // One row per kept photo: album, file name, size, checksum, and then the key, which withoutKeys
  // removes.
  for (const auto& photo : kept) {
    expected += "Kept\tIMG_0001.jpg\t" + std::to_string(photo.size()) + "\t" +
                std::to_string(checksum(photo)) + "\t";
  }
  auto withoutKeys = [](const std::string& table) {
    // Each 32-character hex key is removed together with the newline after it, so the rows run
    // together into one string.
    return std::regex_replace(table, std::regex("[0-9a-f]{32}\n"), "");
  };
  // The folder the killed service left behind can be listed, and it lists every acknowledged
  // photo.
  EXPECT_EQ(withoutKeys(listing("list-killed.txt")), expected);

  const auto restarted = startService(args, dir / "second.txt");
  base = restarted->firstLine(30s);
  ASSERT_FALSE(base.empty());
  // A listing may run next to a serving service on the same folder, which a second service may
  // not.
  EXPECT_EQ(withoutKeys(listing("list-alongside.txt")), expected);
  // The restart removed the unfinished upload's partial file.
  EXPECT_EQ(filesUnder(data / "incoming"), 0u);
  // Only the kept photos remain under photos; the stray placed file without a catalogue entry is
  // gone.
  EXPECT_EQ(filesUnder(data / "photos"), kept.size());
  for (const auto& photo : kept) {
    const Params about = {{"token", token},
                          {"CRC", std::to_string(checksum(photo))},
                          {"Size", std::to_string(photo.size())}};
    // The image URL names the listening address and resolves as it is.
    std::string imageUrl =
        scanned(call(base, "VistunoMobileSOAPServices", "getImageURL", about), "imageurl")
            .value_or("");
    // Without --album-host, the image URL begins with the very address the service listens on.
    ASSERT_EQ(imageUrl.rfind(base + "/vistuno-mobile/latest/images/photo.php?key=", 0), 0u)
        << imageUrl;
    for (auto at = imageUrl.find("&amp;"); at != std::string::npos; at = imageUrl.find("&amp;")) {
      imageUrl.replace(at, 5, "&");
    }
    EXPECT_TRUE(httpGet(imageUrl).body == photo) << "intact after the restart";
  }
  // A findImage for the lost photo's checksum and size must give returncode "0".
  auto find = call(base, "VistunoMobileSOAPServices", "findImage",
                   {{"token", token},
                    {"crc", std::to_string(checksum(lost))},
                    {"size", std::to_string(lost.size())},
                    {"folderName", "Kept"}});
  EXPECT_EQ(scanned(find, "returncode"), "0") << "the unfinished upload left nothing";

  // While it runs, a second service on the same data folder does not start.
  const auto second = startService(args, dir / "third.txt");
  // The second process never prints a first line, exits with status 1, and writes the exact
  // one-line message checked below.
  EXPECT_EQ(second->firstLine(30s), "");
  EXPECT_EQ(stop(*second, 0, 10s), 1);
  EXPECT_EQ(readFile(dir / "third.txt"), "vistuno-service: the data folder " + data.string() +
                                             " is in use by another vistuno-service\n");
  // The restarted service still stops with status 0 on SIGTERM, after the refused second one.
  EXPECT_EQ(stop(*restarted, SIGTERM, 10s), 0);
}

}  // namespace
}  // namespace vn::service::test
