#include "ControlEndpoint.h"

#include "RequestBody.h"

namespace vn::service {
namespace {

constexpr std::uint64_t kMaxControlBody = 64 * 1024;

}  // namespace

bool ControlEndpoint::isLoopback(const std::string& address) {
  return address.rfind("127.", 0) == 0 || address == "::1" || address.rfind("::ffff:127.", 0) == 0;
}

bool ControlEndpoint::readSettings(const httplib::Request& req, httplib::Response& res,
                                   const httplib::ContentReader& reader) const {
  // The settings travel in the query; a body is read and dropped.
  if (RequestBody::drain(req, res, reader, kMaxControlBody) == RequestBody::Status::kTooLarge) {
    res.status = 413;
    res.set_content("-3 body too large\n", kPlainText);
    return false;
  }
  return allowed(req, res);
}

bool ControlEndpoint::allowed(const httplib::Request& req, httplib::Response& res) const {
  if (isLoopback(req.remote_addr)) return true;
  res.status = 403;
  res.set_content("-2 the control endpoint answers loopback clients only\n", kPlainText);
  return false;
}

void ControlEndpoint::getFaults(const httplib::Request& req, httplib::Response& res) const {
  if (!allowed(req, res)) return;
  res.set_content(iContext->faults->describe(), kPlainText);
}

void ControlEndpoint::setFaults(const httplib::Request& req, httplib::Response& res,
                                const httplib::ContentReader& reader) const {
  if (!readSettings(req, res, reader)) return;
  std::vector<std::pair<std::string, std::string>> settings(req.params.begin(), req.params.end());
  std::string error = iContext->faults->apply(settings);
  if (!error.empty()) {
    res.status = 400;
    res.set_content(error + "\n", kPlainText);
    return;
  }
  res.status = 200;
  res.set_content(iContext->faults->describe(), kPlainText);
}

void ControlEndpoint::reset(const httplib::Request& req, httplib::Response& res,
                            const httplib::ContentReader& reader) const {
  if (!readSettings(req, res, reader)) return;
  iContext->faults->reset();
  res.status = 200;
  res.set_content(iContext->faults->describe(), kPlainText);
}

void ControlEndpoint::discard(const httplib::Request& req, httplib::Response& res,
                              const httplib::ContentReader& reader) const {
  if (!isLoopback(req.remote_addr)) {
    RequestBody::drain(req, res, reader, iContext->maxBodyBytes);
    allowed(req, res);
    return;
  }
  auto status = RequestBody::drain(req, res, reader, iContext->maxBodyBytes);
  res.status = status == RequestBody::Status::kTooLarge ? 413
               : status == RequestBody::Status::kBroken ? 400
                                                        : 200;
  res.set_content(res.status == 200 ? "0" : "-3 body not read", kPlainText);
}

}  // namespace vn::service
