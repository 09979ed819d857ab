#pragma once
// A client on a plain TCP socket, for requests no HTTP library sends: heads
// that dribble in, pipelined requests, a half-closed connection, a body that
// never comes. Replies are read under a deadline and parsed just enough to
// tell them apart (status, headers, body by Content-Length).
// Thread: the test's.

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vn::service::test {

struct RawReply {
  int status = 0;
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;
};

class RawClient {
 public:
  // Connects to 127.0.0.1:port; a failed connection fails the test.
  explicit RawClient(int port);
  ~RawClient();
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  // Sends all of `bytes`; false once the server has closed or reset.
  bool send(std::string_view bytes);
  // Closes the sending side: the server reads the end of the request stream.
  void finishSending();
  // True when a reply (or the end of the connection) can be read within `wait`.
  bool readable(std::chrono::milliseconds wait) const;

  // The next `count` replies, in order; fewer when the connection ends or
  // the deadline passes first.
  std::vector<RawReply> replies(std::size_t count,
                                std::chrono::milliseconds deadline = std::chrono::seconds(10));
  std::optional<RawReply> reply(std::chrono::milliseconds deadline = std::chrono::seconds(10));
  // True when the server ends the connection within `deadline`.
  bool closedWithin(std::chrono::milliseconds deadline);

 private:
  // Reads once what has arrived, waiting at most `wait`; false at the end.
  bool receive(std::chrono::milliseconds wait);
  // A complete reply at the start of mReceived, taken out of it.
  std::optional<RawReply> takeReply();

  int mFd = -1;
  std::string mReceived;
  bool mEnded = false;
};

}  // namespace vn::service::test
