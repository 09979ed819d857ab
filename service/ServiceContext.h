#pragma once
// What the endpoint handlers of the service share: storage, faults, the log,
// and the addresses the service writes into its replies. Owned by
// VistunoService, which outlives every handler call.
// Thread: any (each member guards itself).

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include <httplib.h>

#include "Accounts.h"
#include "Faults.h"
#include "PhotoFiles.h"
#include "Photos.h"
#include "RequestLog.h"
#include "StreamedBody.h"

namespace vn::service {

// Request paths of the service.
inline constexpr std::string_view kSoapPath = "/vistuno-mobile/latest/ws/ws.vistuno-mobile.php";
inline constexpr std::string_view kUploadPath = "/vistuno-mobile/latest/ws/fh.upload.php";
// The album document: kFoldersPrefix + <key> + kFoldersSuffix.
inline constexpr std::string_view kFoldersPrefix = "/vistuno-mobile/latest/folders/";
inline constexpr std::string_view kFoldersSuffix = "/virtualfolders.xml";
// Images: kImagePath?key=<key>&w=<width>&h=<height>&gm=<0|1>.
inline constexpr std::string_view kImagePath = "/vistuno-mobile/latest/images/photo.php";

// The content type of the service's plain-text answers ("0", "-3 reason").
inline constexpr const char* kPlainText = "text/plain; charset=UTF-8";

struct ServiceContext {
  Accounts* accounts = nullptr;
  Photos* photos = nullptr;
  const PhotoFiles* files = nullptr;
  Faults* faults = nullptr;
  RequestLog* log = nullptr;
  std::string baseUrl;        // "http://host:port", where this server is reached
  std::string albumHostPort;  // host name (and port) written into image URLs
  std::uint64_t maxBodyBytes = 0;

  // The account's own quota, or the server-wide one (0: unlimited).
  std::uint64_t quotaFor(const Account& account) const {
    if (account.quota && *account.quota > 0) return static_cast<std::uint64_t>(*account.quota);
    return faults->quota();
  }

  // Answers a request of the SOAP, upload or media endpoints: waits out the
  // reply delay fault, then sets the status and the body.
  void reply(httplib::Response& res, int status, const std::string& body,
             const char* contentType = kPlainText) const {
    if (int ms = faults->delayMs(); ms > 0) faults->pause(std::chrono::milliseconds(ms));
    res.status = status;
    res.set_content(body, contentType);
  }
  // The same with a body that is made as it is sent.
  void reply(httplib::Response& res, int status, const StreamedBody& body,
             const char* contentType) const {
    if (int ms = faults->delayMs(); ms > 0) faults->pause(std::chrono::milliseconds(ms));
    res.status = status;
    body.attach(res, contentType);
  }
};

}  // namespace vn::service
