/*
 * Implements the HTTP request message. Header fields are edited and looked up by case-insensitive
 * name, and the body sits behind a shared pointer, so copies reuse the same bytes. Authentication
 * challenges are parsed only far enough to find their scheme names. URL work, such as resolving a
 * Location or comparing origins, goes through libcurl's URL API. redirected() edits a copy and
 * leaves the original message as it was.
 */
#include "url/HTTPMessage.h"

#include <curl/curl.h>
#include <strings.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

namespace vn {
namespace {

// Compares names without regard to case. The length check comes first, so strncasecmp never reads
// past the shorter view; two empty names compare equal.
bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool isTokenChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// The scheme names of the challenges in one WWW-Authenticate or
// Proxy-Authenticate value: `Basic realm="a, b", Digest realm="x", nonce=1`
// holds Basic and Digest. A challenge is a token not followed by "="; its
// parameters are token=token or token="quoted", separated by commas.
std::vector<std::string_view> challengeSchemes(std::string_view value) {
  std::vector<std::string_view> schemes;
  std::size_t i = 0;
  auto skipSpace = [&] {
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t' || value[i] == ',')) ++i;
  };
  // Each pass skips spaces, tabs and commas, then takes one token and what follows it. A stray
  // character, such as a lone quote, is skipped one at a time, so the loop always advances.
  while (true) {
    skipSpace();
    if (i >= value.size()) break;
    const std::size_t start = i;
    while (i < value.size() && isTokenChar(value[i])) ++i;
    if (i == start) {  // not a token: skip one character
      ++i;
      continue;
    }
    const std::string_view token = value.substr(start, i - start);
    std::size_t after = i;
    while (after < value.size() && (value[after] == ' ' || value[after] == '\t')) ++after;
    if (after < value.size() && value[after] == '=') {
      // A parameter: skip its value (a quoted string may hold commas).
      i = after + 1;
      while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
      // In a quoted value, a backslash skips the next character. The increment after the loop
      // steps over the closing quote, or past the end when the quote is missing, which ends the
      // outer loop.
      if (i < value.size() && value[i] == '"') {
        for (++i; i < value.size() && value[i] != '"'; ++i)
          if (value[i] == '\\') ++i;
        ++i;
      } else {
        while (i < value.size() && value[i] != ',') ++i;
      }
    } else {
      // A scheme. A token68 credential after it ("Negotiate abc==") reads as
      // a parameter or an unknown scheme, which is harmless here.
      schemes.push_back(token);
      // Resumes right after the scheme, so its parameters are read in the next passes. In the
      // example above, realm="a, b" is skipped whole and Digest is the next scheme found.
      i = after;
    }
  }
  return schemes;
}

std::optional<std::string> originOf(const std::string& url) {
  CURLU* parsed = curl_url();
  std::optional<std::string> origin;
  char* scheme = nullptr;
  char* host = nullptr;
  char* port = nullptr;
  if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
    std::string text = std::string(scheme) + "://" + host + ":" + port;
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    origin = text;
  }
  curl_free(scheme);
  curl_free(host);
  curl_free(port);
  curl_url_cleanup(parsed);
  return origin;
}

// `location` resolved against `base`; none unless the result is http or https.
std::optional<std::string> resolve(const std::string& base, const std::string& location) {
  CURLU* resolved = curl_url();
  std::optional<std::string> result;
  char* full = nullptr;
  char* scheme = nullptr;
  // Setting a second URL on the same handle makes libcurl resolve it against the first, so a
  // relative Location such as "../b" becomes absolute. A Location with another scheme, such as
  // ftp: or file:, yields none.
  if (curl_url_set(resolved, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
      curl_url_set(resolved, CURLUPART_URL, location.c_str(), 0) == CURLUE_OK &&
      curl_url_get(resolved, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
      (sameName(scheme, "http") || sameName(scheme, "https")) &&
      curl_url_get(resolved, CURLUPART_URL, &full, 0) == CURLUE_OK)
    result = full;
  curl_free(full);
  curl_free(scheme);
  curl_url_cleanup(resolved);
  return result;
}

}  // namespace

HTTPMessage::HTTPMessage(std::string method, std::string url)
    : mMethod(std::move(method)), mURL(std::move(url)) {}

HTTPMessage HTTPMessage::from(const URLRequest& request) {
  HTTPMessage message(request.method, request.url);
  message.mHeaders = request.headers;
  // An empty request body leaves mBody null, so body() then gives the static empty string.
  if (!request.body.empty()) message.setBody(request.body);
  return message;
}

URLRequest HTTPMessage::toURLRequest() const {
  return URLRequest{mURL, mMethod, mHeaders, body()};
}

void HTTPMessage::setHeaderFieldValue(std::string_view name, std::optional<std::string> value) {
  auto it = std::find_if(mHeaders.begin(), mHeaders.end(),
                         [&](const auto& field) { return sameName(field.first, name); });
  // Example: with fields A:1, B:2, a:3, calling setHeaderFieldValue("a", "x") leaves A:x, B:2. The
  // first match takes the value and the removal starts after it. Without a value, the removal
  // starts at the first match, or at the end when there is none.
  if (value && it != mHeaders.end()) {
    it->second = std::move(*value);
    ++it;
  } else if (value) {
    mHeaders.emplace_back(std::string(name), std::move(*value));
    return;
  }
  mHeaders.erase(std::remove_if(it, mHeaders.end(),
                                [&](const auto& field) { return sameName(field.first, name); }),
                 mHeaders.end());
}

std::optional<std::string> HTTPMessage::headerFieldValue(std::string_view name) const {
  for (const auto& [field, value] : mHeaders)
    if (sameName(field, name)) return value;
  return std::nullopt;
}

void HTTPMessage::setBody(std::string body) {
  mBody = std::make_shared<const std::string>(std::move(body));
}

const std::string& HTTPMessage::body() const {
  static const std::string kNone;
  return mBody ? *mBody : kNone;
}

bool HTTPMessage::addAuthentication(const URLResponse& response, const URLCredential& credential,
                                    bool forProxy) {
  const std::string_view field = forProxy ? "Proxy-Authenticate" : "WWW-Authenticate";
  std::optional<AuthScheme> strongest;
  for (const auto& [name, value] : response.headers) {
    if (!sameName(name, field)) continue;
    for (std::string_view scheme : challengeSchemes(value)) {
      std::optional<AuthScheme> offered;
      if (sameName(scheme, "Digest")) offered = AuthScheme::kDigest;
      if (sameName(scheme, "Basic")) offered = AuthScheme::kBasic;
      // Strength follows the enumerator order, with kBasic before kDigest. Every matching field is
      // scanned, and schemes such as Negotiate are ignored.
      if (offered && (!strongest || *offered > *strongest)) strongest = offered;
    }
  }
  if (!strongest) return false;
  (forProxy ? mProxyAuthentication : mAuthentication) = Authentication{*strongest, credential};
  return true;
}

std::optional<HTTPMessage> HTTPMessage::redirected(const URLResponse& response) const {
  const long status = response.statusCode;
  if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308)
    return std::nullopt;
  const auto location = response.header("Location");
  if (!location) return std::nullopt;
  const auto target = resolve(mURL, *location);
  if (!target) return std::nullopt;

  HTTPMessage next = *this;
  next.mURL = *target;
  // A HEAD stays HEAD after a 303, and only a POST becomes GET after a 301 or 302. A PUT after a
  // 302 keeps its method and body.
  const bool toGet = (status == 303 && mMethod != "HEAD") ||
                     ((status == 301 || status == 302) && mMethod == "POST");
  if (toGet) {
    next.mMethod = "GET";
    next.mBody.reset();
    for (const char* name : {"Content-Length", "Content-Type", "Content-Encoding",
                             "Content-Language", "Content-Location", "Transfer-Encoding"})
      next.setHeaderFieldValue(name, std::nullopt);
  }
  // Origins include the port, so moving from http to https on the same host also drops the
  // credentials.
  if (originOf(mURL) != originOf(next.mURL)) {
    next.mAuthentication.reset();
    next.setHeaderFieldValue("Authorization", std::nullopt);
  }
  return next;
}

}  // namespace vn
