/*
 * Implements the lifecycle that every command shares: the running flag, the finishing sequence,
 * cancellation and the hand-off to a sub-command through waitFor. Finishing detaches the command,
 * may cancel everything, notifies and schedules the next command, all in one call chain.
 * shared_from_this keeps the command alive while the stack or the notifiee drop their references.
 */
#include "CSCCommand.h"

#include <exception>

#include "log/PlatformLog.h"

CSCCommand::CSCCommand(MSCCommandStack* stack, MSCCommandNotifiee* notifiee, std::int32_t commandId)
    : iCommandId(commandId), iCommandStack(stack), iCommandNotifiee(notifiee) {}

CSCCommand::~CSCCommand() = default;

void CSCCommand::execute() {
  mRunning = true;
}

void CSCCommand::commandFinished() {
  mRunning = false;
  // A cancelled command finishes silently: it is not detached, the notifiee hears nothing and the
  // stack is not advanced.
  if (_cancelled) return;
  try {
    finishInChain(true);
  } catch (const std::exception&) {
    vn::PlatformLog::format("EXCEPTION:Command: {} Finished, err={}", iCommandId, iErrorCode);
  }
}

void CSCCommand::finishInChain(bool tellNotifiee) {
  // Detaching may drop the stack's reference to us: hold one until the end.
  auto self = shared_from_this();
  if (iCommandStack != nullptr) iCommandStack->finishedCommand(*this);
  // A -5 result cancels the whole client after this command is detached but before the notifiee is
  // told, so executeNextCommand then finds nothing to run.
  if (iErrorCode == kErrorFatal && iCommandStack != nullptr) iCommandStack->cancelAllCommand();
  if (tellNotifiee) notifyReturn();
  if (iCommandStack != nullptr) iCommandStack->executeNextCommand();
}

void CSCCommand::notifyReturn() {
  auto self = shared_from_this();  // the notifiee may cancel and release us
  if (iCommandNotifiee != nullptr) iCommandNotifiee->OnCommandReturn(*this);
}

void CSCCommand::onCancel() {
  _cancelled = true;
  mRunning = false;
  if (mSubCommand) mSubCommand->onCancel();
}

void CSCCommand::setCommandStack(MSCCommandStack*) {
  vn::PlatformLog::write("Not Implemented");
}

void CSCCommand::setCommandNotifiee(MSCCommandNotifiee*) {
  vn::PlatformLog::write("Not Implemented");
}

void CSCCommand::waitFor(std::shared_ptr<CSCCommand> prerequisite, std::int32_t waitingState) {
  mCommandState = waitingState;
  // Cleared so that executeNextCommand, which skips running commands, goes down to the
  // prerequisite as the new deepest command and executes it.
  mRunning = false;
  mSubCommand = std::move(prerequisite);
  if (iCommandStack != nullptr) iCommandStack->executeNextCommand();
}
