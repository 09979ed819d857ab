// The faults that make the service send what a hostile service could: a huge
// token, huge SOAP replies, an album document with a great many albums, and
// hostile names. Each reply has the size and shape asked for, and the
// service keeps answering other clients while it sends one.

#include <gtest/gtest.h>

#include <expat.h>

#include <algorithm>

#include "HostileNames.h"
#include "RawClient.h"
#include "ServiceTestSupport.h"
#include "SoapMethods.h"
#include "Text.h"

namespace vn::service::test {
namespace {

// The album document as a reader sees it: one entry per owner and folder.
struct Folder {
  // Set from the handle attribute of the most recent owner start tag, so every folder inside one
  // owner element carries that owner's handle; a folder before any owner gets an empty owner.
  std::string owner;
  // The folder element's id attribute, or empty when it has none.
  std::string id;
  // All character data of the name elements that follow this folder, joined across however many
  // pieces expat delivers.
  std::string name;
};

// Parses the whole document in one expat call; on a parse error the failure is recorded through
// EXPECT_TRUE and the folders gathered up to that point are still returned.
std::vector<Folder> readFolders(const std::string& document) {
  // State shared with the callbacks through the parser's user data, since the callbacks are
  // captureless lambdas converted to plain function pointers.
  struct Reader {
    std::vector<Folder> folders;
    std::string owner;
    // True only between a name start tag and the next start or end tag of any element, so text
    // outside name elements is ignored.
    bool inName = false;
  } reader;
  XML_Parser parser = XML_ParserCreate("UTF-8");
  XML_SetUserData(parser, &reader);
  XML_SetElementHandler(
      parser,
      [](void* data, const XML_Char* name, const XML_Char** attributes) {
        auto& r = *static_cast<Reader*>(data);
        auto attribute = [&](const char* wanted) {
          // Expat passes attributes as a null-terminated array of alternating names and values,
          // hence the step of two and the value at i + 1.
          for (int i = 0; attributes[i]; i += 2)
            if (std::string(attributes[i]) == wanted) return std::string(attributes[i + 1]);
          return std::string();
        };
        const std::string element = name;
        if (element == "owner") r.owner = attribute("handle");
        if (element == "folder") r.folders.push_back({r.owner, attribute("id"), ""});
        // Every start tag resets the flag, so an element nested inside a name would stop the
        // collection of its text.
        r.inName = element == "name";
      },
      [](void* data, const XML_Char*) { static_cast<Reader*>(data)->inName = false; });
  // Expat may split one element's text over several calls, so the text is appended rather than
  // assigned.
  XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* text, int length) {
    auto& r = *static_cast<Reader*>(data);
    if (r.inName && !r.folders.empty()) r.folders.back().name.append(text, length);
  });
  // XML_TRUE marks this buffer as the final one, so the document is parsed complete in a single
  // call.
  const bool ok = XML_Parse(parser, document.data(), static_cast<int>(document.size()), XML_TRUE) ==
                  XML_STATUS_OK;
  EXPECT_TRUE(ok) << XML_ErrorString(XML_GetErrorCode(parser));
  // Freed only after the error string has been read, because the error code is taken from this
  // parser.
  XML_ParserFree(parser);
  return reader.folders;
}

class HostileRepliesTest : public ServiceTest {
 protected:
  // Every test of this fixture begins signed in, with a token of exactly 32 characters.
  void SetUp() override {
    ServiceTest::SetUp();
    token = signIn();
    ASSERT_EQ(token.size(), 32u);
  }

  // Two steps: getVirtualFolders names the document's URL, and a plain GET fetches it; the
  // Content-Length check shows the whole document was delivered.
  std::string albumDocument() {
    auto params = scanReply(soap("getVirtualFolders", {{"token", token}}).body);
    auto document = httpGet(scanned(params, "virtualfoldersfile").value_or(""));
    EXPECT_EQ(document.status, 200);
    EXPECT_EQ(document.header("content-length"), std::to_string(document.body.size()));
    return document.body;
  }

  // A SOAP request for a raw connection.
  std::string rawSoapRequest(const std::string& method, const Params& params) {
    // The envelope becomes the body, and the SOAPAction names the service that SoapMethods gives
    // for the method; the optional is dereferenced, so the method must be one it knows.
    const std::string body = envelope(method, params);
    return "POST /vistuno-mobile/latest/ws/ws.vistuno-mobile.php HTTP/1.1\r\nHost: 127.0.0.1\r\n"
           "Content-Type: text/xml; charset=UTF-8\r\nSOAPAction:" +
           soapAction(std::string(*SoapMethods::serviceOf(method)), method) +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  }

  std::string token;
};

