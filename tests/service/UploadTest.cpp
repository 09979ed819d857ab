// The upload endpoint: stored photos are found and served; every refused form
// leaves nothing behind.

#include <gtest/gtest.h>

#include <turbojpeg.h>

#include "Accounts.h"
#include "Photos.h"
#include "ServiceTestSupport.h"

namespace vn::service::test {
namespace {

// Each test runs against the service that ServiceTest starts, signed in with a 32-character token.
class UploadTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    token = signIn();
    ASSERT_EQ(token.size(), 32u);
  }
  std::string token;
};

TEST_F(UploadTest, AStoredPhotoIsFoundInItsAlbumAndElsewhereInTheAccount) {
  std::string bytes = makeJpeg(640, 480);
  // Before the upload, findImage answers "0" for a photo the account does not hold.
  EXPECT_EQ(findImage(token, bytes, "Holidays"), "0");

  UploadFields fields{token, "Holidays", bytes};
  auto reply = upload(fields.build());
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "0");

  // After the upload, findImage answers "1" in the album that holds the photo and "2" in another
  // album of the same account. It answers "0" for a different account and for bytes that differ.
  EXPECT_EQ(findImage(token, bytes, "Holidays"), "1");
  EXPECT_EQ(findImage(token, bytes, "Demo Album"), "2");
  EXPECT_EQ(findImage(signIn("friend", "friend"), bytes, "Holidays"), "0") << "other account";
  // One extra byte changes both the size and the checksum, so the photo is not found.
  EXPECT_EQ(findImage(token, bytes + "x", "Holidays"), "0");
  EXPECT_EQ(storedFiles(), 1u);

  // The same photo again: accepted, not stored twice.
  EXPECT_EQ(upload(fields.build()).body, "0");
  // The repeated upload still answers "0", yet the stored file count and the album count both stay
  // at 1.
  EXPECT_EQ(storedFiles(), 1u);
  auto account = mService->accounts().accountForToken(token);
  ASSERT_TRUE(account);
  EXPECT_EQ(mService->photos().countInAlbum(account->id, "Holidays"), 1);
}

TEST_F(UploadTest, TheImageUrlServesTheBytesAndA32PixelThumbnail) {
  std::string bytes = makeJpeg(300, 200);
  ASSERT_EQ(upload(UploadFields{token, "Holidays", bytes}.build()).body, "0");

  // The photo is named by its checksum and byte size. An edge of 0 asks for the full image with
  // GreenMark "0"; a non-zero edge asks for a square box with GreenMark "1".
  auto imageUrl = [&](int edge) {
    auto reply = soap("getImageURL", {{"token", token},
                                      {"CRC", std::to_string(checksum(bytes))},
                                      {"Size", std::to_string(bytes.size())},
                                      {"Width", std::to_string(edge)},
                                      {"Height", std::to_string(edge)},
                                      {"GreenMark", edge ? "1" : "0"}});
    auto params = scanReply(reply.body);
    EXPECT_EQ(scanned(params, "returncode"), "0");
    return scanned(params, "imageurl").value_or("");
  };
  std::string full = imageUrl(0);
  // As the reply carries it: on the album host, "&" escaped.
  std::string prefix = "http://" + VistunoService::defaultAlbumHost() + ":" +
                       std::to_string(mService->port()) +
                       "/vistuno-mobile/latest/images/photo.php?key=";
  // `rfind(prefix, 0) == 0` holds only when the URL begins with the prefix.
  ASSERT_EQ(full.rfind(prefix, 0), 0u) << full;
  EXPECT_NE(full.find("&amp;w=0&amp;h=0"), std::string::npos) << full;

  // What a client does with it: "&amp;" to "&", album host to the address.
  auto fetchable = [&](std::string url) {
    // The search restarts from the front after each replacement, until no "&amp;" remains.
    for (auto pos = url.find("&amp;"); pos != std::string::npos; pos = url.find("&amp;")) {
      url.replace(pos, 5, "&");
    }
    url.replace(0, 7 + VistunoService::defaultAlbumHost().size(), "http://127.0.0.1");
    return url;
  };
  auto image = httpGet(fetchable(full));
  EXPECT_EQ(image.status, 200);
  EXPECT_EQ(image.header("content-type"), "image/jpeg");
  EXPECT_TRUE(image.body == bytes);

  auto thumbnail = httpGet(fetchable(imageUrl(32)));
  ASSERT_EQ(thumbnail.status, 200);
  tjhandle h = tjInitDecompress();
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  // `tjDecompressHeader3` reads only the JPEG header for the dimensions and returns 0 on success.
  ASSERT_EQ(tjDecompressHeader3(h, reinterpret_cast<const unsigned char*>(thumbnail.body.data()),
                                thumbnail.body.size(), &width, &height, &subsampling, &colorspace),
            0);
  tjDestroy(h);
  EXPECT_EQ(width, 32);
  // Fitting 300x200 into a 32-pixel box scales the height to 200*32/300 = 21.3, and the test
  // expects 21.
  EXPECT_EQ(height, 21);
  // Served again from the kept copy, byte for byte.
  EXPECT_TRUE(httpGet(fetchable(imageUrl(32))).body == thumbnail.body);

  // A checksum and size that match no stored photo give returncode "-6".
  auto unknown = soap("getImageURL", {{"token", token}, {"CRC", "5"}, {"Size", "5"}});
  EXPECT_EQ(scanned(scanReply(unknown.body), "returncode"), "-6");
  // A key that climbs out of the image folder gets a 404.
  EXPECT_EQ(
      httpGet(url("/vistuno-mobile/latest/images/photo.php?key=../../vistuno.db&w=0&h=0")).status,
      404);
}

