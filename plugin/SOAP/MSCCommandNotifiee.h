#pragma once
// What a command tells whoever asked for it. Every operation is optional (an
// empty default), and each carries the command itself: the receiver reads
// commandId() and errorCode() and the command's own accessors. Sub-commands are
// reported to the same notifiee as their parent, told apart by commandId().
//
// Notifications arrive on the run loop's thread, inside the command engine's
// call chain: a receiver may queue, cancel or start commands from inside them.

class CSCCommand;

class MSCCommandNotifiee {
 public:
  // The upload's HTTP post has started.
  virtual void OnCommandStart(CSCCommand& /*command*/) {}
  // Progress (upload) or an intermediate result (account creation).
  virtual void OnCommandStatus(CSCCommand& /*command*/) {}
  // The command has a result in errorCode().
  virtual void OnCommandReturn(CSCCommand& /*command*/) {}

 protected:
  ~MSCCommandNotifiee() = default;
};
