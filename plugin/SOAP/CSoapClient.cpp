#include "CSoapClient.h"

#include <cstdint>
#include <exception>

#include "CAuthenticateCommand.h"
#include "CDownloadFileCommand.h"
#include "CUploadFileCommand.h"
#include "ReportError.h"

namespace {
constexpr const char* kSourceFile = "SOAP/VNSoapClient";
}

CSoapClient& CSoapClient::sharedSoapClient() {
  static CSoapClient* client = new CSoapClient();  // lives as long as the process
  return *client;
}

CSoapClient::~CSoapClient() {
  // Commands keep a plain pointer to their stack: make sure none outlives us
  // with work in flight, and that the shared sign-in forgets us.
  CAuthenticateCommand::forgetStack(this);
  auto running = std::move(mRunningCommand);
  mQueueCommandStack.clear();
  if (running) running->onCancel();
}

void CSoapClient::setParam(std::optional<std::string> email, std::optional<std::string> password,
                           MSCCommandNotifiee* notifiee) {
  mUserEmail = std::move(email);
  mUserPassword = std::move(password);
  auto signIn = CAuthenticateCommand::instance(this, notifiee, true);
  signIn->setUserEmail(mUserEmail);
  signIn->setUserPassword(mUserPassword);
}

std::shared_ptr<CUploadFileCommand> CSoapClient::uploadFile(std::shared_ptr<CMediaItem> item,
                                                            std::int32_t, CSCSize,
                                                            MSCCommandNotifiee* notifiee) {
  auto command = CUploadFileCommand::create(this, notifiee);
  command->setMediaItem(std::move(item));
  queueCommand(command);
  return command;
}

std::shared_ptr<CDownloadFileCommand> CSoapClient::downloadFile(std::shared_ptr<CMediaItem> item,
                                                                std::string path,
                                                                MSCCommandNotifiee* notifiee) {
  auto command = CDownloadFileCommand::create(this, notifiee);
  command->setMediaItem(std::move(item));
  command->setIsThumbnail(false);
  command->setDestFileName(std::move(path));
  queueCommand(command);
  return command;
}

void CSoapClient::queueCommand(std::shared_ptr<CSCCommand> command) {
  if (!command) return;
  mQueueCommandStack.push_back(std::move(command));
  if (!mRunningCommand) executeNextCommand();
}

void CSoapClient::executeNextCommand() {
  try {
    if (mRunningCommand) {
      std::shared_ptr<CSCCommand> deepest = mRunningCommand;
      while (deepest->subCommand()) deepest = deepest->subCommand();
      // A cancelled command waits only to be released; it does no more work.
      if (!deepest->isRunning() && !deepest->isCancelled()) deepest->execute();
      return;
    }
    if (mQueueCommandStack.empty()) return;
    mRunningCommand = mQueueCommandStack.front();
    mQueueCommandStack.pop_front();
    auto command = mRunningCommand;  // execute() may finish and detach it at once
    command->execute();
  } catch (std::int32_t line) {
    CReportError::ReportError(kSourceFile, line);
  } catch (...) {
    CReportError::ReportError(kSourceFile, __LINE__, 0);
  }
}

void CSoapClient::finishedCommand(CSCCommand& command) {
  try {
    detachDeepest(command);
  } catch (std::int32_t line) {
    CReportError::ReportError(kSourceFile, line);
  } catch (...) {
    CReportError::ReportError(kSourceFile, __LINE__, 0);
  }
}

void CSoapClient::detachDeepest(CSCCommand& command) {
  if (!mRunningCommand) throw static_cast<std::int32_t>(__LINE__);
  if (!mRunningCommand->subCommand()) {
    if (mRunningCommand.get() != &command) throw static_cast<std::int32_t>(__LINE__);
    mRunningCommand.reset();
    return;
  }
  CSCCommand* parent = mRunningCommand.get();
  while (parent->subCommand()->subCommand()) parent = parent->subCommand().get();
  if (parent->subCommand().get() != &command) throw static_cast<std::int32_t>(__LINE__);
  parent->setSubCommand(nullptr);
}

void CSoapClient::cancelAllCommand() {
  auto running = mRunningCommand;  // onCancel() may reach back into the client
  if (running) running->onCancel();
  mRunningCommand.reset();
  mQueueCommandStack.clear();
}

void CSoapClient::cancelRunningCommand() {
  auto running = mRunningCommand;
  if (running) running->onCancel();
  mRunningCommand.reset();
  executeNextCommand();
}
