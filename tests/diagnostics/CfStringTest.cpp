// The string conversions: four-character codes, Pascal strings, UTF-8
// checks and file-system representations.

#include <gtest/gtest.h>

#include "cf_String.h"

namespace {

// A character up to U+00FF counts as one byte of the code, so the © case puts 0xA9 in the top
// byte. Every successful case must also round-trip back to the same UTF-8 text.
TEST(CfStringTest, FourCharacterCodes) {
  struct Case {
    const char* text;
    bool ok;
    std::uint32_t code;
  };
  const Case cases[] = {
      {"JPEG", true, 0x4A504547u},
      {"8BIM", true, 0x3842494Du},
      {"ab c", true, 0x61622063u},
      {"\xC2\xA9"
       "abc",
       true, 0xA9616263u},  // U+00A9 is one char
      {"abc", false, 0},
      {"abcde", false, 0},
      {"", false, 0},
      {"\xE2\x82\xAC"
       "abc",
       false, 0},  // U+20AC is beyond a byte
      {"ab\xFF"
       "c",
       false, 0},  // not UTF-8
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // This marker value must come back unchanged from every failed conversion, proving the output
    // is only written on success.
    std::uint32_t code = 7;
    EXPECT_EQ(cf_String::GetOSTypeFromCFString(c.text, code), c.ok);
    EXPECT_EQ(code, c.ok ? c.code : 7u);
    if (c.ok) {
      EXPECT_EQ(cf_String::CreateCFStringFromOSType(c.code), c.text);
    }
  }
}

TEST(CfStringTest, PascalStringsHoldAtMost255Bytes) {
  cf_String::Str255 pascal{};
  std::string back;
  EXPECT_TRUE(cf_String::Convert("Vistuno", pascal));
  // The first byte of a Pascal string holds its length.
  EXPECT_EQ(pascal[0], 7);
  cf_String::Convert(pascal, back);
  EXPECT_EQ(back, "Vistuno");

  // 254 ASCII bytes then a two-byte character: the character does not fit
  // and is left out whole.
  std::string longText = std::string(254, 'a') + "\xC3\xA9" + "tail";
  // Convert reports the truncation as false, but it still stores the 254 bytes that fit.
  EXPECT_FALSE(cf_String::Convert(longText, pascal));
  cf_String::Convert(pascal, back);
  EXPECT_EQ(back, std::string(254, 'a'));

  // Exactly 255 bytes is the largest text that converts without loss.
  EXPECT_TRUE(cf_String::Convert(std::string(255, 'b'), pascal));
  EXPECT_EQ(pascal[0], 255);
}

TEST(CfStringTest, Utf8BytesAndPaths) {
  EXPECT_EQ(cf_String::CreateStringFromUTF8Bytes("caf\xC3\xA9"), "caf\xC3\xA9");
  // Because the view carries its own length, the embedded NUL and the byte after it are both kept.
  EXPECT_EQ(cf_String::CreateStringFromUTF8Bytes(std::string_view("a\0b", 3)),
            std::string("a\0b", 3));
  // The rejected inputs are a truncated two-byte sequence, an overlong encoding, an encoded
  // surrogate, a byte that never occurs in UTF-8, and a stray continuation byte.
  for (const char* bad : {"\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xFF", "ok\x80"}) {
    SCOPED_TRACE(::testing::PrintToString(std::string(bad)));
    EXPECT_EQ(cf_String::CreateStringFromUTF8Bytes(bad), std::nullopt);
  }
  EXPECT_EQ(cf_String::GetStdString(std::nullopt), "");
  EXPECT_EQ(cf_String::GetStdString(std::string("x")), "x");

  // An eight-byte buffer holds seven characters plus the terminator. So "/abcdef" fits, "/abcdefg"
  // is refused and leaves an empty string behind, and a path with an embedded NUL is refused too.
  char buffer[8];
  EXPECT_TRUE(cf_String::GetFileSystemRepresentation("/a/b", buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "/a/b");
  EXPECT_TRUE(cf_String::GetFileSystemRepresentation("/abcdef", buffer, sizeof buffer));
  EXPECT_FALSE(cf_String::GetFileSystemRepresentation("/abcdefg", buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "");
  EXPECT_FALSE(
      cf_String::GetFileSystemRepresentation(std::string_view("/a\0b", 4), buffer, sizeof buffer));
}

}  // namespace
