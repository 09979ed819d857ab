#pragma once
// The service's HTTP server: the HTTP library's request parsing, routing and
// reply writing, behind a connection front of its own that keeps slow or
// hostile clients from holding the server:
//  - request heads (request line and header fields) are gathered by one
//    reception thread that waits on every connection at once, so a client
//    that sends its head slowly holds no worker. A head must be complete
//    within Limits::head (else 408) and hold at most Limits::maxHeadBytes and
//    Limits::maxHeaderFields (else 431), so it never grows memory;
//  - a connection whose head is complete is served by a worker thread;
//    workers are added as needed up to Limits::maxWorkers, so a few slow
//    request bodies do not keep everyone else waiting;
//  - bytes that arrive after a request (a pipelined next request) are kept
//    for it, so pipelined requests are answered in order;
//  - a reply is written even when the client has closed its sending side
//    after its request;
//  - between requests a connection waits in the reception thread, for at
//    most Limits::keepAlive; it serves at most Limits::maxRequests;
//  - when the server ends a connection after a reply, it stops sending and
//    reads what the client still sends for at most Limits::linger before
//    closing, so the close never resets the connection under a reply the
//    client has not read yet;
//  - at most Limits::maxConnections are open at once; more get 503;
//  - the listening socket queues a burst of new connections (the library's
//    backlog of 5 would make the sixth client of a burst wait a second).
// Connections refused by the front (408, 431, 503) are reported through the
// note callback, one line each. The listening socket does not share its port
// with another server (no SO_REUSEPORT).
//
// Use it as an httplib::Server (routes, handlers, payload limit, bindTo()
// instead of bind_to_port, listen_after_bind, stop); after stop() and the return of
// listen_after_bind, stopServing() ends the open connections and the threads
// (the destructor does it too).
// Thread: configured, started and stopped from one thread; the reception and
// worker threads are its own; handlers run on the workers.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "HttpConnection.h"

namespace vn::service {

class HttpServer : public httplib::Server {
 public:
  struct Limits {
    std::chrono::milliseconds head{10000};  // from the head's first byte to its end
    std::size_t maxHeadBytes = 32 * 1024;
    std::size_t maxHeaderFields = 100;
    std::chrono::milliseconds keepAlive{5000};  // idle between requests
    std::size_t maxRequests = 100;              // on one connection
    std::chrono::milliseconds io{30000};        // one read or write of a request being served
    std::chrono::milliseconds linger{2000};
    std::size_t maxWorkers = 64;
    std::size_t maxConnections = 512;
  };
  using Note = std::function<void(std::string_view line)>;

  HttpServer(Limits limits, Note note);
  ~HttpServer() override;

  // Binds to host:port (port 0: any free port) and listens. The port, or
  // -1 with errno telling why.
  int bindTo(const std::string& host, int port);

  void stopServing();

  // For handlers, about the connection of the request they handle:
  // after this reply the connection closes (its body was left unread);
  // the reply carries "Connection: close".
  static void closeAfterReply();
  // Ends the connection now in both directions; no reply reaches the client.
  static void dropConnection();

 private:
  // Where a connection goes when the reception thread takes it.
  enum class Next { kNew, kIdle, kLinger };
  struct Handoff {
    std::unique_ptr<HttpConnection> connection;
    Next next;
  };
  struct Waiting;

  // Called by the library's accept loop with each accepted socket.
  bool process_and_close_socket(socket_t sock) override;
  void receive();
  void work();
  // Serves requests on a connection while complete heads are buffered.
  Next serve(HttpConnection& connection);
  // Hands a connection to the reception thread / a worker.
  void toReception(std::unique_ptr<HttpConnection> connection, Next next);
  void toWorker(std::unique_ptr<HttpConnection> connection);
  // The reception thread's steps for one waiting connection.
  void admit(Waiting& w, Next next);
  void step(Waiting& w, bool readable);
  void expire(Waiting& w);
  // Answers with a short error reply and closes gently.
  void refuse(Waiting& w, int status, std::string_view reason, const std::string& why);

  Limits mLimits;
  const Note mNote;
  std::atomic<std::size_t> mOpen{0};
  int mWake = -1;  // eventfd that wakes the reception thread

  std::mutex mMutex;
  std::condition_variable mReady;
  std::atomic<bool> mStopping{false};                  // set under mMutex
  std::vector<Handoff> mArrived;                       // for the reception thread
  std::deque<std::unique_ptr<HttpConnection>> mQueue;  // for the workers
  std::set<HttpConnection*> mBusy;                     // being served
  std::size_t mIdleWorkers = 0;
  std::vector<std::thread> mWorkers;
  std::thread mReception;
};

}  // namespace vn::service
