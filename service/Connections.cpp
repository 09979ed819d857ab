/*
 * Finds the socket behind an HTTP connection by scanning the process's open descriptors and
 * comparing each one's local and peer address and port, then shuts such sockets down.
 * openDescriptors lists the descriptors, endpointOf reads one side of a socket as a text address
 * and a port, and find and shutdownAll filter on those two. drop and closeGently act on a
 * descriptor found this way. No method here closes a descriptor; they only call shutdown, so the
 * descriptor stays with whoever holds it.
 */
#include "Connections.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <vector>

namespace vn::service {
namespace {

struct Endpoint {
  std::string address;
  int port = -1;
};

bool endpointOf(int fd, bool peer, Endpoint& out) {
  sockaddr_storage storage{};
  socklen_t length = sizeof(storage);
  auto* sa = reinterpret_cast<sockaddr*>(&storage);
  if ((peer ? getpeername(fd, sa, &length) : getsockname(fd, sa, &length)) != 0) return false;
  char text[INET6_ADDRSTRLEN] = {};
  if (storage.ss_family == AF_INET) {
    auto* in = reinterpret_cast<sockaddr_in*>(&storage);
    inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text));
    out.port = ntohs(in->sin_port);
  } else if (storage.ss_family == AF_INET6) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
    inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof(text));
    out.port = ntohs(in6->sin6_port);
  } else {
    return false;
  }
  out.address = text;
  return true;
}

std::vector<int> openDescriptors() {
  std::vector<int> fds;
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return fds;
  while (dirent* entry = readdir(dir)) {
    // Skips "." and ".." and any other entry that does not start with a digit.
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    int fd = std::atoi(entry->d_name);
    // The directory stream's own descriptor shows up in the listing; it is left out because it is
    // closed before the list is used.
    if (fd != dirfd(dir)) fds.push_back(fd);
  }
  closedir(dir);
  return fds;
}

}  // namespace

int Connections::find(const std::string& localAddress, int localPort,
                      const std::string& remoteAddress, int remotePort) {
  for (int fd : openDescriptors()) {
    Endpoint local, remote;
    // The ports are compared first, and the peer is queried only for sockets whose local port
    // already matches.
    if (!endpointOf(fd, false, local) || local.port != localPort) continue;
    if (!endpointOf(fd, true, remote) || remote.port != remotePort) continue;
    if (local.address == localAddress && remote.address == remoteAddress) return fd;
  }
  return -1;
}

void Connections::drop(int fd) {
  if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

void Connections::closeGently(int fd, int seconds) {
  if (fd < 0) return;
  ::shutdown(fd, SHUT_WR);
  // With seconds at 0 the first remaining time is at most 0, so the loop ends at once and only the
  // read side is shut.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  char buffer[64 * 1024];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    // A timeout (0) or a poll error (-1) ends the wait early.
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) break;
    ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
    // 0 means the client has closed its side; -1 is a receive error. Either way there is nothing
    // more to drain.
    if (n <= 0) break;
  }
  ::shutdown(fd, SHUT_RD);
}

// Matches on the local port alone, so connections on every local address bound to that port are
// shut down.
void Connections::shutdownAll(int localPort) {
  for (int fd : openDescriptors()) {
    Endpoint local, remote;
    if (!endpointOf(fd, false, local) || local.port != localPort) continue;
    if (!endpointOf(fd, true, remote)) continue;  // the listening socket has no peer
    ::shutdown(fd, SHUT_RDWR);
  }
}

}  // namespace vn::service
