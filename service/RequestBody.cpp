/*
 * Reads or drops a request body under a byte limit: read skips the reader when no body is
 * announced, refuses a declared length over the limit at once, and otherwise counts each chunk
 * into the thread's RequestContext, stopping once the count passes the limit.
 */
#include "RequestBody.h"

#include <cctype>

#include "HttpServer.h"
#include "RequestLog.h"
#include "Text.h"

namespace vn::service {

bool RequestBody::announced(const httplib::Request& req) {
  if (req.has_header("Content-Length")) return true;
  std::string coding = req.get_header_value("Transfer-Encoding");
  // Lower-cased so that "Chunked" or "CHUNKED" also counts.
  for (auto& c : coding) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return coding.find("chunked") != std::string::npos;
}

std::optional<std::uint64_t> RequestBody::declaredLength(const httplib::Request& req) {
  if (!req.has_header("Content-Length")) return std::nullopt;
  return parseUint64(trim(req.get_header_value("Content-Length")));
}

RequestBody::Status RequestBody::read(const httplib::Request& req, const httplib::Response& res,
                                      const httplib::ContentReader& reader, std::uint64_t limit,
                                      std::string* out) {
  if (!announced(req)) {
    return out && req.is_multipart_form_data() ? Status::kMultipart : Status::kComplete;
  }
  // A missing or non-numeric Content-Length counts as 0 here, so such a body is still read and
  // then stopped by take.
  if (declaredLength(req).value_or(0) > limit) {
    HttpServer::closeAfterReply();
    return Status::kTooLarge;
  }
  RequestContext& ctx = RequestContext::current();
  bool tooLarge = false;
  auto take = [&](const char* data, std::size_t length) {
    ctx.bytesIn += length;
    // bytesIn is the request's running total: with limit 1000, chunks of 600 and 500 reach 1100
    // and stop the reader.
    if (ctx.bytesIn > limit) {
      tooLarge = true;
      return false;
    }
    if (out && !req.is_multipart_form_data()) out->append(data, length);
    return true;
  };
  bool ok = req.is_multipart_form_data()
                ? reader([](const httplib::MultipartFormData&) { return true; }, take)
                : reader(take);
  if (!ok) {
    HttpServer::closeAfterReply();
    // A 413 that the library already set on the response is also reported as too large.
    return tooLarge || res.status == 413 ? Status::kTooLarge : Status::kBroken;
  }
  if (out && req.is_multipart_form_data()) return Status::kMultipart;
  return Status::kComplete;
}

}  // namespace vn::service
