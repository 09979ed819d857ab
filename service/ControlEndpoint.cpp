#include "ControlEndpoint.h"

#include "RequestBody.h"

namespace vn::service {
namespace {

constexpr const char* kTextType = "text/plain; charset=UTF-8";
constexpr std::uint64_t kMaxControlBody = 64 * 1024;

}  // namespace

bool ControlEndpoint::isLoopback(const std::string& address) {
  return address.rfind("127.", 0) == 0 || address == "::1" || address.rfind("::ffff:127.", 0) == 0;
}

bool ControlEndpoint::allowed(const httplib::Request& req, httplib::Response& res) const {
  if (isLoopback(req.remote_addr)) return true;
  res.status = 403;
  res.set_content("-2 the control endpoint answers loopback clients only\n", kTextType);
  return false;
}

void ControlEndpoint::getFaults(const httplib::Request& req, httplib::Response& res) const {
  if (!allowed(req, res)) return;
  res.set_content(iContext->faults->describe(), kTextType);
}

void ControlEndpoint::setFaults(const httplib::Request& req, httplib::Response& res,
                                const httplib::ContentReader& reader) const {
  RequestBody::drain(req, res, reader, kMaxControlBody);
  if (!allowed(req, res)) return;
  std::vector<std::pair<std::string, std::string>> settings(req.params.begin(), req.params.end());
  std::string error = iContext->faults->apply(settings);
  if (!error.empty()) {
    res.status = 400;
    res.set_content(error + "\n", kTextType);
    return;
  }
  res.status = 200;
  res.set_content(iContext->faults->describe(), kTextType);
}

void ControlEndpoint::reset(const httplib::Request& req, httplib::Response& res,
                            const httplib::ContentReader& reader) const {
  RequestBody::drain(req, res, reader, kMaxControlBody);
  if (!allowed(req, res)) return;
  iContext->faults->reset();
  res.status = 200;
  res.set_content(iContext->faults->describe(), kTextType);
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
  res.set_content(res.status == 200 ? "0" : "-3 body not read", kTextType);
}

}  // namespace vn::service
