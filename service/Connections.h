#pragma once
// Reaching the socket under an HTTP request. The HTTP library does not hand its
// sockets to handlers, so the socket is found among the process's descriptors
// by its two addresses (local and remote port and address), which identify a
// TCP connection uniquely.
//
// Used to drop a connection on purpose (a fault), to close a connection after
// an error reply without resetting it under the client's feet, and to unblock
// every worker when the server stops.
// Thread: any.

#include <string>

namespace vn::service {

class Connections {
 public:
  // The descriptor of the connection between local:localPort and
  // remote:remotePort, or -1.
  static int find(const std::string& localAddress, int localPort, const std::string& remoteAddress,
                  int remotePort);

  // Ends the connection at once in both directions (no reply reaches the client).
  static void drop(int fd);

  // After the reply has been written: sends the end of the stream, then reads
  // and discards what the client still sends, for at most `seconds`, so that
  // closing with unread data does not reset the connection before the client
  // has read the reply. Afterwards the connection reads as ended.
  static void closeGently(int fd, int seconds);

  // Shuts down every connection accepted on `localPort` (server stop).
  static void shutdownAll(int localPort);
};

}  // namespace vn::service
