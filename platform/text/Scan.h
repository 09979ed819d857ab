#pragma once
// Reading numbers out of text the way the desktop platform's scanner does:
// forgiving, never failing.
// Thread: any.

#include <cstdint>
#include <string_view>

namespace vn {

// The signed 32-bit integer at the start of `text`: Unicode white space and
// line breaks are skipped, then an optional "+" or "-" and the decimal digits
// that follow are read; the first other character ends the number ("7x" is
// 7). Text without digits there gives 0; a value beyond the 32-bit range
// gives INT32_MAX or INT32_MIN. Invalid UTF-8 ends the white space.
std::int32_t scanInt32(std::string_view text);

}  // namespace vn
