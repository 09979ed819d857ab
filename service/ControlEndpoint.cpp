/*
 * HTTP handlers for the control endpoint. Each handler checks that the peer is loopback, either
 * through allowed() or through readSettings(), before it touches the faults, accounts, photos or
 * files of iContext. Error replies are plain text that starts with a negative code, for example
 * "-2", "-3" or "-6". Handlers that take a body read it before answering, and settings bodies are
 * capped at kMaxControlBody.
 */
#include "ControlEndpoint.h"

#include "RequestBody.h"
#include "Secrets.h"

namespace vn::service {
namespace {

constexpr std::uint64_t kMaxControlBody = 64 * 1024;

}  // namespace

bool ControlEndpoint::isLoopback(const std::string& address) {
  return address.rfind("127.", 0) == 0 || address == "::1" || address.rfind("::ffff:127.", 0) == 0;
}

// The body is drained before the peer is checked, so an oversized body gets 413 even from a peer
// that is not loopback.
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
  // The query parameters are copied in their order, so a key given twice is parsed twice and its
  // last value is the one kept; apply() changes nothing unless every setting parses.
  std::vector<std::pair<std::string, std::string>> settings(req.params.begin(), req.params.end());
  std::string error = iContext->faults->apply(settings);
  // A non-empty result is the reason for refusing the settings; the fault state is then unchanged.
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
    // The body is read before the 403 is set, as on the loopback path.
    RequestBody::drain(req, res, reader, iContext->maxBodyBytes);
    allowed(req, res);
    return;
  }
  auto status = RequestBody::drain(req, res, reader, iContext->maxBodyBytes);
  // The drain status is mapped to a reply: kTooLarge gives 413, kBroken gives 400, anything else
  // gives 200 with the body "0".
  res.status = status == RequestBody::Status::kTooLarge ? 413
               : status == RequestBody::Status::kBroken ? 400
                                                        : 200;
  res.set_content(res.status == 200 ? "0" : "-3 body not read", kPlainText);
}

void ControlEndpoint::photos(const httplib::Request& req, httplib::Response& res) const {
  if (!allowed(req, res)) return;
  if (!req.has_param("user")) {
    res.status = 400;
    res.set_content("-3 expected ?user=NAME\n", kPlainText);
    return;
  }
  const std::string user = req.get_param_value("user");
  try {
    // `user` may be a handle or an e-mail address; an empty optional means there is no such
    // account.
    auto account = iContext->accounts->accountIdForUser(user);
    if (!account) {
      res.status = 404;
      res.set_content("-6 no such account\n", kPlainText);
      return;
    }
    res.set_content(Photos::table(iContext->photos->storedIn(*account)), kPlainText);
  } catch (const StoreError& failure) {
    iContext->log->note(std::string("storage failure: ") + failure.what());
    res.status = 500;
    res.set_content("-1 storage failure\n", kPlainText);
  }
}

void ControlEndpoint::photo(const httplib::Request& req, httplib::Response& res) const {
  if (!allowed(req, res)) return;
  // A missing key reads as an empty string, which the isKey test rejects, so it ends in 404.
  const std::string key = req.get_param_value("key");
  std::optional<StreamedBody> bytes;
  try {
    // isKey runs first, so a malformed key never reaches the photo store or the path lookup.
    if (isKey(key) && iContext->photos->exists(key)) {
      bytes = StreamedBody::file(iContext->files->photoPath(key));
    }
  } catch (const StoreError& failure) {
    iContext->log->note(std::string("storage failure: ") + failure.what());
    res.status = 500;
    res.set_content("-1 storage failure\n", kPlainText);
    return;
  }
  if (!bytes) {
    res.status = 404;
    res.set_content("-6 no such photo\n", kPlainText);
    return;
  }
  // The stored file is streamed as the reply body rather than loaded whole.
  bytes->attach(res, "application/octet-stream");
}

}  // namespace vn::service
