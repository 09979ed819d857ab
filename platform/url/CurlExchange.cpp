/*
 * Drives one HTTP exchange on an easy handle: prepare() sets every option, then libcurl calls
 * onHeader, onData and onProgress with this object as their data. onHeader keeps the last
 * non-informational block and the request it redirects to; onData drops a redirection's body or
 * passes the final body to the sink after committing its header. transferEnded() turns libcurl's
 * result into redirection, completion or failure.
 */
#include "url/CurlExchange.h"

#include <strings.h>

#include <string>

namespace vn {
namespace {

// Equal lengths are checked first so strncasecmp covers both names whole.
bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

long authBits(HTTPMessage::AuthScheme scheme) {
  return scheme == HTTPMessage::AuthScheme::kDigest ? CURLAUTH_DIGEST : CURLAUTH_BASIC;
}

}  // namespace

// An unparsable URL fails at curl_url_set; a parsed one passes only with the http or https scheme.
bool CurlExchange::isUsableURL(const std::string& url) {
  CURLU* parsed = curl_url();
  char* scheme = nullptr;
  const bool usable = curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
                      curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
                      (std::string_view(scheme) == "http" || std::string_view(scheme) == "https");
  curl_free(scheme);
  curl_url_cleanup(parsed);
  return usable;
}

CurlExchange::~CurlExchange() {
  curl_slist_free_all(mHeaderList);
}

// Clears every per-transfer field so a reused exchange starts fresh, but keeps mRedirections,
// which counts across the chain prepared after each kRedirection.
bool CurlExchange::prepare(CURL* easy, HTTPMessage request, bool followRedirections) {
  mEasy = easy;
  mRequest = std::move(request);
  mFollowRedirections = followRedirections;
  mParser = ResponseHeaderParser{};
  mHavePending = false;
  mNext.reset();
  mResponse.reset();
  mDropped = 0;
  mGaveUpRedirectionBody = false;
  mBodyWritten = 0;
  mErrorText[0] = '\0';
  curl_slist_free_all(mHeaderList);
  mHeaderList = nullptr;

  // Wipes options left by the handle's previous transfer; NOPROGRESS must be off below for
  // onProgress to run.
  curl_easy_reset(easy);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, mErrorText);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  if (mRequest.url().empty() ||
      curl_easy_setopt(easy, CURLOPT_URL, mRequest.url().c_str()) != CURLE_OK)
    return false;

  const bool withBody = mRequest.sendsBody();
  if (mRequest.method() == "GET") {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else if (mRequest.method() == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else {
    // The body is sent from the message's own bytes, not copied.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, mRequest.body().data());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(mRequest.body().size()));
    if (mRequest.method() != "POST")
      curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, mRequest.method().c_str());
  }

  // Content-Length is rewritten to the true size, so a hand-set 99 on a 5-byte body goes out as 5,
  // and is dropped without a body; an empty value becomes "Name;", which libcurl sends with no
  // value.
  bool hasAccept = false;
  for (const auto& [name, value] : mRequest.headerFields()) {
    std::string line;
    if (sameName(name, "Content-Length")) {
      if (!withBody) continue;
      line = name + ": " + std::to_string(mRequest.body().size());
    } else if (sameName(name, "Transfer-Encoding") || sameName(name, "Expect")) {
      continue;  // the body always goes with its length, at once
    } else {
      hasAccept = hasAccept || sameName(name, "Accept");
      line = value.empty() ? name + ";" : name + ": " + value;
    }
    mHeaderList = curl_slist_append(mHeaderList, line.c_str());
  }
  // A name with nothing after the colon removes libcurl's own Expect and, unless the message set
  // one, its default Accept; the list stays a member because libcurl reads it until the transfer
  // ends.
  mHeaderList = curl_slist_append(mHeaderList, "Expect:");
  if (!hasAccept) mHeaderList = curl_slist_append(mHeaderList, "Accept:");
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, mHeaderList);

