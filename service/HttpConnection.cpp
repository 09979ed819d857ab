/*
 * Implements the connection's buffered stream. fill() and head() serve the reception thread: they
 * read without waiting and scan for the blank line that ends a request head. read(), write(),
 * is_readable() and is_writable() serve the HTTP library on a worker, each waiting up to the I/O
 * timeout through poll. Unread bytes live in [mStart, mEnd) of the buffer. consumed() moves mStart
 * forward and resets head()'s scan, so the next head is searched from the new start. A large read
 * into an empty buffer goes past the buffer.
 */
#include "HttpConnection.h"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vn::service {
namespace {

// ip and port are set only when getnameinfo succeeds; otherwise the caller's defaults stay, as in
// peer(), which gives "?:0".
void ipAndPort(const sockaddr_storage& address, socklen_t length, std::string& ip, int& port) {
  char host[NI_MAXHOST] = {};
  if (getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, host, sizeof(host), nullptr,
                  0, NI_NUMERICHOST) != 0) {
    return;
  }
  ip = host;
  if (address.ss_family == AF_INET) {
    port = ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
  } else if (address.ss_family == AF_INET6) {
    port = ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
  }
}

}  // namespace

HttpConnection::HttpConnection(int fd, std::chrono::milliseconds ioTimeout,
                               std::atomic<std::size_t>* openCount)
    : mFd(fd), mTimeout(ioTimeout), iOpenCount(openCount), mBuffer(kBufferBytes) {
  // Paired with the decrement in the destructor, so the count is the number of live connections.
  ++*iOpenCount;
}

HttpConnection::~HttpConnection() {
  ::close(mFd);
  --*iOpenCount;
}

std::string HttpConnection::peer() const {
  std::string ip = "?";
  int port = 0;
  get_remote_ip_and_port(ip, port);
  return ip + ":" + std::to_string(port);
}

