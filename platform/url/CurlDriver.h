#pragma once
// The one owner of a run loop's libcurl multi handle.
//
// Every asynchronous HTTP exchange (URL connections, streamed posts) is a
// CurlTransfer added to the driver of the run loop it runs on. The driver wires
// libcurl's socket and timer callbacks to the loop, and calls a transfer's
// transferDone() after removing its handle from the multi handle.
//
// Lifetimes: the driver is a run-loop attachment (CurlDriver::of) and lives as
// long as the loop. It holds a strong reference to each active transfer, so a
// transfer may lose its other owners inside its own callback; removal asked for
// inside a libcurl callback is carried out after the callback has returned.
// Thread: the run loop's thread.

#include <curl/curl.h>

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "runloop/RunLoop.h"
#include "url/CurlEasy.h"

namespace vn {

class Timer;

// One easy handle driven by a CurlDriver. Subclasses configure easy() before
// adding it and receive the outcome in transferDone().
class CurlTransfer : public std::enable_shared_from_this<CurlTransfer> {
 public:
  CurlTransfer();
  virtual ~CurlTransfer();
  CurlTransfer(const CurlTransfer&) = delete;
  CurlTransfer& operator=(const CurlTransfer&) = delete;

  // Null when libcurl could not make a handle.
  CURL* easy() const { return mEasy.get(); }

 protected:
  friend class CurlDriver;
  // The handle has left the multi handle; `result` is libcurl's outcome. The
  // transfer may add itself again (after preparing its handle anew).
  virtual void transferDone(CURLcode result) = 0;

 private:
  CurlEasy mEasy;
};

class CurlDriver {
 public:
  static CurlDriver& of(RunLoop& loop);

  explicit CurlDriver(RunLoop& loop);
  ~CurlDriver();
  CurlDriver(const CurlDriver&) = delete;
  CurlDriver& operator=(const CurlDriver&) = delete;

  // Starts the transfer. Adding an active transfer does nothing.
  void add(std::shared_ptr<CurlTransfer> transfer);
  // Stops the transfer without calling transferDone(). Safe inside callbacks.
  void remove(CurlTransfer& transfer);
  // Lets a transfer that paused itself (a write callback answered
  // CURL_WRITEFUNC_PAUSE) receive again. Safe inside callbacks.
  void resume(CurlTransfer& transfer);

  RunLoop& runLoop() const { return mLoop; }

 private:
  static int onSocket(CURL* easy, curl_socket_t s, int what, void* driver, void* socketp);
  static int onTimer(CURLM* multi, long timeoutMs, void* driver);

  // Marks a call into libcurl, during which libcurl may call back.
  class InCurl {
   public:
    explicit InCurl(CurlDriver& driver) : mDepth(driver.mInCurl) { ++mDepth; }
    ~InCurl() { --mDepth; }
    InCurl(const InCurl&) = delete;
    InCurl& operator=(const InCurl&) = delete;

   private:
    int& mDepth;
  };

  void socketAction(curl_socket_t s, int events);
  void collectFinished();
  void releaseDoomed();
  // Runs `task` on the next pass of the loop unless the driver is gone by then.
  void later(std::function<void()> task);

  RunLoop& mLoop;
  CURLM* mMulti;
  int mInCurl = 0;  // > 0 while a call into libcurl (and so a libcurl callback) is under way
  std::unordered_map<CURL*, std::shared_ptr<CurlTransfer>> mActive;
  std::vector<std::shared_ptr<CurlTransfer>> mPendingAdds;  // added inside a libcurl callback
  std::vector<std::shared_ptr<CurlTransfer>> mDoomed;       // removed, still in the multi handle
  std::unordered_map<curl_socket_t, RunLoop::WatchId> mWatches;
  std::shared_ptr<Timer> mTimer;
  std::shared_ptr<bool> mAlive;  // lets posted tasks notice that the driver is gone
};

}  // namespace vn
