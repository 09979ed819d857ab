// Each switchable fault does what it says, switched at run time through the
// control endpoint (and at start through the configuration).

#include <gtest/gtest.h>

#include <curl/curl.h>

#include "Faults.h"
#include "ServiceTestSupport.h"

namespace vn::service::test {
namespace {

class FaultsTest : public ServiceTest {
 protected:
  // Each test needs a signed-in token; a successful signIn returns a 32-character token.
  void SetUp() override {
    ServiceTest::SetUp();
    token = signIn();
    ASSERT_EQ(token.size(), 32u);
  }
  HttpResult uploadPhoto(const std::string& bytes, const HttpOptions& options = {}) {
    // Uploads to the Holidays folder with the fixture's token; options carry credentials and the
    // redirect setting.
    return upload(UploadFields{token, "Holidays", bytes}.build(), options);
  }
  std::string token;
};

TEST_F(FaultsTest, TheControlEndpointAppliesAllSettingsOrNone) {
  // delay_ms is valid but http500 names an unknown method, so the whole request is refused and
  // delay_ms stays 0.
  auto bad = control("delay_ms=5&http500=noSuchMethod");
  EXPECT_EQ(bad.status, 400);
  EXPECT_NE(bad.body.find("http500"), std::string::npos);
  EXPECT_EQ(mService->faults().delayMs(), 0) << "nothing applied";
  EXPECT_EQ(control("colour=blue").status, 400);

  auto good = control("delay_ms=5&http500=findImage,getImageURL&challenge=digest");
  EXPECT_EQ(good.status, 200);
  // The reply lists the settings one per line, and GET /control/faults returns the same text.
  EXPECT_NE(good.body.find("http500=findImage,getImageURL\n"), std::string::npos);
  EXPECT_EQ(httpGet(url("/control/faults")).body, good.body);

  // Reset returns every setting to its default and lists the result.
  auto reset = httpPost(url("/control/reset"), "");
  EXPECT_EQ(reset.status, 200);
  EXPECT_NE(reset.body.find("delay_ms=0\n"), std::string::npos);
  EXPECT_NE(reset.body.find("challenge=off\n"), std::string::npos);
}

TEST_F(FaultsTest, RefusedSignInsAnswerError) {
  ASSERT_EQ(control("refuse_signin=1").status, 200);
  // rfind("ERROR", 0) == 0 checks that the reply starts with ERROR.
  EXPECT_EQ(signIn().rfind("ERROR", 0), 0u);
  ASSERT_EQ(control("refuse_signin=0").status, 200);
  EXPECT_EQ(signIn().size(), 32u);
}

TEST_F(FaultsTest, RepliesAreDelayed) {
  ASSERT_EQ(control("delay_ms=300").status, 200);
  auto reply = soap("getVirtualFolders", {{"token", token}});
  // The 300 ms delay applies to SOAP replies and to uploads alike.
  EXPECT_GE(reply.seconds, 0.3);
  EXPECT_EQ(scanned(scanReply(reply.body), "returncode"), "0");
  EXPECT_GE(uploadPhoto("delayed bytes").seconds, 0.3);
}

TEST_F(FaultsTest, ChosenMethodsAnswerWithAnErrorPage) {
  // Only findImage is set to fail, so getVirtualFolders below must still answer 200.
  ASSERT_EQ(control("http500=findImage").status, 200);
  auto reply =
      soap("findImage", {{"token", token}, {"crc", "1"}, {"size", "1"}, {"folderName", "x"}});
  EXPECT_EQ(reply.status, 500);
  EXPECT_EQ(reply.header("content-type"), "text/html; charset=UTF-8");
  // The HTML error page yields nothing when scanned as a SOAP reply.
  EXPECT_TRUE(scanReply(reply.body).empty());
  EXPECT_EQ(soap("getVirtualFolders", {{"token", token}}).status, 200) << "others unaffected";
}

TEST_F(FaultsTest, MalformedAndTruncatedRepliesGiveTheClientNothing) {
  // Each fault is preceded by a reset so the previous iteration's fault does not combine with it;
  // "*" selects every method.
  for (const std::string fault : {"malformed", "truncated"}) {
    SCOPED_TRACE(fault);
    ASSERT_EQ(httpPost(url("/control/reset"), "").status, 200);
    ASSERT_EQ(control(fault + "=*").status, 200);
    auto reply = soap("getVirtualFolders", {{"token", token}});
    EXPECT_EQ(reply.status, 200);
    EXPECT_FALSE(reply.body.empty());
    EXPECT_FALSE(wellFormed(reply.body));
    EXPECT_EQ(scanned(scanReply(reply.body), "virtualfoldersfile"), std::nullopt);
  }
  // Truncated is the first half of the proper reply.
  ASSERT_EQ(httpPost(url("/control/reset"), "").status, 200);
  auto proper = soap("authenticate", {{"email", "demo"}, {"password", "demo"}}).body;
  ASSERT_EQ(control("truncated=authenticate").status, 200);
  auto cut = soap("authenticate", {{"email", "demo"}, {"password", "demo"}}).body;
  // The cut reply is exactly half the proper length, using integer division.
  EXPECT_EQ(cut.size(), proper.size() / 2);
  // Only the cut reply's first size()-60 bytes must match the start of the proper reply; its last
  // 60 bytes are not compared.
  EXPECT_EQ(proper.compare(0, cut.size() - 60, cut, 0, cut.size() - 60), 0);
}

TEST_F(FaultsTest, AnEmptyReplyIsWellFormedButCarriesNoResult) {
  ASSERT_EQ(control("empty=authenticate").status, 200);
  auto reply = soap("authenticate", {{"email", "demo"}, {"password", "demo"}});
  EXPECT_EQ(reply.status, 200);
  EXPECT_TRUE(wellFormed(reply.body)) << reply.body;
  // The response element is present but holds no return value.
  EXPECT_NE(reply.body.find("<ns1:authenticateResponse xmlns:ns1="), std::string::npos);
  EXPECT_EQ(scanned(scanReply(reply.body), "return"), std::nullopt);
  auto others = soap("getVirtualFolders", {{"token", token}});
  EXPECT_EQ(scanned(scanReply(others.body), "returncode"), "0") << "others unaffected";
}

TEST_F(FaultsTest, TheNextUploadsFailWithHttp500AndStoreNothing) {
  // fail_uploads=2 counts down: the first two uploads fail with 500 and a body starting with "-",
  // and the third one is stored.
  ASSERT_EQ(control("fail_uploads=2").status, 200);
  std::string bytes(5000, 'f');
  for (int attempt = 1; attempt <= 2; ++attempt) {
    SCOPED_TRACE(attempt);
    auto reply = uploadPhoto(bytes);
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(reply.body.rfind("-", 0), 0u);
    EXPECT_EQ(storedFiles(), 0u);
  }
  EXPECT_EQ(uploadPhoto(bytes).body, "0");
  EXPECT_EQ(storedFiles(), 1u);
}

TEST_F(FaultsTest, CorruptedUploadsAreRefusedAsAChecksumMismatch) {
  ASSERT_EQ(control("corrupt_uploads=2").status, 200);
  // Refused without a file part: nothing to corrupt, so nothing is consumed.
  UploadFields noFile{token, "Holidays", "x"};
  noFile.omit = {"File"};
  EXPECT_EQ(upload(noFile.build()).body, "-3 missing field File");

  const std::string bytes = makeJpeg(120, 80);
  for (int attempt = 1; attempt <= 2; ++attempt) {
    SCOPED_TRACE(attempt);
    auto reply = uploadPhoto(bytes);
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.body, "-3 checksum mismatch");
    EXPECT_EQ(storedFiles(), 0u);
    // A corrupted upload leaves nothing behind, either among stored files or among incoming ones.
    EXPECT_EQ(incomingFiles(), 0u);
  }
  // After the two corrupted uploads the counter reads 0.
  EXPECT_NE(httpGet(url("/control/faults")).body.find("corrupt_uploads=0\n"), std::string::npos);
  EXPECT_EQ(uploadPhoto(bytes).body, "0");
  // findImage with the same bytes answers "1", so the stored file matches what was sent.
  EXPECT_EQ(findImage(token, bytes, "Holidays"), "1") << "stored intact";
}

TEST_F(FaultsTest, AStalledUploadResumesAfterTheStall) {
  ASSERT_EQ(control("stall_seconds=1").status, 200);
  // The first upload after the setting takes at least the 1-second stall and is still stored.
  auto stalled = uploadPhoto(std::string(300000, 's'));
  EXPECT_GE(stalled.seconds, 1.0);
  EXPECT_EQ(stalled.body, "0");
  // A second upload with different bytes finishes in under a second, so the stall applies to one
  // upload only.
  EXPECT_LT(uploadPhoto(std::string(300000, 't')).seconds, 1.0) << "only one upload stalls";
}

TEST_F(FaultsTest, ADroppedUploadGetsNoReplyAndStoresNothing) {
  ASSERT_EQ(control("drop_uploads=1").status, 200);
  std::string bytes(400000, 'd');
  auto dropped = uploadPhoto(bytes);
  // The server drops the connection, so curl reports an error and no HTTP status is seen (0).
  EXPECT_NE(dropped.curlCode, CURLE_OK);
  EXPECT_EQ(dropped.status, 0);
  EXPECT_EQ(storedFiles(), 0u);
  EXPECT_EQ(uploadPhoto(bytes).body, "0") << "the next upload goes through";
  EXPECT_EQ(storedFiles(), 1u);
}

TEST_F(FaultsTest, ChallengedUploadsNeedCredentials) {
  struct Case {
    const char* mode;
    std::vector<std::string> challenges;  // schemes offered, in header order
    unsigned long scheme;                 // what the client answers with
  };
  const std::vector<Case> cases = {
      {"basic", {"Basic"}, CURLAUTH_BASIC},
      {"digest", {"Digest"}, CURLAUTH_DIGEST},
      {"both", {"Digest", "Basic"}, CURLAUTH_ANY},
  };
  // n counts the cases, so in case n exactly n-1 files exist before the accepted upload and n
  // after it.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    // The settings travel percent-encoded, so pa%3Ass arrives as pa:ss, the password the right
    // options use below.
    ASSERT_EQ(control(std::string("challenge=") + c.mode +
                      "&challenge_user=uploader&challenge_password=pa%3Ass")
                  .status,
              200);
    std::string bytes = "challenged photo " + std::to_string(++n);
    auto refused = uploadPhoto(bytes);
    EXPECT_EQ(refused.status, 401);
    std::vector<std::string> offered;
    // Each WWW-Authenticate header contributes its scheme, the text before the first space; "both"
    // must offer Digest before Basic.
    for (auto [it, end] = refused.headers.equal_range("www-authenticate"); it != end; ++it) {
      offered.push_back(it->second.substr(0, it->second.find(' ')));
      EXPECT_NE(it->second.find("realm=\"Vistuno Upload\""), std::string::npos);
    }
    EXPECT_EQ(offered, c.challenges);

    HttpOptions wrong;
    wrong.authScheme = c.scheme;
    wrong.user = "uploader";
    wrong.password = "nope";
    // A wrong password is refused and stores nothing.
    EXPECT_EQ(uploadPhoto(bytes, wrong).status, 401);
    EXPECT_EQ(storedFiles(), static_cast<std::size_t>(n - 1));

    HttpOptions right = wrong;
    right.password = "pa:ss";
    auto accepted = uploadPhoto(bytes, right);
    EXPECT_EQ(accepted.status, 200);
    EXPECT_EQ(accepted.body, "0");
    EXPECT_EQ(storedFiles(), static_cast<std::size_t>(n));
  }
}

