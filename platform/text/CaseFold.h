#pragma once
// Comparing texts with case ignored, by Unicode case folding (ICU's default
// folding: "STRASSE" equals "straße", "ΣΊΣΥΦΟΣ" equals "σίσυφος").
// Thread: any.

#include <string_view>

namespace vn {

// True when `a` and `b` are equal after case folding. Both are UTF-8; when
// either is not valid UTF-8 they are equal only byte for byte, so that two
// different ill-formed texts never compare equal.
bool equalIgnoringCase(std::string_view a, std::string_view b);

}  // namespace vn
