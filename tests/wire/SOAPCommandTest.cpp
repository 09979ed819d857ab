// The SOAP codec: what externalize() writes and what internalize() reads.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "SOAPCommand.h"
#include "SoapText.h"

namespace {

using Text = std::optional<std::string>;
using vn::test::kSoapEnvelopeTail;
using vn::test::kSoapRequestHead;
using vn::test::soapReply;
using vn::test::soapRequest;
using vn::test::soapResult;

// The service's reply to findImage with `content` in its response element.
std::string reply(const std::string& content) {
  // Every reply case uses this one method; the response element that soapReply wraps around
  // `content` does not carry the SOAP-ENV prefix, as the name test further down relies on.
  return soapReply("findImage", content);
}

// Either part may be absent, so the tests can check that externalize refuses such a parameter.
struct Param {
  Text name;
  Text value;
};

// Each case either writes a request (method and params) or reads replies, in
// order, into one command without reset. `expected` is the envelope, "throws",
// or the parameters read as "name=value" lines.
struct CodecCase {
  // Used as the SCOPED_TRACE label, so a failure names its case.
  std::string name;
  // Absent in every reply case and in the request case that must throw for lack of a name.
  Text method;
  std::vector<Param> params;
  // Each entry goes to internalize in turn; an absent entry tests a missing text. An empty list
  // marks a request case.
  std::vector<Text> replies;
  // Compared with the envelope for requests, the literal "throws", or render's output for replies.
  std::string expected;
  // Names to look up with getParameter after the run, paired with the expected result; nullopt
  // means not found. Lookups are case-sensitive, so "Return" does not match "return".
  std::vector<std::pair<std::string, Text>> lookups = {};
};

std::string render(const SOAPCommand& command) {
  std::string out;
  for (const auto& p : command.parameters()) {
    out += p->name().value_or("<none>") + "=" + p->value().value_or("<none>") + "\n";
  }
  return out;
}

// When writing, &, < and > in values are escaped, while quotes and names are not. When reading,
// only elements directly after the body's method element are taken: an element without attributes
// is skipped, a space or line break between elements ends the scan, a self-closing element gets an
// empty value and hides the element after it, and a nested element leaves an empty value. Entities
// and name prefixes are kept as they are. Both entries of a repeated name stay in the list. A text
// without a SOAP-ENV body, an empty body or an unfinished tag adds nothing.
const std::vector<CodecCase> kCases = {
    // Requests.
    {"findImage with crc=42 is written in full",
     "findImage",
     {{"crc", "42"}},
     {},
     kSoapRequestHead +
         "<SOAP-ENV:findImage><crc xsi:type=\"xsd:string\">42</crc></SOAP-ENV:findImage>" +
         kSoapEnvelopeTail},
    {"parameters are written in the order they were added",
     "authenticate",
     {{"email", "a@b.example"}, {"password", "pw"}},
     {},
     soapRequest("<SOAP-ENV:authenticate>" + soapResult("email", "a@b.example") +
                 soapResult("password", "pw") + "</SOAP-ENV:authenticate>")},
    {"markup characters in a value are escaped, quotes and names are not",
     "m",
     {{"t'x", "Tom & Jerry <b>\"x\"</b>"}},
     {},
     soapRequest("<SOAP-ENV:m>" + soapResult("t'x", "Tom &amp; Jerry &lt;b&gt;\"x\"&lt;/b&gt;") +
                 "</SOAP-ENV:m>")},
    {"an empty value is written as an empty element",
     "m",
     {{"caption", ""}},
     {},
     soapRequest("<SOAP-ENV:m>" + soapResult("caption", "") + "</SOAP-ENV:m>")},
    {"no parameters: method start tag right before its end tag",
     "getVirtualFolders",
     {},
     {},
     soapRequest("<SOAP-ENV:getVirtualFolders></SOAP-ENV:getVirtualFolders>")},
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
     {reply(soapResult("return", "abc"))},
     "return=abc\n",
     {{"return", "abc"}, {"Return", std::nullopt}, {"missing", std::nullopt}}},
    {"two results in a row, in order",
     std::nullopt,
     {},
     {reply(soapResult("returncode", "0") + soapResult("returntext", "ok"))},
     "returncode=0\nreturntext=ok\n"},
    {"an element without attributes is skipped, the next one read",
     std::nullopt,
     {},
     {reply("<plain>no</plain>" + soapResult("return", "yes"))},
     "return=yes\n"},
    {"a space before a start tag ends the scan",
     std::nullopt,
     {},
     {reply(soapResult("a", "1") + " " + soapResult("b", "2"))},
     "a=1\n"},
    {"an indented reply yields nothing",
     std::nullopt,
     {},
     {reply("\n  " + soapResult("return", "abc") + "\n")},
     ""},
    {"a self-closing element has an empty value and hides the next element",
     std::nullopt,
     {},
     {reply("<a xsi:type=\"xsd:string\"/>" + soapResult("b", "2") + soapResult("c", "3"))},
     "a=\nc=3\n",
     {{"a", ""}, {"b", std::nullopt}, {"c", "3"}}},
    {"entities are kept verbatim, spaces in values too",
     std::nullopt,
     {},
     {reply(soapResult("return", "Tom &amp; Jerry &lt;3"))},
     "return=Tom &amp; Jerry &lt;3\n"},
    {"nested elements are not read",
     std::nullopt,
     {},
     {reply(soapResult("return", "<inner a=\"1\">v</inner>"))},
     "return=\n"},
    {"names keep their prefix",
     std::nullopt,
     {},
     {reply(soapResult("ns2:token", "t"))},
     "ns2:token=t\n",
     {{"ns2:token", "t"}, {"token", std::nullopt}}},
    {"a repeated name: getParameter finds the first",
     std::nullopt,
     {},
     {reply(soapResult("return", "first") + soapResult("return", "second"))},
     "return=first\nreturn=second\n",
     {{"return", "first"}}},
    {"two replies without reset keep the parameters of both",
     std::nullopt,
     {},
     {reply(soapResult("token", "t1")), reply(soapResult("return", "r2"))},
     "token=t1\nreturn=r2\n"},
    {"a reply without a body leaves the list unchanged",
     std::nullopt,
     {},
     {reply(soapResult("token", "t1")),
      "<SOAP-ENV:Envelope><SOAP-ENV:Fault>" + soapResult("return", "x") + "</SOAP-ENV:Fault>"},
     "token=t1\n"},
    {"another envelope prefix yields nothing",
     std::nullopt,
     {},
     {"<soap:Envelope><soap:Body><ns1:r xmlns:ns1=\"urn:v\">" + soapResult("return", "abc") +
      "</ns1:r></soap:Body></soap:Envelope>"},
     ""},
    {"an absent text yields nothing", std::nullopt, {}, {std::nullopt}, ""},
    {"a body end tag before the start tag yields nothing",
     std::nullopt,
     {},
     {"</SOAP-ENV:Body>" + soapResult("return", "x") + "<SOAP-ENV:Body>"},
     ""},
    {"an empty body yields nothing", std::nullopt, {}, {kSoapRequestHead + kSoapEnvelopeTail}, ""},
    {"an unfinished start tag yields nothing",
     std::nullopt,
     {},
     {reply("<return xsi:type=\"xsd:string\"")},
     ""},
};

