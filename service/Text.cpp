/*
 * Escaping, validation, parsing and encoding helpers over byte strings; each function reads only
 * its argument and returns a new value, except trim, which returns a view into it. The two XML
 * escapers share one loop that swaps each byte for the entity its lookup gives, and the attribute
 * lookup falls back on the text one for the characters both must escape.
 */
#include "Text.h"

#include <unicode/unistr.h>

#include <charconv>
#include <limits>

namespace vn::service {

namespace {

// `text` with every character that `entityFor` names (non-null) replaced by it.
template <typename EntityFor>
std::string escape(std::string_view text, EntityFor entityFor) {
  std::string out;
  // The 16 extra bytes are headroom for a few entities before the string has to reallocate.
  out.reserve(text.size() + 16);
  for (char c : text) {
    if (const char* entity = entityFor(c))
      out += entity;
    else
      out += c;
  }
  return out;
}

const char* textEntity(char c) {
  switch (c) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '\r':
      return "&#13;";
    default:
      return nullptr;
  }
}

const char* attributeEntity(char c) {
  switch (c) {
    case '"':
      return "&quot;";
    case '\'':
      return "&apos;";
    case '\t':
      return "&#9;";
    case '\n':
      return "&#10;";
    default:
      // Falling back to the text table makes attributes also escape "&", "<", ">" and CR.
      return textEntity(c);
  }
}

}  // namespace

std::string xmlEscapeText(std::string_view text) {
  return escape(text, textEntity);
}

std::string xmlEscapeAttribute(std::string_view text) {
  return escape(text, attributeEntity);
}

bool hasControlCharacters(std::string_view text) {
  // Iterating as unsigned char keeps bytes of 0x80 and above, such as UTF-8 lead and continuation
  // bytes, out of the "< 0x20" test.
  for (unsigned char c : text) {
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F) return true;
  }
  return false;
}

std::string foldCase(std::string_view text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  std::string out;
  u.foldCase().toUTF8String(out);
  return out;
}

std::optional<std::int64_t> parseInt64(std::string_view text) {
  if (text.empty() || text[0] == '+') return std::nullopt;
  std::int64_t value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Both checks are needed: "12a" parses 12 but leaves ptr on 'a', and "9223372036854775808" sets
  // result_out_of_range; either gives nullopt.
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::uint64_t> parseUint64(std::string_view text) {
  // Requiring a digit first rejects "-1", " 7" and "+7" before from_chars sees them.
  if (text.empty() || text[0] < '0' || text[0] > '9') return std::nullopt;
  std::uint64_t value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string_view trim(std::string_view text) {
  // Only these four ASCII bytes count as space; other Unicode spaces are kept.
  auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

std::string toHex(const unsigned char* bytes, std::size_t count) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(count * 2, '0');
  for (std::size_t i = 0; i < count; ++i) {
    // High nibble first: byte 0xA5 becomes "a5".
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 0x0F];
  }
  return out;
}

std::string percentEncode(std::string_view text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    // Any byte outside this set is encoded, including each byte of a UTF-8 sequence, so "é" (C3
    // A9) becomes "%C3%A9" and a space "%20".
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' ||
        u == '.' || u == '_' || u == '~') {
      out += c;
    } else {
      out += '%';
      out += kDigits[u >> 4];
      out += kDigits[u & 0x0F];
    }
  }
  return out;
}

std::string escapeField(std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    // Named escapes match on the char; the default branch tests the unsigned copy so bytes of 0x80
    // and above are copied, not taken as controls. Byte 0x01 becomes "\x01".
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (u < 0x20 || u == 0x7F) {
          out += "\\x";
          out += kDigits[u >> 4];
          out += kDigits[u & 0x0F];
        } else {
          out += c;
        }
    }
  }
  return out;
}

}  // namespace vn::service
