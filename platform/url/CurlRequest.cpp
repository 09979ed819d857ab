/*
 * Puts a URLRequest on an easy handle that follows redirections itself, turns libcurl results into
 * URLErrors, and reads header lines one at a time, reporting each complete block as informational,
 * a redirection with its resolved target, or final.
 */
#include "url/CurlRequest.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>

namespace vn {

// Returns the first field whose name matches case-insensitively; nullopt when none does.
std::optional<std::string> URLResponse::header(std::string_view name) const {
  for (const auto& [field, value] : headers)
    if (field.size() == name.size() && strncasecmp(field.data(), name.data(), name.size()) == 0)
      return value;
  return std::nullopt;
}

CurlRequest::~CurlRequest() {
  curl_slist_free_all(mHeaderList);
}

bool CurlRequest::configure(CURL* easy, const URLRequest& request) {
  mRequest = request;
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, mError);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  // libcurl follows redirections itself here, at most 20 of them.
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 20L);
  if (curl_easy_setopt(easy, CURLOPT_URL, mRequest.url.c_str()) != CURLE_OK) return false;

  if (mRequest.method == "GET") {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else if (mRequest.method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, mRequest.body.data());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(mRequest.body.size()));
    if (mRequest.method != "POST")
      curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, mRequest.method.c_str());
  }

  for (const auto& [name, value] : mRequest.headers) {
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    mHeaderList = curl_slist_append(mHeaderList, line.c_str());
  }
  // The body goes at once; no "Expect: 100-continue" round trip.
  mHeaderList = curl_slist_append(mHeaderList, "Expect:");
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, mHeaderList);
  return true;
}

URLError CurlRequest::errorFor(CURLcode result, CURL* easy) const {
  URLError error;
  error.domain = std::string(URLError::kCurlDomain);
  error.code = result;
  // The failing URL is the one libcurl last used, after any redirections, or the request's URL
  // when the handle is null or reports none.
  error.description = mError[0] != '\0' ? std::string(mError) : curl_easy_strerror(result);
  char* effective = nullptr;
  if (easy != nullptr && curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK &&
      effective != nullptr)
    error.failingURL = effective;
  else
    error.failingURL = mRequest.url;
  return error;
}

ResponseHeaderParser::Event ResponseHeaderParser::feed(std::string_view line, CURL* easy) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (!mInBlock) {
    if (!line.starts_with("HTTP/")) return Event::None;
    mInBlock = true;
    mResponse = URLResponse{};
    // The status is the three characters after the first space: "HTTP/1.1 404 Not Found" gives
    // 404; without a space it stays as a fresh URLResponse has it.
    const auto space = line.find(' ');
    if (space != std::string_view::npos)
      mResponse.statusCode =
          std::strtol(std::string(line.substr(space + 1, 3)).c_str(), nullptr, 10);
    return Event::None;
  }
  if (!line.empty()) {
    const auto colon = line.find(':');
    // Lines without a colon are ignored; leading spaces and tabs of a value are trimmed, trailing
    // ones kept.
    if (colon == std::string_view::npos) return Event::None;
    auto value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    mResponse.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    return Event::None;
  }
  // The blank line: the block is complete.
  mInBlock = false;
  char* url = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url) mResponse.url = url;
  // Only 301, 302, 303, 307 and 308 with a Location field redirect; anything else, 304 for one, is
  // final.
  if (mResponse.statusCode >= 100 && mResponse.statusCode < 200) return Event::Informational;
  const bool redirectStatus = mResponse.statusCode == 301 || mResponse.statusCode == 302 ||
                              mResponse.statusCode == 303 || mResponse.statusCode == 307 ||
                              mResponse.statusCode == 308;
  if (const auto location = mResponse.header("Location"); redirectStatus && location) {
    // Resolve a relative Location against the URL that answered.
    CURLU* resolved = curl_url();
    char* full = nullptr;
    if (curl_url_set(resolved, CURLUPART_URL, mResponse.url.c_str(), 0) == CURLUE_OK &&
        curl_url_set(resolved, CURLUPART_URL, location->c_str(), 0) == CURLUE_OK &&
        curl_url_get(resolved, CURLUPART_URL, &full, 0) == CURLUE_OK) {
      mRedirectURL = full;
      curl_free(full);
      curl_url_cleanup(resolved);
      return Event::Redirect;
    }
    curl_url_cleanup(resolved);
  }
  return Event::Final;
}

}  // namespace vn
