#include "terminal/KeyDecoder.h"

#include <utility>

namespace vn::terminal {
namespace {

constexpr char kEscape = 0x1b;
constexpr char kCtrlC = 0x03;

bool isFinalByte(unsigned char c) {
  return c >= 0x40 && c <= 0x7e;
}

// Length of the UTF-8 sequence a lead byte starts; 0 for a byte that starts none.
std::size_t sequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0 && lead >= 0xC2) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

std::vector<Key> KeyDecoder::feed(std::string_view bytes) {
  std::string data = std::exchange(mPending, std::string());
  data += bytes;
  std::vector<Key> keys;
  auto add = [&keys](Key::Kind kind, std::string text = {}) {
    keys.push_back(Key{kind, std::move(text)});
  };
  std::size_t at = 0;
  while (at < data.size()) {
    const auto c = static_cast<unsigned char>(data[at]);
    if (c == kEscape) {
      const bool sequence = at + 1 < data.size() && (data[at + 1] == '[' || data[at + 1] == 'O');
      if (!sequence) {  // Escape alone (or Alt with a key: Escape, then the key)
        add(Key::Kind::kEscape);
        ++at;
        continue;
      }
      std::size_t end = at + 2;
      while (end < data.size() && !isFinalByte(static_cast<unsigned char>(data[end]))) ++end;
      if (end == data.size()) {  // the rest of the sequence comes with the next read
        mPending = data.substr(at);
        break;
      }
      switch (data[end]) {
        case 'A':
          add(Key::Kind::kUp);
          break;
        case 'B':
          add(Key::Kind::kDown);
          break;
        case 'C':
          add(Key::Kind::kRight);
          break;
        case 'D':
          add(Key::Kind::kLeft);
          break;
        case 'Z':
          add(Key::Kind::kBackTab);
          break;
        default:
          break;  // keys the toolkit has no use for
      }
      at = end + 1;
      continue;
    }
    if (c == kCtrlC) {
      add(Key::Kind::kInterrupt);
    } else if (c == '\r' || c == '\n') {
      add(Key::Kind::kReturn);
      if (c == '\r' && at + 1 < data.size() && data[at + 1] == '\n') ++at;
    } else if (c == '\t') {
      add(Key::Kind::kTab);
    } else if (c == 0x7f || c == 0x08) {
      add(Key::Kind::kBackspace);
    } else if (c >= 0x20) {
      const std::size_t length = sequenceLength(c);
      if (length == 0) {  // a stray byte
        ++at;
        continue;
      }
      if (at + length > data.size()) {
        mPending = data.substr(at);
        break;
      }
      bool valid = true;
      for (std::size_t i = 1; i < length; ++i)
        valid = valid && (static_cast<unsigned char>(data[at + i]) & 0xC0) == 0x80;
      if (valid) add(Key::Kind::kText, data.substr(at, length));
      at += valid ? length : 1;
      continue;
    }
    ++at;  // control keys the toolkit has no use for end up here too
  }
  return keys;
}

}  // namespace vn::terminal
