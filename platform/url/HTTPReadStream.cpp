/*
 * Implements the HTTP read stream as a thin handle over a Transfer that the run loop's libcurl
 * driver holds through a shared pointer. open() prepares the exchange and adds the Transfer to the
 * driver. libcurl callbacks then record the response, buffer body bytes and report how the
 * transfer ended. Client events are posted to the run loop through a weak pointer. close() clears
 * the owner and client, so later callbacks and queued events do nothing. On a redirection ending,
 * the same easy handle is prepared again and re-added.
 */
#include "url/HTTPReadStream.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "runloop/RunLoop.h"
#include "url/CurlDriver.h"
#include "url/CurlExchange.h"

namespace vn {
namespace {

// Keeps the code and text of the failed exchange and picks the error domain from the CURLcode.
StreamError streamErrorFor(const URLError& error, CURL* easy) {
  StreamError mapped;
  mapped.code = error.code;
  mapped.description = error.description;
  long osErrno = 0;
  curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &osErrno);
  switch (static_cast<CURLcode>(error.code)) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      mapped.domain = StreamError::kNetServicesDomain;
      break;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP_RETURNED_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_TOO_MANY_REDIRECTS:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_GOT_NOTHING:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      mapped.domain = StreamError::kHTTPDomain;
      break;
    case CURLE_RECV_ERROR:
      // Without a system error it was the content: a broken chunked body.
      mapped.domain = osErrno == 0 ? StreamError::kHTTPDomain : StreamError::kStreamDomain;
      break;
    default:
      mapped.domain = StreamError::kStreamDomain;
      break;
  }
  return mapped;
}

}  // namespace

// The libcurl side of a stream: the exchange, the received bytes and the
// events. The driver holds it while it runs, so it may outlive the stream;
// every event first checks that its owner is still there.
class HTTPReadStream::Transfer final : public CurlTransfer, private CurlExchange::Sink {
 public:
  HTTPReadStream* owner = nullptr;  // null once closed
  Client* client = nullptr;
  unsigned mask = 0;
  bool autoredirect = false;
  RunLoop* loop = nullptr;
  CurlDriver* driver = nullptr;
  HTTPMessage request;
  CurlExchange exchange{this};
  Status status = Status::kNotOpen;
  std::optional<StreamError> error;
  std::optional<URLResponse> response;
  std::uint64_t bytesWritten = 0;

  bool open() {
    // Refused when already opened or when the Transfer has no easy handle. Nothing is posted then.
    if (status != Status::kNotOpen || easy() == nullptr) return false;
    if (!CurlExchange::isUsableURL(request.url())) return false;
    if (!exchange.prepare(easy(), request, autoredirect)) return false;
    status = Status::kOpen;
    if (loop == nullptr) loop = &RunLoop::current();
    driver = &CurlDriver::of(*loop);
    post(kOpenCompleted);
    driver->add(shared_from_this());
    return true;
  }

  std::ptrdiff_t read(std::uint8_t* out, std::size_t max) {
    if (status != Status::kOpen && status != Status::kAtEnd) return -1;
    const std::size_t n = std::min(max, buffered());
    if (n > 0) std::memcpy(out, mBuffer.data() + mReadOffset, n);
    mReadOffset += n;
    if (mReadOffset == mBuffer.size()) {
      mBuffer.clear();
      mReadOffset = 0;
    }
    // A read answers the pending kHasBytesAvailable. Another one is posted at once if bytes
    // remain, or the end is posted when the transfer is complete and nothing is left.
    mSignalled = false;
    if (buffered() > 0) {
      signalBytes();
    } else if (mEnded) {
      signalEnd();
    }
    // A transfer paused above 64 KiB resumes only once no more than 32 KiB wait.
    if (mPaused && buffered() <= kBufferLimit / 2 && driver != nullptr) {
      mPaused = false;
      driver->resume(*this);  // may bring more bytes at once
    }
    return static_cast<std::ptrdiff_t>(n);
  }

  void close() {
    // A failed stream keeps kError. The byte count is captured before the owner is cleared,
    // because requestBytesWritten() reads the exchange only while an owner is set.
    if (status == Status::kOpen || status == Status::kAtEnd || status == Status::kNotOpen)
      status = Status::kClosed;
    bytesWritten = requestBytesWritten();
    owner = nullptr;
    client = nullptr;
    if (driver != nullptr) driver->remove(*this);
    driver = nullptr;
  }

  std::uint64_t requestBytesWritten() const {
    return owner != nullptr ? exchange.bodyBytesWritten() : bytesWritten;
  }

 private:
  std::size_t buffered() const { return mBuffer.size() - mReadOffset; }

  void post(Event event) {
    if ((mask & event) == 0 || loop == nullptr) return;
    std::weak_ptr<CurlTransfer> weak = weak_from_this();
    // The weak pointer lets the Transfer be freed while events are still queued. The checks also
    // drop events for a closed stream or one without a client.
    loop->post([weak, event] {
      auto self = std::static_pointer_cast<Transfer>(weak.lock());
      if (!self || self->owner == nullptr || self->client == nullptr) return;
      // Bytes signalled before a failure are gone with it.
      if (event == kHasBytesAvailable && self->status == Status::kError) return;
      self->client->streamEvent(*self->owner, event);  // may close or destroy the stream
    });
  }

