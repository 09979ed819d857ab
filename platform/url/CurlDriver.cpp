#include "url/CurlDriver.h"

#include <utility>

#include "log/PlatformLog.h"
#include "runloop/Timer.h"

namespace vn {

CurlTransfer::CurlTransfer() = default;
CurlTransfer::~CurlTransfer() = default;

CurlDriver& CurlDriver::of(RunLoop& loop) {
  return loop.attachment<CurlDriver>();
}

CurlDriver::CurlDriver(RunLoop& loop) : mLoop(loop), mAlive(std::make_shared<bool>(true)) {
  CurlEasy::initLibrary();
  mMulti = curl_multi_init();
  curl_multi_setopt(mMulti, CURLMOPT_SOCKETFUNCTION, &CurlDriver::onSocket);
  curl_multi_setopt(mMulti, CURLMOPT_SOCKETDATA, this);
  curl_multi_setopt(mMulti, CURLMOPT_TIMERFUNCTION, &CurlDriver::onTimer);
  curl_multi_setopt(mMulti, CURLMOPT_TIMERDATA, this);
}

CurlDriver::~CurlDriver() {
  *mAlive = false;
  for (auto& [easy, transfer] : mActive) curl_multi_remove_handle(mMulti, easy);
  mActive.clear();
  for (auto& transfer : mDoomed) curl_multi_remove_handle(mMulti, transfer->easy());
  mDoomed.clear();
  for (auto& [socket, watch] : mWatches) mLoop.removeWatch(watch);
  if (mTimer) mTimer->invalidate();
  curl_multi_cleanup(mMulti);
}

void CurlDriver::later(std::function<void()> task) {
  std::weak_ptr<bool> alive = mAlive;
  mLoop.post([alive, task = std::move(task)] {
    if (!alive.expired()) task();
  });
}

void CurlDriver::add(std::shared_ptr<CurlTransfer> transfer) {
  if (!transfer || mActive.contains(transfer->easy())) return;
  if (mInCurl > 0) {
    // libcurl refuses multi calls from inside its callbacks: start it next pass
    // (unless it is removed before then).
    mPendingAdds.push_back(std::move(transfer));
    later([this] {
      for (auto& t : std::exchange(mPendingAdds, {})) add(std::move(t));
    });
    return;
  }
  CURL* easy = transfer->easy();
  mActive.emplace(easy, std::move(transfer));
  CURLMcode rc;
  {
    InCurl guard(*this);
    rc = curl_multi_add_handle(mMulti, easy);
  }
  if (rc != CURLM_OK) {
    auto failed = std::move(mActive.extract(easy).mapped());
    PlatformLog::format("curl_multi_add_handle failed: {}", curl_multi_strerror(rc));
    failed->transferDone(CURLE_FAILED_INIT);
  }
}

void CurlDriver::remove(CurlTransfer& transfer) {
  std::erase_if(mPendingAdds, [&](const auto& t) { return t.get() == &transfer; });
  auto it = mActive.find(transfer.easy());
  if (it == mActive.end()) return;
  // Out of mActive at once, so a completion already queued inside libcurl is
  // not reported; the handle itself leaves the multi handle only outside a
  // libcurl callback, and the transfer stays alive until it has.
  mDoomed.push_back(std::move(it->second));
  mActive.erase(it);
  if (mInCurl == 0)
    releaseDoomed();
  else
    later([this] { releaseDoomed(); });
}

void CurlDriver::resume(CurlTransfer& transfer) {
  if (!mActive.contains(transfer.easy())) return;
  if (mInCurl > 0) {
    std::weak_ptr<CurlTransfer> weak = mActive[transfer.easy()];
    later([this, weak] {
      if (auto t = weak.lock()) resume(*t);
    });
    return;
  }
  InCurl guard(*this);
  // May hand held-back bytes to the write callback at once.
  curl_easy_pause(transfer.easy(), CURLPAUSE_CONT);
}

void CurlDriver::releaseDoomed() {
  auto doomed = std::exchange(mDoomed, {});
  InCurl guard(*this);
  for (auto& transfer : doomed) curl_multi_remove_handle(mMulti, transfer->easy());
}

// CURLMOPT_SOCKETFUNCTION: start, change or stop watching a socket.
int CurlDriver::onSocket(CURL*, curl_socket_t s, int what, void* data, void*) {
  auto* self = static_cast<CurlDriver*>(data);
  auto it = self->mWatches.find(s);
  if (what == CURL_POLL_REMOVE) {
    if (it != self->mWatches.end()) {
      self->mLoop.removeWatch(it->second);
      self->mWatches.erase(it);
    }
    return 0;
  }
  short events = 0;
  if (what == CURL_POLL_IN || what == CURL_POLL_INOUT) events |= POLLIN;
  if (what == CURL_POLL_OUT || what == CURL_POLL_INOUT) events |= POLLOUT;
  if (it != self->mWatches.end()) {
    self->mLoop.modifyWatch(it->second, events);
  } else {
    self->mWatches[s] = self->mLoop.addWatch(s, events, [self, s](short revents) {
      int flags = 0;
      if (revents & POLLIN) flags |= CURL_CSELECT_IN;
      if (revents & POLLOUT) flags |= CURL_CSELECT_OUT;
      if (revents & (POLLERR | POLLHUP | POLLNVAL)) flags |= CURL_CSELECT_ERR;
      self->socketAction(s, flags);
    });
  }
  return 0;
}

// CURLMOPT_TIMERFUNCTION: -1 removes the timer, 0 means "as soon as possible".
// The timer runs on real time whatever clock the loop has, since libcurl's own
// deadlines (connecting, name lookup) are real.
int CurlDriver::onTimer(CURLM*, long timeoutMs, void* data) {
  auto* self = static_cast<CurlDriver*>(data);
  if (auto timer = std::exchange(self->mTimer, nullptr)) timer->invalidate();
  if (timeoutMs < 0) return 0;
  self->mTimer = Timer::schedule(
      self->mLoop, std::chrono::milliseconds(timeoutMs), false,
      [self](Timer&) {
        self->mTimer.reset();
        self->socketAction(CURL_SOCKET_TIMEOUT, 0);
      },
      &Clock::steady());
  return 0;
}

void CurlDriver::socketAction(curl_socket_t s, int events) {
  int running = 0;
  {
    InCurl guard(*this);
    curl_multi_socket_action(mMulti, s, events, &running);
  }
  collectFinished();
}

void CurlDriver::collectFinished() {
  CURLMsg* msg;
  int left = 0;
  while ((msg = curl_multi_info_read(mMulti, &left)) != nullptr) {
    if (msg->msg != CURLMSG_DONE) continue;
    // Copy what we need before the handle is removed: msg dies with it.
    CURL* easy = msg->easy_handle;
    const CURLcode result = msg->data.result;
    auto it = mActive.find(easy);
    if (it == mActive.end()) continue;
    auto transfer = std::move(it->second);
    mActive.erase(it);
    {
      InCurl guard(*this);
      curl_multi_remove_handle(mMulti, easy);
    }
    transfer->transferDone(result);  // may add transfers, this one too
  }
}

}  // namespace vn
