#pragma once
// An HTTP request message: method, absolute URL, version (HTTP/1.1), ordered
// header fields and a body, plus the credentials added for an authentication
// challenge. Read streams send it; URL requests become one on the wire.
//
// The body is shared, never copied: copies of a message (one kept for a
// re-send, a redirected one) and the streams that send it hold the same
// bytes, so a large upload body lives in memory once.
// Thread: one owner at a time; copies are independent except for the body,
// which nothing changes once set.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "url/URLRequest.h"

namespace vn {

// A user name and password offered for an authentication challenge.
struct URLCredential {
  std::string user;
  std::string password;
};

class HTTPMessage {
 public:
  // Schemes the platform can answer, weakest first.
  enum class AuthScheme { kBasic, kDigest };
  struct Authentication {
    AuthScheme scheme;
    URLCredential credential;
  };

  // A GET without URL.
  HTTPMessage() = default;
  // `method` as sent ("POST"), `url` absolute (http or https).
  HTTPMessage(std::string method, std::string url);
  // The message for a URL request: the same method, URL, fields (in order,
  // repeated names kept) and body.
  static HTTPMessage from(const URLRequest& request);
  URLRequest toURLRequest() const;

  const std::string& method() const { return mMethod; }
  const std::string& url() const { return mURL; }
  static constexpr std::string_view version() { return "HTTP/1.1"; }

  // Gives the field `name` (any case) the value: the first field of that
  // name takes it and later ones go; a new name is appended. None removes
  // every field of that name.
  void setHeaderFieldValue(std::string_view name, std::optional<std::string> value);
  // The value of the first field of that name (any case); none when absent.
  std::optional<std::string> headerFieldValue(std::string_view name) const;
  const HeaderFields& headerFields() const { return mHeaders; }

  void setBody(std::string body);
  // The body; empty when none was set.
  const std::string& body() const;
  // True for the methods whose request carries the body (not GET or HEAD).
  bool sendsBody() const { return mMethod != "GET" && mMethod != "HEAD"; }

  // Adds `credential` for the challenge in `response` (a 401 for the server,
  // or with `forProxy` a 407 for the proxy), using the strongest scheme that
  // the response offers among those the platform answers (Digest, then
  // Basic). False, and nothing changes, when it offers none of them.
  bool addAuthentication(const URLResponse& response, const URLCredential& credential,
                         bool forProxy);
  const std::optional<Authentication>& authentication() const { return mAuthentication; }
  const std::optional<Authentication>& proxyAuthentication() const { return mProxyAuthentication; }

  // The request that follows when `response` redirects this one, as browsers
  // and libcurl send it; none when the response is no redirection (status
  // 301, 302, 303, 307 or 308 with a Location to an http or https URL).
  // After 303, and after 301 or 302 of a POST, the method becomes GET and
  // the body goes, with the fields that describe it (Content-Length,
  // Content-Type, Content-Encoding, Content-Language, Content-Location,
  // Transfer-Encoding); 307 and 308 keep method and body. Credentials and
  // the Authorization field go along only to the same scheme, host and port.
  std::optional<HTTPMessage> redirected(const URLResponse& response) const;

 private:
  std::string mMethod = "GET";
  std::string mURL;
  HeaderFields mHeaders;
  std::shared_ptr<const std::string> mBody;
  std::optional<Authentication> mAuthentication;
  std::optional<Authentication> mProxyAuthentication;
};

}  // namespace vn
