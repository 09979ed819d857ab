// The run loop on a GLib main loop: timers, descriptors, posted tasks and
// libcurl transfers behave as they do under RunLoop::run, a cancel from a
// GLib callback is final, and the loop keeps running inside a nested GLib
// iteration (a modal dialog).

#include "runloop/GLibRunLoopSource.h"

#include <arpa/inet.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <thread>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "RecordingServer.h"
#include "runloop/RunLoop.h"
#include "runloop/Timer.h"
#include "url/URLConnection.h"

namespace vn {
namespace {

using namespace std::chrono_literals;
using Log = std::vector<std::string>;

// A private main context per test, so that nothing of another test (or of
// GLib's default context) runs.
class MainContext {
 public:
  MainContext() : mContext(g_main_context_new()) {}
  ~MainContext() { g_main_context_unref(mContext); }
  MainContext(const MainContext&) = delete;
  MainContext& operator=(const MainContext&) = delete;

  GMainContext* get() const { return mContext; }

  // Iterates, blocking as GLib would, until `condition` holds or `timeout`
  // has passed; a wake-up source bounds each wait by the deadline.
  bool iterateUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    GSource* wake = g_timeout_source_new(static_cast<guint>(timeout.count()));
    g_source_set_callback(
        wake, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
    g_source_attach(wake, mContext);
    while (!condition() && std::chrono::steady_clock::now() < deadline)
      g_main_context_iteration(mContext, TRUE);
    g_source_destroy(wake);
    g_source_unref(wake);
    return condition();
  }

  // Runs every source that is ready without waiting; the number of dispatches.
  int drain() {
    int dispatched = 0;
    while (g_main_context_iteration(mContext, FALSE)) ++dispatched;
    return dispatched;
  }

