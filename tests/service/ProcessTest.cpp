// The vistuno-service executable as a process: first stdout line, flags,
// request log on stderr, clean stop on SIGTERM.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "ServiceTestSupport.h"

namespace vn::service::test {
namespace {

class ServiceProcess {
 public:
  explicit ServiceProcess(std::vector<std::string> args, const std::filesystem::path& errFile) {
    int out[2];
    EXPECT_EQ(pipe(out), 0);
    mPid = fork();
    if (mPid == 0) {
      dup2(out[1], 1);
      int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(err, 2);
      close(out[0]);
      std::vector<char*> argv;
      std::string exe = VN_SERVICE_EXECUTABLE;
      argv.push_back(exe.data());
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(exe.c_str(), argv.data());
      _exit(127);
    }
    close(out[1]);
    mOut = fdopen(out[0], "r");
  }
  ~ServiceProcess() {
    if (mPid > 0 && !mExited) {
      kill(mPid, SIGKILL);
      waitpid(mPid, nullptr, 0);
    }
    if (mOut) fclose(mOut);
  }
  std::string firstLine() {
    char line[512] = {};
    if (!fgets(line, sizeof(line), mOut)) return {};
    std::string s(line);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  // Everything the process writes on stdout until it closes it.
  std::string rest() {
    std::string all;
    char buffer[4096];
    while (std::size_t n = fread(buffer, 1, sizeof(buffer), mOut)) all.append(buffer, n);
    return all;
  }
  // Sends the signal and waits up to `seconds` for the exit; the exit status,
  // or -1 when it did not end.
  int stop(int signal, int seconds) {
    kill(mPid, signal);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(mPid, &status, WNOHANG) == mPid) {
        mExited = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }

 private:
  pid_t mPid = -1;
  FILE* mOut = nullptr;
  bool mExited = false;
};

using vn::test::readFile;
using vn::test::ScratchFolder;

TEST(ServiceProcessTest, ServesFromItsFirstLineAndStopsCleanlyOnSigterm) {
  ScratchFolder dir;
  dir.write("seed.txt",
            "# a seed file\n"
            "account | alice | Alice@example.org | wonder | 1000000\n"
            "album | alice | Rabbit Hole | mobile\n"
            "share | alice | Rabbit Hole | demo | 3\n");
  ServiceProcess service(
      {"--listen", "127.0.0.1:0", "--data", (dir / "data").string(), "--demo", "--seed",
       (dir / "seed.txt").string(), "--album-host", "pics.test", "--fault", "refuse_signin=1"},
      dir / "stderr.txt");
  std::string base = service.firstLine();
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

  EXPECT_EQ(signIn("alice", "wonder").rfind("ERROR", 0), 0u) << "--fault applies";
  ASSERT_EQ(httpPost(base + "/control/faults?refuse_signin=0", "").status, 200);
  std::string token = signIn("alice", "wonder");
  ASSERT_EQ(token.size(), 32u);
  EXPECT_EQ(signIn("demo", "demo").size(), 32u) << "--demo";

  HttpOptions partner;
  partner.headers = {"Content-Type: text/xml; charset=UTF-8",
                     "SOAPAction:" + soapAction("PartnerServices", "getVirtualFolders")};
  auto folders =
      httpPost(base + "/vistuno-mobile/latest/ws/ws.vistuno-mobile.php",
               envelope("getVirtualFolders", {{"token", signIn("demo", "demo")}}), partner);
  auto document = httpGet(scanned(scanReply(folders.body), "virtualfoldersfile").value_or(""));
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
  xml.headers[1] = "SOAPAction:" + soapAction("VistunoMobileSOAPServices", "getImageURL");
  auto image = httpPost(soapUrl,
                        envelope("getImageURL", {{"token", token},
                                                 {"CRC", std::to_string(checksum(bytes))},
                                                 {"Size", std::to_string(bytes.size())}}),
                        xml);
  EXPECT_EQ(scanned(scanReply(image.body), "imageurl")
                .value_or("")
                .rfind("http://pics.test:" + base.substr(base.rfind(':') + 1) + "/", 0),
            0u);

  EXPECT_EQ(service.stop(SIGTERM, 10), 0);
  std::string log = readFile(dir / "stderr.txt");
  EXPECT_NE(log.find("POST /vistuno-mobile/latest/ws/ws.vistuno-mobile.php authenticate 200 "),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("POST /vistuno-mobile/latest/ws/fh.upload.php - 200 "), std::string::npos);
  EXPECT_NE(log.find("stopping"), std::string::npos);
}

TEST(ServiceProcessTest, StopsOnSigintWhileAnUploadIsStalled) {
  ScratchFolder dir;
  ServiceProcess service(
      {"--data", (dir / "data").string(), "--demo", "--fault", "stall_seconds=600"},
      dir / "stderr.txt");
  std::string base = service.firstLine();
  ASSERT_FALSE(base.empty());
  std::thread client([&] {
    HttpOptions form;
    form.headers = {Multipart::contentType()};
    httpPost(base + "/vistuno-mobile/latest/ws/fh.upload.php",
             UploadFields{"t", "a", std::string(100000, 'x')}.build().body(), form);
  });
  // The stall is under way once the upload's request has reached the server.
  for (int i = 0; i < 200; ++i) {
    auto faults = httpGet(base + "/control/faults").body;
    if (faults.find("stall_uploads=0") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(service.stop(SIGINT, 10), 0);
  client.join();
}

TEST(ServiceProcessTest, HelpNamesTheDemoAccountAndBadFlagsFail) {
  ScratchFolder dir;
  {
    ServiceProcess help({"--help"}, dir / "help-err.txt");
    std::string all = help.rest();
    EXPECT_NE(all.find("demo@vistuno.example"), std::string::npos) << all;
    EXPECT_NE(all.find("--album-host"), std::string::npos);
    EXPECT_EQ(help.stop(0, 5), 0);
  }
  {
    ServiceProcess bad({"--data", (dir / "d").string(), "--listen", "nonsense"},
                       dir / "bad-err.txt");
    EXPECT_EQ(bad.firstLine(), "");
    EXPECT_EQ(bad.stop(0, 5), 2);
  }
}

}  // namespace
}  // namespace vn::service::test
