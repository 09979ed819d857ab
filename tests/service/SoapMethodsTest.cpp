// The SOAP methods over HTTP: reply parameters and style, sign-in, accounts,
// the album document, and bad requests.

#include <gtest/gtest.h>

#include <regex>

#include "ServiceTestSupport.h"

namespace vn::service::test {
namespace {

// This adds nothing to ServiceTest; it only gives these tests their own suite name.
class SoapMethodsTest : public ServiceTest {};

// The result elements of a reply, as "name:type", in order.
std::vector<std::string> resultShape(const std::string& reply) {
  std::vector<std::string> out;
  // This matches only start tags with exactly one xsi:type attribute, so closing tags and the
  // response element are skipped. For example, <returncode xsi:type="xsd:int"> becomes
  // "returncode:xsd:int".
  static const std::regex element("<([A-Za-z_]+) xsi:type=\"(xsd:[a-z]+)\">");
  for (std::sregex_iterator it(reply.begin(), reply.end(), element), end; it != end; ++it) {
    out.push_back((*it)[1].str() + ":" + (*it)[2].str());
  }
  return out;
}

TEST_F(SoapMethodsTest, EveryMethodAnswersItsParametersInTheServiceStyle) {
  std::string token = signIn();
  // A good token has 32 characters. Later tests use the same length check to tell a successful
  // signIn from a refusal.
  ASSERT_EQ(token.size(), 32u);
  struct Case {
    std::string method;
    Params params;
    std::vector<std::string> shape;
  };
  const std::vector<Case> cases = {
      {"authenticate", {{"email", "demo"}, {"password", "demo"}}, {"return:xsd:string"}},
      {"findImage",
       {{"token", token},
        {"clientFileName", "a.jpg"},
        {"crc", "1"},
        {"size", "2"},
        {"date", "2024-01-01 00:00:00"},
        {"folderType", "0"},
        {"folderName", "Demo Album"}},
       {"returncode:xsd:int", "returntext:xsd:string"}},
      {"getImageURL",
       {{"token", token},
        {"CRC", "1"},
        {"Size", "2"},
        {"Width", "0"},
        {"Height", "0"},
        {"GreenMark", "0"}},
       {"returncode:xsd:int", "returntext:xsd:string", "imageurl:xsd:string"}},
      {"getVirtualFolders",
       {{"token", token}},
       {"returncode:xsd:int", "returntext:xsd:string", "virtualfoldersfile:xsd:string"}},
      {"createAccount_Step1",
       {{"Firstname", "Ann"},
        {"Lastname", "Lee"},
        {"Email", "ann@example.org"},
        {"Password", "pw"},
        {"CompanyHandle", "VNm"}},
       {"returncode:xsd:int", "returntext:xsd:string", "handles:xsd:string",
        "handlesdelimeter:xsd:string"}},
      {"createAccount_Step2",
       {{"Email", "ann@example.org"}, {"OwnerHandle", "annlee"}, {"OptedIn", "1"}},
       {"returncode:xsd:int", "returntext:xsd:string"}},
  };
  // For each method this checks the status, the content type, the exact opening bytes, the name of
  // the response element, that the reply is one well-formed line, and the typed results in order.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    auto reply = soap(c.method, c.params);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.header("content-type"), "text/xml; charset=UTF-8");
    EXPECT_EQ(reply.body.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?><SOAP-ENV:Envelope ", 0),
              0u);
    EXPECT_NE(reply.body.find("<SOAP-ENV:Body><ns1:" + c.method + "Response "), std::string::npos);
    EXPECT_EQ(reply.body.find_first_of("\r\n\t"), std::string::npos);
    // There is no CR, LF or tab and no space after a tag end, so the elements are not indented.
    // These particular values contain no "> " of their own.
    EXPECT_EQ(reply.body.find("> "), std::string::npos);
    EXPECT_TRUE(wellFormed(reply.body));
    EXPECT_EQ(resultShape(reply.body), c.shape);
    // Matching the count shows that the client's scanner finds every typed result.
    EXPECT_EQ(scanReply(reply.body).size(), c.shape.size());  // the client reads them all
  }
  // No note about the SOAPAction: every call above sent the right one.
  for (const auto& line : logLines()) EXPECT_EQ(line.find("SOAPAction"), std::string::npos);
}

TEST_F(SoapMethodsTest, SignInTakesHandleOrEmailInAnyCase) {
  struct Case {
    std::string user, password;
    bool accepted;
  };
  // The user may be the handle or the e-mail address in any letter case. The password must match
  // exactly, so "Demo" is refused. A refusal returns text starting with "ERROR" instead of a
  // token.
  const std::vector<Case> cases = {
      {"demo", "demo", true},
      {"DEMO", "demo", true},
      {"Demo@Vistuno.Example", "demo", true},
      {"demo", "Demo", false},
      {"demo", "", false},
      {"nobody", "demo", false},
      {"", "", false},
      {"friend@vistuno.example", "friend", true},
  };
  std::set<std::string> tokens;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user + " / " + c.password);
    std::string token = signIn(c.user, c.password);
    if (c.accepted) {
      EXPECT_TRUE(std::regex_match(token, std::regex("[0-9a-f]{32}"))) << token;
      // Collecting every accepted token in a set catches a token handed out twice during the same
      // run.
      EXPECT_TRUE(tokens.insert(token).second) << "tokens are not reused";
    } else {
      EXPECT_EQ(token.rfind("ERROR", 0), 0u) << token;
    }
  }
}

