#pragma once
// Reading request bodies in handlers that take a content reader, with a limit.
//
// The HTTP library chooses its multipart parser by the request's Content-Type
// whatever the handler wants, so a body is always read through the form that
// matches its type; a multipart body read here is dropped part by part.
// Bytes read are added to the thread's RequestContext; a body left unread
// (over the limit, or broken) closes the connection after the reply.
// Thread: the request's worker thread.

#include <cstdint>
#include <optional>
#include <string>

#include <httplib.h>

namespace vn::service {

class RequestBody {
 public:
  enum class Status {
    kComplete,   // read to its end
    kMultipart,  // a multipart body where plain bytes were wanted (read and dropped)
    kTooLarge,   // more than the limit
    kBroken,     // the connection failed or the multipart framing is malformed
  };

  // True when the request announces a body (Content-Length or chunked
  // transfer coding). Without either an HTTP/1.1 request has no body; the
  // library would otherwise wait for the connection to close.
  static bool announced(const httplib::Request& req);

  // The length the request's Content-Length declares; nullopt without one or
  // when it is not a decimal number.
  static std::optional<std::uint64_t> declaredLength(const httplib::Request& req);

  // Reads the body into *out (nullptr: drops it) up to `limit` bytes. A body
  // declared longer than that is not read at all: kTooLarge at once.
  static Status read(const httplib::Request& req, const httplib::Response& res,
                     const httplib::ContentReader& reader, std::uint64_t limit, std::string* out);

  static Status drain(const httplib::Request& req, const httplib::Response& res,
                      const httplib::ContentReader& reader, std::uint64_t limit) {
    return read(req, res, reader, limit, nullptr);
  }
};

}  // namespace vn::service
