/*
 * Drives one exchange with the service: the session owns a run loop and a client, and as their
 * notifiee counts every notification and keeps the latest command report, with the sign-in's
 * report kept apart. awaitAnswer and runWhileActive spin the loop against these, while
 * signInFailed, reportSignInFailure and exchangeProblem turn a failure into one stderr line and an
 * exit status.
 */
#include "ServiceSession.h"

#include <cstdlib>
#include <istream>
#include <ostream>

#include "CAuthenticateCommand.h"

namespace vn::client {

ServiceSession::ServiceSession() = default;

ServiceSession::~ServiceSession() {
  // Cancels the client's commands before the session's members are destroyed.
  mClient.cancelAllCommand();
}

void ServiceSession::signInAs(const std::string& user, const std::string& password) {
  mClient.setParam(user, password, this);
}

std::optional<int> ServiceSession::awaitAnswer(const std::function<bool(const Report&)>& isAnswer,
                                               std::ostream& err) {
  const bool answered = mLoop.runUntil(
      [&] { return signInFailed() || (mLastReturn.has_value() && isAnswer(*mLastReturn)); },
      kPatience);
  if (!answered) {
    err << "vistuno-client: no answer from the service within " << kPatience.count() << " s\n";
    return kExitExchangeFailed;
  }
  // Checked again after the wait, so a failed sign-in wins even when the last report also matched
  // isAnswer.
  if (signInFailed()) return reportSignInFailure(err);
  return std::nullopt;
}

bool ServiceSession::runWhileActive(const std::function<bool()>& isDone) {
  while (true) {
    // Each round waits up to kPatience; a round that ends with the count unchanged heard nothing
    // and gives up, while any notification starts a fresh round. So an upload reporting status
    // every 30 s may run far past 120 s.
    const std::uint64_t before = mNotifications;
    if (mLoop.runUntil(isDone, kPatience)) return true;
    if (mNotifications == before) return false;
  }
}

std::string ServiceSession::exchangeProblem(const CSCSoapCommand& command) {
  if (const auto& error = command.connectionError()) {
    std::string text = "the service could not be reached at " + error->failingURL + ": " +
                       error->localizedDescription();
    const char* configured = std::getenv("VISTUNO_SERVICE_HOST");
    // An unset or empty variable means the built-in host was tried, so the message points to
    // --service.
    if (configured == nullptr || *configured == '\0')
      text += " (the built-in service host; name another with --service)";
    return text;
  }
  const long status = command.replyStatus();
  // A status of 0 passes both checks; otherwise 302 or 500 fails here, and 200 still fails below
  // when the body is not SOAP.
  if (status != 0 && (status < 200 || status > 299))
    return "the service answered with HTTP status " + std::to_string(status);
  if (status != 0 && !command.replyWasSoap()) return "the service's answer is not a SOAP reply";
  return {};
}

bool ServiceSession::signInFailed() const {
  if (!mSignInReturn) return false;
  const auto signIn = CAuthenticateCommand::sharedInstance();
  // A report without an error code still fails when the shared authenticate command is gone, does
  // not confirm the account, or had an exchange problem.
  return mSignInReturn->errorCode != kErrorNone || !signIn || !signIn->checkUserAccount() ||
         !exchangeProblem(*signIn).empty();
}

int ServiceSession::reportSignInFailure(std::ostream& err) const {
  const auto signIn = CAuthenticateCommand::sharedInstance();
  const std::string problem = signIn ? exchangeProblem(*signIn) : std::string();
  if (!problem.empty()) {
    err << "vistuno-client: sign-in failed: " << problem << "\n";
    return kExitExchangeFailed;
  }
  // Checked only after exchangeProblem, so an unreachable service gets its URL and reason rather
  // than the bare code text.
  if (mSignInReturn && mSignInReturn->errorCode != kErrorNone) {
    err << "vistuno-client: sign-in failed: " << describeError(mSignInReturn->errorCode) << "\n";
    return kExitExchangeFailed;
  }
  // The service refuses a sign-in through the text of its token.
  const std::string reason = signIn && signIn->token() ? *signIn->token() : "";
  err << "vistuno-client: the service refused the sign-in" << (reason.empty() ? "" : ": " + reason)
      << "\n";
  return kExitRefused;
}

void ServiceSession::OnCommandStart(CSCCommand& command) {
  ++mNotifications;
  if (mProgress) mProgress(command);
}

void ServiceSession::OnCommandStatus(CSCCommand& command) {
  ++mNotifications;
  if (mProgress) mProgress(command);
}

void ServiceSession::OnCommandReturn(CSCCommand& command) {
  ++mNotifications;
  // Every return overwrites the last report; the sign-in's copy stays apart so later commands
  // cannot hide it.
  mLastReturn = Report{command.commandId(), command.errorCode(), command.isRunning(), &command};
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