TEST_F(HostileRepliesTest, AHugeTokenIsAnsweredInFullAndIsNotOneTheServiceKnows) {
  // The fault makes each successful sign-in return a token of the given length, 1048576 characters
  // here.
  ASSERT_EQ(control("huge_token=1048576").status, 200);
  auto reply = soap("authenticate", {{"email", "demo"}, {"password", "demo"}});
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.header("content-length"), std::to_string(reply.body.size()));
  EXPECT_TRUE(wellFormed(reply.body));
  const std::string huge = scanned(scanReply(reply.body), "return").value_or("");
  EXPECT_EQ(huge.size(), 1048576u);
  // The huge token consists of lowercase hex digits only.
  EXPECT_EQ(huge.find_first_not_of("0123456789abcdef"), std::string::npos);

  EXPECT_EQ(signIn("demo", "wrong").rfind("ERROR", 0), 0u) << "a refusal stays as it is";

  // With a 100-character token the length changes, and a service that does not know the token
  // answers getVirtualFolders with returncode -2.
  ASSERT_EQ(control("huge_token=100").status, 200);
  const std::string unknown = signIn();
  EXPECT_EQ(unknown.size(), 100u);
  auto refused = soap("getVirtualFolders", {{"token", unknown}});
  EXPECT_EQ(scanned(scanReply(refused.body), "returncode"), "-2");
}

TEST_F(HostileRepliesTest, AHugeReplyHasTheSizeAskedForAndKeepsItsResults) {
  struct Case {
    const char* name;
    std::string bytes;
    bool padded;  // false: the reply is longer than asked, and sent as it is
  };
  // The three sizes: 5000000 bytes, 16 MiB plus one (16777217), and 100 bytes, which is smaller
  // than the reply already is, so nothing can be padded to reach it.
  const Case cases[] = {
      {"five megabytes", "5000000", true},
      {"just over 16 MiB", std::to_string((16u << 20) + 1), true},
      {"less than the reply itself", "100", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(control("huge_reply=getVirtualFolders&huge_reply_bytes=" + c.bytes).status, 200);
    auto reply = soap("getVirtualFolders", {{"token", token}});
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.header("content-length"), std::to_string(reply.body.size()));
    if (c.padded) {
      // Only a padded reply has a body of exactly the size asked for.
      EXPECT_EQ(std::to_string(reply.body.size()), c.bytes);
    }
    EXPECT_TRUE(wellFormed(reply.body));
    auto params = scanReply(reply.body);
    EXPECT_EQ(scanned(params, "returncode"), "0");
    EXPECT_NE(scanned(params, "virtualfoldersfile").value_or(""), "");
    // The fallback "none" holds characters other than x, so every case, the unpadded one included,
    // must carry a padding parameter that is empty or made of x only.
    const std::string padding = scanned(params, "padding").value_or("none");
    EXPECT_EQ(padding.find_first_not_of('x'), std::string::npos);
  }
  auto other =
      soap("findImage", {{"token", token}, {"crc", "1"}, {"size", "1"}, {"folderName", "x"}});
  // The fault names getVirtualFolders alone, so findImage must carry no padding parameter at all.
  EXPECT_EQ(scanned(scanReply(other.body), "padding"), std::nullopt) << "other methods unaffected";
}

