/*
 * A URLConnection and its Transfer share ownership of the libcurl side: the connection holds the
 * Transfer through a shared_ptr, and the CurlDriver holds another reference while the transfer is
 * added. create() prepares the exchange. start() binds owner and driver and hands the transfer to
 * the driver. cancel() and the destructor call stop(). Every event from CurlExchange or the driver
 * checks owner before calling the delegate and again after it, because the delegate may cancel or
 * destroy the connection inside the call.
 */
#include "url/URLConnection.h"

#include "runloop/RunLoop.h"
#include "url/CurlDriver.h"
#include "url/CurlExchange.h"

#include <utility>

namespace vn {

// The libcurl side of a connection. It outlives the URLConnection while the
// driver still holds it, so every event first checks that its owner is there.
class URLConnection::Transfer final : public CurlTransfer, private CurlExchange::Sink {
 public:
  URLConnectionDelegate* delegate = nullptr;
  URLConnection* owner = nullptr;  // null once cancelled
  URLRequest original;
  CurlExchange exchange{this};
  CurlDriver* driver = nullptr;

  // Owner and delegate are cleared before the driver is touched, so an event already under way
  // sees the cancellation. Clearing driver afterwards makes a second stop() do nothing.
  void stop() {
    owner = nullptr;
    delegate = nullptr;
    if (driver != nullptr) driver->remove(*this);
    driver = nullptr;
  }

 private:
  bool exchangeResponse(const URLResponse& response) override {
    if (owner == nullptr) return false;
    delegate->didReceiveResponse(*owner, response);  // may cancel
    // Reports whether the connection survived the callback; it is false when the delegate
    // cancelled inside it.
    return owner != nullptr;
  }

  std::size_t exchangeData(const char* data, std::size_t size) override {
    if (owner == nullptr) return 0;
    delegate->didReceiveData(*owner, std::string_view(data, size));  // may cancel
    // Gives 0 instead of size after a cancellation, so the caller learns that the bytes were not
    // taken.
    return owner != nullptr ? size : 0;
  }

  void transferDone(CURLcode result) override {
    // The transfer was cancelled before it ended; stop() already cleared the delegate, so only the
    // driver pointer is left to drop.
    if (owner == nullptr) {
      driver = nullptr;
      return;
    }
    CurlExchange::Ending ending = exchange.transferEnded(result);
    if (owner == nullptr) return;  // cancelled while the response was handed over
    if (ending == CurlExchange::Ending::kRedirection) {
      delegate->willSendRequest(*owner, exchange.nextRequest().toURLRequest(),
                                exchange.redirectionResponse());
      if (owner == nullptr) return;
      // The same easy handle is prepared again with the redirect's request and re-added to the
      // driver, which continues the exchange with another transfer and another transferDone().
      if (exchange.prepare(easy(), exchange.nextRequest(), true)) {
        driver->add(shared_from_this());
        return;
      }
      // When prepare() refuses the redirect, it is turned into a failed ending, so the delegate
      // hears didFailWithError.
      ending = exchange.transferEnded(CURLE_URL_MALFORMAT);  // a Location libcurl refuses
    }
    driver = nullptr;
    // Owner and delegate are taken into locals before the last callback, so a cancel() or
    // destruction inside it finds nothing to clear and no later event reaches the connection.
    URLConnection* connection = std::exchange(owner, nullptr);  // nothing more reaches it
    URLConnectionDelegate* target = std::exchange(delegate, nullptr);
    if (ending == CurlExchange::Ending::kComplete)
      target->didFinishLoading(*connection);  // may destroy the connection
    else
      target->didFailWithError(*connection, exchange.error());  // may destroy it
  }
};

std::unique_ptr<URLConnection> URLConnection::create(const URLRequest& request,
                                                     URLConnectionDelegate* delegate) {
  // An empty URL gives null before anything is allocated.
  if (request.url.empty()) return nullptr;
  auto transfer = std::make_shared<Transfer>();
  if (transfer->easy() == nullptr ||
      !transfer->exchange.prepare(transfer->easy(), HTTPMessage::from(request), true))
    return nullptr;
  transfer->original = request;
  transfer->delegate = delegate;
  return std::unique_ptr<URLConnection>(new URLConnection(std::move(transfer)));
}

URLConnection::URLConnection(std::shared_ptr<Transfer> transfer) : mTransfer(std::move(transfer)) {}

URLConnection::~URLConnection() {
  // Cancelling on destruction keeps the driver, which may still hold the Transfer, from calling
  // into a freed connection.
  cancel();
}

void URLConnection::scheduleInRunLoop(RunLoop& loop) {
  mLoop = &loop;
}

void URLConnection::start() {
  // The delegate is null after cancel(), and also when create() was given a null delegate; in both
  // cases nothing is sent.
  if (mStarted || mTransfer->delegate == nullptr) return;  // started, or cancelled
  mStarted = true;
  // The loop is chosen when start() runs, not when the connection is created.
  RunLoop& loop = mLoop != nullptr ? *mLoop : RunLoop::current();
  mTransfer->owner = this;
  mTransfer->driver = &CurlDriver::of(loop);
  mTransfer->driver->add(mTransfer);
}

void URLConnection::cancel() {
  mTransfer->stop();
}

const URLRequest& URLConnection::originalRequest() const {
  return mTransfer->original;
}

}  // namespace vn
