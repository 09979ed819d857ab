#pragma once
// Helpers for command-engine tests: a notifiee that logs what it hears, and
// small commands whose steps the test drives by hand. For test programs that
// link the plug-in library (vn_plugin).

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CSCCommand.h"

namespace vn::test {

using Events = std::vector<std::string>;

// Logs "start|status|return <id> <error>" for every notification.
class RecordingNotifiee : public MSCCommandNotifiee {
 public:
  explicit RecordingNotifiee(Events* log) : mLog(log) {}
  std::function<void(CSCCommand&)> onReturn;

  void OnCommandStart(CSCCommand& c) override { record("start", c); }
  void OnCommandStatus(CSCCommand& c) override { record("status", c); }
  void OnCommandReturn(CSCCommand& c) override {
    record("return", c);
    if (onReturn) onReturn(c);
  }

 private:
  void record(const char* what, CSCCommand& c) {
    mLog->push_back(std::string(what) + " " + std::to_string(c.commandId()) + " " +
                    std::to_string(c.errorCode()));
  }
  Events* mLog;
};

// A command that logs "execute <id>" and finishes only when the test says so.
// With a prerequisite factory it first waits for that command (state 4), then
// logs "resume <id>" and runs on.
class StepCommand : public CSCCommand {
 public:
  using Factory = std::function<std::shared_ptr<CSCCommand>()>;

  static std::shared_ptr<StepCommand> create(MSCCommandStack* stack, MSCCommandNotifiee* notifiee,
                                             std::int32_t id, Events* log,
                                             Factory prerequisite = nullptr) {
    auto command = std::shared_ptr<StepCommand>(new StepCommand(stack, notifiee, id));
    command->mLog = log;
    command->mPrerequisite = std::move(prerequisite);
    return command;
  }

  void execute() override {
    if (mPrerequisite && commandState() == 0) {
      mLog->push_back("execute " + std::to_string(commandId()));
      waitFor(mPrerequisite(), 4);
      return;
    }
    CSCCommand::execute();
    mLog->push_back((commandState() == 4 ? "resume " : "execute ") + std::to_string(commandId()));
  }

  void finish(std::int32_t error) {
    iErrorCode = error;
    commandFinished();
  }

  void onCancel() override {
    mLog->push_back("cancel " + std::to_string(commandId()));
    CSCCommand::onCancel();
  }

 private:
  using CSCCommand::CSCCommand;
  Events* mLog = nullptr;
  Factory mPrerequisite;
};

}  // namespace vn::test
