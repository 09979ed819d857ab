/*
 * Drives a loopback TCP socket by hand. send pushes bytes until all are written, receive appends
 * what one recv returns to mReceived, and takeReply cuts complete replies off the front of that
 * buffer. replies alternates takeReply and receive against one steady-clock deadline, so a reply
 * already buffered comes back without any wait. mEnded records that recv saw the end or an error;
 * once it is set, receive returns false at once, and only bytes already buffered can still yield
 * replies.
 */
#include "RawClient.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

namespace vn::service::test {

RawClient::RawClient(int port) {
  mFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // EXPECT rather than ASSERT: the failure is recorded and the object is still built, so later
  // sends on this socket simply return false.
  EXPECT_EQ(::connect(mFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0)
      << "connect to port " << port;
}

RawClient::~RawClient() {
  ::close(mFd);
}

bool RawClient::send(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE that
    // would kill the test process.
    ssize_t n = ::send(mFd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // A partial write loops for the rest; zero or any error other than EINTR reports the server
    // gone.
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void RawClient::finishSending() {
  ::shutdown(mFd, SHUT_WR);
}

bool RawClient::readable(std::chrono::milliseconds wait) const {
  pollfd p{mFd, POLLIN, 0};
  // poll also reports the socket readable when the peer has closed, so the end of the connection
  // counts as readable; a timeout (0) and an error (-1) both give false.
  return ::poll(&p, 1, static_cast<int>(wait.count())) > 0;
}

bool RawClient::receive(std::chrono::milliseconds wait) {
  // A timeout with nothing read is not the end: it returns true and leaves the deadline check to
  // the caller.
  if (mEnded || !readable(wait)) return !mEnded;
  char buffer[64 * 1024];
  ssize_t n = ::recv(mFd, buffer, sizeof(buffer), 0);
  // Zero is an orderly close and a negative value an error; either ends the connection for good.
  if (n <= 0) {
    mEnded = true;
    return false;
  }
  mReceived.append(buffer, static_cast<std::size_t>(n));
  return true;
}

std::optional<RawReply> RawClient::takeReply() {
  auto headEnd = mReceived.find("\r\n\r\n");
  // Wait for more bytes until the whole head is buffered and the buffer starts with a status line.
  if (headEnd == std::string::npos || mReceived.rfind("HTTP/1.1 ", 0) != 0) return std::nullopt;
  RawReply reply;
  // Offset 9 is the length of "HTTP/1.1 "; atoi stops at the following space, so "HTTP/1.1 404 Not
  // Found" gives 404.
  reply.status = std::atoi(mReceived.c_str() + 9);
  std::size_t line = mReceived.find("\r\n") + 2;
  while (line < headEnd) {
    std::size_t end = mReceived.find("\r\n", line);
    std::string field = mReceived.substr(line, end - line);
    auto colon = field.find(':');
    std::string name = field.substr(0, colon);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // A line without a colon is kept with an empty value; a repeated header keeps its last value.
    std::string value = colon == std::string::npos ? "" : field.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    reply.headers[name] = value;
    line = end + 2;
  }
  // No Content-Length means an empty body.
  std::size_t length =
      std::stoul(reply.headers.count("content-length") > 0 ? reply.headers["content-length"]
                                                           : std::string("0"));
  // With headEnd 40 and length 5 the reply needs 49 bytes buffered.
  if (mReceived.size() < headEnd + 4 + length) return std::nullopt;
  reply.body = mReceived.substr(headEnd + 4, length);
  // Erasing the reply leaves a pipelined next reply at the front of the buffer.
  mReceived.erase(0, headEnd + 4 + length);
  return reply;
}

std::vector<RawReply> RawClient::replies(std::size_t count, std::chrono::milliseconds deadline) {
  auto until = std::chrono::steady_clock::now() + deadline;
  std::vector<RawReply> out;
  while (out.size() < count) {
    if (auto reply = takeReply()) {
      out.push_back(std::move(*reply));
      continue;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !receive(left)) break;
  }
  return out;
}

std::optional<RawReply> RawClient::reply(std::chrono::milliseconds deadline) {
  auto all = replies(1, deadline);
  if (all.empty()) return std::nullopt;
  return all.front();
}

bool RawClient::closedWithin(std::chrono::milliseconds deadline) {
  auto until = std::chrono::steady_clock::now() + deadline;
  while (!mEnded) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // The result is ignored: mEnded alone ends the loop, and bytes read meanwhile stay buffered
    // for takeReply.
    receive(left);
  }
  return true;
}

}  // namespace vn::service::test
