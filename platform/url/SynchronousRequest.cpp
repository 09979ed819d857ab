/*
 * Runs one exchange with redirects followed, on a private easy handle and the calling thread. The
 * loop calls curl_easy_perform again for each redirection, after preparing the handle for the next
 * request. A Collector sink keeps the response and the body within the caller's bound. Connect and
 * stall limits are applied on every prepare.
 */
#include "url/SynchronousRequest.h"

#include "url/CurlEasy.h"
#include "url/CurlExchange.h"

namespace vn {
namespace {

// A peer that sends nothing for this long ends the exchange, so a blocked
// caller is not blocked for ever.
constexpr long kStallSeconds = 60;
constexpr long kConnectSeconds = 30;

// Keeps the final response and its body, within the bound.
class Collector final : public CurlExchange::Sink {
 public:
  explicit Collector(std::size_t maxBodyBytes) : mMaxBodyBytes(maxBodyBytes) {}

  std::optional<URLResponse> response;
  std::string body;
  bool tooLarge = false;

 private:
  bool exchangeResponse(const URLResponse& r) override {
    response = r;
    return true;
  }
  std::size_t exchangeData(const char* data, std::size_t size) override {
    // Written as a subtraction so it cannot overflow, since the body never exceeds the bound.
    // Example: with a bound of 10 and 8 bytes kept, 3 arriving bytes give 3 > 2. Returning 0 makes
    // libcurl stop with a write error.
    if (size > mMaxBodyBytes - body.size()) {
      tooLarge = true;
      return 0;  // fails the exchange
    }
    body.append(data, size);
    return size;
  }

  std::size_t mMaxBodyBytes;
};

bool prepare(CurlExchange& exchange, CURL* easy, const HTTPMessage& request) {
  if (!exchange.prepare(easy, request, true)) return false;
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
  // A transfer that moves fewer than 1 byte per second for 60 seconds is aborted.
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
  return true;
}

}  // namespace

SynchronousResult sendSynchronousRequest(const URLRequest& request, std::size_t maxBodyBytes) {
  SynchronousResult result;
  CurlEasy easy;
  Collector collector(maxBodyBytes);
  CurlExchange exchange(&collector);
  if (easy.get() == nullptr || !prepare(exchange, easy.get(), HTTPMessage::from(request))) {
    result.error = URLError{std::string(URLError::kCurlDomain), CURLE_URL_MALFORMAT,
                            "the request has no usable URL", request.url};
    return result;
  }
  while (true) {
    switch (exchange.transferEnded(curl_easy_perform(easy.get()))) {
      case CurlExchange::Ending::kRedirection:
        if (prepare(exchange, easy.get(), exchange.nextRequest())) continue;
        // A refused Location is turned into a failed ending, so exchange.error() holds an error to
        // report.
        exchange.transferEnded(CURLE_URL_MALFORMAT);
        result.error = exchange.error();
        return result;
      case CurlExchange::Ending::kComplete:
        result.response = std::move(collector.response);
        result.body = std::move(collector.body);
        return result;
      case CurlExchange::Ending::kFailed:
        result.error = exchange.error();
        if (collector.tooLarge)
          result.error->description = "the response body is larger than allowed";
        return result;
    }
  }
}

}  // namespace vn
