#pragma once
// A loopback HTTP/1.1 server for tests that records every request byte for
// byte and answers each with a scripted reply. One connection at a time, on a
// thread of its own; one request per connection ("Connection: close"), or
// with Options::keepAlive as many as the client sends on it. Request bodies
// are read by their Content-Length, so a request that announces more than it
// sends is waited for (up to 5 s, then the connection is dropped).

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vn::test {

struct RecordedRequest {
  std::string raw;          // request line, header fields and body as received
  std::string requestLine;  // "POST /path?q HTTP/1.1"
  // In the order received; a value is what follows "Name: " (one space dropped).
  std::vector<std::pair<std::string, std::string>> headers = {};
  std::string body = {};

  std::string path() const;                           // the request target
  std::string header(const std::string& name) const;  // first of that name (any case), or ""
};

struct ScriptedReply {
  int status = 200;
  std::string body = {};
  std::vector<std::pair<std::string, std::string>> headers = {};
  bool dropConnection = false;  // close without answering
  std::string raw = {};         // when not empty: sent as it is, instead of the fields above
};

class RecordingServer {
 public:
  using Script = std::function<ScriptedReply(const RecordedRequest&)>;
  struct Options {
    bool keepAlive = false;  // answer without "Connection: close" and read the next request
  };

  // Listens on 127.0.0.1 at a free port; every request gets script(request),
  // called on the server's thread.
  explicit RecordingServer(Script script) : RecordingServer(std::move(script), Options{}) {}
  RecordingServer(Script script, Options options);
  ~RecordingServer();
  RecordingServer(const RecordingServer&) = delete;
  RecordingServer& operator=(const RecordingServer&) = delete;

  int port() const { return mPort; }
  std::string url(const std::string& pathAndQuery = "/") const;
  std::string hostAndPort() const;  // "127.0.0.1:PORT"
  std::vector<RecordedRequest> requests() const;
  // Connections accepted so far, and those the server has finished with
  // (answered and closed, or closed by the client, or given up).
  int acceptedConnections() const { return mAccepted; }
  int closedConnections() const { return mClosed; }

  // A port on which nothing listens (bound once, then closed).
  static int closedPort();

 private:
  void serve();
  void handle(int fd);
  // Reads one request from `fd` into `request`, taking bytes from `pending`
  // first and leaving any beyond it there. False when the connection ended,
  // stalled or the server stops.
  bool readRequest(int fd, std::string& pending, RecordedRequest& request);

  Script mScript;
  Options mOptions;
  std::atomic<int> mAccepted{0};
  std::atomic<int> mClosed{0};
  int mListenFd = -1;
  int mPort = 0;
  std::atomic<bool> mStopping{false};
  mutable std::mutex mMutex;
  std::vector<RecordedRequest> mRequests;
  std::thread mThread;
};

}  // namespace vn::test
