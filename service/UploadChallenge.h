#pragma once
// HTTP authentication challenges for the upload endpoint (a switchable fault):
// answers 401 with a Basic and/or Digest (MD5, qop "auth") challenge in realm
// "Vistuno Upload", and checks the Authorization header of a request sent
// again with credentials.
// Thread: any; the issued nonces are guarded by a mutex.

#include <deque>
#include <mutex>
#include <set>
#include <string>

#include <httplib.h>

#include "Faults.h"

namespace vn::service {

class UploadChallenge {
 public:
  static constexpr const char* kRealm = "Vistuno Upload";

  // True when the request carries credentials for `user` and `password` in a
  // scheme that `mode` offers.
  bool accepts(const httplib::Request& req, Challenge mode, const std::string& user,
               const std::string& password);

  // Sets the 401 status and one WWW-Authenticate header per offered scheme.
  void challenge(httplib::Response& res, Challenge mode);

 private:
  bool acceptsDigest(const httplib::Request& req, const std::string& header,
                     const std::string& user, const std::string& password);
  std::string issueNonce();
  bool knownNonce(const std::string& nonce);

  std::mutex mMutex;
  std::set<std::string> mNonces;
  std::deque<std::string> mNonceOrder;  // oldest first, to bound the set
};

}  // namespace vn::service