// Every case uses a fresh command; a non-empty reply list selects the reading path, otherwise a
// request is built and written.
TEST(SOAPCommandTest, CodecCases) {
  for (const CodecCase& c : kCases) {
    SCOPED_TRACE(c.name);
    SOAPCommand command;
    std::string outcome;
    if (!c.replies.empty()) {
      command.reset();
      // No reset between replies, so the parameters of several replies pile up in one list, and a
      // reply without a body keeps the earlier ones.
      for (const Text& text : c.replies) command.internalize(text);
      outcome = render(command);
    } else {
      command.reset();
      for (const Param& p : c.params) {
        // Parameters are added before the name is set, so externalize sees the list exactly as the
        // case gives it.
        command.addParameter(std::make_shared<SoapParameter>(p.name, p.value, 1));
      }
      command.setCommandName(c.method);
      try {
        // Any std::exception from externalize counts as the "throws" outcome: a missing method
        // name, parameter name or parameter value.
        outcome = command.externalize();
      } catch (const std::exception&) {
        outcome = "throws";
      }
    }
    EXPECT_EQ(outcome, c.expected);
    // Lookups run on the same command after reading, so they see every reply of the case.
    for (const auto& [name, value] : c.lookups) {
      EXPECT_EQ(command.getParameter(name), value) << "getParameter(\"" << name << "\")";
    }
    if (!c.replies.empty()) {
      // Every parameter created from a reply gets type 1, the same type the request cases add
      // with.
      for (const auto& p : command.parameters()) EXPECT_EQ(p->paramType(), 1);
    }
  }
}

// The list keeps a reference: a parameter changed after it was added is
// written with its new value.
TEST(SOAPCommandTest, ParameterChangedAfterAddIsWrittenAsChanged) {
  // addNumber writes its number in the same typed element form as a text parameter, and the output
  // order is the order of adding, so "token" comes before "crc".
  SOAPCommand command;
  auto token = std::make_shared<SoapParameter>("token", "old", SoapParameter::kText);
  command.addParameter(token);
  command.addNumber("crc", 42);
  command.setCommandName("findImage");
  // The value changes after addParameter, so the command must hold the same object rather than a
  // copy for "new" to be written.
  token->setValue("new");
  EXPECT_EQ(command.externalize(), soapRequest("<SOAP-ENV:findImage>" + soapResult("token", "new") +
                                               soapResult("crc", "42") + "</SOAP-ENV:findImage>"));
}

// reset() empties the list but keeps the method name; a reply sets the name
// from an element with the envelope prefix only.
TEST(SOAPCommandTest, ResetKeepsNameAndReplyNameNeedsEnvelopePrefix) {
  // The name set before reading survives a reply whose response element has another prefix, and it
  // survives reset as well.
  SOAPCommand command;
  command.setCommandName("authenticate");
  command.internalize(reply(soapResult("return", "abc")));
  EXPECT_EQ(command.commandName(), "authenticate");  // ns1: is not SOAP-ENV:
  command.reset();
  EXPECT_TRUE(command.parameters().empty());
  EXPECT_EQ(command.commandName(), "authenticate");

  // Here the response element carries the SOAP-ENV prefix, so reading sets the command name to
  // "pingResponse" and still takes the element inside it as a parameter.
  command.internalize(kSoapRequestHead + "<SOAP-ENV:pingResponse>" + soapResult("return", "1") +
                      "</SOAP-ENV:pingResponse>" + kSoapEnvelopeTail);
  EXPECT_EQ(command.commandName(), "pingResponse");
  EXPECT_EQ(command.getParameter("return"), "1");
}

}  // namespace