  if (const auto& auth = mRequest.authentication()) {
    curl_easy_setopt(easy, CURLOPT_USERNAME, auth->credential.user.c_str());
    curl_easy_setopt(easy, CURLOPT_PASSWORD, auth->credential.password.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPAUTH, authBits(auth->scheme));
  }
  if (const auto& auth = mRequest.proxyAuthentication()) {
    curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, auth->credential.user.c_str());
    curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, auth->credential.password.c_str());
    curl_easy_setopt(easy, CURLOPT_PROXYAUTH, authBits(auth->scheme));
  }

  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CurlExchange::onHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlExchange::onData);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &CurlExchange::onProgress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  return true;
}

// CURLOPT_HEADERFUNCTION
std::size_t CurlExchange::onHeader(char* data, std::size_t size, std::size_t count, void* p) {
  auto* self = static_cast<CurlExchange*>(p);
  if (!self->mParser.feed(std::string_view(data, size * count))) return size * count;
  const URLResponse& block = self->mParser.block();
  // Informational blocks are skipped; a later block, such as the one after an authentication round
  // trip, replaces the pending one.
  if (block.statusCode >= 100 && block.statusCode < 200) return size * count;
  self->mPending = block;
  self->mPending.url = self->mRequest.url();
  self->mHavePending = true;
  self->mNext.reset();
  if (self->mFollowRedirections) self->mNext = self->mRequest.redirected(self->mPending);
  return size * count;
}

// CURLOPT_WRITEFUNCTION
std::size_t CurlExchange::onData(char* data, std::size_t size, std::size_t count, void* p) {
  auto* self = static_cast<CurlExchange*>(p);
  const std::size_t bytes = size * count;
  // Up to 64 KiB in total is dropped, so 40 KiB then 30 KiB gives up on the second piece;
  // returning 0 ends the transfer with CURLE_WRITE_ERROR, which transferEnded still treats as a
  // redirection.
  if (self->mNext) {
    // The body of a redirection: dropped, within reason.
    self->mDropped += bytes;
    if (self->mDropped <= kMaxRedirectionBody) return bytes;
    self->mGaveUpRedirectionBody = true;
    return 0;
  }
  if (!self->mResponse && !self->commitResponse()) return 0;
  return self->iSink->exchangeData(data, bytes);
}

// CURLOPT_XFERINFOFUNCTION
int CurlExchange::onProgress(void* p, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded) {
  auto* self = static_cast<CurlExchange*>(p);
  if (uploaded > 0) self->mBodyWritten = static_cast<std::uint64_t>(uploaded);
  return 0;
}

bool CurlExchange::commitResponse() {
  mResponse = mPending;
  return iSink->exchangeResponse(*mResponse);
}

CurlExchange::Ending CurlExchange::transferEnded(CURLcode result) {
  // With kMaxRedirections at 20, the 21st redirection of a chain becomes CURLE_TOO_MANY_REDIRECTS,
  // its text cleared so curl_easy_strerror describes it.
  if (mNext && mHavePending &&
      (result == CURLE_OK || (result == CURLE_WRITE_ERROR && mGaveUpRedirectionBody))) {
    if (mRedirections < kMaxRedirections) {
      ++mRedirections;
      return Ending::kRedirection;
    }
    result = CURLE_TOO_MANY_REDIRECTS;
    mErrorText[0] = '\0';
  }
  // A transfer without body commits its header here; a refusing sink turns completion into a write
  // error.
  if (result == CURLE_OK && mHavePending) {
    if (!mResponse && !commitResponse()) result = CURLE_WRITE_ERROR;
    if (result == CURLE_OK) return Ending::kComplete;
  }
  if (result == CURLE_OK) result = CURLE_GOT_NOTHING;  // no response header at all
  mError.domain = std::string(URLError::kCurlDomain);
  mError.code = result;
  mError.description = mErrorText[0] != '\0' ? std::string(mErrorText) : curl_easy_strerror(result);
  mError.failingURL = mRequest.url();
  return Ending::kFailed;
}

}  // namespace vn
