/*
 * Tests the run loop and its timers against a manual clock, so timer dates move only when a test
 * advances the clock, while posted tasks and descriptor watches run on the loop's passes. The
 * fixture's tick advances the clock and then makes one pass that does not wait; each timer test
 * relies on this order, since a timer fires on a pass only after the clock has reached its date.
 * runUntil's timeout is real time, measured with std::chrono::steady_clock where the tests check
 * it.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "runloop/RunLoop.h"
#include "runloop/Timer.h"

namespace vn {
namespace {

using namespace std::chrono_literals;

class RunLoopTest : public ::testing::Test {
 protected:
  ManualClock clock;
  // The clock is declared first, so it exists when the loop is built from its address and is
  // destroyed after the loop.
  RunLoop loop{&clock};
  std::vector<std::string> events;

  // A zero wait lets the pass run due timers and tasks without blocking. For example, a 30 s timer
  // after tick(29s) and then tick(1s) fires on the second pass.
  void tick(Clock::Duration by) {
    clock.advance(by);
    loop.runOnce(0ms);
  }
};

TEST_F(RunLoopTest, BecomesTheCurrentLoopOfItsThread) {
  EXPECT_EQ(&RunLoop::current(), &loop);
  {
    // Building a loop makes it current for the thread, and destroying it gives currency back.
    RunLoop inner;
    EXPECT_EQ(&RunLoop::current(), &inner);
  }
  EXPECT_EQ(&RunLoop::current(), &loop);
  // Loops that end out of order leave the newest survivor current.
  auto first = std::make_unique<RunLoop>();
  auto second = std::make_unique<RunLoop>();
  // The older loop goes first while the newer one lives, so the newer one must stay current rather
  // than fall back to the fixture's loop.
  first.reset();
  EXPECT_EQ(&RunLoop::current(), second.get());
  second.reset();
  EXPECT_EQ(&RunLoop::current(), &loop);
}

TEST_F(RunLoopTest, OneShotTimerFiresOnceWhenItsDateComes) {
  auto timer = Timer::schedule(loop, 30s, false, [&](Timer&) { events.push_back("fired"); });
  tick(29s);
  EXPECT_TRUE(events.empty());
  // The date is reached exactly at 30 s. The later 60 s tick shows that a one-shot timer does not
  // fire again and is invalid afterwards.
  tick(1s);
  tick(60s);
  EXPECT_EQ(events, std::vector<std::string>{"fired"});
  EXPECT_FALSE(timer->isValid());
}

TEST_F(RunLoopTest, RepeatingTimerFiresOncePerTickAndCollapsesMissedTicks) {
  int fired = 0;
  auto timer = Timer::schedule(loop, 500ms, true, [&](Timer&) { ++fired; });
  tick(500ms);
  tick(500ms);
  EXPECT_EQ(fired, 2);
  // The 5 s jump gives one firing, and the next date is moved past now rather than replayed once
  // per missed interval.
  tick(5s);  // ten intervals missed: one firing
  EXPECT_EQ(fired, 3);
  EXPECT_GT(timer->fireDate(), clock.now());
  timer->invalidate();
  tick(1s);
  EXPECT_EQ(fired, 3);
}

TEST_F(RunLoopTest, MovingTheFireDatePostponesATimeout) {
  auto timeout = Timer::schedule(loop, 30s, false, [&](Timer&) { events.push_back("timeout"); });
  tick(20s);
  // At 20 s the date moves to 50 s, so the tick to 40 s passes quietly and the one to 50 s fires.
  timeout->setFireDate(clock.now() + 30s);  // activity: start the 30 s again
  tick(20s);
  EXPECT_TRUE(events.empty());
  tick(10s);
  EXPECT_EQ(events, std::vector<std::string>{"timeout"});
}

TEST_F(RunLoopTest, TimerMayInvalidateItselfAndDropItsLastOwner) {
  std::shared_ptr<Timer> timer;
  int fired = 0;
  timer = Timer::schedule(loop, 1s, true, [&](Timer& t) {
    ++fired;
    // The callback drops the last owner while it still runs; the loop must keep the timer alive
    // until it returns, and the second tick shows no further firing.
    t.invalidate();
    timer.reset();
  });
  tick(1s);
  tick(1s);
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(timer, nullptr);
}

TEST_F(RunLoopTest, PostedTasksRunInOrderOnTheNextPass) {
  loop.post([&] {
    events.push_back("a");
    // A task posted while tasks are running waits for the next pass, so one runOnce runs a and b
    // and the next runs c.
    loop.post([&] { events.push_back("c"); });
  });
  loop.post([&] { events.push_back("b"); });
  EXPECT_TRUE(events.empty());
  loop.runOnce(0ms);
  EXPECT_EQ(events, (std::vector<std::string>{"a", "b"}));
  loop.runOnce(0ms);
  EXPECT_EQ(events, (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(RunLoopTest, WatchReportsReadableDescriptorUntilRemoved) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::string received;
  RunLoop::WatchId id = loop.addWatch(fds[0], POLLIN, [&](short revents) {
    ASSERT_TRUE(revents & POLLIN);
    char c;
    if (::read(fds[0], &c, 1) == 1) received += c;
    // Removing the watch from inside its own callback stops delivery, so the third byte stays in
    // the pipe.
    if (received == "xy") loop.removeWatch(id);
  });
  ASSERT_EQ(::write(fds[1], "xyz", 3), 3);
  EXPECT_TRUE(loop.runUntil([&] { return received == "xy"; }, 2s));
  loop.runOnce(0ms);
  EXPECT_EQ(received, "xy");  // removed: the third byte stays unread
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST_F(RunLoopTest, RunUntilGivesUpAfterItsRealTimeout) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(loop.runUntil([] { return false; }, 50ms));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
}

TEST_F(RunLoopTest, RunUntilEndsWhenATaskOrTimerBringsTheConditionAbout) {
  // Nothing is watched, so a pass that went on to wait would wait out the
  // whole timeout.
  bool taskDone = false;
  // The inner task is queued only during the first pass, so runUntil must keep making passes; the
  // 30 s bound below shows that no pass waited out the 60 s timeout.
  loop.post([&] { loop.post([&] { taskDone = true; }); });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(loop.runUntil([&] { return taskDone; }, 60s));
  bool timerDone = false;
  auto timer = Timer::schedule(loop, 1s, false, [&](Timer&) { timerDone = true; });
  // The clock moves before runUntil, so its first pass already finds the timer due.
  clock.advance(1s);
  EXPECT_TRUE(loop.runUntil([&] { return timerDone; }, 60s));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
}

TEST_F(RunLoopTest, StopEndsRunFromInsideACallback) {
  // stop is called from a task that runs inside run, which must then return.
  loop.post([&] { loop.stop(); });
  loop.run();  // returns, or the test times out
  SUCCEED();
}

TEST(RunLoopRealClock, TimerOnTheSteadyClockWakesThePoll) {
  RunLoop loop;
  bool fired = false;
  // Nothing is watched, so only the timer's 20 ms date can bound the poll's wait within the 2 s.
  auto timer = Timer::schedule(loop, 20ms, false, [&](Timer&) { fired = true; });
  EXPECT_TRUE(loop.runUntil([&] { return fired; }, 2s));
}

}  // namespace
}  // namespace vn
