#pragma once
// The SOAP endpoint: reads the envelope, checks the SOAPAction header against
// the method's service (a mismatch is logged, not refused), runs the method
// and writes its reply, applying the SOAP faults (HTTP 500 page, malformed,
// truncated or empty reply, delay).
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

  const ServiceContext* iContext;
  SoapMethods mMethods;
};

}  // namespace vn::service
