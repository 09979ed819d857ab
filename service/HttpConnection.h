#pragma once
// One accepted TCP connection of the HTTP server: its socket and the bytes
// read ahead of the request being processed.
//
// The HTTP library reads requests and writes replies through it (it is the
// library's Stream). Bytes that arrive beyond the current request, such as a
// pipelined next request, stay in its buffer for the next one instead of
// being lost with a per-request stream.
//
// The server's reception thread fills the buffer without waiting (fill())
// until head() says a request head is complete; a worker then processes
// requests over it with reads and writes that wait at most the I/O timeout.
// Thread: one thread at a time (the reception thread or one worker), except
// shutdownNow(), which any thread may call.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vn::service {

class HttpConnection final : public httplib::Stream {
 public:
  // The read-ahead buffer: a request head must fit in it.
  static constexpr std::size_t kBufferBytes = 64 * 1024;
  // A read returns at least this many bytes (or all it asks for, when
  // fewer), unless the client ends, fails or stays silent for the I/O
  // timeout: the HTTP library's multipart reader refuses a body whose first
  // piece does not hold the whole opening boundary line (up to 74 bytes).
  static constexpr std::size_t kLeastRead = 128;

  enum class Fill {
    kData,     // bytes arrived
    kNothing,  // nothing has arrived (or the buffer is full)
    kEnded,    // the client has closed its sending side
    kFailed,   // the connection is broken
  };
  enum class Head {
    kIncomplete,
    kComplete,  // a request line and header block ending in an empty line
    kTooLarge,  // more bytes or header lines than allowed, complete or not
  };

  // Takes ownership of `fd` and adds one to *openCount for as long as the
  // connection lives. *openCount must outlive the connection.
  HttpConnection(int fd, std::chrono::milliseconds ioTimeout, std::atomic<std::size_t>* openCount);
  ~HttpConnection() override;  // closes the socket
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  // "address:port" of the client, for log lines.
  std::string peer() const;

  // Reads what has arrived into the buffer without waiting.
  Fill fill();
  // Whether the buffered bytes start with a complete request head of at
  // most `maxBytes` bytes and `maxFields` header fields.
  Head head(std::size_t maxBytes, std::size_t maxFields) const;
  bool hasBuffered() const { return mStart < mEnd; }
  void discardBuffered();

  // Sends a short reply without waiting; what does not fit in the socket's
  // buffer is dropped.
  void sendNow(std::string_view bytes);
  // Stops sending: the client reads the end of the stream after what was sent.
  void finishSending();
  // Ends the connection at once in both directions, from any thread.
  void shutdownNow();

  // Counts a request served on the connection; answers the count so far.
  std::size_t countRequest() { return ++mRequests; }
  std::size_t requests() const { return mRequests; }

  // What the handler of the current request asked for (reset by beginRequest()).
  void beginRequest() { mCloseAfterReply = mDropped = false; }
  void setCloseAfterReply() { mCloseAfterReply = true; }
  bool closeAfterReply() const { return mCloseAfterReply; }
  void drop();
  bool dropped() const { return mDropped; }

  // httplib::Stream
  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return mFd; }

 private:
  // Waits up to the I/O timeout for the socket to become readable or
  // writable (`events`); false on timeout or error.
  bool waitFor(short events) const;
  void consumed(std::size_t count);

  const int mFd;
  const std::chrono::milliseconds mTimeout;
  std::atomic<std::size_t>* const iOpenCount;
  std::vector<char> mBuffer;
  std::size_t mStart = 0;  // unread bytes are [mStart, mEnd)
  std::size_t mEnd = 0;
  // How far head() has looked past mStart, the line ends it saw there, and
  // the length of the complete head it found (0: none yet).
  mutable std::size_t mScanned = 0;
  mutable std::size_t mLines = 0;
  mutable std::size_t mHeadBytes = 0;
  std::size_t mRequests = 0;
  bool mCloseAfterReply = false;
  bool mDropped = false;
};

}  // namespace vn::service
