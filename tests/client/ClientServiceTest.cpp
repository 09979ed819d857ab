// vistuno-client's service subcommands against a loopback SOAP endpoint.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LiveService.h"
#include "RunClient.h"
#include "SoapFixture.h"
#include "TestEnvironment.h"

namespace vn::test {
namespace {

using Args = std::vector<std::string>;

// Each case sets the fixture's authenticate reply and runs signin once. Exit 0 comes with the
// token printed, 1 with a service answer that holds no token, and 64 with no password supplied.
TEST(ClientServiceTest, SignInExitStatusTellsAcceptedRefusedAndFailed) {
  SoapFixture service;
  struct Case {
    const char* name;
    SoapFixture::Parameters reply;
    Args args;
    std::string input;
    int status;
    std::string out;
  };
  // A return value starting with ERROR is read as a refusal rather than as a token. A reply
  // holding only a returncode also gives 1.
  const Case cases[] = {
      {"accepted",
       {{"return", "tok123"}},
       {"signin", "--user", "ann", "--password-stdin"},
       "secret\n",
       0,
       "tok123\n"},
      {"password as an option",
       {{"return", "tok123"}},
       {"signin", "--user", "ann", "--password", "secret"},
       "",
       0,
       "tok123\n"},
      {"refused",
       {{"return", "ERROR: wrong password"}},
       {"signin", "--user", "ann", "--password-stdin"},
       "bad\n",
       1,
       ""},
      {"no token in the reply",
       {{"returncode", "-1"}},
       {"signin", "--user", "ann", "--password-stdin"},
       "x\n",
       1,
       ""},
      {"no password on stdin",
       {{"return", "tok"}},
       {"signin", "--user", "ann", "--password-stdin"},
       "",
       64,
       ""},
      {"no password option", {{"return", "tok"}}, {"signin", "--user", "ann"}, "", 64, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The reply is replaced on every pass, so one fixture serves all six runs.
    service.answer("authenticate", c.reply);
    const ClientRun run = runClient(c.args, c.input);
    EXPECT_EQ(run.exitStatus, c.status) << run.err;
    EXPECT_EQ(run.out, c.out);
    // Any non-zero status must come with a message on standard error.
    if (c.status != 0) {
      EXPECT_FALSE(run.err.empty());
    }
  }
  // front() is the request of the first case. Its body shows that the password read from standard
  // input is sent without its trailing newline.
  const auto body = service.requests().front().body;
  EXPECT_NE(body.find("<password xsi:type=\"xsd:string\">secret</password>"), std::string::npos);
}

// --service points the client at the port closedPort gives. Failing to connect exits 2, unlike the
// 1 of a refused sign-in.
TEST(ClientServiceTest, UnreachableServiceExitsWithTwo) {
  const ClientRun run =
      runClient({"--service", "127.0.0.1:" + std::to_string(RecordingServer::closedPort()),
                 "signin", "--user", "ann", "--password-stdin"},
                "pw\n");
  EXPECT_EQ(run.exitStatus, 2);
  EXPECT_NE(run.err.find("could not be reached"), std::string::npos) << run.err;
}

TEST(ClientServiceTest, FindPrintsTheServiceAnswerForTheFile) {
  SoapFixture service;
  ScratchFolder folder;
  const auto photo = folder.write("IMG_0042.JPG", "123456789");
  service.answer("authenticate", {{"return", "tok"}});
  // The service's returncode is printed as it came, and the exit status stays 0 for each of these
  // codes, the negative one included.
  for (const char* code : {"1", "2", "0", "-16"}) {
    SCOPED_TRACE(code);
    service.answer("findImage", {{"returncode", code}, {"returntext", "t"}});
    const ClientRun run = runClient(
        {"find", photo.string(), "--album", "Trip", "--user", "ann", "--password-stdin"}, "pw\n");
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out, std::string(code) + "\n");
  }
  // back() is the findImage request of the last pass. It must carry the token from authenticate,
  // the file's base name, its size of 9 bytes, the crc the client computed for "123456789", and
  // the album as folderName.
  const auto body = service.requests().back().body;
  for (const std::string part :
       {"<token xsi:type=\"xsd:string\">tok</token>",
        "<clientFileName xsi:type=\"xsd:string\">IMG_0042.JPG</clientFileName>",
        "<crc xsi:type=\"xsd:string\">1274296614</crc>", "<size xsi:type=\"xsd:string\">9</size>",
        "<folderName xsi:type=\"xsd:string\">Trip</folderName>"})
    EXPECT_NE(body.find(part), std::string::npos) << part;

  // When authenticate refuses, find exits 1.
  service.answer("authenticate", {{"return", "ERROR unknown user"}});
  const ClientRun refused = runClient(
      {"find", photo.string(), "--album", "Trip", "--user", "nobody", "--password-stdin"}, "pw\n");
  EXPECT_EQ(refused.exitStatus, 1);

  // Passing a folder where a photo is expected exits 65.
  const ClientRun notAFile = runClient(
      {"find", folder.path().string(), "--album", "Trip", "--user", "ann", "--password-stdin"},
      "pw\n");
  EXPECT_EQ(notAFile.exitStatus, 65);
}

TEST(ClientServiceTest, CrcPrintsEachReadableFileAndNamesTheOthers) {
  ScratchFolder folder;
  const auto digits = folder.write("digits", "123456789");
  const auto letters = folder.write("abc", "abc");
  const auto empty = folder.write("empty", "");
  // Readable files are printed in argument order as the crc, two spaces and the path, even when
  // other arguments fail; the empty file's crc is 0. The missing path and the folder are reported
  // on standard error.
  const ClientRun run = runClient({"crc", digits.string(), (folder / "missing").string(),
                                   letters.string(), empty.string(), folder.path().string()});
  EXPECT_EQ(run.exitStatus, 65);  // as find exits for a file it cannot read
  EXPECT_EQ(run.out, "1274296614  " + digits.string() + "\n" + "891568578  " + letters.string() +
                         "\n" + "0  " + empty.string() + "\n");
  EXPECT_NE(run.err.find("missing"), std::string::npos);
  EXPECT_NE(run.err.find("not a regular file"), std::string::npos);
}

TEST(ClientServiceTest, AgainstTheStandInService) {
  LiveService live;
  ScratchFolder folder;
  const std::string bytes(3000, 'z');
  const auto photo = folder.write("IMG_0007.JPG", bytes);
  // The photo is first uploaded through the service's own API, so that the client's find has
  // something to match.
  ASSERT_EQ(live.upload(live.tokenFor("demo", "demo"), "Demo Album", "IMG_0007.JPG", bytes).first,
            200);

  const ClientRun signedIn = runClient({"signin", "--user", "demo", "--password-stdin"}, "demo\n");
  EXPECT_EQ(signedIn.exitStatus, 0) << signedIn.err;
  // Only the token's length is checked, since its value comes from the service.
  EXPECT_GT(signedIn.out.size(), 16u);
  const ClientRun refused = runClient({"signin", "--user", "demo", "--password-stdin"}, "no\n");
  EXPECT_EQ(refused.exitStatus, 1);

  struct Case {
    const char* album;
    const char* answer;
  };
  // With the same file bytes, the album the photo went to answers 1 and any other album answers 2.
  for (const Case& c : {Case{"Demo Album", "1\n"}, Case{"Elsewhere", "2\n"}}) {
    SCOPED_TRACE(c.album);
    const ClientRun found = runClient(
        {"find", photo.string(), "--album", c.album, "--user", "demo", "--password-stdin"},
        "demo\n");
    EXPECT_EQ(found.exitStatus, 0) << found.err;
    EXPECT_EQ(found.out, c.answer);
  }
}

}  // namespace
}  // namespace vn::test