TEST_F(FaultsTest, ACountedChallengeGoesOffAfterItsUploads) {
  // challenge_uploads=2 counts refused uploads; after two of them the challenge turns off.
  ASSERT_EQ(control("challenge=basic&challenge_uploads=2").status, 200);
  HttpOptions right;
  right.authScheme = CURLAUTH_BASIC;
  right.user = right.password = "vistuno";
  EXPECT_EQ(uploadPhoto("first", right).body, "0") << "an answered challenge is not counted";
  EXPECT_EQ(uploadPhoto("second").status, 401);
  EXPECT_EQ(uploadPhoto("second").status, 401);
  EXPECT_NE(httpGet(url("/control/faults")).body.find("challenge=off\n"), std::string::npos);
  // Once the challenge is off, an upload without credentials is stored, making two stored in all.
  EXPECT_EQ(uploadPhoto("second").body, "0");
  EXPECT_EQ(storedFiles(), 2u);
}

TEST_F(FaultsTest, RedirectedUploadsAreAcceptedAtTheNewLocation) {
  ASSERT_EQ(control("redirect_uploads=1").status, 200);
  std::string bytes(200000, 'r');
  auto moved = uploadPhoto(bytes);
  // Without following redirects the client sees the 307 itself, and nothing is stored.
  EXPECT_EQ(moved.status, 307);
  EXPECT_EQ(moved.header("location"), "/vistuno-mobile/latest/ws/fh.upload.php?redirected=1");
  EXPECT_EQ(storedFiles(), 0u);

  HttpOptions follow;
  follow.followRedirects = true;
  // Following the 307 keeps the method and body, so the upload is stored at the new location.
  auto stored = uploadPhoto(bytes, follow);
  EXPECT_EQ(stored.status, 200);
  EXPECT_EQ(stored.body, "0");
  EXPECT_EQ(storedFiles(), 1u);
}

