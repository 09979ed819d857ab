/*
 * Checks and issues HTTP Basic and Digest authentication for one realm. accepts picks the scheme
 * by the Authorization header's prefix; Basic compares the credentials against base64 of
 * "user:password", while Digest parses the header's fields and recomputes the MD5 response. Nonces
 * come only from challenge, which records each in a mutex-guarded set, so a Digest answer passes
 * only with a nonce this object issued and still remembers.
 */
#include "UploadChallenge.h"

#include <openssl/evp.h>

#include <cctype>
#include <map>

#include "Secrets.h"
#include "Text.h"

namespace vn::service {
namespace {

// Once 1024 nonces are held, each new one evicts the oldest, which then no longer passes
// knownNonce.
constexpr std::size_t kMaxNonces = 1024;

std::string base64(std::string_view text) {
  // EVP_EncodeBlock writes 4 characters per started 3-byte group plus a NUL, hence the extra byte;
  // the resize to its returned count drops the NUL. 5 bytes need 8 characters in a 9-byte buffer.
  std::string out(4 * ((text.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

bool startsWithScheme(std::string_view header, std::string_view scheme) {
  // The scheme must be followed by a space and is compared case-insensitively, so "basic abc"
  // matches while "BasicX" or a bare "Basic" do not.
  if (header.size() <= scheme.size() || header[scheme.size()] != ' ') return false;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(header[i])) !=
        std::tolower(static_cast<unsigned char>(scheme[i]))) {
      return false;
    }
  }
  return true;
}

// The comma-separated name=value or name="value" list of a Digest header.
std::map<std::string, std::string> digestFields(std::string_view text) {
  std::map<std::string, std::string> fields;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == ',' || text[i] == '\t')) ++i;
    std::size_t nameStart = i;
    while (i < text.size() && text[i] != '=' && text[i] != ',') ++i;
    std::string name(trim(text.substr(nameStart, i - nameStart)));
    // A name without "=" is skipped; the comma it stopped on is consumed by the next round's
    // leading skip.
    if (i >= text.size() || text[i] != '=') continue;
    ++i;
    std::string value;
    if (i < text.size() && text[i] == '"') {
      ++i;
      while (i < text.size() && text[i] != '"') {
        // A backslash escapes the next character, so \" inside quotes stays part of the value.
        if (text[i] == '\\' && i + 1 < text.size()) ++i;
        value += text[i++];
      }
      ++i;
    } else {
      std::size_t valueStart = i;
      while (i < text.size() && text[i] != ',') ++i;
      value = std::string(trim(text.substr(valueStart, i - valueStart)));
    }
    // Names are lower-cased; with emplace, the first occurrence of a repeated name is kept.
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    fields.emplace(std::move(name), std::move(value));
  }
  return fields;
}

}  // namespace

bool UploadChallenge::accepts(const httplib::Request& req, Challenge mode, const std::string& user,
                              const std::string& password) {
  if (!req.has_header("Authorization")) return false;
  std::string header = req.get_header_value("Authorization");
  bool basic = mode == Challenge::kBasic || mode == Challenge::kBoth;
  bool digest = mode == Challenge::kDigest || mode == Challenge::kBoth;
  if (basic && startsWithScheme(header, "Basic")) {
    // Offset 6 skips "Basic " whose space startsWithScheme has already checked.
    std::string_view sent = trim(std::string_view(header).substr(6));
    return equalConstantTime(sent, base64(user + ":" + password));
  }
  if (digest && startsWithScheme(header, "Digest")) {
    return acceptsDigest(req, header.substr(7), user, password);
  }
  return false;
}

bool UploadChallenge::acceptsDigest(const httplib::Request& req, const std::string& header,
                                    const std::string& user, const std::string& password) {
  auto f = digestFields(header);
  auto field = [&](const char* name) {
    auto it = f.find(name);
    return it == f.end() ? std::string() : it->second;
  };
  std::string algorithm = field("algorithm");
  // A missing algorithm counts as MD5.
  if (!algorithm.empty() && algorithm != "MD5") return false;
  if (field("username") != user || field("realm") != kRealm) return false;
  std::string nonce = field("nonce");
  if (!knownNonce(nonce)) return false;
  // The digest covers the request target as the client sent it.
  if (field("uri") != req.target) return false;

  // The Digest MD5 response: HA1 over user, realm and password, HA2 over method and uri, and with
  // qop "auth" the nonce count and client nonce join the final hash.
  std::string ha1 = md5Hex(user + ":" + kRealm + ":" + password);
  std::string ha2 = md5Hex(req.method + ":" + field("uri"));
  std::string qop = field("qop");
  std::string expected;
  if (qop == "auth") {
    expected =
        md5Hex(ha1 + ":" + nonce + ":" + field("nc") + ":" + field("cnonce") + ":auth:" + ha2);
  } else if (qop.empty()) {
    expected = md5Hex(ha1 + ":" + nonce + ":" + ha2);
  } else {
    return false;
  }
  return equalConstantTime(field("response"), expected);
}

void UploadChallenge::challenge(httplib::Response& res, Challenge mode) {
  res.status = 401;
  if (mode == Challenge::kDigest || mode == Challenge::kBoth) {
    res.headers.emplace("WWW-Authenticate", std::string("Digest realm=\"") + kRealm +
                                                "\", qop=\"auth\", algorithm=MD5, nonce=\"" +
                                                issueNonce() + "\", opaque=\"" + randomHex(8) +
                                                "\"");
  }
  if (mode == Challenge::kBasic || mode == Challenge::kBoth) {
    res.headers.emplace("WWW-Authenticate", std::string("Basic realm=\"") + kRealm + "\"");
  }
}

std::string UploadChallenge::issueNonce() {
  std::string nonce = randomHex();
  std::lock_guard lock(mMutex);
  mNonces.insert(nonce);
  mNonceOrder.push_back(nonce);
  if (mNonceOrder.size() > kMaxNonces) {
    mNonces.erase(mNonceOrder.front());
    mNonceOrder.pop_front();
  }
  return nonce;
}

bool UploadChallenge::knownNonce(const std::string& nonce) {
  std::lock_guard lock(mMutex);
  return mNonces.count(nonce) > 0;
}

}  // namespace vn::service
