#pragma once
// What a command needs of the client that runs it. CSoapClient is the one
// implementation; see there for the queue discipline.

#include <memory>

class CSCCommand;

class MSCCommandStack {
 public:
  // Appends `command` to the queue and starts it when the client is idle.
  virtual void queueCommand(std::shared_ptr<CSCCommand> command) = 0;
  // Detaches a finished command from the running chain (it must be the deepest).
  virtual void finishedCommand(CSCCommand& command) = 0;
  // Executes the deepest waiting command, or the next queued one when idle.
  virtual void executeNextCommand() = 0;
  // Cancels the running chain and drops the queue without notification.
  virtual void cancelAllCommand() = 0;
  // Cancels the running chain and starts the next queued command.
  virtual void cancelRunningCommand() = 0;

 protected:
  ~MSCCommandStack() = default;
};
