#pragma once
// An asynchronous HTTP exchange on a run loop, reported to a delegate.
//
// Created not started; scheduleInRunLoop() then start() send the request.
// Redirects are followed (as CurlExchange describes: a POST redirected by 301,
// 302 or 303 goes on as a GET without body). The delegate hears, in this
// order: willSendRequest for each redirect, didReceiveResponse once the final
// response header has arrived, didReceiveData for each piece of the body,
// then exactly one of didFinishLoading or didFailWithError. After cancel()
// (or destruction) it hears nothing more. Connections to a host are kept
// alive and reused by later exchanges on the same run loop.
//
// The connection does not own its delegate: the delegate must outlive it or
// cancel it first. A delegate may cancel or destroy the connection inside any
// callback; every callback is the last thing the connection does before
// returning to the loop. Thread: the run loop's thread.

#include <memory>
#include <string_view>

#include "url/URLRequest.h"

namespace vn {

class RunLoop;
class URLConnection;

class URLConnectionDelegate {
 public:
  virtual void didReceiveResponse(URLConnection& /*connection*/, const URLResponse& /*response*/) {}
  virtual void didReceiveData(URLConnection& /*connection*/, std::string_view /*data*/) {}
  // A redirect to `request` is about to be followed.
  virtual void willSendRequest(URLConnection& /*connection*/, const URLRequest& /*request*/,
                               const URLResponse& /*redirectResponse*/) {}
  virtual void didFailWithError(URLConnection& /*connection*/, const URLError& /*error*/) {}
  virtual void didFinishLoading(URLConnection& /*connection*/) {}

 protected:
  ~URLConnectionDelegate() = default;
};

class URLConnection {
 public:
  // Returns null when the request cannot be sent at all (no URL, or one that
  // libcurl rejects).
  static std::unique_ptr<URLConnection> create(const URLRequest& request,
                                               URLConnectionDelegate* delegate);
  ~URLConnection();
  URLConnection(const URLConnection&) = delete;
  URLConnection& operator=(const URLConnection&) = delete;

  // REQUIRES: not started. The loop must outlive the connection's exchange.
  void scheduleInRunLoop(RunLoop& loop);
  // Sends the request, on the current run loop unless scheduled elsewhere.
  void start();
  // Stops the exchange; the delegate hears nothing more. Safe to repeat.
  void cancel();

  const URLRequest& originalRequest() const;

 private:
  class Transfer;
  explicit URLConnection(std::shared_ptr<Transfer> transfer);

  std::shared_ptr<Transfer> mTransfer;
  RunLoop* mLoop = nullptr;
  bool mStarted = false;
};

}  // namespace vn
