#pragma once
// One log line per request: method, path, SOAP method, status, bytes received
// and sent, milliseconds, for example
//   POST /vistuno-mobile/latest/ws/ws.vistuno-mobile.php findImage 200 in=612 out=590 3ms
// plus free-form notes ("note: ...") for things worth a look, such as a
// SOAPAction that does not match its method.
//
// Handlers record what the line needs in the RequestContext of their thread
// (the HTTP library runs a request on one worker thread from start to reply).
// Thread: any; lines are written whole under a mutex.

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include <httplib.h>

namespace vn::service {

struct RequestContext {
  bool started = false;  // begin() ran for this request (false: it never reached routing)
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  std::string soapMethod;     // "" for requests that are not SOAP calls
  std::uint64_t bytesIn = 0;  // body bytes read by the handler
  bool dropped = false;       // the connection was dropped on purpose

  // The context of the request on this thread.
  static RequestContext& current();
  // Starts a fresh context for a new request on this thread.
  static void begin();
  // Clears the context after a request's line has been written.
  static void end();
};

class RequestLog {
 public:
  using Sink = std::function<void(std::string_view line)>;

  // `sink` receives each line without its newline; an empty sink writes to stderr.
  explicit RequestLog(Sink sink);

  // The line for a finished request, from the thread's RequestContext.
  void request(const httplib::Request& req, const httplib::Response& res);
  void note(std::string_view text);

  // Client text made safe for one log line: control characters become '?',
  // and at most `max` bytes are kept.
  static std::string clean(std::string_view text, std::size_t max = 200);

 private:
  void write(const std::string& line);
  Sink mSink;
  std::mutex mMutex;
};

}  // namespace vn::service
