#include "url/URLConnection.h"

#include "runloop/RunLoop.h"
#include "url/CurlDriver.h"
#include "url/CurlRequest.h"

namespace vn {

// The libcurl side of a connection. It outlives the URLConnection while the
// driver still holds it, so every event first checks that its owner is there.
class URLConnection::Transfer final : public CurlTransfer {
 public:
  URLConnectionDelegate* delegate = nullptr;
  URLConnection* owner = nullptr;  // null once cancelled
  CurlRequest request;
  CurlDriver* driver = nullptr;

  void stop() {
    owner = nullptr;
    delegate = nullptr;
    if (driver != nullptr) driver->remove(*this);
    driver = nullptr;
  }

  // CURLOPT_HEADERFUNCTION
  static size_t onHeader(char* data, size_t size, size_t count, void* userp) {
    auto* self = static_cast<Transfer*>(userp);
    const size_t bytes = size * count;
    if (self->owner == nullptr) return 0;
    switch (self->headers.feed(std::string_view(data, bytes), self->easy())) {
      case ResponseHeaderParser::Event::Redirect: {
        self->inRedirect = true;
        URLRequest next = self->request.request();
        next.url = self->headers.redirectURL();
        const long status = self->headers.response().statusCode;
        if (status == 303 || ((status == 301 || status == 302) && next.method == "POST")) {
          next.method = "GET";
          next.body.clear();
        }
        self->delegate->willSendRequest(*self->owner, next, self->headers.response());
        break;
      }
      case ResponseHeaderParser::Event::Final:
        self->inRedirect = false;
        self->delegate->didReceiveResponse(*self->owner, self->headers.response());
        break;
      default:
        break;
    }
    return self->owner != nullptr ? bytes : 0;
  }

  // CURLOPT_WRITEFUNCTION
  static size_t onData(char* data, size_t size, size_t count, void* userp) {
    auto* self = static_cast<Transfer*>(userp);
    const size_t bytes = size * count;
    if (self->owner == nullptr) return 0;
    if (!self->inRedirect)
      self->delegate->didReceiveData(*self->owner, std::string_view(data, bytes));
    return self->owner != nullptr ? bytes : 0;
  }

 protected:
  void transferDone(CURLcode result) override {
    driver = nullptr;
    URLConnection* connection = owner;
    URLConnectionDelegate* target = delegate;
    if (connection == nullptr) return;
    owner = nullptr;  // finished: nothing more reaches the delegate
    delegate = nullptr;
    if (result == CURLE_OK)
      target->didFinishLoading(*connection);  // may destroy the connection
    else
      target->didFailWithError(*connection, request.errorFor(result, easy()));  // may destroy it
  }

 private:
  ResponseHeaderParser headers;
  bool inRedirect = false;
};

std::unique_ptr<URLConnection> URLConnection::create(const URLRequest& request,
                                                     URLConnectionDelegate* delegate) {
  if (request.url.empty()) return nullptr;
  auto transfer = std::make_shared<Transfer>();
  if (transfer->easy() == nullptr || !transfer->request.configure(transfer->easy(), request))
    return nullptr;
  transfer->delegate = delegate;
  curl_easy_setopt(transfer->easy(), CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
  curl_easy_setopt(transfer->easy(), CURLOPT_HEADERDATA, transfer.get());
  curl_easy_setopt(transfer->easy(), CURLOPT_WRITEFUNCTION, &Transfer::onData);
  curl_easy_setopt(transfer->easy(), CURLOPT_WRITEDATA, transfer.get());
  return std::unique_ptr<URLConnection>(new URLConnection(std::move(transfer)));
}

URLConnection::URLConnection(std::shared_ptr<Transfer> transfer) : mTransfer(std::move(transfer)) {}

URLConnection::~URLConnection() {
  cancel();
}

void URLConnection::scheduleInRunLoop(RunLoop& loop) {
  mLoop = &loop;
}

void URLConnection::start() {
  if (mStarted || mTransfer->delegate == nullptr) return;  // started, or cancelled
  mStarted = true;
  RunLoop& loop = mLoop != nullptr ? *mLoop : RunLoop::current();
  mTransfer->owner = this;
  mTransfer->driver = &CurlDriver::of(loop);
  mTransfer->driver->add(mTransfer);
}

void URLConnection::cancel() {
  mTransfer->stop();
}

const URLRequest& URLConnection::originalRequest() const {
  return mTransfer->request.request();
}

}  // namespace vn
