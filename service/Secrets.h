#pragma once
// Random keys and password hashing for the service.
// Thread: any.

#include <cstddef>
#include <string>
#include <string_view>

namespace vn::service {

// `bytes` random bytes from the kernel's generator, as lower-case hex
// (2 * bytes characters). Used for tokens, document keys and stored-file keys,
// so 16 bytes (128 bits) is the least any caller asks for.
std::string randomHex(std::size_t bytes = 16);

// True when `text` is exactly 32 lower-case hex digits: the shape of every key
// that randomHex(16) makes. Checked before a key is used anywhere.
bool isKey(std::string_view text);

// A salted, slow hash of a password: "pbkdf2-sha256$<iterations>$<salt>$<hash>".
std::string hashPassword(std::string_view password);

// True when `password` matches a value made by hashPassword. A malformed
// stored value never matches.
bool verifyPassword(std::string_view password, std::string_view stored);

// Lower-case hex MD5 of `text` (HTTP Digest authentication needs it).
std::string md5Hex(std::string_view text);

// Constant-time comparison of two strings of equal length.
bool equalConstantTime(std::string_view a, std::string_view b);

}  // namespace vn::service
