#pragma once
// String conversions between the platform's strings and standard strings.
//
// On this platform a platform string is UTF-8 text in a std::string, and a
// string that may be absent is a std::optional<std::string>. Four-character
// codes and length-prefixed (Pascal) strings are kept for the code that still
// speaks them. All functions are pure and never throw.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cf_String {

// A length-prefixed byte string: byte 0 is the length (0..255), the bytes
// follow.
using Str255 = std::array<unsigned char, 256>;

// The standard 8-bit (UTF-8) string of a platform string; empty for none.
std::string GetStdString(const std::optional<std::string>& string);

// The platform string of UTF-8 bytes, or none when the bytes are not valid
// UTF-8 (overlong forms, surrogates and cut-off sequences are invalid).
std::optional<std::string> CreateStringFromUTF8Bytes(std::string_view bytes);

// A four-character code: the text must be exactly four characters, each in
// U+0000..U+00FF; the first character goes to the most significant byte.
// Returns false (and leaves `code` alone) otherwise.
bool GetOSTypeFromCFString(std::string_view string, std::uint32_t& code);

// The four characters of `code`, most significant byte first, each byte
// taken as the character U+0000..U+00FF of that value.
std::string CreateCFStringFromOSType(std::uint32_t code);

// Pascal string -> standard string: the bytes that the length byte counts.
void Convert(const Str255& pascal, std::string& string);

// Standard string -> Pascal string. Takes at most 255 bytes, cut at a UTF-8
// character boundary; returns false when the string had to be shortened.
bool Convert(std::string_view string, Str255& pascal);

// Copies the path text into `buffer` with a terminating NUL. Returns false,
// leaving an empty string in the buffer (when it has room for one), when the
// text holds a NUL byte or does not fit in `bufferSize` bytes.
bool GetFileSystemRepresentation(std::string_view string, char* buffer, std::size_t bufferSize);

}  // namespace cf_String