TEST_F(SoapMethodsTest, AnUnknownTokenGetsANegativeCode) {
  for (const std::string method : {"findImage", "getImageURL", "getVirtualFolders"}) {
    SCOPED_TRACE(method);
    // One parameter list serves all three methods, with both crc/size spellings, so only the token
    // is wrong. The expected -2 is a returncode, not a fault.
    auto reply = soap(method, {{"token", "0123456789abcdef0123456789abcdef"},
                               {"crc", "1"},
                               {"size", "1"},
                               {"folderName", "x"},
                               {"CRC", "1"},
                               {"Size", "1"}});
    EXPECT_EQ(scanned(scanReply(reply.body), "returncode"), "-2");
  }
}

TEST_F(SoapMethodsTest, TheAlbumDocumentListsOwnAndSharedAlbumsEscaped) {
  std::string token = signIn();
  // An album whose name needs escaping, made by an upload.
  std::string bytes = "just some bytes";
  // This upload creates an album whose name has &, double quotes and angle brackets. An upload
  // answers with the body "0" on success.
  UploadFields fields{token, "Tom & \"Jerry\" <2024>", bytes};
  ASSERT_EQ(upload(fields.build()).body, "0");

  auto reply = soap("getVirtualFolders", {{"token", token}});
  auto params = scanReply(reply.body);
  EXPECT_EQ(scanned(params, "returncode"), "0");
  std::string documentUrl = scanned(params, "virtualfoldersfile").value_or("");
  // The document's URL lies under the service's own folders path. The request at the end of the
  // test shows that the part after that path acts as a key.
  ASSERT_EQ(documentUrl.rfind(mService->url() + "/vistuno-mobile/latest/folders/", 0), 0u);

  auto document = httpGet(documentUrl);
  ASSERT_EQ(document.status, 200);
  std::string error;
  EXPECT_TRUE(wellFormed(document.body, &error)) << error;
  // The regex matches either an owner or a folder element. Group 1 matches only for an owner, so
  // it decides which kind each match is.
  std::regex folder(
      "<owner handle=\"([^\"]*)\" email=\"([^\"]*)\">|"
      "<folder id=\"[0-9]+\" permissions=\"([0-9]+)\" mobile=\"[01]\"><name>"
      "([^<]*)</name></folder>");
  std::vector<std::string> seen;
  for (std::sregex_iterator it(document.body.begin(), document.body.end(), folder), end; it != end;
       ++it) {
    seen.push_back((*it)[1].matched ? "owner " + (*it)[1].str() + " " + (*it)[2].str()
                                    : "folder " + (*it)[4].str() + " " + (*it)[3].str());
  }
  // demo's own albums come first with permissions 7, then the friend's shared album with 1. In
  // names, & and < > are escaped, but double quotes and apostrophes stay as they are.
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "owner demo demo@vistuno.example",
                      "folder Demo Album 7",
                      "folder Tom &amp; \"Jerry\" &lt;2024&gt; 7",
                      "owner friend friend@vistuno.example",
                      "folder Friend's Trips &amp; Tours 1",
                  }));

  // The key is what protects the document: an unknown one gets nothing.
  auto wrong = httpGet(mService->url() +
                       "/vistuno-mobile/latest/folders/"
                       "00000000000000000000000000000000/virtualfolders.xml");
  EXPECT_EQ(wrong.status, 404);
}

