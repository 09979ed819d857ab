// Filling localized formats, which translators edit and which may therefore
// be wrong in any way.

#include <gtest/gtest.h>

#include "bundle/LocalizedFormat.h"

namespace {

TEST(LocalizedFormatTest, FillsAndSurvivesAnyFormat) {
  struct Case {
    const char* name;
    const char* format;
    std::vector<vn::Value> args;
    const char* expected;
  };
  // In the padding case %02u pads 7 to "07", %5.2f rounds 3.14159 to " 3.14" in five columns and
  // %-3d left-aligns 4 as "4  ". Missing arguments print as empty text for %@ and 0 for %u, and a
  // directive that is unknown, unterminated or too wide is copied as it stands.
  const Case cases[] = {
      {"two strings", "%@ of %@", {"1.00 MB", "2.00 MB"}, "1.00 MB of 2.00 MB"},
      {"two unsigned", "%u of %u photos", {2u, 5u}, "2 of 5 photos"},
      {"reordered positions", "%2$@ / %1$@", {"a", "b"}, "b / a"},
      {"padding and precision", "%02u:%5.2f|%-3d|", {7u, 3.14159, 4}, "07: 3.14|4  |"},
      {"a version line", "%@  %@", {"Version", "1.0"}, "Version  1.0"},
      {"escaped percent", "100%% done", {}, "100% done"},
      {"missing arguments", "%@ and %u", {}, " and 0"},
      {"surplus arguments", "plain", {"x", 1}, "plain"},
      {"number for %@", "%@ items", {3}, "3 items"},
      {"string for %u", "%u", {"text"}, "0"},
      {"length modifiers", "%lu %lld %zu", {1u, -2, 3u}, "1 -2 3"},
      {"character code", "%c", {27}, "\x1b"},
      {"unknown conversion stays", "50%k off %n", {}, "50%k off %n"},
      {"trailing percent", "odd %", {}, "odd %"},
      {"huge width is refused", "%99999999999u", {1u}, "%99999999999u"},
      {"flags that fit no text", "%+@|%#s", {"x", "y"}, "x|y"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole output is compared, so any stray or lost character fails the case.
    EXPECT_EQ(vn::formatLocalized(c.format, c.args), c.expected);
  }
}

}  // namespace