TEST_F(UploadTest, EveryRefusedFormStoresNothing) {
  const std::string bytes = makeJpeg(64, 64);
  struct Case {
    const char* name;
    UploadFields fields;
    long status;
    std::string text;  // the start of the answer
  };
  // `with` starts from a valid form for the same JPEG; `overrides` replaces field values and
  // `omit` drops fields, so each case differs from a good upload in one way.
  auto with = [&](std::map<std::string, std::string> overrides,
                  std::vector<std::string> omit = {}) {
    UploadFields f{token, "Holidays", bytes};
    f.overrides = std::move(overrides);
    f.omit = std::move(omit);
    return f;
  };
  UploadFields dotdot = with({});
  // The file name is set on the struct itself rather than through `overrides`, so both routes into
  // the form are tried.
  dotdot.clientFileName = "../../etc/x.jpg";
  const std::vector<Case> cases = {
      {"wrong checksum", with({{"CRC", std::to_string(checksum(bytes) ^ 1)}}), 400,
       "-3 checksum mismatch"},
      {"checksum with the top bit set",
       with({{"CRC", std::to_string(checksum(bytes) | 0x80000000u)}}), 400, "-3 checksum mismatch"},
      {"wrong size", with({{"Size", std::to_string(bytes.size() + 1)}}), 400, "-3 size mismatch"},
      {"size not a number", with({{"Size", "12kB"}}), 400, "-3 invalid Size"},
      {"bad token", with({{"Token", "0123456789abcdef0123456789abcdef"}}), 403, "-2 invalid token"},
      {"missing CRC", with({}, {"CRC"}), 400, "-3 missing field CRC"},
      {"missing file", with({}, {"File"}), 400, "-3 missing field File"},
      {"missing token", with({}, {"Token"}), 400, "-3 missing field Token"},
      {"caption not UTF-8", with({{"Caption", "caf\xE9"}}), 400,
       "-3 invalid text in field Caption"},
      {"NUL in the file name", with({{"ClientFileName", std::string("a\0b.jpg", 7)}}), 400,
       "-3 invalid text in field ClientFileName"},
      {"backslash in the file name", with({{"ClientFileName", "..\\x.jpg"}}), 400,
       "-3 invalid file name"},
      {"path in the file name", dotdot, 400, "-3 invalid file name"},
      {"no album, not forced", with({{"ForceFolderName", "0"}}), 400, "-6 no such album"},
      {"empty album name", with({{"FolderName", ""}}), 400, "-3 invalid album name"},
      {"overlong field", with({{"Machine", std::string(5000, 'm')}}), 400,
       "-3 field Machine too long"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = upload(c.fields.build());
    EXPECT_EQ(reply.curlCode, 0);
    EXPECT_EQ(reply.status, c.status);
    // Only the start of the answer is compared, using `rfind(text, 0) == 0`.
    EXPECT_EQ(reply.body.rfind(c.text, 0), 0u) << reply.body;
    // After each refusal nothing is stored, nothing is left in the incoming area, and the photo
    // cannot be found.
    EXPECT_EQ(storedFiles(), 0u);
    EXPECT_EQ(incomingFiles(), 0u);
    EXPECT_EQ(findImage(token, bytes, "Holidays"), "0");
  }
}

TEST_F(UploadTest, BrokenBodiesAreRefusedAndTheServerKeepsServing) {
  const std::string bytes = makeJpeg(64, 64);
  std::string good = UploadFields{token, "Holidays", bytes}.build().body();
  // A form that holds only Token, given twice.
  std::string repeated = Multipart().field("Token", token).field("Token", token).body();
  const std::string uploadPath = "/vistuno-mobile/latest/ws/fh.upload.php";
  struct Case {
    const char* name;
    std::string contentType;
    std::string body;
    long status;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"not multipart", "Content-Type: application/octet-stream", bytes, 400, "-3 the upload must"},
      {"cut off in the file", Multipart::contentType(), good.substr(0, good.size() - 200), 400,
       "-3 malformed multipart body"},
      {"no closing delimiter", Multipart::contentType(), good.substr(0, good.size() - 6), 400,
       "-3 malformed multipart body"},
      {"wrong boundary", "Content-Type: multipart/form-data; boundary=other", good, 400,
       "-3 malformed multipart body"},
      {"repeated field", Multipart::contentType(), repeated, 400, "-3 repeated field Token"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpOptions options;
    options.headers = {c.contentType};
    auto reply = httpPost(url(uploadPath), c.body, options);
    EXPECT_EQ(reply.curlCode, 0);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.body.rfind(c.text, 0), 0u) << reply.body;
    EXPECT_EQ(storedFiles(), 0u);
    EXPECT_EQ(incomingFiles(), 0u);
  }
  // A valid upload after all the broken bodies is still accepted.
  EXPECT_EQ(upload(UploadFields{token, "Holidays", bytes}.build()).body, "0");
}

