// vistuno-client's upload, image-url and download subcommands, and the
// messages of the service subcommands, against the stand-in service.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LiveService.h"
#include "RecordingServer.h"
#include "RunClient.h"
#include "TestEnvironment.h"

namespace vn::test {
namespace {

using Args = std::vector<std::string>;

// Appends the sign-in options. Every run then feeds the password on standard input, as "demo\n" or
// "pw\n".
Args withSignIn(Args args, const std::string& user = "demo") {
  args.insert(args.end(), {"--user", user, "--password-stdin"});
  return args;
}

TEST(ClientUploadTest, EachFileGetsItsCodeAndTheExitStatusSumsThemUp) {
  LiveService live;
  ScratchFolder folder;
  const std::string a = folder.write("a.jpg", photoBytes(300 * 1000, 'a')).string();
  const std::string b = folder.write("b.jpg", photoBytes(1000, 'b')).string();
  const std::string missing = (folder / "missing.jpg").string();
  struct Case {
    const char* name;
    Args files;
    const char* album;
    int exitStatus;
    std::string out;
  };
  // All cases share one LiveService, so their order matters. The first case uploads a and b into
  // Demo Album; that is why the second sees code 1 for both, and the third sees code 2 for b in
  // another album.
  const Case cases[] = {
      {"uploaded, and a missing file",
       {a, missing, b},
       "Demo Album",
       1,
       "0  " + a + "\n-103  " + missing + "\n0  " + b + "\n"},
      {"already in the album", {a, b}, "Demo Album", 0, "1  " + a + "\n1  " + b + "\n"},
      {"already elsewhere", {b}, "Other Album", 0, "2  " + b + "\n"},
  };
  // Each output line is the file's code, two spaces and the path. -103 marks the missing file, and
  // that failure alone brings the exit status to 1.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Args args{"upload"};
    args.insert(args.end(), c.files.begin(), c.files.end());
    args.insert(args.end(), {"--album", c.album});
    const ClientRun run = runClient(withSignIn(args), "demo\n");
    EXPECT_EQ(run.exitStatus, c.exitStatus) << run.err;
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err.find('\r'), std::string::npos);  // no progress line off a terminal
    // Only the case with the missing file fails. Its message must name that file together with the
    // system's error text.
    if (c.exitStatus != 0) {
      EXPECT_NE(run.err.find(missing + ": No such file or directory"), std::string::npos)
          << run.err;
    }
  }
}