  void signalBytes() {
    if (mSignalled || buffered() == 0) return;
    mSignalled = true;
    post(kHasBytesAvailable);
  }

  void signalEnd() {
    // Runs only from kOpen, so the end is posted at most once and never after a failure or close.
    if (status != Status::kOpen) return;
    status = Status::kAtEnd;
    post(kEndEncountered);
  }

  bool exchangeResponse(const URLResponse& r) override {
    if (owner == nullptr) return false;
    response = r;
    return true;
  }

  std::size_t exchangeData(const char* data, std::size_t size) override {
    if (owner == nullptr) return 0;
    // Example: with 40 KiB buffered, a 30 KiB chunk pauses the transfer. With nothing buffered,
    // any size is taken, so one large chunk can exceed the limit.
    if (buffered() > 0 && buffered() + size > kBufferLimit) {
      mPaused = true;  // libcurl keeps these bytes and hands them over again
      return CURL_WRITEFUNC_PAUSE;
    }
    // Read bytes are dropped before appending, so the buffer holds only unread data.
    if (mReadOffset > 0) {
      mBuffer.erase(0, mReadOffset);
      mReadOffset = 0;
    }
    mBuffer.append(data, size);
    signalBytes();
    return size;
  }

  void transferDone(CURLcode result) override {
    if (owner == nullptr) {
      driver = nullptr;
      return;
    }
    CurlExchange::Ending ending = exchange.transferEnded(result);
    // A redirection prepares the same easy handle for the next request and gives it to the driver
    // again. If libcurl refuses that request, the ending becomes a failure.
    if (ending == CurlExchange::Ending::kRedirection) {
      if (exchange.prepare(easy(), exchange.nextRequest(), true)) {
        driver->add(shared_from_this());
        return;
      }
      ending = exchange.transferEnded(CURLE_URL_MALFORMAT);  // a Location libcurl refuses
    }
    driver = nullptr;
    if (ending == CurlExchange::Ending::kComplete) {
      mEnded = true;
      // When bytes still wait, the read() that drains them signals the end.
      if (buffered() == 0) signalEnd();
      return;
    }
    bytesWritten = exchange.bodyBytesWritten();
    error = streamErrorFor(exchange.error(), easy());
    // With the status at kError, post() drops any queued kHasBytesAvailable, matching the
    // discarded buffer.
    status = Status::kError;
    mBuffer.clear();
    mReadOffset = 0;
    post(kErrorOccurred);
  }

  std::string mBuffer;
  std::size_t mReadOffset = 0;
  bool mSignalled = false;  // kHasBytesAvailable posted and not yet answered by a read
  bool mPaused = false;
  bool mEnded = false;  // the transfer is complete; the end follows the last byte
};

std::unique_ptr<HTTPReadStream> HTTPReadStream::create(const HTTPMessage& request) {
  auto transfer = std::make_shared<Transfer>();
  if (transfer->easy() == nullptr) return nullptr;
  transfer->request = request;
  auto stream = std::unique_ptr<HTTPReadStream>(new HTTPReadStream(transfer));
  // The owner is a raw back pointer. close(), which the destructor calls, clears it before the
  // stream goes away.
  transfer->owner = stream.get();
  return stream;
}

HTTPReadStream::HTTPReadStream(std::shared_ptr<Transfer> transfer)
    : mTransfer(std::move(transfer)) {}

HTTPReadStream::~HTTPReadStream() {
  close();
}

bool HTTPReadStream::setClient(Client* client, unsigned eventMask) {
  if (mTransfer->status != Status::kNotOpen) return false;
  mTransfer->client = client;
  mTransfer->mask = client != nullptr ? eventMask : 0;
  return true;
}

bool HTTPReadStream::setShouldAutoredirect(bool follow) {
  if (mTransfer->status != Status::kNotOpen) return false;
  mTransfer->autoredirect = follow;
  return true;
}

void HTTPReadStream::scheduleInRunLoop(RunLoop& loop) {
  if (mTransfer->status == Status::kNotOpen) mTransfer->loop = &loop;
}

bool HTTPReadStream::open() {
  return mTransfer->open();
}

std::ptrdiff_t HTTPReadStream::read(std::uint8_t* buffer, std::size_t max) {
  return mTransfer->read(buffer, max);
}

void HTTPReadStream::close() {
  mTransfer->close();
}

HTTPReadStream::Status HTTPReadStream::status() const {
  return mTransfer->status;
}

const std::optional<StreamError>& HTTPReadStream::error() const {
  return mTransfer->error;
}

const std::optional<URLResponse>& HTTPReadStream::responseHeader() const {
  return mTransfer->response;
}

std::uint64_t HTTPReadStream::requestBytesWritten() const {
  return mTransfer->requestBytesWritten();
}

}  // namespace vn