// Step 1 returns suggested handles joined by a delimiter that the reply itself names. Step 2
// activates one handle for the e-mail address, and only then can the account sign in.
TEST_F(SoapMethodsTest, RegistrationSuggestsFreeHandlesAndActivatesTheChosenOne) {
  auto step1 = soap("createAccount_Step1", {{"Firstname", "Demo"},
                                            {"Lastname", ""},
                                            {"Email", "new@example.org"},
                                            {"Password", "s3cret"},
                                            {"CompanyHandle", "VNm"}});
  auto p1 = scanReply(step1.body);
  ASSERT_EQ(scanned(p1, "returncode"), "0");
  std::string delimiter = scanned(p1, "handlesdelimeter").value_or("");
  ASSERT_FALSE(delimiter.empty());
  std::string handles = scanned(p1, "handles").value_or("");
  std::vector<std::string> list;
  // This pushes each piece before a delimiter and then the tail. For example, "a,b" split on ","
  // gives "a" and "b", and text without the delimiter gives one piece.
  for (std::size_t pos = 0;;) {
    auto next = handles.find(delimiter, pos);
    list.push_back(handles.substr(pos, next - pos));
    if (next == std::string::npos) break;
    pos = next + delimiter.size();
  }
  ASSERT_GE(list.size(), 2u);
  EXPECT_EQ(std::find(list.begin(), list.end(), "demo"), list.end()) << "demo is taken";
  EXPECT_EQ(list[0].rfind("new", 0), 0u) << handles;  // from the e-mail address

  // Not signed in before step 2.
  EXPECT_EQ(signIn("new@example.org", "s3cret").rfind("ERROR", 0), 0u);

  struct Case {
    const char* name;
    Params params;
    std::string code;
  };
  const std::vector<Case> cases = {
      {"taken handle",
       {{"Email", "new@example.org"}, {"OwnerHandle", "DEMO"}, {"OptedIn", "0"}},
       "-105"},
      {"invalid handle",
       {{"Email", "new@example.org"}, {"OwnerHandle", "../x"}, {"OptedIn", "0"}},
       "-106"},
      {"unknown e-mail", {{"Email", "nobody@example.org"}, {"OwnerHandle", "zz9"}}, "-107"},
      {"chosen handle",
       {{"Email", "NEW@example.org"}, {"OwnerHandle", list[1]}, {"OptedIn", "1"}},
       "0"},
      {"again", {{"Email", "new@example.org"}, {"OwnerHandle", "other"}}, "-104"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(scanned(scanReply(soap("createAccount_Step2", c.params).body), "returncode"), c.code);
  }
  // After activation, both the chosen handle and the e-mail address sign in with the password from
  // step 1.
  EXPECT_EQ(signIn(list[1], "s3cret").size(), 32u);
  EXPECT_EQ(signIn("new@example.org", "s3cret").size(), 32u);

  struct Step1Case {
    const char* name;
    std::string email, password, code;
  };
  // Step 1 gives -104 for an address already registered, even in another letter case, and -106 for
  // an address without @ or an empty password.
  for (const auto& c : std::vector<Step1Case>{
           {"registered address", "Demo@vistuno.example", "x", "-104"},
           {"no at sign", "not-an-address", "x", "-106"},
           {"empty password", "p@example.org", "", "-106"},
       }) {
    SCOPED_TRACE(c.name);
    auto reply = soap("createAccount_Step1", {{"Firstname", "A"},
                                              {"Lastname", "B"},
                                              {"Email", c.email},
                                              {"Password", c.password},
                                              {"CompanyHandle", "VNm"}});
    EXPECT_EQ(scanned(scanReply(reply.body), "returncode"), c.code);
  }
}

TEST_F(SoapMethodsTest, BadRequestsGetAClientFaultAndTheServerKeepsServing) {
  HttpOptions xml;
  xml.headers = {"Content-Type: text/xml; charset=UTF-8"};
  // The cases are posted straight to the endpoint with only a text/xml content type and no
  // SOAPAction.
  const std::string endpoint = "/vistuno-mobile/latest/ws/ws.vistuno-mobile.php";
  struct Case {
    const char* name;
    std::string body;
    long status;
    std::string fault;  // part of faultstring
  };
  // Every bad request is answered with a fault: status 500, except a 1100000-byte body, which gets
  // 413 and is refused for its size.
  const std::vector<Case> cases = {
      {"garbage", "\x01\x02garbage", 500, "not well-formed"},
      {"unknown method", envelope("deleteEverything", {}), 500, "unknown method"},
      {"missing parameter", envelope("authenticate", {{"email", "demo"}}), 500,
       "missing parameter password"},
      {"repeated parameter",
       envelope("authenticate", {{"email", "demo"}, {"password", "demo"}, {"email", "x"}}), 500,
       "repeated parameter email"},
      {"entity bomb",
       "<!DOCTYPE x [<!ENTITY a \"a\"><!ENTITY b \"&a;&a;\">]>" +
           envelope("authenticate", {{"email", "&b;"}, {"password", "x"}}),
       500, "document type"},
      {"not UTF-8", envelope("authenticate", {{"email", "d\xFFmo"}, {"password", "demo"}}), 500,
       "not well-formed"},
      {"too large", envelope("authenticate", {{"email", std::string(1100000, 'a')}}), 413,
       "too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = httpPost(url(endpoint), c.body, xml);
    EXPECT_EQ(reply.curlCode, 0);
    EXPECT_EQ(reply.status, c.status);
    // A fault must itself be well-formed and carry a faultstring that the client's scanner can
    // read.
    EXPECT_TRUE(wellFormed(reply.body));
    EXPECT_NE(scanned(scanReply(reply.body), "faultstring").value_or("").find(c.fault),
              std::string::npos)
        << reply.body;
    // A fresh sign-in after each case shows that the bad request did not stop the service.
    EXPECT_EQ(signIn().size(), 32u) << "still serving";
  }
}

TEST_F(SoapMethodsTest, AMismatchedSoapActionIsAnsweredAndLogged) {
  // The SOAPAction names another service, but the call is still carried out, and the reply holds a
  // 32-character token.
  auto reply = soap("authenticate", {{"email", "demo"}, {"password", "demo"}},
                    soapAction("PartnerServices", "authenticate"));
  EXPECT_EQ(scanned(scanReply(reply.body), "return").value_or("").size(), 32u);
  auto lines = logLines();
  auto note = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("SOAPAction mismatch for authenticate") != std::string::npos;
  });
  ASSERT_NE(note, lines.end());
  // The log note includes the SOAPAction value the service expected for this method.
  EXPECT_NE(note->find("#VistunoMobileSOAPServices#authenticate"), std::string::npos);
  // One line per request: method, path, SOAP method, status, bytes, time.
  // The request's line is written once its reply has gone out.
  EXPECT_TRUE(waitForLog(std::regex(
      "POST /vistuno-mobile/latest/ws/ws\\.vistuno-mobile\\.php authenticate 200 in=[0-9]+ "
      "out=[0-9]+ [0-9]+ms")));
}

}  // namespace
}  // namespace vn::service::test
