#pragma once
// Shared by the asynchronous and the synchronous URL loading: puts a URLRequest
// on an easy handle, and assembles response headers from libcurl's header lines.
// Thread: whichever owns the easy handle.

#include <curl/curl.h>

#include <string>
#include <string_view>

#include "url/URLRequest.h"

namespace vn {

// Owns what libcurl borrows while the transfer runs (the header list, the body).
class CurlRequest {
 public:
  CurlRequest() = default;
  ~CurlRequest();
  CurlRequest(const CurlRequest&) = delete;
  CurlRequest& operator=(const CurlRequest&) = delete;

  // Sets URL, method, headers and body on `easy`, redirects followed, and
  // leaves libcurl's error text in errorBuffer(). Returns false when libcurl
  // rejects the URL.
  bool configure(CURL* easy, const URLRequest& request);
  const URLRequest& request() const { return mRequest; }
  const char* errorBuffer() const { return mError; }

  // The URLError for a failed transfer.
  URLError errorFor(CURLcode result, CURL* easy) const;

 private:
  URLRequest mRequest;
  curl_slist* mHeaderList = nullptr;
  char mError[CURL_ERROR_SIZE] = {};
};

// Builds one URLResponse per response header block (there are several when
// redirects are followed, or with "100 Continue").
class ResponseHeaderParser {
 public:
  enum class Event { None, Informational, Redirect, Final };

  // Feeds one raw header line (with its CR LF). At the blank line that ends a
  // block, says what the block was; response() then holds it.
  Event feed(std::string_view line, CURL* easy);
  const URLResponse& response() const { return mResponse; }
  // For Event::Redirect: the absolute URL the Location field leads to.
  const std::string& redirectURL() const { return mRedirectURL; }

 private:
  URLResponse mResponse;
  std::string mRedirectURL;
  bool mInBlock = false;
};

}  // namespace vn
