#include "text/CaseFold.h"

#include <unicode/stringoptions.h>
#include <unicode/unistr.h>

#include <cstdint>

#include "text/Utf8.h"

namespace vn {
namespace {

icu::UnicodeString utf16(std::string_view text) {
  return icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

}  // namespace

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  if (a == b) return true;
  if (!isValidUtf8(a) || !isValidUtf8(b)) return false;
  // ICU lengths are 32-bit: longer texts are compared byte for byte above.
  constexpr std::size_t kMax = INT32_MAX / 4;
  if (a.size() > kMax || b.size() > kMax) return false;
  return utf16(a).caseCompare(utf16(b), U_FOLD_CASE_DEFAULT) == 0;
}

}  // namespace vn