TEST_F(UploadTest, AnOversizedBodyIsRefused) {
  ServiceConfig config;
  // With a 100000-byte limit, a 150000-byte file is refused with 413, while a 1000-byte file is
  // accepted afterwards.
  config.maxBodyBytes = 100 * 1000;
  startService(config);
  // The token is taken again from the service that was just started.
  token = signIn();
  std::string big(150 * 1000, 'x');
  auto reply = upload(UploadFields{token, "Holidays", big}.build());
  EXPECT_EQ(reply.status, 413);
  EXPECT_EQ(reply.body.rfind("-3 body too large", 0), 0u) << reply.body;
  EXPECT_EQ(storedFiles(), 0u);
  EXPECT_EQ(incomingFiles(), 0u);
  EXPECT_EQ(upload(UploadFields{token, "Holidays", std::string(1000, 'y')}.build()).body, "0");
}

TEST_F(UploadTest, AFullAccountIsReportedByFindImageAndRefusedByTheUpload) {
  ServiceConfig config;
  // The first 6000 bytes fit in the 10000-byte quota. A second 6000 would make 12000, so findImage
  // says "-16" and the upload gets 507; 3000 more would make 9000, which fits.
  config.quotaBytes = 10000;
  startService(config);
  token = signIn();
  std::string first(6000, 'a'), second(6000, 'b');
  ASSERT_EQ(upload(UploadFields{token, "Holidays", first}.build()).body, "0");
  EXPECT_EQ(findImage(token, second, "Holidays"), "-16");
  EXPECT_EQ(findImage(token, first, "Holidays"), "1") << "a photo already there is no trouble";
  auto reply = upload(UploadFields{token, "Holidays", second}.build());
  EXPECT_EQ(reply.status, 507);
  EXPECT_EQ(reply.body.rfind("-16", 0), 0u);
  EXPECT_EQ(storedFiles(), 1u);
  EXPECT_EQ(findImage(token, std::string(3000, 'c'), "Holidays"), "0") << "that one would fit";
}

TEST_F(UploadTest, SizesFromTwoGigabytesOnAreComparedByTheirLow32Bits) {
  // From 2^31 on, the low 32 bits read as signed: 0x80000000 gives INT32_MIN, 3<<30 = 0xC0000000
  // gives -1073741824, and 2^32+5 gives 5.
  EXPECT_EQ(Photos::size32(0x80000000ull), INT32_MIN);
  EXPECT_EQ(Photos::size32(3ull << 30), -1073741824);
  EXPECT_EQ(Photos::size32((1ull << 32) + 5), 5);
}

TEST_F(UploadTest, DataSurvivesARestart) {
  std::string bytes = makeJpeg(100, 100);
  ASSERT_EQ(upload(UploadFields{token, "Holidays", bytes}.build()).body, "0");
  // The token from before the restart still finds the photo, so the tokens are kept in the data
  // folder.
  startService();  // a new server on the same data folder
  EXPECT_EQ(findImage(token, bytes, "Holidays"), "1") << "the token is still valid";
  auto reply = soap("getImageURL", {{"token", signIn()},
                                    {"CRC", std::to_string(checksum(bytes))},
                                    {"Size", std::to_string(bytes.size())}});
  std::string imageUrl = scanned(scanReply(reply.body), "imageurl").value_or("");
  // Only the path from "/vistuno-mobile/" on is kept, so the request goes to the test address
  // through `url`.
  auto path = imageUrl.substr(imageUrl.find("/vistuno-mobile/"));
  for (auto pos = path.find("&amp;"); pos != std::string::npos; pos = path.find("&amp;")) {
    path.replace(pos, 5, "&");
  }
  EXPECT_TRUE(httpGet(url(path)).body == bytes);
}

}  // namespace
}  // namespace vn::service::test
