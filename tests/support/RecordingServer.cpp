/*
 * A one-connection-at-a-time HTTP server for tests, listening on a kernel-chosen loopback port.
 * The constructor opens the socket and starts the serve thread. serve accepts connections in turn.
 * handle reads requests with readRequest, asks the script for each reply, records the request
 * under mMutex and writes the answer. The destructor raises mStopping, and every wait loop checks
 * that flag at least every 100 ms, so the join does not hang on an idle client.
 */
#include "RecordingServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace vn::test {
namespace {

// Port 0 lets the kernel pick a free port, and getsockname reads it back. SO_REUSEADDR lets a
// recently closed port be bound again. Clients that connect while one connection is being handled
// wait in the backlog of 16.
int listenOnLoopback(int* port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
    ::close(fd);
    throw std::runtime_error("bind/listen failed");
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  *port = ntohs(addr.sin_port);
  return fd;
}

// Any code not listed still gets a phrase, so the status line always has its three parts.
const char* reasonFor(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 401:
      return "Unauthorized";
    case 404:
      return "Not Found";
    case 407:
      return "Proxy Authentication Required";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

}  // namespace

// Returns the text between the first two spaces, e.g. "POST /a?q HTTP/1.1" gives "/a?q". A line
// with fewer than two spaces gives "".
std::string RecordedRequest::path() const {
  const auto first = requestLine.find(' ');
  const auto second = requestLine.find(' ', first + 1);
  if (first == std::string::npos || second == std::string::npos) return "";
  return requestLine.substr(first + 1, second - first - 1);
}

// A linear scan in the order received, so a repeated field only ever yields its first value.
std::string RecordedRequest::header(const std::string& name) const {
  for (const auto& [field, value] : headers)
    if (strcasecmp(field.c_str(), name.c_str()) == 0) return value;
  return "";
}

RecordingServer::RecordingServer(Script script, Options options)
    : mScript(std::move(script)), mOptions(options) {
  mListenFd = listenOnLoopback(&mPort);
  mThread = std::thread([this] { serve(); });
}

// The listening descriptor is closed only after the join, so serve never polls a closed
// descriptor.
RecordingServer::~RecordingServer() {
  mStopping = true;
  ::shutdown(mListenFd, SHUT_RDWR);
  mThread.join();
  ::close(mListenFd);
}

std::string RecordingServer::url(const std::string& pathAndQuery) const {
  return "http://" + hostAndPort() + pathAndQuery;
}

std::string RecordingServer::hostAndPort() const {
  return "127.0.0.1:" + std::to_string(mPort);
}

std::vector<RecordedRequest> RecordingServer::requests() const {
  std::lock_guard lock(mMutex);
  return mRequests;
}

// Nothing listens on the returned port unless another socket happens to bind it later.
int RecordingServer::closedPort() {
  int port = 0;
  ::close(listenOnLoopback(&port));
  return port;
}

// The 100 ms poll timeout is what lets the loop see mStopping. mAccepted rises before handling and
// mClosed after the close, so a difference of one means a connection is in progress.
void RecordingServer::serve() {
  while (!mStopping) {
    pollfd p{mListenFd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    const int fd = ::accept4(mListenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++mAccepted;
    handle(fd);
    ::close(fd);
    ++mClosed;
  }
}

// `raw` starts with the bytes a previous call left over, so a pipelined request is parsed without
// a new recv. A missing Content-Length parses as 0, meaning no body. Example: with the blank line
// found at 40 and a Content-Length of 10, the request is complete once raw holds 54 bytes.
bool RecordingServer::readRequest(int fd, std::string& pending, RecordedRequest& request) {
  std::string& raw = request.raw;
  raw = std::move(pending);
  pending.clear();
  char buffer[65536];
  size_t headerEnd = std::string::npos;
  size_t contentLength = 0;
  // Waits for bytes in slices, so that the server can stop; a request begun
  // but not completed within 5 s is given up.
  int idleSlices = 0;
  while (true) {
    if (headerEnd == std::string::npos) {
      headerEnd = raw.find("\r\n\r\n");
      if (headerEnd != std::string::npos) {
        // Split the header block into its request line and fields, in order.
        size_t lineStart = 0;
        while (lineStart < headerEnd) {
          const size_t lineEnd = raw.find("\r\n", lineStart);
          const std::string line = raw.substr(lineStart, lineEnd - lineStart);
          if (request.requestLine.empty()) {
            request.requestLine = line;
          } else if (const auto colon = line.find(':'); colon != std::string::npos) {
            // Drop only the one space after the colon: values stay byte-exact.
            std::string value = line.substr(colon + 1);
            if (value.starts_with(' ')) value.erase(0, 1);
            request.headers.emplace_back(line.substr(0, colon), value);
          }
          lineStart = lineEnd + 2;
        }
        contentLength = std::strtoul(request.header("Content-Length").c_str(), nullptr, 10);
      }
    }
    if (headerEnd != std::string::npos && raw.size() >= headerEnd + 4 + contentLength) break;
    if (mStopping) return false;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, 100);
    if (ready < 0) return false;
    if (ready == 0) {
      // An idle kept-alive connection may wait as long as the client likes.
      if ((!raw.empty() || !mOptions.keepAlive) && ++idleSlices >= 50) return false;
      continue;
    }
    idleSlices = 0;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    // 0 means the client closed the connection and a negative value means an error. Either way the
    // connection ends with no request.
    if (n <= 0) return false;
    raw.append(buffer, static_cast<size_t>(n));
  }
  // Bytes beyond this request's end belong to the next one and go back into `pending`.
  const size_t end = headerEnd + 4 + contentLength;
  pending = raw.substr(end);
  raw.resize(end);
  request.body = raw.substr(headerEnd + 4, contentLength);
  return true;
}

// The script runs before the request is recorded, so a script that blocks delays its request's
// appearance in requests(). A request is recorded even when its reply drops the connection.
void RecordingServer::handle(int fd) {
  std::string pending;
  while (true) {
    RecordedRequest request;
    if (!readRequest(fd, pending, request)) return;
    ScriptedReply reply = mScript(request);
    {
      std::lock_guard lock(mMutex);
      mRequests.push_back(request);
    }
    if (reply.dropConnection) return;
    std::string out = reply.raw;
    if (out.empty()) {
      // The script's headers come after the generated status, Connection and Content-Length lines.
      out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reasonFor(reply.status) + "\r\n" +
            (mOptions.keepAlive ? "" : "Connection: close\r\n") +
            "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
      for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\r\n";
      out += "\r\n" + reply.body;
    }
    size_t sent = 0;
    // Loops over partial sends. MSG_NOSIGNAL makes a write to a closed peer return an error
    // instead of raising SIGPIPE.
    while (sent < out.size()) {
      const ssize_t n = ::send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<size_t>(n);
    }
    // A raw reply always ends the connection, because the server does not parse its framing.
    if (!mOptions.keepAlive || !reply.raw.empty()) return;
  }
}

}  // namespace vn::test
