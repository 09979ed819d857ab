// The platform's event-driven XML reader: what it reports, and what it
// refuses to do with documents from outside.

#include "xml/XMLParser.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "TestEnvironment.h"
#include "XmlDocuments.h"

namespace vn::test {
namespace {

using Events = std::vector<std::string>;

// Logs each event as a line; adjacent pieces of text are joined, since how
// the reader splits a run of text is its own affair.
class Recorder : public XMLParserDelegate {
 public:
  Events events;
  // Must stay false: every case expects names as written, with no namespace URI or qualified name
  // reported.
  bool sawNamespaceOrQualifiedName = false;
  // Name of the element whose start makes didStartElement throw; it is used to check that delegate
  // exceptions reach the caller.
  std::string throwAtElement;

  void didStartElement(XMLParser&, const std::string& name, const std::optional<std::string>& uri,
                       const std::optional<std::string>& qualified,
                       const XMLAttributes& attributes) override {
    // The throw comes before logging, so the failing element never appears in events.
    if (name == throwAtElement) throw std::runtime_error("delegate failure");
    std::string line = "start " + name;
    // Each attribute adds " key=value" to the line, for example "start a x=1 y=2".
    for (const auto& [key, value] : attributes) line += " " + key + "=" + value;
    events.push_back(line);
    sawNamespaceOrQualifiedName |= uri.has_value() || qualified.has_value();
  }
  void didEndElement(XMLParser&, const std::string& name, const std::optional<std::string>& uri,
                     const std::optional<std::string>& qualified) override {
    events.push_back("end " + name);
    sawNamespaceOrQualifiedName |= uri.has_value() || qualified.has_value();
  }
  void foundCharacters(XMLParser&, std::string_view text) override { append("text ", text); }
  void foundCDATA(XMLParser&, std::string_view text) override { append("cdata ", text); }
  void parseErrorOccurred(XMLParser&, const XMLParseError& error) override {
    events.push_back("error");
    // Kept so a test can compare it with parserError() after parse returns.
    lastError = error;
  }
  XMLParseError lastError;

