/*
 * Runs the HTTP library's server with a single reception thread that holds connections between
 * requests and a pool of workers that serve them. The library's accept loop calls
 * process_and_close_socket(), which wraps the socket and passes it to reception through mArrived
 * and an eventfd wake. Reception polls every waiting connection and reads without blocking until a
 * request head is complete. It then queues the connection in mQueue, where a worker serves
 * requests and hands the connection back as idle or lingering. Reception enforces the head,
 * keep-alive and linger deadlines. mMutex guards the shared lists and counts, and once mStopping
 * is set every hand-off discards its connection.
 */
#include "HttpServer.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <system_error>

namespace vn::service {
namespace {

// The connection whose request this worker thread is serving.
thread_local HttpConnection* tCurrent = nullptr;

// The library hands each accepted socket to its task queue; this one runs the
// task at once on the accepting thread, where process_and_close_socket() only
// passes the socket on to the reception thread.
class InlineQueue : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override { fn(); }
  void shutdown() override {}
};

std::string plainReply(int status, std::string_view reason, const std::string& text) {
  return "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) +
         "\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Length: " +
         std::to_string(text.size()) + "\r\nConnection: close\r\n\r\n" + text;
}

std::string duration(std::chrono::milliseconds ms) {
  return ms.count() % 1000 == 0 ? std::to_string(ms.count() / 1000) + " s"
                                : std::to_string(ms.count()) + " ms";
}

}  // namespace

struct HttpServer::Waiting {
  enum class State {
    kIdle,    // between requests
    kHead,    // a request head is arriving
    kLinger,  // closing: what arrives is dropped
  };
  std::unique_ptr<HttpConnection> connection;  // null once closed or handed on
  State state = State::kIdle;
  // When expire() acts: a head still arriving is refused with 408, and an idle or lingering
  // connection is closed.
  std::chrono::steady_clock::time_point deadline;
};

HttpServer::HttpServer(Limits limits, Note note) : mLimits(limits), mNote(std::move(note)) {
  // Keeps the head limit one byte under the buffer, so a full buffer without an end of head
  // exceeds the limit. head() then reports kTooLarge instead of waiting for the head deadline.
  mLimits.maxHeadBytes = std::min(mLimits.maxHeadBytes, HttpConnection::kBufferBytes - 1);
  // The library's accept loop thus calls process_and_close_socket() on its own thread, one socket
  // at a time.
  new_task_queue = [] { return new InlineQueue; };
  // What the library announces in its Keep-Alive header.
  set_keep_alive_timeout(std::chrono::ceil<std::chrono::seconds>(mLimits.keepAlive).count());
  set_keep_alive_max_count(mLimits.maxRequests);
  // SO_REUSEADDR only: a restarted server binds while connections of the
  // last one are in TIME_WAIT, but a second server cannot share the port.
  set_socket_options([](socket_t fd) {
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  });
  // Runs on the worker serving the request, where serve() has set tCurrent.
  set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
    if (tCurrent && tCurrent->closeAfterReply()) res.set_header("Connection", "close");
  });
  // Non-blocking, so the reception thread can drain it without waiting. Any write wakes the
  // reception thread's poll.
  mWake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (mWake < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
  mReception = std::thread([this] { receive(); });
}

HttpServer::~HttpServer() {
  stopServing();
  ::close(mWake);
}

int HttpServer::bindTo(const std::string& host, int port) {
  errno = 0;
  // With port 0 the library picks a free port and returns it. Otherwise the answer is the given
  // port, or -1 when binding fails.
  int bound = port == 0 ? bind_to_any_port(host) : (bind_to_port(host, port) ? port : -1);
  // Listening again on the bound socket raises the library's backlog.
  if (bound > 0) ::listen(svr_sock_, SOMAXCONN);
  return bound;
}

void HttpServer::stopServing() {
  {
    std::lock_guard lock(mMutex);
    if (mStopping) return;
    mStopping = true;
    // Shuts down sockets that workers are serving, so their waiting reads and writes return
    // promptly. This is done under the lock, while the workers still hold these connections.
    for (HttpConnection* connection : mBusy) connection->shutdownNow();
  }
  mReady.notify_all();
  std::uint64_t one = 1;
  (void)!::write(mWake, &one, sizeof(one));
  mReception.join();
  // No worker is added once mStopping is set.
  for (auto& worker : mWorkers) worker.join();
  std::lock_guard lock(mMutex);
  // Destroys the hand-offs nobody took, closing their sockets.
  mArrived.clear();
  mQueue.clear();
}

void HttpServer::closeAfterReply() {
  if (tCurrent) tCurrent->setCloseAfterReply();
}

void HttpServer::dropConnection() {
  if (tCurrent) tCurrent->drop();
}

