#pragma once
// Small text helpers shared by the service: XML escaping, control characters, case
// folding of user names, strict number parsing.
// Thread: any; every function is pure.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "text/Utf8.h"  // vn::isValidUtf8

namespace vn::service {

// Escapes text for an XML element: "&", "<" and ">" become entities; a CR is
// written as "&#13;" so that a reader gets it back instead of a normalised LF.
std::string xmlEscapeText(std::string_view text);

// Escapes text for a double-quoted XML attribute: as above plus '"', "'", and
// TAB, LF and CR as character references (attribute normalisation would turn
// them into spaces otherwise).
std::string xmlEscapeAttribute(std::string_view text);

// True when `text` holds a C0 control character (NUL included) or DEL other
// than TAB, LF and CR. Such characters cannot travel in XML 1.0.
bool hasControlCharacters(std::string_view text);

// Unicode case folding (full folding), for case-insensitive user names.
// REQUIRES: isValidUtf8(text).
std::string foldCase(std::string_view text);

// Strict decimal parsing: optional leading '-' (signed only), digits only, no
// white space, within the type's range. nullopt otherwise.
std::optional<std::int64_t> parseInt64(std::string_view text);
std::optional<std::uint64_t> parseUint64(std::string_view text);

// Leading and trailing ASCII white space removed.
std::string_view trim(std::string_view text);

// Lower-case hexadecimal of the bytes.
std::string toHex(const unsigned char* bytes, std::size_t count);

// Percent-encoding for a URL's query value: every byte but A-Z, a-z, 0-9,
// "-", ".", "_" and "~" becomes "%XX".
std::string percentEncode(std::string_view text);

// Text made safe for one field of a tab-separated line: "\" becomes "\\",
// TAB "\t", LF "\n", CR "\r", and every other C0 control character and DEL
// "\xHH"; all other bytes stay as they are.
std::string escapeField(std::string_view text);

}  // namespace vn::service
