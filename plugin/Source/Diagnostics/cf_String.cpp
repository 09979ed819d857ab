/*
 * Converts between UTF-8 text, four-character codes, length-prefixed byte strings and C buffers;
 * each function stands alone, with no shared state.
 */
#include "cf_String.h"

#include <unicode/utf8.h>

#include <cstring>

#include "text/Utf8.h"

namespace cf_String {

std::string GetStdString(const std::optional<std::string>& string) {
  return string.value_or(std::string());
}

std::optional<std::string> CreateStringFromUTF8Bytes(std::string_view bytes) {
  if (!vn::isValidUtf8(bytes)) return std::nullopt;
  return std::string(bytes);
}

bool GetOSTypeFromCFString(std::string_view string, std::uint32_t& code) {
  if (string.size() > 8) return false;  // four such characters take at most eight bytes
  const auto* data = reinterpret_cast<const uint8_t*>(string.data());
  const auto length = static_cast<int32_t>(string.size());
  std::uint32_t result = 0;
  int count = 0;
  int32_t i = 0;
  while (i < length) {
    UChar32 c;
    // U8_NEXT moves i past one UTF-8 character and yields a negative c for an ill-formed sequence,
    // which the next line rejects; "é" as C3 A9 gives the byte E9.
    U8_NEXT(data, i, length, c);
    if (c < 0 || c > 0xFF || ++count > 4) return false;
    result = (result << 8) | static_cast<std::uint32_t>(c);
  }
  if (count != 4) return false;
  code = result;
  return true;
}

std::string CreateCFStringFromOSType(std::uint32_t code) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    auto c = static_cast<unsigned char>(code >> shift);
    if (c < 0x80) {
      text += static_cast<char>(c);
    } else {
      // A byte from 0x80 up becomes two UTF-8 bytes: 0xE9 gives 0xC3 (0xC0 | 3) and 0xA9 (0x80 |
      // 0x29), the reverse of the reading above.
      text += static_cast<char>(0xC0 | (c >> 6));
      text += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return text;
}

void Convert(const Str255& pascal, std::string& string) {
  string.assign(reinterpret_cast<const char*>(pascal.data() + 1), pascal[0]);
}

bool Convert(std::string_view string, Str255& pascal) {
  std::size_t length = string.size();
  if (length > 255) {
    // string[255] is the first byte left out; if it continues a character, the kept part would end
    // inside it. A two-byte character at bytes 254 and 255 gives length 254.
    length = 255;
    // Step back over continuation bytes so no character is cut in half.
    while (length > 0 && (static_cast<unsigned char>(string[length]) & 0xC0) == 0x80) --length;
  }
  pascal[0] = static_cast<unsigned char>(length);
  std::memcpy(pascal.data() + 1, string.data(), length);
  return length == string.size();
}

bool GetFileSystemRepresentation(std::string_view string, char* buffer, std::size_t bufferSize) {
  if (buffer == nullptr || bufferSize == 0) return false;
  // The size test keeps one byte for the NUL, so a 2048-byte buffer takes at most 2047 bytes of
  // text.
  if (string.find('\0') != std::string_view::npos || string.size() >= bufferSize) {
    buffer[0] = '\0';
    return false;
  }
  std::memcpy(buffer, string.data(), string.size());
  buffer[string.size()] = '\0';
  return true;
}

}  // namespace cf_String