TEST(ClientUploadTest, FailuresAreNamedAndTheSignInStopsEverything) {
  ScratchFolder folder;
  const std::string photo = folder.write("p.jpg", photoBytes(5000, 'p')).string();
  struct Case {
    const char* name;
    std::vector<std::string> faults;
    std::string user;
    int exitStatus;
    std::string out;
    const char* err;
  };
  // Each case starts its own service with its own faults, so the cases cannot affect each other. A
  // failed upload prints a negative code for the file and exits 1. A failed sign-in prints nothing
  // on standard output and exits 2.
  const Case cases[] = {
      {"the post fails",
       {"fail_uploads=1"},
       "demo",
       1,
       "-103  " + photo + "\n",
       "the upload failed"},
      {"storage full", {"quota=1000"}, "demo", 1, "-16  " + photo + "\n", "storage"},
      {"sign-in refused", {}, "nobody", 2, "", "refused the sign-in"},
      {"sign-in answered with an error page",
       {"http500=authenticate"},
       "demo",
       2,
       "",
       "HTTP status 500"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LiveService live([&](service::ServiceConfig& config) { config.faults = c.faults; });
    const ClientRun run =
        runClient(withSignIn({"upload", photo, "--album", "Demo Album"}, c.user), "demo\n");
    EXPECT_EQ(run.exitStatus, c.exitStatus) << run.err;
    EXPECT_EQ(run.out, c.out);
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    // Each failure is reported in exactly one line of standard error.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
}

// An exchange that failed is never read as an answer: no token from an
// error page, no "0" for a find-image reply that is not one.
TEST(ClientUploadTest, AFailedExchangeIsNotReadAsAnAnswer) {
  ScratchFolder folder;
  const std::string photo = folder.write("p.jpg", photoBytes(5000, 'q')).string();
  struct Case {
    const char* fault;
    Args args;
    const char* err;
  };
  // The fault names the method that fails and how: an HTTP 500, a body that is not SOAP, or a
  // reply cut short. Each must exit 2 with its reason and nothing on standard output.
  const Case cases[] = {
      {"http500=authenticate", withSignIn({"signin"}), "HTTP status 500"},
      {"malformed=authenticate", withSignIn({"signin"}), "not a SOAP reply"},
      {"http500=findImage", withSignIn({"find", photo, "--album", "A"}), "HTTP status 500"},
      {"malformed=findImage", withSignIn({"find", photo, "--album", "A"}), "not a SOAP reply"},
      {"truncated=findImage", withSignIn({"find", photo, "--album", "A"}), "not a SOAP reply"},
      {"http500=getImageURL", withSignIn({"image-url", photo}), "HTTP status 500"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    LiveService live([&](service::ServiceConfig& config) { config.faults = {c.fault}; });
    const ClientRun run = runClient(c.args, "demo\n");
    EXPECT_EQ(run.exitStatus, 2) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
}

TEST(ClientUploadTest, AnUnreachableServiceIsNamed) {
  ScratchFolder folder;
  const std::string photo = folder.write("p.jpg", "bytes").string();
  const std::string port = std::to_string(RecordingServer::closedPort());
  {
    SCOPED_TRACE("the address given");
    const ClientRun run = runClient(
        withSignIn({"--service", "127.0.0.1:" + port, "find", photo, "--album", "A"}), "pw\n");
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_NE(run.err.find("could not be reached at http://127.0.0.1:" + port + "/"),
              std::string::npos)
        << run.err;
    // 'onnect' matches the reason whether it begins with a capital or a small c.
    EXPECT_NE(run.err.find("onnect"), std::string::npos) << run.err;  // libcurl's reason
  }
  {
    SCOPED_TRACE("the built-in host");
    // With VISTUNO_SERVICE_HOST unset, the client falls back to its built-in host, and the message
    // must say so.
    ScopedEnvironment environment;
    environment.set("VISTUNO_SERVICE_HOST", std::nullopt);
    const ClientRun run = runClient(withSignIn({"signin"}), "pw\n");
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_NE(run.err.find("built-in service host"), std::string::npos) << run.err;
  }
}

TEST(ClientUploadTest, ServiceTakesTheURLTheServicePrints) {
  LiveService live;
  ScopedEnvironment environment;
  environment.set("VISTUNO_SERVICE_HOST", std::nullopt);
  // The URL is given with a trailing slash and must still reach the service.
  const ClientRun run =
      runClient(withSignIn({"--service", live.service().url() + "/", "signin"}), "demo\n");
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  // A token longer than 16 characters shows that the sign-in succeeded.
  EXPECT_GT(run.out.size(), 16u);
}

TEST(ClientUploadTest, ImageUrlAndDownloadFetchWhatWasUploaded) {
  LiveService live;
  ScratchFolder folder;
  const std::string bytes = photoBytes(200 * 1000, 'd');
  const std::string photo = folder.write("d.jpg", bytes).string();
  const std::string never = folder.write("never.jpg", "never uploaded").string();
  // The upload must succeed first, so that image-url and download can find the photo.
  ASSERT_EQ(runClient(withSignIn({"upload", photo, "--album", "Demo Album"}), "demo\n").exitStatus,
            0);

  const ClientRun url = runClient(withSignIn({"image-url", photo}), "demo\n");
  EXPECT_EQ(url.exitStatus, 0) << url.err;
  EXPECT_TRUE(url.out.starts_with("http://127.0.0.1:" + std::to_string(live.service().port())))
      << url.out;
  // image-url prints the address with entities decoded, unlike the reply subcommand.
  EXPECT_EQ(url.out.find("&amp;"), std::string::npos) << url.out;

  const std::string target = (folder / "back.jpg").string();
  const ClientRun download = runClient(withSignIn({"download", photo, "--to", target}), "demo\n");
  EXPECT_EQ(download.exitStatus, 0) << download.err;
  // The downloaded file must equal the uploaded bytes exactly.
  EXPECT_EQ(readFile(target), bytes);

  struct Case {
    const char* name;
    Args args;
    int exitStatus;
    const char* err;
  };
  // Exit codes by cause: 1 with "no address" for a photo the service does not know, 2 for an HTTP
  // error from the service, and 65 for a local file that cannot be read.
  const Case cases[] = {
      {"no such photo: no address", withSignIn({"image-url", never}), 1, "no address"},
      {"no such photo: no download", withSignIn({"download", never, "--to", target}), 1,
       "no address"},
      // The service makes thumbnails of JPEG photos only.
      {"no thumbnail of these bytes",
       withSignIn({"download", photo, "--thumbnail", "--to", target}), 2, "HTTP status 415"},
      {"missing file", withSignIn({"download", (folder / "x.jpg").string(), "--to", target}), 65,
       "No such file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ClientRun run = runClient(c.args, "demo\n");
    EXPECT_EQ(run.exitStatus, c.exitStatus) << run.err;
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
  }
  // The failed downloads above must not have touched the target, which still holds the complete
  // earlier download.
  EXPECT_EQ(readFile(target), bytes);  // left as the complete download wrote it
}

}  // namespace
}  // namespace vn::test
