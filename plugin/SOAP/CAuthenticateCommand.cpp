/*
 * Keeps one process-wide CAuthenticateCommand in a function-local static. The instance() overloads
 * create it or reuse it, clear its error and rebind the stack and notifiee. sharedInstance() reads
 * it without creating it, and forgetStack() unhooks a stack that is going away. execute() sends an
 * "authenticate" SOAP request with the e-mail and password when mCommandState is 0. The reply's
 * "return" parameter becomes the token before the command finishes; onCancel ends a command in
 * state 0 as a cancelled sign-in.
 */
#include "CAuthenticateCommand.h"

#include <exception>

#include "log/PlatformLog.h"

namespace {

std::shared_ptr<CAuthenticateCommand>& theInstance() {
  // A function-local static is built on first use, so it exists whenever any of these functions
  // runs.
  static std::shared_ptr<CAuthenticateCommand> instance;
  return instance;
}

}  // namespace

std::shared_ptr<CAuthenticateCommand> CAuthenticateCommand::create(MSCCommandStack* stack,
                                                                   MSCCommandNotifiee* notifiee) {
  return std::shared_ptr<CAuthenticateCommand>(
      new CAuthenticateCommand(stack, notifiee, kCommandAuthenticate));
}

std::shared_ptr<CAuthenticateCommand> CAuthenticateCommand::instance(MSCCommandStack* stack,
                                                                     MSCCommandNotifiee* notifiee,
                                                                     bool create) {
  auto& shared = theInstance();
  // With create true, the held instance is replaced; callers still holding the old pointer keep it
  // alive.
  if (create || !shared) shared = CAuthenticateCommand::create(stack, notifiee);
  // The error is cleared on every call, whether the instance is new or reused.
  shared->onError(kErrorNone);
  // A null argument leaves the current binding as it is.
  if (stack != nullptr) shared->setCommandStack(stack);
  if (notifiee != nullptr) shared->setCommandNotifiee(notifiee);
  return shared;
}

std::shared_ptr<CAuthenticateCommand> CAuthenticateCommand::instance(MSCCommandNotifiee* notifiee) {
  auto& shared = theInstance();
  if (!shared) shared = CAuthenticateCommand::create(nullptr, nullptr);
  // This overload always detaches the instance from any stack, a newly created one included.
  shared->setCommandStack(nullptr);
  if (notifiee != nullptr) shared->setCommandNotifiee(notifiee);
  shared->onError(kErrorNone);
  return shared;
}

std::shared_ptr<CAuthenticateCommand> CAuthenticateCommand::sharedInstance() {
  return theInstance();
}

void CAuthenticateCommand::forgetStack(MSCCommandStack* stack) {
  auto& shared = theInstance();
  // The pointer is cleared only when it names this stack; an instance bound to another stack keeps
  // its binding.
  if (shared && shared->iCommandStack == stack) shared->iCommandStack = nullptr;
}

bool CAuthenticateCommand::isValidToken() const {
  return mToken && !mToken->empty();
}

bool CAuthenticateCommand::checkUserAccount() const {
  // A token holding "ERROR" anywhere counts as a failed sign-in, and so do a missing and an empty
  // token.
  return isValidToken() && mToken->find("ERROR") == std::string::npos;
}

void CAuthenticateCommand::execute() {
  mRunning = true;
  mSubCommand.reset();
  // When mCommandState is not 0, execute() only marks the command running and drops its
  // sub-command; nothing is sent.
  if (mCommandState == 0) sendCommandToServer();
}

void CAuthenticateCommand::sendCommandToServer() {
  if (!mUserEmail || !mUserPassword) {
    // No request can be written without an e-mail and a password: tell the
    // notifiee and stay where we are until the client is cancelled.
    iErrorCode = kErrorSignInNotSent;
    notifyReturn();
    return;
  }
  SOAPCommand message;
  message.reset();
  message.addText("email", mUserEmail);
  message.addText("password", mUserPassword);
  message.setCommandName("authenticate");
  sendSoapRequest(message);
}

void CAuthenticateCommand::replyReceived(const SOAPCommand& reply) {
  // The token is stored before commandFinished(), so it is already set when the chain is told that
  // the command finished.
  mToken = reply.getParameter("return");
  commandFinished();
}

void CAuthenticateCommand::onCancel() {
  // The connection is reset in every state; only in state 0 does the cancel also end the command.
  resetConnection();
  if (mCommandState == 0) {
    iErrorCode = kErrorSignInCancelled;
    commandFinished();
  }
}

// Unlike the base sequence there is no cancelled test, and a cancelled
// sign-in (-9) is not reported: the stack still learns that it has finished,
// so a waiting parent is detached from it.
void CAuthenticateCommand::commandFinished() {
  // mRunning is cleared before the chain runs, so it is false even when finishInChain throws; the
  // exception is then logged and not passed on.
  mRunning = false;
  try {
    finishInChain(iErrorCode != kErrorSignInCancelled);
  } catch (const std::exception&) {
    vn::PlatformLog::format("Command: {} commandFinished, EXCEPTION!", iCommandId);
  }
}
