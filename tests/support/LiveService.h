#pragma once
// The stand-in service running in-process on a free loopback port with the
// demo accounts, with the deployment values pointing at it, plus an upload
// made the way any HTTP client makes one (libcurl's multipart form), so a test
// can put a photo on the service before the plug-in asks about it.

#include <memory>
#include <string>

#include "TestEnvironment.h"
#include "VistunoService.h"

namespace vn::test {

class LiveService {
 public:
  // `configure` may change the configuration before the start (quota, faults).
  explicit LiveService(const std::function<void(service::ServiceConfig&)>& configure = {});

  service::VistunoService& service() { return *mService; }
  std::string hostAndPort() const;

  // A token for the account, straight from the service's accounts.
  std::string tokenFor(const std::string& user, const std::string& password);
  // Uploads `bytes` into `album` (created when missing); returns the HTTP
  // status and the reply text.
  std::pair<long, std::string> upload(const std::string& token, const std::string& album,
                                      const std::string& fileName, const std::string& bytes);

 private:
  ScratchFolder mData;
  ScopedEnvironment mEnvironment;
  std::unique_ptr<service::VistunoService> mService;
};

}  // namespace vn::test
