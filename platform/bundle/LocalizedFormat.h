#pragma once
// Fills a localized format with arguments. Formats come from the bundle's text
// files, which translators edit, so a format is untrusted: every conversion is
// checked against the argument it consumes, and a format with too few or the
// wrong arguments gives a wrong text, never a crash.
//
// Understood conversions: %@ and %s (the argument as text), %d %i (signed),
// %u %x %X %o (unsigned), %f %F %e %E %g %G (floating), %c (a character
// code), %% (a percent sign); with optional positions ("%2$@"), flags
// ("-", "0", "+", " ", "#"), width, precision and length modifiers
// (h hh l ll q z j t L, ignored). Anything else is copied as it stands.
// A missing argument reads as none: "" for text, 0 for numbers.
// Thread: any.

#include <string>
#include <string_view>
#include <vector>

#include "kvo/Value.h"

namespace vn {

std::string formatLocalized(std::string_view format, const std::vector<Value>& arguments);

}  // namespace vn
