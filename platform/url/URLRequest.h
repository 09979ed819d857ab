#pragma once
// Plain values of an HTTP exchange: the request to send, the response header
// received, and the error that ended an exchange.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vn {

using HeaderFields = std::vector<std::pair<std::string, std::string>>;

struct URLRequest {
  std::string url;
  std::string method = "GET";
  HeaderFields headers;  // sent in this order, after the ones libcurl writes itself
  std::string body;      // sent when non-empty or when the method is not GET

  void addHeader(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
  }
};

struct URLResponse {
  long statusCode = 0;
  std::string url;  // the URL that answered (after redirects)
  HeaderFields headers;

  // The first field of that name, ignoring case.
  std::optional<std::string> header(std::string_view name) const;
};

// Why an exchange ended without a response body to hand over.
struct URLError {
  static constexpr std::string_view kCurlDomain = "vn.curl";

  std::string domain;  // kCurlDomain: `code` is a CURLcode
  long code = 0;
  std::string description;  // readable, for logs
  std::string failingURL;

  std::string localizedDescription() const { return description; }
};

}  // namespace vn
