// Reading request envelopes and writing replies, without a server.

#include <gtest/gtest.h>

#include "ServiceTestSupport.h"
#include "SoapReply.h"
#include "SoapRequest.h"

namespace vn::service {
namespace {

using test::envelope;
using test::scanned;
using test::scanReply;

// Each case pairs an envelope with the method and the ordered list of name and value pairs that
// parse must return, so the order and count of parameters matter as well as their values.
TEST(SoapRequestTest, ReadsEnvelopesWithAnyPrefixAndDecodesEntities) {
  struct Case {
    const char* name;
    std::string text;
    std::string method;
    std::vector<std::pair<std::string, std::string>> parameters;
  };
  const std::string ns = "http://schemas.xmlsoap.org/soap/envelope/";
  // The cases show that the method is matched by its local name under any prefix, declared or not,
  // that the Header and start-tag attributes are ignored, that entities, numeric references and
  // CDATA come back decoded, and that an empty element gives an empty value.
  const std::vector<Case> cases = {
      {"as the plug-in writes it",
       envelope("findImage", {{"crc", "42"}, {"folderName", "A & B"}}),
       "findImage",
       {{"crc", "42"}, {"folderName", "A & B"}}},
      {"another declared prefix",
       "<soap:Envelope xmlns:soap=\"" + ns +
           "\"><soap:Body><m:authenticate xmlns:m=\"urn:x\">"
           "<email>a@b</email><password>p</password></m:authenticate></soap:Body></soap:Envelope>",
       "authenticate",
       {{"email", "a@b"}, {"password", "p"}}},
      {"undeclared prefixes, header, white space",
       "<?xml version=\"1.0\"?>\n<e:Envelope>\n <e:Header><x:auth><y>1</y></x:auth></e:Header>\n"
       " <e:Body>\n  <e:getVirtualFolders>\n   <p:token a=\"1\">t</p:token>\n"
       "  </e:getVirtualFolders>\n </e:Body>\n</e:Envelope>\n",
       "getVirtualFolders",
       {{"token", "t"}}},
      {"entities and character references",
       "<E:Envelope><E:Body><E:authenticate><email>&lt;x&gt; &#233;&#x263A; &quot;</email>"
       "</E:authenticate></E:Body></E:Envelope>",
       "authenticate",
       {{"email", "<x> \xC3\xA9\xE2\x98\xBA \""}}},
      {"CDATA and an empty parameter",
       "<E:Envelope><E:Body><E:m><a><![CDATA[<raw>&]]></a><b/></E:m></E:Body></E:Envelope>",
       "m",
       {{"a", "<raw>&"}, {"b", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    // parse reports failure through a result that tests false and fills the error text.
    // ASSERT_TRUE returns from the whole test, so a failing case also stops the cases after it.
    auto request = SoapRequest::parse(c.text, &error);
    ASSERT_TRUE(request) << error;
    EXPECT_EQ(request->method(), c.method);
    EXPECT_EQ(request->parameters(), c.parameters);
  }
}

// Three nested internal entities, so &c; would stand for 8 × 10 × 10 = 800 characters. The
// expected reason shows the envelope is refused for its document type declaration, not for its
// size.
TEST(SoapRequestTest, RefusesWhatIsNotAPlainEnvelope) {
  const std::string bomb =
      "<?xml version=\"1.0\"?><!DOCTYPE E [<!ENTITY a \"aaaaaaaaaa\">"
      "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\">]>"
      "<E:Envelope><E:Body><E:authenticate><email>&c;</email></E:authenticate></E:Body>"
      "</E:Envelope>";
  // This is refused by the same document type check as the nested entities, with the same reason
  // text.
  const std::string external =
      "<?xml version=\"1.0\"?><!DOCTYPE E [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
      "<E:Envelope><E:Body><E:authenticate><email>&x;</email></E:authenticate></E:Body>"
      "</E:Envelope>";
  // The byte 0xE9 on its own is not valid UTF-8, so this envelope is not well-formed.
  std::string latin1 = envelope("authenticate", {{"email", "caf\xE9"}});
  // This swaps the envelope's XML declaration for one naming ISO-8859-1. The same bytes still fail
  // as not well-formed, so naming another encoding does not make them acceptable.
  std::string declaredLatin1 =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + latin1.substr(latin1.find("?>") + 2);
  struct Case {
    const char* name;
    std::string text;
    std::string reason;  // part of the error text
  };
  // "cut off" keeps only the first 300 bytes of a good envelope. "overlong value" is well-formed
  // but has a 70000-character value, which is refused with its own "too long" reason.
  const std::vector<Case> cases = {
      {"entity expansion", bomb, "document type"},
      {"external entity", external, "document type"},
      {"bytes that are not UTF-8", latin1, "not well-formed"},
      {"a declaration claiming Latin-1", declaredLatin1, "not well-formed"},
      {"not XML", "hello", "not well-formed"},
      {"empty", "", "not well-formed"},
      {"cut off", envelope("findImage", {{"crc", "1"}}).substr(0, 300), "not well-formed"},
      {"not an envelope", "<html><body/></html>", "not a SOAP envelope"},
      {"no body", "<E:Envelope><E:Header/></E:Envelope>", "no Body"},
      {"empty body", "<E:Envelope><E:Body></E:Body></E:Envelope>", "no method"},
      {"two methods", "<E:Envelope><E:Body><E:a/><E:b/></E:Body></E:Envelope>",
       "more than one method"},
      {"nested parameter", "<E:Envelope><E:Body><E:a><p><q>1</q></p></E:a></E:Body></E:Envelope>",
       "plain text"},
      {"NUL by reference",
       "<E:Envelope><E:Body><E:authenticate><email>a&#0;b</email></E:authenticate></E:Body>"
       "</E:Envelope>",
       "not well-formed"},
      {"overlong value", envelope("authenticate", {{"email", std::string(70000, 'x')}}),
       "too long"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(SoapRequest::parse(c.text, &error));
    // Only part of the error text is checked, so the wording around each reason can change without
    // breaking the test.
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

// crc appears twice, but parsing still succeeds. repeatedParameter names the duplicate, parameter
// gives the first value ("1", not "3"), and an absent name gives nullopt.
TEST(SoapRequestTest, ReportsARepeatedParameter) {
  auto request =
      SoapRequest::parse(envelope("findImage", {{"crc", "1"}, {"size", "2"}, {"crc", "3"}}));
  ASSERT_TRUE(request);
  EXPECT_EQ(request->repeatedParameter(), "crc");
  EXPECT_EQ(request->parameter("crc"), "1");
  EXPECT_EQ(request->parameter("missing"), std::nullopt);
}

// addInt and addString return the reply, so calls chain. The expected text shows that each value
// gets its xsi:type, that <, > and & are escaped, and that nothing separates the tags.
TEST(SoapReplyTest, WritesTheServiceStyleOnOneLine) {
  SoapReply reply("getImageURL", "VistunoMobileSOAPServices");
  reply.addInt("returncode", -6).addString("returntext", "a<b>&c");
  reply.addString("imageurl", "http://h/p?x=1&y=2");
  // Spelled out here rather than built with soapReply() from SoapText.h: that
  // helper writes a shorter envelope (no SOAP-ENC namespace, no encodingStyle,
  // a fixed response namespace, string parameters only), while this test pins
  // every byte the service itself writes.
  EXPECT_EQ(reply.text(),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
            "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
            "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
            "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
            "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\" "
            "SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">"
            "<SOAP-ENV:Body><ns1:getImageURLResponse xmlns:ns1=\"urn:VistunoMobileSOAPServices\">"
            "<returncode xsi:type=\"xsd:int\">-6</returncode>"
            "<returntext xsi:type=\"xsd:string\">a&lt;b&gt;&amp;c</returntext>"
            "<imageurl xsi:type=\"xsd:string\">http://h/p?x=1&amp;y=2</imageurl>"
            "</ns1:getImageURLResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>");
}

TEST(SoapReplyTest, RepliesAndFaultsReadBackThroughTheClientScannerAndAParser) {
  SoapReply reply("findImage", "VistunoMobileSOAPServices");
  reply.addInt("returncode", 2).addString("returntext", "x & y");
  std::string text = reply.text();
  EXPECT_TRUE(test::wellFormed(text));
  auto params = scanReply(text);
  // Exactly two parameters come back, so the response element itself is not counted as a
  // parameter.
  ASSERT_EQ(params.size(), 2u);
  EXPECT_EQ(scanned(params, "returncode"), "2");
  EXPECT_EQ(scanned(params, "returntext"), "x &amp; y");  // the scanner decodes nothing

  // scanReply keeps only start tags that carry an attribute, so finding faultstring shows it is
  // written with one. A fault has no returncode, so a client that reads only returncode gets
  // nothing from it.
  std::string fault = SoapReply::fault("SOAP-ENV:Client", "bad <input>");
  EXPECT_TRUE(test::wellFormed(fault));
  EXPECT_EQ(scanned(scanReply(fault), "faultstring"), "bad &lt;input&gt;");
  EXPECT_EQ(scanned(scanReply(fault), "returncode"), std::nullopt);
}

}  // namespace
}  // namespace vn::service
