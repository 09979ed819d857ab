// Bytes from a terminal in raw mode, read in pieces, into keys.

#include "terminal/KeyDecoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vn::terminal {
namespace {

using Keys = std::vector<Key>;
using K = Key::Kind;

// An expected text key carrying the UTF-8 bytes of one character.
Key text(const char* character) {
  return Key{K::kText, character};
}
// An expected key with empty text, so that the comparison also checks that no text came with it.
Key key(K kind) {
  return Key{kind, {}};
}

TEST(KeyDecoderTest, DecodesKeysAcrossReads) {
  struct Case {
    const char* name;
    std::vector<std::string> reads;
    Keys keys;
  };
  // Each case lists its reads as they arrive. A key split across reads, such as "\x1b[" followed
  // by "A", must still give a single Up, while a lone ESC at the end of a read gives Escape.
  const Case cases[] = {
      {"letters and Return", {"ab\r"}, {text("a"), text("b"), key(K::kReturn)}},
      {"CR LF is one Return", {"\r\n"}, {key(K::kReturn)}},
      {"LF alone is Return", {"\n"}, {key(K::kReturn)}},
      {"Backspace and Delete", {"\x7f\x08"}, {key(K::kBackspace), key(K::kBackspace)}},
      {"Tab and Shift-Tab", {"\t\x1b[Z"}, {key(K::kTab), key(K::kBackTab)}},
      {"arrows",
       {"\x1b[A\x1b[B\x1b[C\x1b[D"},
       {key(K::kUp), key(K::kDown), key(K::kRight), key(K::kLeft)}},
      {"application-mode arrows", {"\x1bOA\x1bOB"}, {key(K::kUp), key(K::kDown)}},
      {"Escape ending a read", {"\x1b"}, {key(K::kEscape)}},
      {"Escape then Ctrl-C", {"\x1b\x03"}, {key(K::kEscape), key(K::kInterrupt)}},
      {"arrow cut between reads", {"\x1b[", "A"}, {key(K::kUp)}},
      {"unknown sequences give nothing", {"\x1b[3~\x1b[15;2~x"}, {text("x")}},
      {"other control keys give nothing", {"\x01\x04\x1a"}, {}},
      {"two-byte character", {"\xc3\xa4"}, {text("\xc3\xa4")}},
      {"character cut between reads", {"\xe2\x82", "\xac!"}, {text("\xe2\x82\xac"), text("!")}},
      {"stray continuation byte", {"\x80z"}, {text("z")}},
      {"broken sequence", {"\xc3z"}, {text("z")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh decoder for each case, so that bytes left pending by one case cannot reach the next.
    KeyDecoder decoder;
    Keys keys;
    // Keys from all the reads are joined, so that which feed produced a key does not matter.
    for (const std::string& read : c.reads)
      for (Key& k : decoder.feed(read)) keys.push_back(std::move(k));
    EXPECT_EQ(keys, c.keys);
  }
}

}  // namespace
}  // namespace vn::terminal