  // Calls `callback` from GLib (not from the run loop) on the next iteration.
  void idle(std::function<void()> callback) {
    GSource* source = g_idle_source_new();
    auto* held = new std::function<void()>(std::move(callback));
    g_source_set_callback(
        source,
        [](gpointer data) {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        held, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    g_source_attach(source, mContext);
    g_source_unref(source);
  }

 private:
  GMainContext* mContext;
};

// One scenario on a ManualClock, played by two drivers: RunLoop's own passes
// and the GLib source. Each step advances the clock, lets the driver run
// everything that is due, and records the log.
struct Scenario {
  const char* name;
  std::function<void(RunLoop&, ManualClock&, Log&, std::vector<std::shared_ptr<Timer>>&)> setUp;
  std::vector<Clock::Duration> steps;
};

std::vector<Log> play(const Scenario& scenario, bool onGLib) {
  ManualClock clock;
  RunLoop loop(&clock);
  MainContext context;
  std::unique_ptr<GLibRunLoopSource> source;
  if (onGLib) source = std::make_unique<GLibRunLoopSource>(loop, context.get());
  Log log;
  std::vector<std::shared_ptr<Timer>> timers;
  scenario.setUp(loop, clock, log, timers);
  std::vector<Log> seen;
  for (auto step : scenario.steps) {
    clock.advance(step);
    if (onGLib) {
      context.drain();
    } else {
      do loop.runOnce(0ms);
      while (loop.hasDueWork());
    }
    seen.push_back(log);
  }
  return seen;
}

TEST(GLibRunLoopSourceTest, TimersAndTasksFireAsUnderTheRunLoopsOwnPasses) {
  const Scenario scenarios[] = {
      {"one-shot timer fires once when its date comes",
       [](RunLoop& loop, ManualClock&, Log& log, auto& timers) {
         timers.push_back(
             Timer::schedule(loop, 30s, false, [&log](Timer&) { log.push_back("fired"); }));
       },
       {29s, 1s, 60s}},
      {"repeating timer collapses missed ticks, stops when invalidated",
       [](RunLoop& loop, ManualClock&, Log& log, auto& timers) {
         timers.push_back(Timer::schedule(loop, 500ms, true, [&log](Timer& t) {
           log.push_back("tick");
           if (log.size() == 3) t.invalidate();
         }));
       },
       {500ms, 500ms, 5s, 1s, 1s}},
      {"a moved fire date postpones a timeout",
       [](RunLoop& loop, ManualClock& clock, Log& log, auto& timers) {
         auto timeout =
             Timer::schedule(loop, 30s, false, [&log](Timer&) { log.push_back("timeout"); });
         timers.push_back(timeout);
         timers.push_back(Timer::schedule(loop, 20s, false, [&clock, timeout, &log](Timer&) {
           log.push_back("activity");
           timeout->setFireDate(clock.now() + 30s);
         }));
       },
       {20s, 20s, 10s}},
      {"posted tasks run in order, a task posted by a task afterwards",
       [](RunLoop& loop, ManualClock&, Log& log, auto&) {
         loop.post([&loop, &log] {
           log.push_back("a");
           loop.post([&log] { log.push_back("c"); });
         });
         loop.post([&log] { log.push_back("b"); });
       },
       {0s}},
  };
  for (const Scenario& scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    const auto own = play(scenario, false);
    EXPECT_FALSE(own.back().empty());
    EXPECT_EQ(play(scenario, true), own);
  }
}

TEST(GLibRunLoopSourceTest, TimerOnTheSteadyClockWakesTheMainLoop) {
  RunLoop loop;
  MainContext context;
  GLibRunLoopSource source(loop, context.get());
  const auto start = std::chrono::steady_clock::now();
  Clock::TimePoint firedAt;
  auto timer = Timer::schedule(loop, 30ms, false, [&](Timer&) { firedAt = Clock::steady().now(); });
  ASSERT_TRUE(context.iterateUntil([&] { return firedAt != Clock::TimePoint{}; }, 5s));
  EXPECT_GE(firedAt - start, 30ms);  // not early
}

TEST(GLibRunLoopSourceTest, DescriptorWatchesAreServedUntilRemoved) {
  RunLoop loop;
  MainContext context;
  GLibRunLoopSource source(loop, context.get());
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::string received;
  RunLoop::WatchId id = loop.addWatch(fds[0], POLLIN, [&](short revents) {
    ASSERT_TRUE(revents & POLLIN);
    char c;
    if (::read(fds[0], &c, 1) == 1) received += c;
    if (received == "xy") loop.removeWatch(id);
  });
  // A second watch on the same descriptor, for writing: both are served
  // through one GLib entry.
  int writable = 0;
  RunLoop::WatchId out = loop.addWatch(fds[1], POLLOUT, [&](short revents) {
    if (revents & POLLOUT) ++writable;
    loop.removeWatch(out);
  });
  ASSERT_EQ(::write(fds[1], "xyz", 3), 3);
  ASSERT_TRUE(context.iterateUntil([&] { return received == "xy" && writable == 1; }, 5s));
  context.drain();  // the watch is gone: nothing reads the third byte
  EXPECT_EQ(received, "xy");
  char rest[4];
  EXPECT_EQ(::read(fds[0], rest, sizeof rest), 1);
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(GLibRunLoopSourceTest, TaskPostedFromAGLibCallbackWakesTheLoop) {
  RunLoop loop;
  MainContext context;
  GLibRunLoopSource source(loop, context.get());
  Log log;
  context.idle([&] { loop.post([&] { log.push_back("task"); }); });
  ASSERT_TRUE(context.iterateUntil([&] { return !log.empty(); }, 5s));
  EXPECT_EQ(log, Log{"task"});
}

TEST(GLibRunLoopSourceTest, DetachedSourceRunsNothing) {
  RunLoop loop;
  MainContext context;
  Log log;
  {
    GLibRunLoopSource source(loop, context.get());
    loop.post([&] { log.push_back("first"); });
    context.drain();
    loop.post([&] { log.push_back("second"); });
  }
  EXPECT_EQ(context.drain(), 0);
  EXPECT_EQ(log, Log{"first"});
}

// A modal dialog runs a nested GLib loop from inside a run-loop callback;
// the run loop's timers must keep firing meanwhile.
TEST(GLibRunLoopSourceTest, LoopKeepsRunningInsideANestedIteration) {
  RunLoop loop;
  MainContext context;
  GLibRunLoopSource source(loop, context.get());
  Log log;
  loop.post([&] {
    log.push_back("modal begins");
    bool tick = false;
    auto timer = Timer::schedule(loop, 10ms, false, [&](Timer&) { tick = true; });
    const bool fired = context.iterateUntil([&] { return tick; }, 5s);
    log.push_back(fired ? "timer fired inside" : "timer starved");
  });
  ASSERT_TRUE(context.iterateUntil([&] { return log.size() == 2; }, 10s));
  EXPECT_EQ(log, (Log{"modal begins", "timer fired inside"}));
}

// Records the connection's events; `onData` acts from inside a callback.
class Recorder : public URLConnectionDelegate {
 public:
  Log events;
  std::size_t bytes = 0;
  bool done = false;

  void didReceiveResponse(URLConnection&, const URLResponse& response) override {
    events.push_back("response " + std::to_string(response.statusCode));
  }
  void didReceiveData(URLConnection&, std::string_view data) override {
    if (events.back() != "data") events.push_back("data");
    bytes += data.size();
  }
  void didFailWithError(URLConnection&, const URLError&) override {
    events.push_back("fail");
    done = true;
  }
  void didFinishLoading(URLConnection&) override {
    events.push_back("finish");
    done = true;
  }
};

class GLibTransferTest : public ::testing::Test {
 protected:
  static constexpr std::size_t kBodySize = 8 << 20;

  std::unique_ptr<URLConnection> start(const std::string& path, Recorder& recorder) {
    auto connection = URLConnection::create({server.url(path), "GET", {}, ""}, &recorder);
    EXPECT_NE(connection, nullptr);
    connection->scheduleInRunLoop(loop);
    connection->start();
    return connection;
  }

  RunLoop loop;
  MainContext context;
  GLibRunLoopSource source{loop, context.get()};
  test::RecordingServer server{[](const test::RecordedRequest& request) -> test::ScriptedReply {
    if (request.path() == "/large") return {200, std::string(kBodySize, 'p'), {}};
    return {200, "small", {}};
  }};
};

TEST_F(GLibTransferTest, TransferCompletesUnderTheMainLoop) {
  Recorder recorder;
  auto connection = start("/large", recorder);
  ASSERT_TRUE(context.iterateUntil([&] { return recorder.done; }, 20s));
  EXPECT_EQ(recorder.events, (Log{"response 200", "data", "finish"}));
  EXPECT_EQ(recorder.bytes, kBodySize);
}

// A loopback server for one GET whose answer stops after its first piece
// until the test lets the rest go, so that a cancel is sure to come between
// two pieces of the body.
class GatedServer {
 public:
  static constexpr std::size_t kFirstPiece = 64 * 1024;

  explicit GatedServer(std::size_t bodySize) {
    mListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(mListen, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(mListen, 1);
    ::getsockname(mListen, reinterpret_cast<sockaddr*>(&address), &length);
    mPort = ntohs(address.sin_port);
    mThread = std::thread([this, bodySize, gate = mGate.get_future()] {
      const int fd = ::accept4(mListen, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      std::string request;
      char buffer[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
      }
      const std::string body(bodySize, 'p');
      const std::string head =
          "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(bodySize) + "\r\n\r\n";
      sendAll(fd, head + body.substr(0, kFirstPiece));
      gate.wait_for(std::chrono::seconds(20));
      sendAll(fd, body.substr(kFirstPiece));
      ::close(fd);
    });
  }
  ~GatedServer() {
    open();
    ::shutdown(mListen, SHUT_RDWR);
    mThread.join();
    ::close(mListen);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(mPort) + "/large"; }
  // Lets the rest of the body go.
  void open() {
    if (!mOpened) mGate.set_value();
    mOpened = true;
  }

 private:
  static void sendAll(int fd, const std::string& bytes) {
    for (std::size_t sent = 0; sent < bytes.size();) {
      const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<std::size_t>(n);
    }
  }

  int mListen = -1;
  int mPort = 0;
  std::promise<void> mGate;
  bool mOpened = false;
  std::thread mThread;
};

// The user presses Stop: a GLib callback cancels the transfer between two
// pieces of the body, and the delegate hears nothing after that, although
// the rest of the body then arrives. A second transfer on the same loop, run
// to its end, gives the first every chance to deliver more.
TEST_F(GLibTransferTest, CancelFromAGLibCallbackIsFinal) {
  GatedServer gated(kBodySize);
  Recorder first;
  auto connection = URLConnection::create({gated.url(), "GET", {}, ""}, &first);
  ASSERT_NE(connection, nullptr);
  connection->scheduleInRunLoop(loop);
  connection->start();
  bool cancelled = false;
  std::size_t bytesAtCancel = 0;
  std::function<void()> watchForData = [&] {
    if (first.bytes > 0) {
      connection->cancel();
      cancelled = true;
      bytesAtCancel = first.bytes;
      return;
    }
    context.idle(watchForData);
  };
  context.idle(watchForData);
  ASSERT_TRUE(context.iterateUntil([&] { return cancelled || first.done; }, 20s));
  ASSERT_TRUE(cancelled) << "the transfer ended before a GLib callback could cancel it";
  ASSERT_LT(bytesAtCancel, kBodySize);
  gated.open();

  Recorder second;
  auto after = start("/small", second);
  ASSERT_TRUE(context.iterateUntil([&] { return second.done; }, 20s));
  EXPECT_EQ(second.events, (Log{"response 200", "data", "finish"}));
  EXPECT_EQ(first.events, (Log{"response 200", "data"}));
  EXPECT_EQ(first.bytes, bytesAtCancel);
}

}  // namespace
}  // namespace vn
