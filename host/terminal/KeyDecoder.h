#pragma once
// Turns the bytes a terminal sends in raw mode into keys: typed characters,
// Return, Tab and Shift-Tab, the arrows, Backspace, Escape and Ctrl-C.
//
// A character or an arrow's escape sequence cut between two reads is kept
// and completed by the next; an Escape byte that ends a read is the Escape
// key (terminals send a key's whole sequence in one write).
// Thread: the run loop's thread.

#include <string>
#include <string_view>
#include <vector>

namespace vn::terminal {

struct Key {
  enum class Kind {
    kText,  // `text` holds one typed character (UTF-8)
    kReturn,
    kTab,
    kBackTab,
    kUp,
    kDown,
    kLeft,
    kRight,
    kBackspace,
    kEscape,
    kInterrupt,  // Ctrl-C
  };
  Kind kind;
  std::string text;

  friend bool operator==(const Key&, const Key&) = default;
};

class KeyDecoder {
 public:
  // The keys that `bytes`, after what an earlier call left incomplete, make.
  // Other control keys and unknown sequences give nothing.
  std::vector<Key> feed(std::string_view bytes);

 private:
  std::string mPending;
};

}  // namespace vn::terminal