 private:
  void append(const std::string& kind, std::string_view text) {
    // Merges with the previous line only when it has the same kind, so text then CDATA then text
    // stays three lines, while a split run of text becomes one line.
    if (!events.empty() && events.back().starts_with(kind)) {
      events.back() += text;
    } else {
      events.push_back(kind + std::string(text));
    }
  }
};

TEST(XMLParserTest, ReportsElementsTextAndCdataInDocumentOrder) {
  struct Case {
    const char* name;
    std::string document;
    bool ok;
    Events events;
  };
  const Case cases[] = {
      {"elements with attributes",
       "<a x=\"1\" y='2'><b/>t</a>",
       true,
       {"start a x=1 y=2", "start b", "end b", "text t", "end a"}},
      {"references arrive decoded",
       "<a k=\"&lt;&#65;\">&amp;&#x42;&quot;</a>",
       true,
       {"start a k=<A", "text &B\"", "end a"}},
      {"CDATA apart from text",
       "<a>x<![CDATA[<y>&amp;]]>z</a>",
       true,
       {"start a", "text x", "cdata <y>&amp;", "text z", "end a"}},
      {"names as written, namespaces not processed",
       "<x:f xmlns:x=\"urn:x\" x:k=\"v\"><x:g/></x:f>",
       true,
       {"start x:f x:k=v xmlns:x=urn:x", "start x:g", "end x:g", "end x:f"}},
      {"the declared encoding is honoured",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>caf\xE9</a>",
       true,
       {"start a", "text caf\xC3\xA9", "end a"}},
      {"reading stops at the first fault",
       "<a><b>t</a><c/>",
       false,
       {"start a", "start b", "text t", "error"}},
      {"bytes that are not UTF-8", "<a>\xFF</a>", false, {"start a", "error"}},
      {"an empty document", "", false, {"error"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder recorder;
    XMLParser parser(&recorder);
    // parse returns whether the whole document was read without error.
    EXPECT_EQ(parser.parse(c.document), c.ok);
    EXPECT_EQ(recorder.events, c.events);
    EXPECT_FALSE(recorder.sawNamespaceOrQualifiedName);
    // parserError() must be set exactly when parse fails.
    EXPECT_EQ(parser.parserError().has_value(), !c.ok);
  }
}

TEST(XMLParserTest, TheErrorSaysWhereReadingStopped) {
  Recorder recorder;
  XMLParser parser(&recorder);
  // The mismatched </a> sits on the third line, and the error must point there.
  ASSERT_FALSE(parser.parse("<a>\n<b>\n</a>"));
  ASSERT_TRUE(parser.parserError());
  const XMLParseError& error = *parser.parserError();
  EXPECT_EQ(error.domain, XMLParseError::kExpatDomain);
  EXPECT_NE(error.code, 0);
  EXPECT_FALSE(error.description.empty());
  EXPECT_EQ(error.line, 3u);
  EXPECT_EQ(recorder.lastError.code, error.code);

  // The next document starts afresh.
  EXPECT_TRUE(parser.parse("<ok/>"));
  // A successful parse clears the error left by the previous one.
  EXPECT_FALSE(parser.parserError());
}

TEST(XMLParserTest, ExternalEntitiesAndDtdsAreNeverLoaded) {
  ScratchFolder scratch;
  const auto secret = scratch.write("secret.txt", "SECRET");
  const auto dtd = scratch.write("evil.dtd", "<!ENTITY e \"FROM-DTD\">");
  const std::string secretUrl = "file://" + secret.string();
  const std::string dtdUrl = "file://" + dtd.string();

  struct Case {
    const char* name;
    std::string document;
  };
  const Case cases[] = {
      {"external general entity", externalEntity("a", secretUrl, "<a>&e;</a>")},
      {"external entity between elements",
       externalEntity("a", secretUrl, "<a><b>x</b>&e;<c/></a>")},
      {"external DTD", "<!DOCTYPE a SYSTEM \"" + dtdUrl + "\"><a>&e;</a>"},
      {"external parameter entity",
       "<!DOCTYPE a [<!ENTITY % p SYSTEM \"" + dtdUrl + "\"> %p;]><a>&e;</a>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder recorder;
    XMLParser parser(&recorder);
    // The result is not checked: the reader may accept or reject these documents, as long as no
    // file contents reach the events.
    parser.parse(c.document);
    for (const auto& event : recorder.events) {
      EXPECT_EQ(event.find("SECRET"), std::string::npos) << event;
      EXPECT_EQ(event.find("FROM-DTD"), std::string::npos) << event;
    }
  }
}

TEST(XMLParserTest, EntityAmplificationEndsInAnErrorAfterWhatCameBefore) {
  Recorder recorder;
  XMLParser parser(&recorder);
  EXPECT_FALSE(parser.parse(billionLaughs("a", "<a><before/><b>&lol9;</b></a>")));
  // At least four events: start a, start before, end before and the final error.
  ASSERT_GE(recorder.events.size(), 4u);
  EXPECT_EQ(recorder.events[0], "start a");
  EXPECT_EQ(recorder.events[1], "start before");
  EXPECT_EQ(recorder.events[2], "end before");
  EXPECT_EQ(recorder.events.back(), "error");
  // Whatever text came through before the stop is bounded far below the
  // expansion (3 GB).
  std::size_t text = 0;
  for (const auto& event : recorder.events) text += event.size();
  // The limit is 64 MiB summed over all event lines.
  EXPECT_LT(text, std::size_t(64) << 20);
}

TEST(XMLParserTest, ADelegateExceptionStopsReadingAndReachesTheCaller) {
  Recorder recorder;
  recorder.throwAtElement = "boom";
  XMLParser parser(&recorder);
  EXPECT_THROW(parser.parse("<a><b/><boom/><c/></a>"), std::runtime_error);
  // Events stop at the element that throws: neither boom, c nor any closing tag is logged.
  EXPECT_EQ(recorder.events, (Events{"start a", "start b", "end b"}));
}

}  // namespace
}  // namespace vn::test