TEST_F(FaultsTest, FaultsCanBeSetAtStart) {
  ServiceConfig config;
  config.faults = {"refuse_signin=1", "fail_uploads=1"};
  // Starts the service with these faults applied from the configuration.
  startService(config);
  EXPECT_EQ(signIn().rfind("ERROR", 0), 0u);
  EXPECT_EQ(uploadPhoto("x").status, 500);

  config.faults = {"delay_ms=-1"};
  // A separate data directory lets the test check that a refused start creates nothing.
  config.dataDir = dataDir() / "elsewhere";
  VistunoService bad(config);
  std::string error;
  // delay_ms=-1 is out of range, so start returns false and the error names the key.
  EXPECT_FALSE(bad.start(&error));
  EXPECT_NE(error.find("delay_ms"), std::string::npos) << error;
  EXPECT_FALSE(std::filesystem::exists(config.dataDir)) << "checked before anything is made";
}

// Every key reads back as it was given, refuses values it does not take, and
// is listed by --help.
TEST(FaultSettingsTest, EveryKeyReadsBackAndRefusesWhatItDoesNotTake) {
  struct Case {
    std::string setting;
    bool accepted;
    std::string shown;  // its describe() line, if any
  };
  // Limits come in pairs, the largest accepted value and one past it, e.g. delay_ms 600000 and
  // 600001; method names must match exactly, including case.
  const std::vector<Case> cases = {
      {"refuse_signin=on", true, "refuse_signin=1"},
      {"refuse_signin=yes", false, ""},
      {"delay_ms=600000", true, "delay_ms=600000"},
      {"delay_ms=600001", false, ""},
      {"http500=getImageURL, findImage", true, "http500=findImage,getImageURL"},
      {"http500=findimage", false, ""},
      {"malformed=*", true, "malformed=*"},
      {"truncated=createAccount_Step2", true, "truncated=createAccount_Step2"},
      {"truncated=createAccount_Step3", false, ""},
      {"empty=authenticate", true, "empty=authenticate"},
      {"fail_uploads=3", true, "fail_uploads=3"},
      {"corrupt_uploads=1", true, "corrupt_uploads=1"},
      {"corrupt_uploads=-1", false, ""},
      {"stall_seconds=5", true, "stall_uploads=1"},
      {"stall_seconds=3601", false, ""},
      {"drop_uploads=1000000", true, "drop_uploads=1000000"},
      {"drop_uploads=1000001", false, ""},
      {"challenge=both", true, "challenge=both"},
      {"challenge=maybe", false, ""},
      {"challenge_uploads=5", true, "challenge_uploads=5"},
      {"challenge_uploads=-1", false, ""},
      {"challenge_user=anna", true, "challenge_user=anna"},
      {"challenge_user=an:na", false, ""},
      {"challenge_password=se:cret", true, ""},  // never shown
      {"challenge_password=", false, ""},
      {"redirect_uploads=1", true, "redirect_uploads=1"},
      {"quota=5000", true, "quota=5000"},
      {"quota=-5", false, ""},
      {"huge_token=1048576", true, "huge_token=1048576"},
      {"huge_token=1099511627777", false, ""},
      {"huge_reply=getVirtualFolders,authenticate", true,
       "huge_reply=authenticate,getVirtualFolders"},
      {"huge_reply=getVirtualFolder", false, ""},
      {"huge_reply_bytes=1099511627776", true, "huge_reply_bytes=1099511627776"},
      {"huge_reply_bytes=1e9", false, ""},
      {"many_folders=10000000", true, "many_folders=10000000"},
      {"many_folders=10000001", false, ""},
      {"hostile_names=1", true, "hostile_names=1"},
      {"hostile_names=2", false, ""},
      {"no_such_key=1", false, ""},
  };
  const std::string help = Faults::help();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    Faults faults;
    // apply returns an empty string on success, otherwise an error message.
    std::string error = faults.apply(c.setting);
    EXPECT_EQ(error.empty(), c.accepted) << error;
    if (!c.shown.empty()) {
      // Wrapping in newlines makes the expected text match a whole line only, so "delay_ms=6"
      // could not match "delay_ms=600000".
      EXPECT_NE(("\n" + faults.describe()).find("\n" + c.shown + "\n"), std::string::npos)
          << faults.describe();
    }
    std::string key = c.setting.substr(0, c.setting.find('='));
    if (key != "no_such_key") {
      // Every key, even one whose value is refused, must appear in help as an indented "key=".
      EXPECT_NE(help.find("  " + key + "="), std::string::npos);
    }
  }
  Faults faults;
  faults.apply("challenge_password=se:cret");
  // The password is stored and returned by challengeCredentials, but it never appears in
  // describe().
  EXPECT_EQ(faults.challengeCredentials().second, "se:cret");
  EXPECT_EQ(faults.describe().find("se:cret"), std::string::npos);
}

}  // namespace
}  // namespace vn::service::test
