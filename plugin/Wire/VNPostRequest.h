#pragma once
// VNPostRequest: one HTTP POST whose body is held in memory, sent through a
// streamed HTTP request on the current run loop, with every event reported to
// a delegate. The upload command posts its multipart form through it.
//
// While the body goes out a repeating 0.5-second tick reports the body bytes
// written, but only when they grew since the last tick (didStart comes with
// the first growth). A one-shot timer gives up after timeoutInterval seconds
// without such growth (0 or less: never); it is pushed back only by progress,
// not by the response. The response status is examined once per stream, at
// its first response event:
//   100-299  the body is read, at most 2048 bytes per event; didReceiveData
//            gets the whole response so far after each read, then
//            didFinishLoading at the end (the request closes)
//   300-399  the request is sent again on a new stream that follows
//            redirections by itself
//   401/407  counted in prevAuthenticationFailCount (reset by 1xx to 3xx); a
//            delegate that answers challenges gets didRecieveAuthenticationChallenge
//            and answers with useCredential() or cancelAuthentication(); for
//            any other delegate the stream is closed
//   other    didFailWithError in kVNPostRequestHTTPStatusDomain, code = status
// A stream error gives didFailWithError in the domain its kind maps to. After
// didFailWithError the stream and both timers stay until the owner cancels,
// so didTimeout can still follow. cancel() is silent: no delegate message,
// and events still pending are ignored. One request serves post after post.
//
// A response body larger than kMaxResponseBytes is not collected: the stream
// is closed and the delegate gets didFailWithError in the stream domain with
// the code EFBIG.
//
// Ownership: the request is reference counted (requestWithDelegate); it keeps
// itself alive while it calls its delegate, so the delegate may drop it, or
// cancel it, in any message. The delegate is not owned and must outlive the
// request's open streams (cancel, or destroy, the request first).
// Thread: the run loop's thread.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "runloop/Timer.h"
#include "url/HTTPMessage.h"
#include "url/HTTPReadStream.h"

// Error domains of the errors the delegate receives.
// Declared for users of the class; the request itself never raises it.
inline constexpr char kVNPostRequestErrorDomain[] = "com.quorvane.VNPostRequest";
// An HTTP status of 400 or more (the code is the status), and stream errors
// of the HTTP protocol.
inline constexpr char kVNPostRequestHTTPStatusDomain[] = "com.quorvane.HTTPStatus";
// Stream errors of name resolution.
inline constexpr char kVNPostRequestNetServiceErrorDomain[] = "com.quorvane.NetServiceError";
// Every other stream error (the code is the platform's).
inline constexpr char kVNPostRequestStreamErrorDomain[] = "com.quorvane.StreamError";

// An error as the delegate receives it: a domain and a code, nothing more.
struct VNPostRequestError {
  std::string domain;
  std::int64_t code = 0;
};

// Whatever the poster hands over with a post, handed back with its events.
using VNUserInfo = std::shared_ptr<void>;

class VNPostRequest;

// Every operation is optional: the defaults do nothing.
class VNPostRequestDelegate {
 public:
  virtual void didFailWithError(VNPostRequest& /*request*/, const VNPostRequestError& /*error*/,
                                const VNUserInfo& /*userInfo*/) {}
  virtual void didRecieveAuthenticationChallenge(VNPostRequest& /*request*/,
                                                 std::int32_t /*statusCode*/,
                                                 const VNUserInfo& /*userInfo*/) {}
  virtual void progress(VNPostRequest& /*request*/, std::uint32_t /*bytesWritten*/,
                        std::uint32_t /*total*/, const VNUserInfo& /*userInfo*/) {}
  virtual void didStart(VNPostRequest& /*request*/, const VNUserInfo& /*userInfo*/) {}
  // Never sent by the request (cancel is silent); declared for delegates.
  virtual void didCancel(VNPostRequest& /*request*/, const VNUserInfo& /*userInfo*/) {}
  virtual void didTimeout(VNPostRequest& /*request*/, const VNUserInfo& /*userInfo*/) {}
  // `data`: the whole response body received so far.
  virtual void didReceiveData(VNPostRequest& /*request*/, const std::string& /*data*/) {}
  virtual void didFinishLoading(VNPostRequest& /*request*/, const VNUserInfo& /*userInfo*/) {}

