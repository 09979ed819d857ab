/*
 * Decodes one code point at a time with ICU's U8_NEXT and fails at the first ill-formed sequence.
 */
#include "text/Utf8.h"

#include <unicode/utf8.h>

#include <cstdint>

namespace vn {

bool isValidUtf8(std::string_view bytes) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const auto length = static_cast<std::int64_t>(bytes.size());
  std::int64_t i = 0;
  while (i < length) {
    UChar32 c;
    U8_NEXT(data, i, length, c);  // negative for any ill-formed sequence
    if (c < 0) return false;
  }
  return true;
}

}  // namespace vn
