/*
 * Keeps one RequestContext per thread, reset by begin and end around each request. At the end of a
 * request, the context, the request and the response are turned into one log line, which is
 * written whole under a mutex to the sink or to stderr.
 */
#include "RequestLog.h"

#include <cstdio>

namespace vn::service {

RequestContext& RequestContext::current() {
  thread_local RequestContext context;
  return context;
}

void RequestContext::begin() {
  // Assigning a fresh context also resets start to now, so the milliseconds are counted from here.
  current() = RequestContext();
  current().started = true;
}

void RequestContext::end() {
  current() = RequestContext();
}

RequestLog::RequestLog(Sink sink) : mSink(std::move(sink)) {}

std::string RequestLog::clean(std::string_view text, std::size_t max) {
  std::string out;
  for (char c : text.substr(0, max)) {
    auto u = static_cast<unsigned char>(c);
    // Control bytes and DEL become '?', so "a\nb" is logged as "a?b" and cannot split a line.
    out += (u < 0x20 || u == 0x7F) ? '?' : c;
  }
  if (text.size() > max) out += "...";
  return out;
}

void RequestLog::request(const httplib::Request& req, const httplib::Response& res) {
  RequestContext& ctx = RequestContext::current();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                  ctx.start)
                .count();
  // A streamed reply has no body string, so its size comes from the declared content length.
  std::size_t out = res.body.empty() ? res.content_length_ : res.body.size();
  std::string line = clean(req.method, 16) + " " + clean(req.path) + " " +
                     (ctx.soapMethod.empty() ? "-" : clean(ctx.soapMethod, 64)) + " " +
                     std::to_string(res.status) + " in=" + std::to_string(ctx.bytesIn) +
                     " out=" + std::to_string(out) + " " +
                     (ctx.started ? std::to_string(ms) + "ms" : std::string("-"));
  if (ctx.dropped) line += " (connection dropped)";
  write(line);
}

void RequestLog::note(std::string_view text) {
  write("note: " + clean(text, 400));
}

void RequestLog::write(const std::string& line) {
  std::lock_guard lock(mMutex);
  if (mSink) {
    mSink(line);
  } else {
    // Flushed after each line, so every line reaches stderr as soon as it is written.
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
  }
}

}  // namespace vn::service