bool HttpServer::process_and_close_socket(socket_t sock) {
  auto connection = std::make_unique<HttpConnection>(sock, mLimits.io, &mOpen);
  // mOpen already counts this connection, from its constructor: with maxConnections 100, the 101st
  // open connection gets the 503.
  if (mOpen > mLimits.maxConnections) {
    mNote("503 for " + connection->peer() + ": more than " +
          std::to_string(mLimits.maxConnections) + " connections open");
    connection->sendNow(plainReply(503, "Service Unavailable", "-1 too many connections\n"));
    // Lingering lets the client read the 503 before the socket closes.
    toReception(std::move(connection), Next::kLinger);
    return false;
  }
  toReception(std::move(connection), Next::kNew);
  return true;
}

void HttpServer::toReception(std::unique_ptr<HttpConnection> connection, Next next) {
  std::lock_guard lock(mMutex);
  // While stopping, the connection is destroyed here, closing its socket.
  if (mStopping) return;
  mArrived.push_back({std::move(connection), next});
  std::uint64_t one = 1;
  (void)!::write(mWake, &one, sizeof(one));
}

void HttpServer::toWorker(std::unique_ptr<HttpConnection> connection) {
  std::lock_guard lock(mMutex);
  if (mStopping) return;
  mQueue.push_back(std::move(connection));
  // A worker is started only when queued connections outnumber idle workers and the cap allows
  // one. Example: 2 queued, 1 idle and 3 of 4 workers start a fourth.
  if (mQueue.size() > mIdleWorkers && mWorkers.size() < mLimits.maxWorkers) {
    mWorkers.emplace_back([this] { work(); });
  }
  mReady.notify_one();
}

void HttpServer::work() {
  std::unique_lock lock(mMutex);
  for (;;) {
    ++mIdleWorkers;
    mReady.wait(lock, [this] { return mStopping || !mQueue.empty(); });
    --mIdleWorkers;
    if (mStopping) return;
    std::unique_ptr<HttpConnection> connection = std::move(mQueue.front());
    mQueue.pop_front();
    // Listed in mBusy while served, so stopServing() can shut it down.
    mBusy.insert(connection.get());
    lock.unlock();
    Next next = serve(*connection);
    lock.lock();
    mBusy.erase(connection.get());
    // While stopping, the connection is destroyed here instead of going back to reception.
    if (mStopping) return;
    lock.unlock();
    toReception(std::move(connection), next);
    lock.lock();
  }
}

HttpServer::Next HttpServer::serve(HttpConnection& connection) {
  tCurrent = &connection;
  Next next = Next::kIdle;
  for (;;) {
    connection.beginRequest();
    bool closing = false;
    bool ok = false;
    try {
      // `last` makes the library close after this reply. Example: with maxRequests 100, the 100th
      // request is the last.
      bool last = mStopping || connection.countRequest() >= mLimits.maxRequests;
      ok = process_request(connection, last, closing, nullptr);
    } catch (...) {
      // The library answers a handler's exception itself; anything else ends
      // the connection.
    }
    // Any of these ends keep-alive: the connection goes back to reception to linger.
    if (!ok || closing || connection.closeAfterReply() || connection.dropped() || mStopping ||
        connection.requests() >= mLimits.maxRequests) {
      next = Next::kLinger;
      break;
    }
    // A pipelined request that has fully arrived is served at once.
    if (connection.head(mLimits.maxHeadBytes, mLimits.maxHeaderFields) !=
        HttpConnection::Head::kComplete) {
      break;
    }
  }
  tCurrent = nullptr;
  return next;
}

