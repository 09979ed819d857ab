#include "ServiceSession.h"

#include <istream>
#include <ostream>

#include "CAuthenticateCommand.h"

namespace vn::client {

ServiceSession::ServiceSession() = default;

ServiceSession::~ServiceSession() {
  mClient.cancelAllCommand();
}

void ServiceSession::signInAs(const std::string& user, const std::string& password) {
  mClient.setParam(user, password, this);
}

bool ServiceSession::runUntil(const std::function<bool()>& isDone) {
  return mLoop.runUntil(isDone, kPatience);
}

bool ServiceSession::signInFailed() const {
  if (!mSignInReturn) return false;
  const auto signIn = CAuthenticateCommand::sharedInstance();
  return mSignInReturn->errorCode != kErrorNone || !signIn || !signIn->checkUserAccount();
}

int ServiceSession::reportSignInFailure(std::ostream& err) const {
  if (mSignInReturn && mSignInReturn->errorCode != kErrorNone) {
    err << "vistuno-client: sign-in failed: " << describeError(mSignInReturn->errorCode) << "\n";
    return kExitExchangeFailed;
  }
  // The service refuses a sign-in through the text of its token.
  const auto signIn = CAuthenticateCommand::sharedInstance();
  const std::string reason = signIn && signIn->token() ? *signIn->token() : "";
  err << "vistuno-client: the service refused the sign-in" << (reason.empty() ? "" : ": " + reason)
      << "\n";
  return kExitRefused;
}

void ServiceSession::OnCommandReturn(CSCCommand& command) {
  mLastReturn = Report{command.commandId(), command.errorCode(), command.isRunning()};
  if (command.commandId() == kCommandAuthenticate) mSignInReturn = mLastReturn;
}

std::string describeError(std::int32_t errorCode) {
  switch (errorCode) {
    case kErrorConnectionFailed:
      return "the service could not be reached";
    case kErrorSignInCancelled:
      return "the sign-in was cancelled";
    case kErrorStorageFull:
      return "the account's storage on the service is full";
    case kErrorServiceRefused:
      return "the service reported a failure";
    case kErrorSignInNotSent:
      return "the sign-in request could not be built (user name or password missing)";
    case kErrorUploadFailed:
      return "the upload failed";
    case kErrorUploadTimedOut:
      return "the upload timed out";
    case kErrorUploadCancelled:
      return "the upload was cancelled";
    default:
      return "error " + std::to_string(errorCode);
  }
}

std::optional<std::string> readPasswordLine(std::istream& in) {
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace vn::client
