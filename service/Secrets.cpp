/*
 * Makes random hex keys from the kernel generator and hashes passwords with PBKDF2-HMAC-SHA256
 * through OpenSSL. hashPassword writes the iteration count and salt into the stored string, and
 * verifyPassword reads them back, so each stored value is checked with the parameters it was made
 * with.
 */
#include "Secrets.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/random.h>

#include <cerrno>
#include <stdexcept>
#include <vector>

#include "Text.h"

namespace vn::service {
namespace {

constexpr int kIterations = 10000;
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;

// The salt is the hex text itself, not the bytes it spells; verifyPassword passes the same text,
// so both sides agree.
std::string pbkdf2(std::string_view password, std::string_view saltHex, int iterations) {
  unsigned char out[kHashBytes];
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                        reinterpret_cast<const unsigned char*>(saltHex.data()),
                        static_cast<int>(saltHex.size()), iterations, EVP_sha256(), kHashBytes,
                        out) != 1) {
    throw std::runtime_error("PBKDF2 failed");
  }
  return toHex(out, kHashBytes);
}

}  // namespace

std::string randomHex(std::size_t bytes) {
  std::vector<unsigned char> buffer(bytes);
  std::size_t filled = 0;
  while (filled < bytes) {
    // getrandom may fill fewer bytes than asked, so the loop continues from where it stopped; a
    // call interrupted by a signal is retried.
    ssize_t n = getrandom(buffer.data() + filled, bytes - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("getrandom failed");
    }
    filled += static_cast<std::size_t>(n);
  }
  return toHex(buffer.data(), bytes);
}

bool isKey(std::string_view text) {
  if (text.size() != 32) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::string hashPassword(std::string_view password) {
  std::string salt = randomHex(kSaltBytes);
  return "pbkdf2-sha256$" + std::to_string(kIterations) + "$" + salt + "$" +
         pbkdf2(password, salt, kIterations);
}

bool verifyPassword(std::string_view password, std::string_view stored) {
  constexpr std::string_view kPrefix = "pbkdf2-sha256$";
  if (stored.substr(0, kPrefix.size()) != kPrefix) return false;
  stored.remove_prefix(kPrefix.size());
  auto d1 = stored.find('$');
  if (d1 == std::string_view::npos) return false;
  auto d2 = stored.find('$', d1 + 1);
  if (d2 == std::string_view::npos) return false;
  // For "pbkdf2-sha256$10000$s$h" the text before d1 is "10000"; a count outside 1 to 10,000,000
  // makes the stored value malformed.
  auto iterations = parseInt64(stored.substr(0, d1));
  if (!iterations || *iterations < 1 || *iterations > 10'000'000) return false;
  std::string_view salt = stored.substr(d1 + 1, d2 - d1 - 1);
  std::string_view hash = stored.substr(d2 + 1);
  std::string computed = pbkdf2(password, salt, static_cast<int>(*iterations));
  // A stored hash of another length fails before the byte comparison.
  return hash.size() == computed.size() && equalConstantTime(hash, computed);
}

std::string md5Hex(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr) != 1) {
    throw std::runtime_error("MD5 failed");
  }
  return toHex(digest, length);
}

bool equalConstantTime(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // CRYPTO_memcmp takes the same time wherever the bytes differ; only the lengths are compared
  // early.
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace vn::service