void HttpServer::receive() {
  std::vector<Waiting> waiting;
  std::vector<pollfd> fds;
  for (;;) {
    std::vector<Handoff> arrived;
    {
      std::lock_guard lock(mMutex);
      if (mStopping) return;
      arrived.swap(mArrived);
    }
    for (auto& handoff : arrived) {
      waiting.emplace_back();
      waiting.back().connection = std::move(handoff.connection);
      admit(waiting.back(), handoff.next);
    }
    // Removes connections that admit() closed or handed to a worker.
    std::erase_if(waiting, [](const Waiting& w) { return !w.connection; });

    auto now = std::chrono::steady_clock::now();
    // The poll waits until the nearest deadline, or without limit when no connection waits.
    // Overdue deadlines count as 0 ms; one 250.3 ms away counts as 251.
    int timeout = -1;
    fds.assign(1, pollfd{mWake, POLLIN, 0});
    for (const Waiting& w : waiting) {
      fds.push_back(pollfd{w.connection->socket(), POLLIN, 0});
      auto left = std::chrono::ceil<std::chrono::milliseconds>(w.deadline - now).count();
      left = std::max<decltype(left)>(left, 0);
      timeout = timeout < 0 ? static_cast<int>(left) : std::min(timeout, static_cast<int>(left));
    }
    // Any poll failure other than EINTR ends the reception thread.
    if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) return;
    // Reading the eventfd resets its counter, so the next poll blocks again.
    if (fds[0].revents != 0) {
      std::uint64_t count;
      (void)!::read(mWake, &count, sizeof(count));
    }
    for (std::size_t i = 0; i < waiting.size(); ++i) {
      // fds[0] is the wake descriptor, so waiting[i] matches fds[i + 1].
      if ((fds[i + 1].revents & (POLLERR | POLLNVAL)) != 0) {
        waiting[i].connection.reset();
      } else if (fds[i + 1].revents != 0) {
        step(waiting[i], true);
      }
    }
    now = std::chrono::steady_clock::now();
    for (Waiting& w : waiting) {
      // Deadlines are checked after the events, so a connection whose head just completed has
      // already been handed on and is null here.
      if (w.connection && w.deadline <= now) expire(w);
    }
    std::erase_if(waiting, [](const Waiting& w) { return !w.connection; });
  }
}

void HttpServer::admit(Waiting& w, Next next) {
  auto now = std::chrono::steady_clock::now();
  switch (next) {
    case Next::kNew:
      // The first request's head is timed from the connection on.
      w.state = Waiting::State::kHead;
      w.deadline = now + mLimits.head;
      break;
    case Next::kIdle:
      w.state = Waiting::State::kIdle;
      w.deadline = now + mLimits.keepAlive;
      break;
    case Next::kLinger:
      // Stops sending so the client reads the end after the reply, drops input, and closes at the
      // linger deadline or at the client's end.
      w.connection->finishSending();
      w.connection->discardBuffered();
      w.state = Waiting::State::kLinger;
      w.deadline = now + mLimits.linger;
      return;
  }
  // Part of the next request may have come with the last one.
  step(w, false);
}

void HttpServer::step(Waiting& w, bool readable) {
  HttpConnection& connection = *w.connection;
  // Without readability nothing is received; only the buffered bytes are scanned again.
  auto filled = readable ? connection.fill() : HttpConnection::Fill::kNothing;
  // A lingering connection drops whatever arrives and closes once the client ends or fails.
  if (w.state == Waiting::State::kLinger) {
    connection.discardBuffered();
    if (filled == HttpConnection::Fill::kEnded || filled == HttpConnection::Fill::kFailed) {
      w.connection.reset();
    }
    return;
  }
  if (filled == HttpConnection::Fill::kFailed) {
    w.connection.reset();
    return;
  }
  // The head is scanned before the end is handled, so a complete head that arrived together with
  // the client's end is still served.
  switch (connection.head(mLimits.maxHeadBytes, mLimits.maxHeaderFields)) {
    case HttpConnection::Head::kComplete:
      toWorker(std::move(w.connection));
      return;
    case HttpConnection::Head::kTooLarge:
      refuse(w, 431, "Request Header Fields Too Large",
             "request head over " + std::to_string(mLimits.maxHeadBytes) + " bytes or " +
                 std::to_string(mLimits.maxHeaderFields) + " header fields");
      return;
    case HttpConnection::Head::kIncomplete:
      break;
  }
  // A client that ended without a complete head is closed. It is noted only when it left a partial
  // head.
  if (filled == HttpConnection::Fill::kEnded) {
    if (connection.hasBuffered()) {
      mNote("closed by " + connection.peer() + " before its request head was complete");
    }
    w.connection.reset();
    return;
  }
  // The first bytes of a new request move an idle connection from the keep-alive deadline to a
  // head deadline counted from now.
  if (w.state == Waiting::State::kIdle && connection.hasBuffered()) {
    w.state = Waiting::State::kHead;
    w.deadline = std::chrono::steady_clock::now() + mLimits.head;
  }
}

void HttpServer::expire(Waiting& w) {
  // Only a head still arriving gets a 408; idle and lingering connections are simply closed.
  if (w.state == Waiting::State::kHead) {
    refuse(w, 408, "Request Timeout", "request head not complete within " + duration(mLimits.head));
  } else {
    w.connection.reset();
  }
}

void HttpServer::refuse(Waiting& w, int status, std::string_view reason, const std::string& why) {
  mNote(std::to_string(status) + " for " + w.connection->peer() + ": " + why);
  // Sent without waiting, then the connection lingers so the client can read it.
  w.connection->sendNow(plainReply(status, reason, "-3 " + why + "\n"));
  admit(w, Next::kLinger);
}

}  // namespace vn::service
