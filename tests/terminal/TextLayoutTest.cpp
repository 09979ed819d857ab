// Fitting text into terminal columns, and the alert's box.

#include "terminal/TextLayout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vn::terminal {
namespace {

// Each case runs fitToWidth, where width counts terminal columns and not bytes. "Größenänderung"
// keeps five characters plus the ellipsis in six columns. Escape sequences add no columns. When
// the cut falls inside a styled run, the expected text closes the style after "Error" and again
// after the ellipsis.
TEST(TextLayoutTest, FitsTextToColumns) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t width;
    std::string fitted;
  };
  const Case cases[] = {
      {"short text stays", "Album: Holiday", 20, "Album: Holiday"},
      {"exactly the width stays", "12345", 5, "12345"},
      {"long text ends in an ellipsis", "1234567", 5, "1234…"},
      {"characters count once", "Größenänderung", 6, "Größe…"},
      {"styles take no columns", "\x1b[1mBold\x1b[0m", 4, "\x1b[1mBold\x1b[0m"},
      {"a cut style is reset", "\x1b[31mError text\x1b[0m", 6, "\x1b[31mError\x1b[0m…\x1b[0m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fitToWidth(c.text, c.width), c.fitted);
  }
  // The last whole character goes, whatever its byte length; an empty string stays empty rather
  // than failing.
  EXPECT_EQ(withoutLastCharacter("Tür"), "Tü");
  EXPECT_EQ(withoutLastCharacter(""), "");
}

// No line may pass 12 columns: "photos could" is exactly 12. A word longer than the width is cut
// into width-sized pieces, and a newline always breaks.
TEST(TextLayoutTest, WrapsAtSpacesAndCutsLongWords) {
  EXPECT_EQ(wrapText("2 of 5 photos could not be uploaded", 12),
            (std::vector<std::string>{"2 of 5", "photos could", "not be", "uploaded"}));
  EXPECT_EQ(wrapText("abcdefghij", 4), (std::vector<std::string>{"abcd", "efgh", "ij"}));
  EXPECT_EQ(wrapText("one\ntwo", 10), (std::vector<std::string>{"one", "two"}));
}

TEST(TextLayoutTest, AlertBoxLinesAreAllAsWideAsTheBox) {
  const auto box = alertBox("Title", "A message long enough to need two lines here", "OK", 30);
  ASSERT_EQ(box.size(), 8u);  // frame, title, gap, two message lines, gap, button, frame
  // Every line is compared against the top frame's width, which may come out below the 30 allowed.
  const std::size_t width = columnsOf(box[0]);
  EXPECT_LE(width, 30u);
  for (const auto& line : box) {
    SCOPED_TRACE(line);
    EXPECT_EQ(columnsOf(line), width);
  }
  // box[6] is the button line; the button must sit one space from the right frame.
  EXPECT_NE(box[6].find("[ OK ] │"), std::string::npos);
}

}  // namespace
}  // namespace vn::terminal
