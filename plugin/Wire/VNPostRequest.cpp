/*
 * Drives one in-memory POST through a streamed HTTP request: PostRequest builds and keeps the
 * message, openStreamWithRequest opens a stream on the current run loop with a progress ticker and
 * an optional timeout timer, and streamEvent routes stream events to the handle functions, which
 * report to the delegate. reset clears the per-stream state (timers, response, bytes sent, header
 * flag) on each open and close, while the message, user info, failure count and cancel flag
 * outlive a stream. Redirections and credentials re-send the kept message on a fresh stream,
 * through closeStream and then openStreamWithRequest.
 */
#include "VNPostRequest.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <limits>
#include <utility>

#include "runloop/RunLoop.h"

namespace {

constexpr auto kProgressTick = std::chrono::milliseconds(500);
// kOpenCompleted is subscribed to but reaches the default branch of streamEvent, so it does
// nothing.
constexpr unsigned kStreamEvents =
    vn::HTTPReadStream::kOpenCompleted | vn::HTTPReadStream::kHasBytesAvailable |
    vn::HTTPReadStream::kErrorOccurred | vn::HTTPReadStream::kEndEncountered;  // 0x1B

// Counts are 32-bit here; anything larger reads as the largest.
std::uint32_t saturated32(std::uint64_t value) {
  // For example, a 5,368,709,120-byte body reports 4,294,967,295.
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(value, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

std::shared_ptr<VNPostRequest> VNPostRequest::requestWithDelegate(VNPostRequestDelegate* delegate,
                                                                  double timeoutInterval) {
  // The constructor is private, which rules out std::make_shared; an owning shared_ptr is required
  // because the timers capture weak_from_this and the handlers call shared_from_this.
  return std::shared_ptr<VNPostRequest>(new VNPostRequest(delegate, timeoutInterval));
}

VNPostRequest::VNPostRequest(VNPostRequestDelegate* delegate, double timeoutInterval)
    : _delegate(delegate), _timeoutInterval(timeoutInterval) {}

VNPostRequest::~VNPostRequest() {
  _canceled = true;
  _stream.reset();  // closes it
  if (_progressTicker) _progressTicker->invalidate();
  if (_timeoutTimer) _timeoutTimer->invalidate();
}

bool VNPostRequest::PostRequest(const std::string& url, std::string data,
                                const std::map<std::string, std::string>& headers,
                                VNUserInfo userInfo) {
  // The check comes before _userInfo is replaced, so a post still running keeps its own user info.
  if (_stream) return false;
  _userInfo = std::move(userInfo);
  vn::HTTPMessage message("POST", url);
  for (const auto& [name, value] : headers) message.setHeaderFieldValue(name, value);
  // The size is taken before data is moved into the message, which would leave data in an
  // unspecified state.
  _dataSize = saturated32(data.size());
  message.setBody(std::move(data));
  _request = std::move(message);
  return openStreamWithRequest(*_request, false);
}

bool VNPostRequest::openStreamWithRequest(const vn::HTTPMessage& request,
                                          bool autoRedirectionEnabled) {
  if (_stream) return false;
  // Clears a cancel left over from an earlier post, so the request can be used again.
  _canceled = false;
  reset();
  _stream = vn::HTTPReadStream::create(request);
  if (_stream && _stream->setClient(this, kStreamEvents) &&
      _stream->setShouldAutoredirect(autoRedirectionEnabled)) {
    _response.emplace();
    vn::RunLoop& loop = vn::RunLoop::current();
    _stream->scheduleInRunLoop(loop);
    if (_stream->open()) {
      // The timers hold only a weak pointer: once the last owner drops the request, lock() fails
      // and the tick or timeout does nothing.
      std::weak_ptr<VNPostRequest> weak = weak_from_this();
      _progressTicker = vn::Timer::schedule(loop, kProgressTick, true, [weak](vn::Timer&) {
        if (auto self = weak.lock()) self->handleProgressTicker();
      });
      if (_timeoutInterval > 0) {
        // Seconds as a double become the clock's duration; for example, 30.0 gives a one-shot
        // timer 30 s from now.
        _timeoutTimer = vn::Timer::schedule(loop,
                                            std::chrono::duration_cast<vn::Clock::Duration>(
                                                std::chrono::duration<double>(_timeoutInterval)),
                                            false, [weak](vn::Timer&) {
                                              if (auto self = weak.lock()) self->handleTimeout();
                                            });
      }
      return true;
    }
  }
  // Reached when any setup step or open() fails; no timer exists yet on this path, and reset drops
  // the response emplaced above.
  _stream.reset();
  reset();
  return false;
}

// Leaves _request, _userInfo, _prevAuthenticationFailCount and _canceled alone, so a re-send after
// a redirection or a credential keeps them.
void VNPostRequest::reset() {
  if (auto timer = std::exchange(_progressTicker, nullptr)) timer->invalidate();
  if (auto timer = std::exchange(_timeoutTimer, nullptr)) timer->invalidate();
  _response.reset();
  _bytesSent = 0;
  _headerExamined = false;
}

void VNPostRequest::closeStream() {
  // The member is emptied before close() runs, so isClosed() is already true during the close.
  if (auto stream = std::exchange(_stream, nullptr)) stream->close();
  reset();
}

void VNPostRequest::streamEvent(vn::HTTPReadStream&, vn::HTTPReadStream::Event event) {
  auto self = shared_from_this();  // the delegate may drop its reference
  switch (event) {
    case vn::HTTPReadStream::kHasBytesAvailable:
      handleResponse();
      break;
    case vn::HTTPReadStream::kEndEncountered:
      handleComplete();
      break;
    case vn::HTTPReadStream::kErrorOccurred:
      handleStreamError();
      break;
    default:
      break;
  }
}

void VNPostRequest::handleProgressTicker() {
  if (!_stream) return;
  auto self = shared_from_this();
  const std::uint32_t written = saturated32(_stream->requestBytesWritten());
  // Example: the first tick reads 0 and returns; the next reads 65536, pushes the timeout back,
  // sends didStart because _bytesSent is still 0, then reports progress(65536, total).
  if (written <= _bytesSent) return;  // no progress: the timeout is not pushed back
  // _timeoutTimer is null when timeoutInterval is 0 or less, so nothing is pushed back.
  if (_timeoutTimer)
    _timeoutTimer->setFireDate(_timeoutTimer->clock().now() +
                               std::chrono::duration_cast<vn::Clock::Duration>(
                                   std::chrono::duration<double>(_timeoutInterval)));
  if (_bytesSent == 0) {
    _delegate->didStart(*this, _userInfo);
    if (_canceled || !_stream) return;  // the delegate ended the request
  }
  _bytesSent = written;
  _delegate->progress(*this, _bytesSent, _dataSize, _userInfo);
}

void VNPostRequest::handleTimeout() {
  auto self = shared_from_this();
  // The stream is closed before the delegate hears of it, so during didTimeout isClosed() is true
  // and PostRequest can start again.
  closeStream();
  _delegate->didTimeout(*this, _userInfo);
}

void VNPostRequest::handleResponse() {
  // A status other than 1xx or 2xx is handled in handleExamineHeader and nothing is read.
  if (_canceled || !handleExamineHeader()) return;
  std::uint8_t buffer[kReadBytes];
  const std::ptrdiff_t read = _stream->read(buffer, sizeof buffer);
  if (!_response) _response.emplace();
  if (read > 0) {
    // Example: 1,047,000 bytes held plus a 2048-byte read makes 1,049,048, more than 1,048,576, so
    // the stream closes.
    if (_response->size() + static_cast<std::size_t>(read) > kMaxResponseBytes) {
      // No answer of an upload endpoint is this long: stop collecting it.
      closeStream();
      handleNSError({kVNPostRequestStreamErrorDomain, EFBIG});
      return;
    }
    _response->append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(read));
  }
  _delegate->didReceiveData(*this, *_response);
}

bool VNPostRequest::handleExamineHeader() {
  if (_headerExamined) return true;
  const std::int32_t status = responseStatusCode();
  // The first 1xx or 2xx answer lets reading go on; later events skip the check because
  // responseStatusCode set _headerExamined.
  if (status >= 100 && status <= 299) {
    _prevAuthenticationFailCount = 0;
    return true;
  }
  if (status >= 300 && status <= 399) {
    _prevAuthenticationFailCount = 0;
    handleRedirection(status);
    return false;
  }
  if (status == 401 || status == 407) {
    // The count rises before handleAuth, so a delegate answering the second 401 in a row reads 2
    // from prevAuthenticationFailCount.
    ++_prevAuthenticationFailCount;
    handleAuth(status);
    return false;
  }
  handleHttpErrorCode(status);
  return false;
}

std::int32_t VNPostRequest::responseStatusCode() {
  if (!_stream) return -1;
  _headerExamined = true;
  const auto& header = _stream->responseHeader();
  if (!header) return -1;
  // The value is clamped into -1 to 999: a status of 1234 reads as 999, falls to the last branch
  // and is reported with code 999.
  return static_cast<std::int32_t>(std::clamp<long>(header->statusCode, -1, 999));
}

void VNPostRequest::handleRedirection(std::int32_t statusCode) {
  closeStream();
  // The new stream follows further redirections itself; _request is absent only after
  // handleComplete has run.
  if (_request && openStreamWithRequest(*_request, true)) return;
  // Nothing would follow, not even a timeout: report the redirection that
  // could not be followed as the failure it is.
  handleNSError({kVNPostRequestHTTPStatusDomain, statusCode});
}

void VNPostRequest::handleAuth(std::int32_t statusCode) {
  // The challenged stream stays open while the delegate decides, so useCredential can still read
  // the challenge from its response header.
  if (_delegate->answersAuthenticationChallenge()) {
    _delegate->didRecieveAuthenticationChallenge(*this, statusCode, _userInfo);
    return;
  }
  closeStream();
}

bool VNPostRequest::useCredential(const vn::URLCredential& credential, std::int32_t statusCode) {
  if (!_request || !_stream) return false;
  if (const auto& header = _stream->responseHeader())
    _request->addAuthentication(*header, credential, statusCode == 407);
  closeStream();
  return openStreamWithRequest(*_request, false);
}

void VNPostRequest::handleHttpErrorCode(std::int32_t statusCode) {
  // Reached only for statuses outside 100-399, 401 and 407; among these, those below 400 report
  // nothing.
  if (statusCode < 400) return;
  handleNSError({kVNPostRequestHTTPStatusDomain, statusCode});
}

void VNPostRequest::handleNSError(const VNPostRequestError& error) {
  _delegate->didFailWithError(*this, error, _userInfo);
}

void VNPostRequest::handleComplete() {
  if (_canceled || !handleExamineHeader()) return;
  // The stream is still open during didFinishLoading, so a PostRequest from inside it returns
  // false; after _request is dropped, useCredential returns false.
  _delegate->didFinishLoading(*this, _userInfo);
  _request.reset();
  closeStream();
}

void VNPostRequest::handleStreamError() {
  if (_canceled || !_stream || !_stream->error()) return;
  const vn::StreamError& error = *_stream->error();
  const char* domain = kVNPostRequestStreamErrorDomain;
  if (error.domain == vn::StreamError::kHTTPDomain) domain = kVNPostRequestHTTPStatusDomain;
  if (error.domain == vn::StreamError::kNetServicesDomain)
    domain = kVNPostRequestNetServiceErrorDomain;
  // The stream's code is passed through unchanged; only the domain is mapped.
  handleNSError({domain, error.code});
}

void VNPostRequest::cancel() {
  // The flag is set first so that handlers of events still pending return early; it stays set
  // until the next stream opens.
  _canceled = true;
  closeStream();
}
