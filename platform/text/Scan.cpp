/*
 * Parses a leading signed decimal integer after Unicode white space decoded by ICU, saturating at
 * the 32-bit limits.
 */
#include "text/Scan.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace vn {

std::int32_t scanInt32(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int64_t>(text.size());
  std::int64_t i = 0;
  while (i < length) {
    std::int64_t next = i;
    UChar32 c;
    U8_NEXT(bytes, next, length, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    i = next;
  }
  bool negative = false;
  if (i < length && (bytes[i] == '-' || bytes[i] == '+')) negative = bytes[i++] == '-';
  std::int64_t value = 0;
  // Once the value passes INT32_MAX + 1 it stops growing, so int64 never overflows; "-2147483648"
  // reaches 2147483648 and negates to INT32_MIN.
  for (; i < length && bytes[i] >= '0' && bytes[i] <= '9'; ++i) {
    // Past the limit either way: keep reading digits, the value stays clamped.
    if (value <= std::int64_t(INT32_MAX) + 1) value = value * 10 + (bytes[i] - '0');
  }
  if (negative) value = -value;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

}  // namespace vn
