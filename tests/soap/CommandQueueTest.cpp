/*
 * Drives CSoapClient's queue with StepCommand objects that log execute, resume, cancel and return
 * into one event list, so each test compares the exact order of events. Only the first queued
 * command executes at once; the next one starts inside the call that finishes the running one. A
 * command whose factory gives a prerequisite runs it as its sub-command and resumes after it
 * reports. `deepest` follows the subCommand links from the running command, and only that
 * command's finish is accepted.
 */
#include <gtest/gtest.h>

#include "CAuthenticateCommand.h"
#include "CSoapClient.h"
#include "CommandRecorder.h"
#include "ReportError.h"
#include "TestEnvironment.h"

namespace vn::test {
namespace {

class CommandQueueTest : public ::testing::Test {
 protected:
  Events log;
  RecordingNotifiee notifiee{&log};
  CSoapClient client;

  // The prerequisite factory is optional; when given, it supplies the sub-command the new command
  // waits on.
  std::shared_ptr<StepCommand> make(std::int32_t id, StepCommand::Factory prerequisite = nullptr) {
    return StepCommand::create(&client, &notifiee, id, &log, std::move(prerequisite));
  }
  // The deepest command of the running chain.
  CSCCommand* deepest() {
    CSCCommand* c = client.runningCommand().get();
    while (c && c->subCommand()) c = c->subCommand().get();
    return c;
  }
};

TEST_F(CommandQueueTest, QueuedCommandsRunOneAfterAnotherInsideTheFinishingChain) {
  auto a = make(21), b = make(22), c = make(23);
  client.queueCommand(a);
  client.queueCommand(b);
  client.queueCommand(c);
  EXPECT_EQ(log, (Events{"execute 21"}));
  // Finishing a runs b within the same call, so "execute 22" follows "return 21 0" at once.
  a->finish(0);
  EXPECT_EQ(log, (Events{"execute 21", "return 21 0", "execute 22"}));
  // An error of -1 does not stop the queue: c still executes.
  b->finish(-1);
  c->finish(0);
  EXPECT_EQ(log, (Events{"execute 21", "return 21 0", "execute 22", "return 22 -1", "execute 23",
                         "return 23 0"}));
  EXPECT_EQ(client.runningCommand(), nullptr);
}

TEST_F(CommandQueueTest, ExecuteNextWithNothingToDoDoesNothing) {
  client.executeNextCommand();
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(client.runningCommand(), nullptr);
}

TEST_F(CommandQueueTest, WaitingCommandResumesRightAfterItsPrerequisiteIsReported) {
  std::shared_ptr<StepCommand> signIn;
  auto upload = make(2, [&] { return signIn = make(1); });
  client.queueCommand(upload);
  // The upload executes first, and its factory's sign-in executes right after it as the
  // sub-command.
  EXPECT_EQ(log, (Events{"execute 2", "execute 1"}));
  EXPECT_EQ(deepest(), signIn.get());
  signIn->finish(0);
  EXPECT_EQ(log, (Events{"execute 2", "execute 1", "return 1 0", "resume 2"}));
  // Once resumed, the upload no longer holds a sub-command.
  EXPECT_EQ(upload->subCommand(), nullptr);
  upload->finish(0);
  EXPECT_EQ(log.back(), "return 2 0");
  EXPECT_EQ(client.runningCommand(), nullptr);
}

TEST_F(CommandQueueTest, CancelAllReachesTheDeepestCommandAndTellsNobody) {
  std::shared_ptr<StepCommand> signIn;
  auto upload = make(2, [&] { return signIn = make(1); });
  client.queueCommand(upload);
  client.queueCommand(make(7));
  log.clear();
  client.cancelAllCommand();
  // The cancel reaches the parent, then its sub-command; the queued command 7 is dropped without a
  // cancel event.
  EXPECT_EQ(log, (Events{"cancel 2", "cancel 1"}));
  EXPECT_EQ(client.runningCommand(), nullptr);
  EXPECT_EQ(client.queuedCommandCount(), 0u);
  signIn->finish(0);  // a late reply of the cancelled command changes nothing
  EXPECT_EQ(log, (Events{"cancel 2", "cancel 1"}));
}

TEST_F(CommandQueueTest, CancelledParentIsNotResumedWhenItsSignInFinishesOnCancel) {
  // The sign-in answers a cancel by finishing (-9), which lets the client run
  // the next command: the cancelled parent must not take that as its cue.
  client.setParam("ann@example.org", std::nullopt, &notifiee);  // -102: it stays in the chain
  auto upload = make(2, [&] { return CAuthenticateCommand::instance(&client, &notifiee, false); });
  client.queueCommand(upload);
  // The sign-in without a password reports -102 yet stays in the chain under the upload.
  EXPECT_EQ(log, (Events{"execute 2", "return 1 -102"}));
  client.cancelAllCommand();
  EXPECT_EQ(log, (Events{"execute 2", "return 1 -102", "cancel 2"}));
  EXPECT_EQ(upload->subCommand(), nullptr);
  EXPECT_EQ(client.runningCommand(), nullptr);
}

TEST_F(CommandQueueTest, CancelRunningStartsTheNextQueuedCommand) {
  client.queueCommand(make(21));
  client.queueCommand(make(22));
  client.cancelRunningCommand();
  EXPECT_EQ(log, (Events{"execute 21", "cancel 21", "execute 22"}));
}

TEST_F(CommandQueueTest, FatalErrorEmptiesTheQueueBeforeTheNotifieeHears) {
  std::size_t queuedWhenTold = 99;
  notifiee.onReturn = [&](CSCCommand&) { queuedWhenTold = client.queuedCommandCount(); };
  auto first = make(21);
  client.queueCommand(first);
  client.queueCommand(make(22));
  client.queueCommand(make(23));
  // A fatal finish is logged as -5, and by then commands 22 and 23 have already left the queue, so
  // they never execute.
  first->finish(kErrorFatal);
  EXPECT_EQ(queuedWhenTold, 0u);
  EXPECT_EQ(log, (Events{"execute 21", "return 21 -5"}));
  EXPECT_EQ(client.runningCommand(), nullptr);
}

TEST_F(CommandQueueTest, FinishingACommandThatIsNotTheDeepestIsLoggedAndChangesNothing) {
  ScratchFolder home;
  ScopedEnvironment environment;
  useHome(environment, home.path());
  // Error reporting writes to Documents/KXErrorLog.txt under the scratch home folder.
  CReportError::InitErrorReporting();

  std::shared_ptr<StepCommand> signIn;
  auto upload = make(2, [&] { return signIn = make(1); });
  client.queueCommand(upload);
  // Both this call and the one for the command outside the chain leave the chain as it was and add
  // one log entry each, which gives the 2 entries counted below.
  client.finishedCommand(*upload);  // its sub-command is the deepest
  auto stranger = make(9);
  client.finishedCommand(*stranger);

  CReportError::TerminateErrorReporting();
  EXPECT_EQ(client.runningCommand(), upload);
  EXPECT_EQ(upload->subCommand(), signIn);
  const std::string contents = readFile(home / "Documents" / "KXErrorLog.txt");
  std::size_t entries = 0;
  for (std::size_t at = contents.find("SOAP/VNSoapClient, Line "); at != std::string::npos;
       at = contents.find("SOAP/VNSoapClient, Line ", at + 1))
    ++entries;
  EXPECT_EQ(entries, 2u) << contents;
}

TEST_F(CommandQueueTest, CommandKeepsItselfAliveWhileItsFinishingDropsTheLastOwner) {
  auto only = make(21);
  std::weak_ptr<StepCommand> watch = only;
  client.queueCommand(only);
  StepCommand* raw = only.get();
  // The raw pointer is kept because `finish` is called after the local reference is gone.
  only.reset();  // the client holds the last reference, and drops it while finishing
  notifiee.onReturn = [&](CSCCommand& c) { EXPECT_EQ(c.commandId(), 21); };
  raw->finish(0);
  // The command is freed once finishing has dropped the client's reference, yet its return is
  // still logged.
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(log.back(), "return 21 0");
}

}  // namespace
}  // namespace vn::test