HttpConnection::Fill HttpConnection::fill() {
  // A fully read buffer rewinds to its start. Otherwise bytes are moved to the front only when
  // less than a quarter of the buffer is free at its end. Example: with 64 KiB, mStart 1000 and
  // mEnd 60000, 5536 bytes are free, under 16384, so 59000 bytes move.
  if (mStart == mEnd) {
    mStart = mEnd = 0;
  } else if (mStart > 0 && mBuffer.size() - mEnd < mBuffer.size() / 4) {
    std::memmove(mBuffer.data(), mBuffer.data() + mStart, mEnd - mStart);
    mEnd -= mStart;
    mStart = 0;
  }
  // A buffer filled to its end calls no recv and reports kNothing.
  if (mEnd == mBuffer.size()) return Fill::kNothing;
  ssize_t n;
  do {
    n = ::recv(mFd, mBuffer.data() + mEnd, mBuffer.size() - mEnd, MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  if (n > 0) {
    mEnd += static_cast<std::size_t>(n);
    return Fill::kData;
  }
  // recv returning 0 means the client has closed its sending side.
  if (n == 0) return Fill::kEnded;
  return errno == EAGAIN || errno == EWOULDBLOCK ? Fill::kNothing : Fill::kFailed;
}

HttpConnection::Head HttpConnection::head(std::size_t maxBytes, std::size_t maxFields) const {
  // The head is the request line, the field lines and an empty line, each
  // ending in CRLF. Only the bytes not looked at before are scanned.
  if (mHeadBytes > 0) return Head::kComplete;
  const char* begin = mBuffer.data() + mStart;
  const std::size_t available = mEnd - mStart;
  const std::size_t maxLines = maxFields + 2;
  // mScanned, mLines and mHeadBytes persist across calls (mutable, since head() is const), so each
  // byte is looked at once, however many fills it takes.
  for (; mScanned < available; ++mScanned) {
    if (begin[mScanned] != '\n') continue;
    ++mLines;
    // mScanned + 1 is the head's length through this line end. The line limit allows the header
    // fields plus the request line and the empty line: with maxFields 2, a fifth line is too many.
    if (mScanned + 1 > maxBytes || mLines > maxLines) return Head::kTooLarge;
    // Four bytes must exist before the head can end, hence mScanned >= 3.
    if (mScanned >= 3 && std::memcmp(begin + mScanned - 3, "\r\n\r\n", 4) == 0) {
      mHeadBytes = mScanned + 1;
      return Head::kComplete;
    }
  }
  // With no end found yet, the head is already too large when the buffered bytes exceed maxBytes.
  return available > maxBytes || mLines > maxLines ? Head::kTooLarge : Head::kIncomplete;
}

void HttpConnection::discardBuffered() {
  consumed(mEnd - mStart);
}

void HttpConnection::consumed(std::size_t count) {
  mStart += count;
  mScanned = mLines = mHeadBytes = 0;
}

void HttpConnection::sendNow(std::string_view bytes) {
  ssize_t n;
  do {
    n = ::send(mFd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
}

void HttpConnection::finishSending() {
  ::shutdown(mFd, SHUT_WR);
}

void HttpConnection::shutdownNow() {
  ::shutdown(mFd, SHUT_RDWR);
}

void HttpConnection::drop() {
  mDropped = true;
  shutdownNow();
}

bool HttpConnection::waitFor(short events) const {
  pollfd p{mFd, events, 0};
  int ready;
  do {
    ready = ::poll(&p, 1, static_cast<int>(mTimeout.count()));
  } while (ready < 0 && errno == EINTR);
  // POLLHUP and POLLERR count as ready, so the recv or send that follows reports the end or error
  // at once instead of the wait running out.
  return ready > 0 && (p.revents & (events | POLLHUP | POLLERR)) != 0;
}

bool HttpConnection::is_readable() const {
  // Buffered bytes make the stream readable without polling.
  return mStart < mEnd || waitFor(POLLIN);
}

bool HttpConnection::is_writable() const {
  // Only whether bytes can be sent: a client that has closed its sending
  // side after its request still reads the reply.
  return waitFor(POLLOUT);
}

ssize_t HttpConnection::read(char* ptr, size_t size) {
  const std::size_t least = std::min(size, kLeastRead);
  // With nothing buffered and a request for at least half the buffer (32 KiB), bytes go straight
  // into the caller's memory. The loop reads until at least `least` bytes have arrived or the wait
  // ends. Getting nothing gives -1, even at the client's end, unless size was 0.
  if (mStart == mEnd && size >= mBuffer.size() / 2) {
    // A large read goes straight to the caller.
    std::size_t got = 0;
    while (got < least) {
      if (!waitFor(POLLIN)) break;
      const ssize_t n = ::recv(mFd, ptr + got, size - got, MSG_DONTWAIT);
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
        break;
      }
      got += static_cast<std::size_t>(n);
    }
    return got > 0 || least == 0 ? static_cast<ssize_t>(got) : -1;
  }
  bool ended = false;
  // The buffered path fills until `least` bytes are held or the client ends. A failure with
  // nothing buffered gives -1; bytes buffered before the end are still handed out.
  while (mEnd - mStart < least && !ended) {
    if (!waitFor(POLLIN)) break;
    const Fill filled = fill();
    ended = filled == Fill::kEnded || filled == Fill::kFailed;
    if (filled == Fill::kFailed && mStart == mEnd) return -1;
  }
  // An empty buffer answers 0 at the client's end and -1 when the wait ran out.
  if (mStart == mEnd) return ended ? 0 : -1;
  // May hand out more than `least`, but never more than asked for or held.
  std::size_t n = std::min(size, mEnd - mStart);
  std::memcpy(ptr, mBuffer.data() + mStart, n);
  consumed(n);
  return static_cast<ssize_t>(n);
}

ssize_t HttpConnection::write(const char* ptr, size_t size) {
  for (;;) {
    // Returns a partial count as sent. When the socket is full, it waits once per attempt for room
    // and gives -1 if none comes within the timeout.
    ssize_t n = ::send(mFd, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    if ((errno != EAGAIN && errno != EWOULDBLOCK) || !waitFor(POLLOUT)) return -1;
  }
}

void HttpConnection::get_remote_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage address{};
  socklen_t length = sizeof(address);
  if (::getpeername(mFd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    ipAndPort(address, length, ip, port);
  }
}

void HttpConnection::get_local_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage address{};
  socklen_t length = sizeof(address);
  if (::getsockname(mFd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    ipAndPort(address, length, ip, port);
  }
}

}  // namespace vn::service