TEST_F(HostileRepliesTest, OthersAreAnsweredWhileAHugeReplyWaitsForItsReader) {
  const Params find = {{"token", token}, {"crc", "1"}, {"size", "1"}, {"folderName", "x"}};
  const std::string documentUrl =
      scanned(scanReply(soap("getVirtualFolders", {{"token", token}}).body), "virtualfoldersfile")
          .value_or("");
  // Keeps the path from /vistuno-mobile/ on, dropping scheme and host, so that it can go into a
  // raw request line.
  const std::string documentPath = documentUrl.substr(documentUrl.find("/vistuno-mobile/"));
  struct Case {
    const char* fault;
    std::string request;
  };
  // Each case makes one large reply: a 100000000-character token, a huge findImage reply, or an
  // album document with 200000 extra folders.
  const Case cases[] = {
      {"huge_token=100000000",
       rawSoapRequest("authenticate", {{"email", "demo"}, {"password", "demo"}})},
      {"huge_reply=findImage", rawSoapRequest("findImage", find)},
      {"many_folders=200000", "GET " + documentPath + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    // Resetting before each case keeps an earlier case's fault from adding to the next one.
    ASSERT_EQ(httpPost(url("/control/reset"), "").status, 200);
    ASSERT_EQ(control(c.fault).status, 200);
    // A client that asks and then does not read: the reply fills the
    // connection and its sender waits.
    RawClient stalled(mService->port());
    ASSERT_TRUE(stalled.send(c.request));
    ASSERT_TRUE(stalled.readable(std::chrono::seconds(30))) << "the reply has begun";
    // A prompt answer to a different call shows that the stalled sender blocks no one else; -6 is
    // what this call returns for the made-up checksum and size.
    auto other = soap("getImageURL", {{"token", token}, {"CRC", "1"}, {"Size", "1"}});
    EXPECT_EQ(scanned(scanReply(other.body), "returncode"), "-6");
  }

  // A 100 MB reply, read in full by a client that counts it.
  ASSERT_EQ(control("huge_reply=findImage").status, 200);
  // With countOnly the client keeps no body and only counts its bytes, so 100 MB never sit in the
  // test's memory.
  HttpOptions counting;
  counting.countOnly = true;
  counting.headers = {"Content-Type: text/xml; charset=UTF-8",
                      "SOAPAction:" + soapAction("VistunoMobileSOAPServices", "findImage")};
  auto whole = httpPost(url("/vistuno-mobile/latest/ws/ws.vistuno-mobile.php"),
                        envelope("findImage", find), counting);
  // Zero is libcurl's code for a transfer that completed without error.
  EXPECT_EQ(whole.curlCode, 0);
  // With no huge_reply_bytes given, the findImage reply comes to 100000000 bytes, as both checks
  // here expect.
  EXPECT_EQ(whole.header("content-length"), "100000000");
  EXPECT_EQ(whole.bodyBytes, 100000000u);
}

TEST_F(HostileRepliesTest, TheAlbumDocumentCarriesAHundredThousandMoreAlbums) {
  ASSERT_EQ(control("many_folders=100000").status, 200);
  const auto folders = readFolders(albumDocument());
  // 100002 is the account's own album, plus the 100000 made-up albums, plus the one shared album.
  ASSERT_EQ(folders.size(), 100002u);
  // The account's own album, the made-up ones after it, then the shared one.
  EXPECT_EQ(folders.front().name, "Demo Album");
  EXPECT_EQ(folders[1].owner, "demo");
  EXPECT_EQ(folders[1].name, "Album 1");
  // The made-up albums are numbered from 1000000001 upward, so "Album 1" carries that id.
  EXPECT_EQ(folders[1].id, "1000000001");
  EXPECT_EQ(folders[100000].owner, "demo");
  EXPECT_EQ(folders[100000].name, "Album 100000");
  EXPECT_EQ(folders.back().owner, "friend");
  // The apostrophe and ampersand arrive in the document escaped and must come out of the parser as
  // plain characters.
  EXPECT_EQ(folders.back().name, "Friend's Trips & Tours");
}

TEST_F(HostileRepliesTest, HostileNamesArriveIntact) {
  const std::string bytes = makeJpeg(60, 40);
  // The upload creates the album "Holidays", which therefore lies between the account's own album
  // and the hostile ones.
  ASSERT_EQ(upload(UploadFields{token, "Holidays", bytes}.build()).body, "0");
  ASSERT_EQ(control("hostile_names=1").status, 200);

  // In the album document: well-formed, each name exactly as made.
  const auto folders = readFolders(albumDocument());
  std::vector<std::string> names;
  // Only the demo owner's folders are kept, which leaves the shared album of "friend" out of the
  // comparison.
  for (const auto& f : folders)
    if (f.owner == "demo") names.push_back(f.name);
  std::vector<std::string> expected = {"Demo Album", "Holidays"};
  for (const auto& name : HostileNames::albums()) expected.push_back(name);
  EXPECT_EQ(names, expected);
  // At least one of the hostile names is 100000 bytes or longer.
  EXPECT_TRUE(std::any_of(names.begin(), names.end(),
                          [](const std::string& n) { return n.size() >= 100000; }));

  // In "getImageURL": the raw name as the text, and a URL that names it yet
  // still leads to the image.
  auto reply = soap("getImageURL", {{"token", token},
                                    {"CRC", std::to_string(checksum(bytes))},
                                    {"Size", std::to_string(bytes.size())}});
  auto params = scanReply(reply.body);
  EXPECT_EQ(scanned(params, "returncode"), "0");
  EXPECT_EQ(scanned(params, "returntext"), HostileNames::fileName());
  std::string imageUrl = scanned(params, "imageurl").value_or("");
  // The path keeps its "/images/../images/" segment, and the request below still has to reach the
  // image through it.
  EXPECT_NE(imageUrl.find("/images/../images/photo.php?key="), std::string::npos) << imageUrl;
  // The text of imageurl still holds "&amp;" as written in the XML, so the name parameter follows
  // the escaped ampersand, percent-encoded.
  EXPECT_NE(imageUrl.find("&amp;name=" + percentEncode(HostileNames::fileName())),
            std::string::npos);
  // Each "&amp;" becomes "&" so that the URL can be requested; every pass searches again from the
  // start, and a lone "&" never matches.
  for (auto pos = imageUrl.find("&amp;"); pos != std::string::npos; pos = imageUrl.find("&amp;"))
    imageUrl.replace(pos, 5, "&");
  imageUrl.replace(0, 7 + VistunoService::defaultAlbumHost().size(), "http://127.0.0.1");
  auto image = httpGet(imageUrl);
  EXPECT_EQ(image.status, 200);
  // Compared with == so that a failure does not print the image bytes.
  EXPECT_TRUE(image.body == bytes);
}

}  // namespace
}  // namespace vn::service::test
