#include "url/SynchronousRequest.h"

#include "url/CurlDriver.h"
#include "url/CurlRequest.h"

namespace vn {
namespace {

struct Exchange {
  CURL* easy = nullptr;
  ResponseHeaderParser parser;
  std::optional<URLResponse> response;
  std::string body;
  std::size_t maxBodyBytes = 0;
  bool inRedirect = false;
  bool tooLarge = false;
};

// CURLOPT_HEADERFUNCTION
size_t onHeader(char* data, size_t size, size_t count, void* userp) {
  auto* exchange = static_cast<Exchange*>(userp);
  switch (exchange->parser.feed(std::string_view(data, size * count), exchange->easy)) {
    case ResponseHeaderParser::Event::Redirect:
      exchange->inRedirect = true;
      break;
    case ResponseHeaderParser::Event::Final:
      exchange->inRedirect = false;
      exchange->response = exchange->parser.response();
      exchange->body.clear();
      break;
    default:
      break;
  }
  return size * count;
}

// CURLOPT_WRITEFUNCTION
size_t onData(char* data, size_t size, size_t count, void* userp) {
  auto* exchange = static_cast<Exchange*>(userp);
  const size_t bytes = size * count;
  if (exchange->inRedirect) return bytes;
  if (exchange->body.size() + bytes > exchange->maxBodyBytes) {
    exchange->tooLarge = true;
    return 0;  // fails the exchange
  }
  exchange->body.append(data, bytes);
  return bytes;
}

}  // namespace

SynchronousResult sendSynchronousRequest(const URLRequest& request, std::size_t maxBodyBytes) {
  SynchronousResult result;
  // A transfer object only for its easy handle and the one-time libcurl set-up.
  struct Handle final : CurlTransfer {
    void transferDone(CURLcode) override {}
  } handle;
  CurlRequest setup;
  Exchange exchange;
  exchange.easy = handle.easy();
  exchange.maxBodyBytes = maxBodyBytes;
  if (exchange.easy == nullptr || request.url.empty() || !setup.configure(exchange.easy, request)) {
    result.error = URLError{std::string(URLError::kCurlDomain), CURLE_URL_MALFORMAT,
                            "the request has no usable URL", request.url};
    return result;
  }
  curl_easy_setopt(exchange.easy, CURLOPT_HEADERFUNCTION, &onHeader);
  curl_easy_setopt(exchange.easy, CURLOPT_HEADERDATA, &exchange);
  curl_easy_setopt(exchange.easy, CURLOPT_WRITEFUNCTION, &onData);
  curl_easy_setopt(exchange.easy, CURLOPT_WRITEDATA, &exchange);
  const CURLcode code = curl_easy_perform(exchange.easy);
  if (code != CURLE_OK) {
    result.error = setup.errorFor(code, exchange.easy);
    if (exchange.tooLarge) result.error->description = "the response body is larger than allowed";
    return result;
  }
  result.response = std::move(exchange.response);
  result.body = std::move(exchange.body);
  return result;
}

}  // namespace vn
