/*
 * Runs service commands one chain at a time. A FIFO queue feeds a single running command, and
 * executeNextCommand works only on the deepest sub-command of that chain. The factory methods
 * build a command, set its inputs, queue it and return it, so the caller can read its results. A
 * finishing command calls finishedCommand, which unlinks the deepest sub-command or clears the
 * running slot. It then calls executeNextCommand, which resumes the parent or starts the next
 * queued command. The queue checks throw int codes inside the RunGuarded calls.
 */
#include "CSoapClient.h"

#include <cstdint>

#include "CAuthenticateCommand.h"
#include "CCreateAccountCommand.h"
#include "CCreateAccountCommand_step2.h"
#include "CDownloadFileCommand.h"
#include "CGetVirtualFolderCommand.h"
#include "CUploadFileCommand.h"
#include "ReportError.h"

namespace {

constexpr const char* kSourceFile = "SOAP/VNSoapClient";

// Error-log lines of the queue's checks.
constexpr std::int32_t kExecuteNextFailed = 104;
constexpr std::int32_t kFinishedWithoutRunningCommand = 126;
constexpr std::int32_t kFinishedNotTheRunningCommand = 129;
constexpr std::int32_t kFinishedNotTheDeepestCommand = 136;
constexpr std::int32_t kFinishedFailed = 141;

}  // namespace

CSoapClient& CSoapClient::sharedSoapClient() {
  // Allocated on the heap and never deleted, so the shared client's destructor does not run at
  // exit.
  static CSoapClient* client = new CSoapClient();  // lives as long as the process
  return *client;
}

CSoapClient::~CSoapClient() {
  // Commands keep a plain pointer to their stack: make sure none outlives us
  // with work in flight, and that the shared sign-in forgets us.
  CAuthenticateCommand::forgetStack(this);
  // Moved out first, so anything onCancel reaches back into finds no running command.
  auto running = std::move(mRunningCommand);
  mQueueCommandStack.clear();
  if (running) running->onCancel();
}

void CSoapClient::setParam(std::optional<std::string> email, std::optional<std::string> password,
                           MSCCommandNotifiee* notifiee) {
  mUserEmail = std::move(email);
  mUserPassword = std::move(password);
  // The credentials are stored on the shared sign-in object, which the commands that send a token
  // consult later.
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
  // A command queued while another is running waits its turn; on an idle client it starts at once,
  // inside this call.
  if (!mRunningCommand) executeNextCommand();
}

void CSoapClient::executeNextCommand() {
  CReportError::RunGuarded(kSourceFile, kExecuteNextFailed, [this] {
    // While a chain is running nothing new is taken from the queue. Only its deepest command is
    // executed, and only when it is neither running nor cancelled.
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
  });
}

void CSoapClient::finishedCommand(CSCCommand& command) {
  CReportError::RunGuarded(kSourceFile, kFinishedFailed, [&] { detachDeepest(command); });
}

void CSoapClient::detachDeepest(CSCCommand& command) {
  // For a chain A→B→C, finishing C clears B's sub-command and A stays running; finishing A when it
  // has no sub-command empties the running slot.
  if (!mRunningCommand) throw kFinishedWithoutRunningCommand;
  if (!mRunningCommand->subCommand()) {
    if (mRunningCommand.get() != &command) throw kFinishedNotTheRunningCommand;
    mRunningCommand.reset();
    return;
  }
  CSCCommand* parent = mRunningCommand.get();
  while (parent->subCommand()->subCommand()) parent = parent->subCommand().get();
  // Only the deepest command may finish; for any other the code throws and the chain is left as it
  // was.
  if (parent->subCommand().get() != &command) throw kFinishedNotTheDeepestCommand;
  parent->setSubCommand(nullptr);
}

void CSoapClient::cancelAllCommand() {
  // Unlike cancelRunningCommand, this also empties the queue and executes nothing afterwards.
  auto running = mRunningCommand;  // onCancel() may reach back into the client
  if (running) running->onCancel();
  mRunningCommand.reset();
  mQueueCommandStack.clear();
}

void CSoapClient::cancelRunningCommand() {
  auto running = mRunningCommand;
  if (running) running->onCancel();
  mRunningCommand.reset();
  // The running slot is free now, so the next queued command, if any, starts inside this call.
  executeNextCommand();
}

std::shared_ptr<CGetVirtualFolderCommand> CSoapClient::getVirtualFolders(
    MSCCommandNotifiee* notifiee) {
  auto command = CGetVirtualFolderCommand::create(this, notifiee);
  queueCommand(command);
  return command;
}

std::shared_ptr<CCreateAccountCommand> CSoapClient::createNewAccount_step1(
    std::shared_ptr<TAccountRegisterInfo> info, MSCCommandNotifiee* notifiee) {
  auto command = CCreateAccountCommand::create(this, notifiee);
  command->setAccountInfo(std::move(info));
  queueCommand(command);
  return command;
}

std::shared_ptr<CCreateAccountCommand_step2> CSoapClient::createNewAccount_step2(
    std::shared_ptr<TAccountRegisterInfo> info, std::string owner, MSCCommandNotifiee* notifiee) {
  auto command = CCreateAccountCommand_step2::create(this, notifiee);
  command->setAccountInfo(std::move(info));
  command->setOwnerHandle(std::move(owner));
  queueCommand(command);
  return command;
}
