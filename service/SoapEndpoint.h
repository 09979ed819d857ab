#pragma once
// The SOAP endpoint: reads the envelope, checks the SOAPAction header against
// the method's service (a mismatch is logged, not refused), runs the method
// and writes its reply, applying the SOAP faults (HTTP 500 page, malformed,
// truncated or empty reply, delay, a huge token or reply). A mangled reply
// is sent as it is, never made huge.
//
// A request that cannot be read (not an envelope, not UTF-8, a document type
// declaration, a missing or repeated parameter, an unknown method) gets HTTP
// 500 with a SOAP client fault; a body over 1 MiB gets 413.
// Thread: any; called on HTTP worker threads. *context must outlive it.

#include <httplib.h>

#include "ServiceContext.h"
#include "SoapMethods.h"

namespace vn::service {

class SoapEndpoint {
 public:
  static constexpr std::uint64_t kMaxEnvelopeBytes = 1 << 20;

  explicit SoapEndpoint(const ServiceContext* context) : iContext(context), mMethods(context) {}

  void handle(const httplib::Request& req, httplib::Response& res,
              const httplib::ContentReader& reader) const;

 private:
  void checkSoapAction(const httplib::Request& req, std::string_view method,
                       std::string_view service) const;
  // The reply made huge by a fault, or none: a sign-in answered with a token
  // of huge_token bytes (that fault wins for "authenticate"), or a reply with
  // a "padding" result that fills it out to huge_reply_bytes (no padding
  // when the reply is that long already).
  std::optional<StreamedBody> hugeReply(const std::string& method, SoapReply& reply) const;

  const ServiceContext* iContext;
  SoapMethods mMethods;
};

}  // namespace vn::service
