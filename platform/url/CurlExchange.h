#pragma once
// One HTTP exchange on an easy handle: the one path every request of the
// platform takes (URL connections, synchronous requests, read streams).
//
// prepare() puts a request message on the handle; while the transfer runs the
// exchange reads the response header blocks and hands the final response's
// header and body to its sink; when the transfer has ended, transferEnded()
// says whether the exchange is complete, failed, or was redirected, and then
// nextRequest() is what to prepare next.
//
// Redirections are followed here rather than by libcurl, so the next request
// is exactly HTTPMessage::redirected(): no stale body fields after a POST
// becomes a GET. The body of a redirection is read and dropped (up to
// kMaxRedirectionBody; beyond that the connection is given up and the
// redirection followed at once).
//
// What goes on the wire: the request line, Host, the message's fields in
// order, and the credentials of the message for libcurl to answer a
// challenge with. "Content-Length" is always the true length of the body
// (replacing a hand-set value in its place, dropped when no body is sent);
// no "Expect: 100-continue" round trip and no default "Accept" field.
//
// The final response header is the last header block that is not
// informational (1xx). It is handed over when its first body byte arrives,
// or at the end of a transfer without body; blocks that libcurl answers by
// itself (an authentication round trip) are replaced by the next block first.
//
// Thread: the one that runs the transfer. The sink must outlive the exchange;
// the exchange must outlive any transfer on the handle it prepared.

#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <optional>

#include "url/HTTPMessage.h"
#include "url/ResponseHeaderParser.h"
#include "url/URLRequest.h"

namespace vn {

class CurlExchange {
 public:
  // Receives the final response. Calls come from inside libcurl callbacks
  // (and from transferEnded()).
  class Sink {
   public:
    // The final response header, once, before any body byte. False stops the
    // transfer (it then ends with CURLE_WRITE_ERROR).
    virtual bool exchangeResponse(const URLResponse& response) = 0;
    // A piece of the final response's body; the answer is a libcurl write
    // callback's: `size` taken, 0 to stop, CURL_WRITEFUNC_PAUSE to pause
    // (the same bytes come again after the transfer is resumed).
    virtual std::size_t exchangeData(const char* data, std::size_t size) = 0;

   protected:
    ~Sink() = default;
  };

  enum class Ending { kRedirection, kComplete, kFailed };

  static constexpr int kMaxRedirections = 20;
  static constexpr std::size_t kMaxRedirectionBody = 64 * 1024;

  explicit CurlExchange(Sink* sink) : iSink(sink) {}
  ~CurlExchange();
  CurlExchange(const CurlExchange&) = delete;
  CurlExchange& operator=(const CurlExchange&) = delete;

  // True when libcurl can parse `url` as an absolute http or https URL.
  static bool isUsableURL(const std::string& url);

  // Resets every option of `easy` and puts `request` on it. With
  // `followRedirections` a redirection answer is followed (see
  // transferEnded) instead of being the final response. False when libcurl
  // refuses the URL: nothing can be sent.
  bool prepare(CURL* easy, HTTPMessage request, bool followRedirections);

  // Call once when the transfer prepared last has ended with `result`.
  //   kRedirection: the answer redirects; prepare(nextRequest()) and run
  //                 again (the count of redirections is within the limit).
  //   kComplete:    the final response has been handed over in full.
  //   kFailed:      error() says why (also for too many redirections).
  Ending transferEnded(CURLcode result);

  const HTTPMessage& request() const { return mRequest; }
  const HTTPMessage& nextRequest() const { return *mNext; }
  // The redirection answer, for kRedirection.
  const URLResponse& redirectionResponse() const { return mPending; }
  const URLError& error() const { return mError; }
  // Bytes of the request body written so far by the transfer running now.
  std::uint64_t bodyBytesWritten() const { return mBodyWritten; }
  // The final response header once handed over.
  const std::optional<URLResponse>& response() const { return mResponse; }

 private:
  static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t onData(char* data, std::size_t size, std::size_t count, void* self);
  static int onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded);
  bool commitResponse();

  Sink* iSink;
  CURL* mEasy = nullptr;
  HTTPMessage mRequest;
  bool mFollowRedirections = false;
  curl_slist* mHeaderList = nullptr;
  char mErrorText[CURL_ERROR_SIZE] = {};

  ResponseHeaderParser mParser;
  URLResponse mPending;  // the last complete block that is not 1xx
  bool mHavePending = false;
  std::optional<HTTPMessage> mNext;  // when mPending redirects
  std::optional<URLResponse> mResponse;
  std::size_t mDropped = 0;  // body bytes of a redirection read and dropped
  bool mGaveUpRedirectionBody = false;
  std::uint64_t mBodyWritten = 0;
  int mRedirections = 0;
  URLError mError;
};

}  // namespace vn
