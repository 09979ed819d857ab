#pragma once
// UTF-8 validation for text that crosses into the system from outside
// (service replies and requests, stored credentials, resource files).
// Thread: any.

#include <string_view>

namespace vn {

// True when `bytes` is well-formed UTF-8: no overlong forms, no surrogates,
// nothing above U+10FFFF, no truncated sequence. The empty string is valid.
bool isValidUtf8(std::string_view bytes);

}  // namespace vn
