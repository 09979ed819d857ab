#pragma once
// The loopback-only control endpoint that switches faults at run time and
// offers a discarding sink for benchmarks. Its requests are listed in
// Faults.h.
// Thread: any; called on HTTP worker threads. *context must outlive it.

#include <httplib.h>

#include "ServiceContext.h"

namespace vn::service {

class ControlEndpoint {
 public:
  explicit ControlEndpoint(const ServiceContext* context) : iContext(context) {}

  // True for loopback peers (127.0.0.0/8, ::1, and 127.x mapped into IPv6).
  static bool isLoopback(const std::string& address);

  void getFaults(const httplib::Request& req, httplib::Response& res) const;
  void setFaults(const httplib::Request& req, httplib::Response& res,
                 const httplib::ContentReader& reader) const;
  void reset(const httplib::Request& req, httplib::Response& res,
             const httplib::ContentReader& reader) const;
  void discard(const httplib::Request& req, httplib::Response& res,
               const httplib::ContentReader& reader) const;

 private:
  // Answers 403 and answers false for a peer that is not loopback.
  bool allowed(const httplib::Request& req, httplib::Response& res) const;
  const ServiceContext* iContext;
};

}  // namespace vn::service
