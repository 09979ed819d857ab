#pragma once
// The base of every service command: one exchange with the online service,
// queued on and run by a command stack (CSoapClient), reporting to a notifiee.
//
// A command that needs another exchange first makes it its sub-command and
// waits: the stack always executes the deepest command of the running chain.
// When a command is done it calls commandFinished(), which detaches it, tells
// the notifiee and lets the stack start what comes next, all in one call chain.
//
// Ownership: the stack owns queued and running commands, a command owns its
// sub-command; the stack and the notifiee are not owned and must outlive the
// command's work (the client cancels its commands before it goes).
// Thread: the run loop's thread.

#include <cstdint>
#include <memory>

#include "MSCCommandNotifiee.h"
#include "MSCCommandStack.h"

// Kinds of command (commandId()).
enum : std::int32_t {
  kCommandAuthenticate = 1,
  kCommandUploadFile = 2,
  kCommandDownloadFile = 3,
  kCommandGetImageUrl = 4,
  kCommandGetInformationFile = 5,
  kCommandFindFile = 7,
  kCommandGetVirtualFolder = 8,
  kCommandCreateAccount = 11,
  kCommandCreateAccountStep2 = 12,
};

// Results (errorCode()), shared by every command and the front end.
enum : std::int32_t {
  kErrorNone = 0,
  kErrorAlreadyInFolder = 1,   // find-image result 1: nothing to upload
  kErrorAlreadyOnService = 2,  // find-image result 2: nothing to upload
  kErrorConnectionFailed = -1,
  kErrorFatal = -5,  // finishing with it cancels everything
  kErrorSignInCancelled = -9,
  kErrorStorageFull = -16,
  kErrorServiceRefused = -101,
  kErrorSignInNotSent = -102,
  kErrorUploadFailed = -103,
  kErrorUploadTimedOut = -198,
  kErrorUploadCancelled = -199,
};

class CSCCommand : public std::enable_shared_from_this<CSCCommand> {
 public:
  virtual ~CSCCommand();
  CSCCommand(const CSCCommand&) = delete;
  CSCCommand& operator=(const CSCCommand&) = delete;

  // Does the command's next step; the base only sets the running flag.
  // Called by the stack (queueCommand, executeNextCommand) only.
  virtual void execute();
  // Hooks of the command interface for a command that wants to hear of its
  // response or of its request going out. The engine never calls them and no
  // command of the plug-in overrides them.
  virtual void onResponse() {}
  virtual void onRequestSent() {}
  // Sets the error code. Called by the command itself and by
  // CAuthenticateCommand::instance(), which resets the shared sign-in's code.
  virtual void onError(std::int32_t code) { iErrorCode = code; }

  // Detach, notify, start what comes next (see the definition for the order).
  // May destroy the command's other owners; the command itself stays alive
  // until the call returns.
  virtual void commandFinished();
  // Marks the command cancelled and cancels its sub-command chain.
  virtual void onCancel();

  std::int32_t errorCode() const { return iErrorCode; }
  std::int32_t commandId() const { return iCommandId; }

  // Only commands that are re-used across clients take a new stack or
  // notifiee; the base logs "Not Implemented" and changes nothing.
  virtual void setCommandStack(MSCCommandStack* stack);
  virtual void setCommandNotifiee(MSCCommandNotifiee* notifiee);

  // The command's own request is in flight; the stack does not execute a
  // running command again. setIsRunning is part of the command interface for
  // commands and tests; the commands of the plug-in set the flag themselves.
  bool isRunning() const { return mRunning; }
  void setIsRunning(bool running) { mRunning = running; }
  const std::shared_ptr<CSCCommand>& subCommand() const { return mSubCommand; }
  void setSubCommand(std::shared_ptr<CSCCommand> command) { mSubCommand = std::move(command); }
  std::int32_t commandState() const { return mCommandState; }
  void setCommandState(std::int32_t state) { mCommandState = state; }
  bool isCancelled() const { return _cancelled; }

 protected:
  // A command with every field zero, false or none.
  CSCCommand() = default;
  // What the concrete commands' create(stack, notifiee) builds on.
  CSCCommand(MSCCommandStack* stack, MSCCommandNotifiee* notifiee, std::int32_t commandId);

  // The finishing sequence after the running flag is cleared: detach from the
  // stack, cancel everything on -5, tell the notifiee (when `tellNotifiee`),
  // let the stack run what comes next. Keeps the command alive throughout;
  // exceptions pass to the caller.
  void finishInChain(bool tellNotifiee);
  // Sends OnCommandReturn to the notifiee, keeping the command alive for the call.
  void notifyReturn();

  // Makes `prerequisite` the sub-command, records `waitingState` and lets the
  // stack execute the prerequisite; this command resumes in execute() when the
  // prerequisite has finished.
  void waitFor(std::shared_ptr<CSCCommand> prerequisite, std::int32_t waitingState);

  std::int32_t iCommandId = 0;
  std::int32_t iErrorCode = 0;
  bool _cancelled = false;
  bool mRunning = false;
  MSCCommandStack* iCommandStack = nullptr;
  MSCCommandNotifiee* iCommandNotifiee = nullptr;
  std::shared_ptr<CSCCommand> mSubCommand;
  std::int32_t mCommandState = 0;
};
