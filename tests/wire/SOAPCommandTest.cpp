// The SOAP codec: what externalize() writes and what internalize() reads.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "SOAPCommand.h"

namespace {

using Text = std::optional<std::string>;

const std::string kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>"
    "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\""
    " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
    " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
    " xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\""
    " SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">"
    "<SOAP-ENV:Body>";
const std::string kTail = "</SOAP-ENV:Body></SOAP-ENV:Envelope>";

// A request envelope around the method element `method`.
std::string envelope(const std::string& method) {
  return kHead + method + kTail;
}

// A reply in the service's style around `methodContent`, inside a method
// element that carries a namespace attribute.
std::string reply(const std::string& methodContent) {
  return kHead + "<ns1:findImageResponse xmlns:ns1=\"urn:vistuno\">" + methodContent +
         "</ns1:findImageResponse>" + kTail;
}

// One result element as the service writes it.
std::string result(const std::string& name, const std::string& value) {
  return "<" + name + " xsi:type=\"xsd:string\">" + value + "</" + name + ">";
}

struct Param {
  Text name;
  Text value;
};

// Each case either writes a request (method and params) or reads replies, in
// order, into one command without reset. `expected` is the envelope, "throws",
// or the parameters read as "name=value" lines.
struct CodecCase {
  std::string name;
  Text method;
  std::vector<Param> params;
  std::vector<Text> replies;
  std::string expected;
  std::vector<std::pair<std::string, Text>> lookups = {};
};

std::string render(const SOAPCommand& command) {
  std::string out;
  for (const auto& p : command.parameters()) {
    out += p->name().value_or("<none>") + "=" + p->value().value_or("<none>") + "\n";
  }
  return out;
}

const std::vector<CodecCase> kCases = {
    // Requests.
    {"findImage with crc=42 is written in full",
     "findImage",
     {{"crc", "42"}},
     {},
     "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>"
     "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
     "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
     "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
     "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\" "
     "SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">"
     "<SOAP-ENV:Body><SOAP-ENV:findImage><crc xsi:type=\"xsd:string\">42</crc>"
     "</SOAP-ENV:findImage></SOAP-ENV:Body></SOAP-ENV:Envelope>"},
    {"parameters are written in the order they were added",
     "authenticate",
     {{"email", "a@b.example"}, {"password", "pw"}},
     {},
     envelope("<SOAP-ENV:authenticate>" + result("email", "a@b.example") +
              result("password", "pw") + "</SOAP-ENV:authenticate>")},
    {"markup characters in a value are escaped, quotes and names are not",
     "m",
     {{"t'x", "Tom & Jerry <b>\"x\"</b>"}},
     {},
     envelope("<SOAP-ENV:m>" + result("t'x", "Tom &amp; Jerry &lt;b&gt;\"x\"&lt;/b&gt;") +
              "</SOAP-ENV:m>")},
    {"an empty value is written as an empty element",
     "m",
     {{"caption", ""}},
     {},
     envelope("<SOAP-ENV:m>" + result("caption", "") + "</SOAP-ENV:m>")},
    {"no parameters: method start tag right before its end tag",
     "getVirtualFolders",
     {},
     {},
     envelope("<SOAP-ENV:getVirtualFolders></SOAP-ENV:getVirtualFolders>")},
    {"no method name cannot be written", std::nullopt, {{"crc", "42"}}, {}, "throws"},
    {"a parameter without a name cannot be written", "m", {{std::nullopt, "v"}}, {}, "throws"},
    {"a parameter without a value cannot be written",
     "m",
     {{"a", "1"}, {"b", std::nullopt}},
     {},
     "throws"},

    // Replies.
    {"one result with an attribute",
     std::nullopt,
     {},
     {reply(result("return", "abc"))},
     "return=abc\n",
     {{"return", "abc"}, {"Return", std::nullopt}, {"missing", std::nullopt}}},
    {"two results in a row, in order",
     std::nullopt,
     {},
     {reply(result("returncode", "0") + result("returntext", "ok"))},
     "returncode=0\nreturntext=ok\n"},
    {"an element without attributes is skipped, the next one read",
     std::nullopt,
     {},
     {reply("<plain>no</plain>" + result("return", "yes"))},
     "return=yes\n"},
    {"a space before a start tag ends the scan",
     std::nullopt,
     {},
     {reply(result("a", "1") + " " + result("b", "2"))},
     "a=1\n"},
    {"an indented reply yields nothing",
     std::nullopt,
     {},
     {reply("\n  " + result("return", "abc") + "\n")},
     ""},
    {"a self-closing element has an empty value and hides the next element",
     std::nullopt,
     {},
     {reply("<a xsi:type=\"xsd:string\"/>" + result("b", "2") + result("c", "3"))},
     "a=\nc=3\n",
     {{"a", ""}, {"b", std::nullopt}, {"c", "3"}}},
    {"entities are kept verbatim, spaces in values too",
     std::nullopt,
     {},
     {reply(result("return", "Tom &amp; Jerry &lt;3"))},
     "return=Tom &amp; Jerry &lt;3\n"},
    {"nested elements are not read",
     std::nullopt,
     {},
     {reply(result("return", "<inner a=\"1\">v</inner>"))},
     "return=\n"},
    {"names keep their prefix",
     std::nullopt,
     {},
     {reply(result("ns2:token", "t"))},
     "ns2:token=t\n",
     {{"ns2:token", "t"}, {"token", std::nullopt}}},
    {"a repeated name: getParameter finds the first",
     std::nullopt,
     {},
     {reply(result("return", "first") + result("return", "second"))},
     "return=first\nreturn=second\n",
     {{"return", "first"}}},
    {"two replies without reset keep the parameters of both",
     std::nullopt,
     {},
     {reply(result("token", "t1")), reply(result("return", "r2"))},
     "token=t1\nreturn=r2\n"},
    {"a reply without a body leaves the list unchanged",
     std::nullopt,
     {},
     {reply(result("token", "t1")),
      "<SOAP-ENV:Envelope><SOAP-ENV:Fault>" + result("return", "x") + "</SOAP-ENV:Fault>"},
     "token=t1\n"},
    {"another envelope prefix yields nothing",
     std::nullopt,
     {},
     {"<soap:Envelope><soap:Body><ns1:r xmlns:ns1=\"urn:v\">" + result("return", "abc") +
      "</ns1:r></soap:Body></soap:Envelope>"},
     ""},
    {"an absent text yields nothing", std::nullopt, {}, {std::nullopt}, ""},
    {"a body end tag before the start tag yields nothing",
     std::nullopt,
     {},
     {"</SOAP-ENV:Body>" + result("return", "x") + "<SOAP-ENV:Body>"},
     ""},
    {"an empty body yields nothing", std::nullopt, {}, {kHead + kTail}, ""},
    {"an unfinished start tag yields nothing",
     std::nullopt,
     {},
     {reply("<return xsi:type=\"xsd:string\"")},
     ""},
};

TEST(SOAPCommandTest, CodecCases) {
  for (const CodecCase& c : kCases) {
    SCOPED_TRACE(c.name);
    SOAPCommand command;
    std::string outcome;
    if (!c.replies.empty()) {
      command.reset();
      for (const Text& text : c.replies) command.internalize(text);
      outcome = render(command);
    } else {
      command.reset();
      for (const Param& p : c.params) {
        command.addParameter(std::make_shared<SoapParameter>(p.name, p.value, 1));
      }
      command.setCommandName(c.method);
      try {
        outcome = command.externalize();
      } catch (const std::exception&) {
        outcome = "throws";
      }
    }
    EXPECT_EQ(outcome, c.expected);
    for (const auto& [name, value] : c.lookups) {
      EXPECT_EQ(command.getParameter(name), value) << "getParameter(\"" << name << "\")";
    }
    if (!c.replies.empty()) {
      for (const auto& p : command.parameters()) EXPECT_EQ(p->paramType(), 1);
    }
  }
}

// The list keeps a reference: a parameter changed after it was added is
// written with its new value.
TEST(SOAPCommandTest, ParameterChangedAfterAddIsWrittenAsChanged) {
  SOAPCommand command;
  auto token = std::make_shared<SoapParameter>("token", "old", SoapParameter::kText);
  command.addParameter(token);
  command.addParameter("crc", "42", SoapParameter::kNumber);
  command.setCommandName("findImage");
  token->setValue("new");
  EXPECT_EQ(command.externalize(), envelope("<SOAP-ENV:findImage>" + result("token", "new") +
                                            result("crc", "42") + "</SOAP-ENV:findImage>"));
}

// reset() empties the list but keeps the method name; a reply sets the name
// from an element with the envelope prefix only.
TEST(SOAPCommandTest, ResetKeepsNameAndReplyNameNeedsEnvelopePrefix) {
  SOAPCommand command;
  command.setCommandName("authenticate");
  command.internalize(reply(result("return", "abc")));
  EXPECT_EQ(command.commandName(), "authenticate");  // ns1: is not SOAP-ENV:
  command.reset();
  EXPECT_TRUE(command.parameters().empty());
  EXPECT_EQ(command.commandName(), "authenticate");

  command.internalize(kHead + "<SOAP-ENV:pingResponse>" + result("return", "1") +
                      "</SOAP-ENV:pingResponse>" + kTail);
  EXPECT_EQ(command.commandName(), "pingResponse");
  EXPECT_EQ(command.getParameter("return"), "1");
}

}  // namespace
