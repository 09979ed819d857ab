// The minimal XML reader: how it cuts a text into tokens and what each token
// holds.

#include "VNXmlParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vn::test {
namespace {

using Strings = std::vector<std::string>;

// A node as "<type> <value>" ("-" for an unset value), plus its attributes.
std::string summary(const VNXmlNode& node) {
  // Node types as the tests use them: 0 for a start tag, 1 for text, 2 for an end tag. A name
  // without a matching value shows as "?".
  std::string out = std::to_string(node.type()) + " " + node.value().value_or("-");
  for (std::size_t i = 0; i < node.paraName().size(); ++i) {
    out += " " + node.paraName()[i] + "=" +
           (i < node.paraValue().size() ? node.paraValue()[i] : std::string("?"));
  }
  return out;
}

// One summary per node, in document order.
Strings summaries(const VNXmlParser& parser) {
  Strings out;
  for (const auto& node : parser.xmlNodes()) out.push_back(summary(*node));
  return out;
}

// Loads a single token into a node. The cases fix the quirks: only spaces collapse, while tabs and
// line breaks stay. A self-closing tag keeps its slash in the name, and a declaration becomes a
// start tag named "?xml". References and single-quoted values are kept as written. An unquoted
// value takes the next quoted one, or stays empty.
TEST(VNXmlNodeTest, TokensBecomeStartTagsTextOrEndTags) {
  struct Case {
    const char* name;
    std::string token;
    std::string node;
    std::int32_t paraSize;
  };
  const Case cases[] = {
      {"start tag with two attributes", "<folder name=\"a\" id=\"7\">", "0 folder name=a id=7", 2},
      {"text with runs of spaces", "Hello   big  world ", "1 Hello big world ", 0},
      {"tabs and line breaks stay", "a\t\tb\n\nc", "1 a\t\tb\n\nc", 0},
      {"end tag", "</file>", "2 file", 0},
      {"end tag without >", "</file", "2 -", 0},
      {"self-closing tag keeps its slash", "<br/>", "0 br/", 0},
      {"spaces collapse before attributes are read", "<a   b=\"1\"  c=\"2\">", "0 a b=1 c=2", 2},
      {"other declarations are start tags", "<?xml version=\"1.0\"?>", "0 ?xml version=1.0", 1},
      {"references are left as they are", "<a b=\"&amp;\">", "0 a b=&amp;", 1},
      {"single quotation marks are not recognised", "<a b='1'>", "0 a b='1'", 1},
      {"a space in a value starts the next attribute", "<a b=\"x y\" c=\"2\">", "0 a b=x y y\" c=2",
       2},
      {"an unquoted value takes the next quoted one", "<a b=1 c=\"2\">", "0 a b=2 c=2", 2},
      {"unquoted values", "<a b=1 c=2>", "0 a b= c=2", 2},
      {"an equals sign without a space", "<a=b>", "0 a=b", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VNXmlNode node;
    node.load(c.token);
    EXPECT_EQ(summary(node), c.node);
    EXPECT_EQ(node.paraSize(), c.paraSize);
    // Names and values always come in pairs here, even for the malformed attributes.
    EXPECT_EQ(node.paraName().size(), node.paraValue().size());
  }
}

// Only the exact UTF-8 declaration is dropped, along with anything before it. Text that starts
// with CR and then a tab is treated as layout and dropped, while other text is kept verbatim. Text
// after the last tag and anything from a tag without ">" onward are lost.
TEST(VNXmlParserTest, LoadCutsTheWholeDocument) {
  struct Case {
    const char* name;
    std::string document;
    Strings nodes;
  };
  const Case cases[] = {
      {"the exact declaration is dropped",
       "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><a>t</a>",
       {"0 a", "1 t", "2 a"}},
      {"everything before the declaration goes with it",
       "junk<x/><?xml version=\"1.0\" encoding=\"UTF-8\" ?><a/>",
       {"0 a/"}},
      {"any other declaration is a start tag",
       "<?xml version=\"1.0\"?><a/>",
       {"0 ?xml version=1.0", "0 a/"}},
      {"text holding CR then tab is dropped",
       "<a>\r\tindented<b/>\r\n\tkept<c/>",
       {"0 a", "0 b/", "1 \r\n\tkept", "0 c/"}},
      {"text after the last tag is never returned", "<a/>tail", {"0 a/"}},
      {"a tag without > ends the reading", "<a>t<b", {"0 a", "1 t"}},
      {"no tag at all", "just text", {}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VNXmlParser parser;
    parser.load(c.document);
    EXPECT_EQ(summaries(parser), c.nodes);
  }
}

TEST(VNXmlParserTest, LoadStopsAfterTheFiveHundredthFileEndTag) {
  std::string document = "<files>";
  for (int i = 0; i < 600; ++i) document += "<file>" + std::to_string(i) + "</file>";
  document += "</files>";
  VNXmlParser parser;
  parser.load(document);
  ASSERT_EQ(parser.xmlNodes().size(), 1u + 500 * 3);
  EXPECT_EQ(summary(*parser.xmlNodes().back()), "2 file");
  EXPECT_EQ(summary(*parser.xmlNodes()[parser.xmlNodes().size() - 2]), "1 499");

  // Only end tags named "file" count.
  std::string others;
  for (int i = 0; i < 600; ++i) others += "<files></files><file/>";
  parser.load(others);
  EXPECT_EQ(parser.xmlNodes().size(), 1800u);
}

// The stream interface keeps unread text in content() and takes tokens off its front one by one.
TEST(VNXmlParserTest, ReadAndSkipTakeTokensFromTheContent) {
  VNXmlParser parser;
  // Before any load there is no content, so read has nothing to take.
  EXPECT_EQ(parser.read(), nullptr);
  EXPECT_EQ(parser.content(), std::nullopt);

  // loadByStream strips the declaration, keeps the rest as content and builds no nodes.
  parser.loadByStream("<?xml version=\"1.0\" encoding=\"UTF-8\" ?><a>t</a><b/><c/>tail");
  EXPECT_EQ(parser.content(), "<a>t</a><b/><c/>tail");
  EXPECT_TRUE(parser.xmlNodes().empty());

  auto node = parser.read();
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(summary(*node), "0 a");
  EXPECT_EQ(parser.content(), "t</a><b/><c/>tail");

  // A count of zero or less skips nothing.
  parser.skip(0);
  parser.skip(-3);
  EXPECT_EQ(parser.content(), "t</a><b/><c/>tail");
  // skip(2) drops the text "t" and the "</a>" tag.
  parser.skip(2);
  EXPECT_EQ(parser.content(), "<b/><c/>tail");
  // Only complete tokens are skipped; trailing text with no tag after it stays.
  parser.skip(10);  // stops when no token is left
  EXPECT_EQ(parser.content(), "tail");

  // Text not followed by a tag is no token, so read gives null and keeps it.
  EXPECT_EQ(parser.read(), nullptr);
  EXPECT_EQ(parser.content(), "tail");

  // After reset, content is an empty string rather than absent.
  parser.reset();
  EXPECT_EQ(parser.content(), "");
  // Text followed by a tag is a token, so the first read returns the text "x".
  parser.setContent("x<y>");
  ASSERT_NE(node = parser.read(), nullptr);
  EXPECT_EQ(summary(*node), "1 x");
}

// Three inputs whose cost would explode if the text were scanned again for every token: 100000
// unquoted attributes before one quoted one give n + 1 attributes, the last with value "v". Each
// "t<e>\r\t<f>" yields three nodes, because the CR-tab text is dropped. A run of 400000 "<"
// without ">" yields no token, and skip leaves it whole.
TEST(VNXmlParserTest, HostileTextIsReadInOnePass) {
  // Each of these would take hours if the reader scanned the rest of the
  // text again for every token or attribute.
  const std::size_t n = 100000;
  std::string attributes = "<a";
  for (std::size_t i = 0; i < n; ++i) attributes += " b=x";
  attributes += " last=\"v\">";
  VNXmlParser parser;
  parser.load(attributes);
  ASSERT_EQ(parser.xmlNodes().size(), 1u);
  EXPECT_EQ(parser.xmlNodes()[0]->paraSize(), static_cast<std::int32_t>(n + 1));
  EXPECT_EQ(parser.xmlNodes()[0]->paraValue().back(), "v");

  std::string tokens;
  for (std::size_t i = 0; i < n; ++i) tokens += "t<e>\r\t<f>";
  parser.load(tokens);
  EXPECT_EQ(parser.xmlNodes().size(), 3 * n);

  std::string opens(4 * n, '<');
  parser.loadByStream(opens);
  EXPECT_EQ(parser.read(), nullptr);
  parser.skip(static_cast<std::int32_t>(n));
  EXPECT_EQ(parser.content()->size(), opens.size());
}

}  // namespace
}  // namespace vn::test