  // True when the delegate answers didRecieveAuthenticationChallenge (and
  // then answers the request with useCredential or cancelAuthentication).
  // A delegate that does not has the challenged stream closed.
  virtual bool answersAuthenticationChallenge() const { return false; }

 protected:
  ~VNPostRequestDelegate() = default;
};

class VNPostRequest : public std::enable_shared_from_this<VNPostRequest>,
                      private vn::HTTPReadStream::Client {
 public:
  static constexpr std::size_t kReadBytes = 2048;
  static constexpr std::size_t kMaxResponseBytes = 1024 * 1024;

  // A closed request for `delegate`, giving up after `timeoutInterval`
  // seconds without upload progress (0 or less: never).
  static std::shared_ptr<VNPostRequest> requestWithDelegate(VNPostRequestDelegate* delegate,
                                                            double timeoutInterval);
  ~VNPostRequest();
  VNPostRequest(const VNPostRequest&) = delete;
  VNPostRequest& operator=(const VNPostRequest&) = delete;

  // Posts `data` to `url` with the header fields of `headers` (values as
  // given) over HTTP/1.1, without following redirections. True when the
  // stream has been opened; false, with nothing changed, while a stream is
  // open, and false when the stream cannot be opened (the request is closed).
  bool PostRequest(const std::string& url, std::string data,
                   const std::map<std::string, std::string>& headers, VNUserInfo userInfo);
  // Stops the request without telling the delegate.
  void cancel();
  bool isClosed() const { return _stream == nullptr; }

  // Answers the challenge of the open stream (`statusCode` 401, or 407 for a
  // proxy) by sending the request again with `credential`, in the strongest
  // scheme the challenge offers. False without a request or an open stream,
  // or when the new stream cannot be opened.
  bool useCredential(const vn::URLCredential& credential, std::int32_t statusCode);
  // Closes the challenged stream.
  void cancelAuthentication() { closeStream(); }
  // 401 or 407 answers in a row.
  std::uint32_t prevAuthenticationFailCount() const { return _prevAuthenticationFailCount; }

 private:
  VNPostRequest(VNPostRequestDelegate* delegate, double timeoutInterval);

  void reset();
  bool openStreamWithRequest(const vn::HTTPMessage& request, bool autoRedirectionEnabled);
  void closeStream();
  void handleResponse();
  void handleStreamError();
  void handleComplete();
  void handleProgressTicker();
  void handleTimeout();
  void handleNSError(const VNPostRequestError& error);
  void handleHttpErrorCode(std::int32_t statusCode);
  std::int32_t responseStatusCode();
  bool handleExamineHeader();
  void handleRedirection(std::int32_t statusCode);
  void handleAuth(std::int32_t statusCode);
  // The stream's client function.
  void streamEvent(vn::HTTPReadStream& stream, vn::HTTPReadStream::Event event) override;

  VNPostRequestDelegate* _delegate;
  VNUserInfo _userInfo;
  std::optional<vn::HTTPMessage> _request;  // kept for a re-send
  std::optional<std::string> _response;
  std::uint32_t _prevAuthenticationFailCount = 0;
  bool _headerExamined = false;
  std::unique_ptr<vn::HTTPReadStream> _stream;
  std::uint32_t _dataSize = 0;
  std::uint32_t _bytesSent = 0;
  bool _canceled = false;
  double _timeoutInterval;
  std::shared_ptr<vn::Timer> _progressTicker;
  std::shared_ptr<vn::Timer> _timeoutTimer;
};
