/*
 * Fetches a file the service names. execute() runs once in state 0 and does a blocking GET, but
 * only for http or https addresses. A 200 body either overwrites the local file, when a name is
 * set, or is kept in memory as the content. Failures are only logged, and the command finishes in
 * every case.
 */
#include "CGetInformationFileCommand.h"

#include <cctype>
#include <exception>
#include <fstream>
#include <string_view>

#include "log/PlatformLog.h"
#include "url/SynchronousRequest.h"

namespace {

// The service names the URL; only a web address is fetched, never a local
// file ("file:") or anything else libcurl could reach.
bool isWebAddress(const std::string& url) {
  auto startsWith = [&](std::string_view scheme) {
    if (url.size() < scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
    return true;
  };
  return startsWith("http://") || startsWith("https://");
}

}  // namespace

std::shared_ptr<CGetInformationFileCommand> CGetInformationFileCommand::create(
    MSCCommandStack* stack, MSCCommandNotifiee* notifiee) {
  return std::shared_ptr<CGetInformationFileCommand>(
      new CGetInformationFileCommand(stack, notifiee, kCommandGetInformationFile));
}

void CGetInformationFileCommand::execute() {
  try {
    // Only state 0 does anything.
    if (mCommandState != 0) return;
    mRunning = true;
    sendCommandToServer();
  } catch (const std::exception&) {
    vn::PlatformLog::write("CGetInfomationCommand execute EXCEPTION!!!");
  }
}

void CGetInformationFileCommand::sendCommandToServer() {
  // Any other scheme skips the fetch; the command still finishes.
  if (isWebAddress(mFileUrl)) {
    vn::URLRequest request;
    request.url = mFileUrl;
    vn::SynchronousResult result = vn::sendSynchronousRequest(request, kMaxBodyBytes);
    if (result.ok() && result.response && result.response->statusCode == 200) {
      if (mLocalFileName && !mLocalFileName->empty()) {
        // trunc replaces earlier content. A failed write is logged but sets no error code.
        std::ofstream file(*mLocalFileName, std::ios::binary | std::ios::trunc);
        file.write(result.body.data(), static_cast<std::streamsize>(result.body.size()));
        if (!file.flush()) {
          vn::PlatformLog::format("CGetInformationFileCommand: cannot write {}", *mLocalFileName);
        }
      } else {
        // With no local file name, the body is kept in memory as the content.
        mContent = std::move(result.body);
      }
    } else if (!result.ok()) {
      vn::PlatformLog::format("CGetInformationFileCommand: {} {}", result.error->description,
                              mFileUrl);
    }
  }
  // Reached on every path, with no error code set here.
  commandFinished();
}
