// vistuno-export on a terminal, as a person uses it: the run happens in a
// tmux session of the test's own, keys are sent to it and the screen is read
// back, always waiting for what should appear under a deadline.

#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "Eventually.h"
#include "ExportHost.h"
#include "Faults.h"

namespace vn::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kPassword = "Kestrel-42";

bool tmuxInstalled() {
  try {
    return runProgram({"tmux", "-V"}).exitStatus == 0;
  } catch (const std::exception&) {
    return false;
  }
}

// A tmux server of this test's own (its own socket name, no configuration
// file) with one session of 120 x 30 characters; killed with the object.
class TmuxSession {
 public:
  explicit TmuxSession(const std::vector<std::string>& command)
      : mSocket("vn-host-test-" + std::to_string(::getpid())) {
    std::vector<std::string> start{"new-session", "-d", "-x", "120", "-y", "30", "-s", "export"};
    // A shell runs the program and shows its exit status on the screen, and
    // the pane stays when the shell ends, so the status can be read there.
    // (tmux's own record of it is not dependable: its server can leave the
    // ended program unreaped while clients keep asking for the screen.)
    start.insert(start.end(), {"sh", "-c", "\"$@\"; echo \"[exit status $?]\"", "sh"});
    start.insert(start.end(), command.begin(), command.end());
    start.insert(start.end(), {";", "set-option", "-t", "export", "remain-on-exit", "on"});
    const ProgramRun run = tmux(start);
    if (run.exitStatus != 0) throw std::runtime_error("tmux did not start: " + run.err);
  }
  ~TmuxSession() { tmux({"kill-server"}); }

  std::string screen() { return tmux({"capture-pane", "-p", "-t", "export"}).out; }

  // Waits until the screen matches `pattern`; the last screen seen either way.
  std::string waitForScreen(const std::regex& pattern, bool* seen,
                            std::chrono::milliseconds timeout = 20s) {
    std::string text;
    *seen = eventually(
        [&] {
          text = screen();
          mScreens.push_back(text);
          return std::regex_search(text, pattern);
        },
        timeout, 20ms);
    return text;
  }

  // Keys by tmux name ("Tab", "Enter"), or text typed as it is.
  void keys(const std::string& name) { tmux({"send-keys", "-t", "export", name}); }
  void type(const std::string& text) { tmux({"send-keys", "-t", "export", "-l", text}); }

  // The program's exit status once it has ended (128 + the signal when one
  // ended it); -1 when it is still running at the deadline.
  int waitForExit(std::chrono::milliseconds timeout = 20s) {
    bool seen = false;
    const std::string text = waitForScreen(std::regex(R"(\[exit status (\d+)\])"), &seen, timeout);
    std::smatch status;
    if (!seen || !std::regex_search(text, status, std::regex(R"(\[exit status (\d+)\])")))
      return -1;
    return std::stoi(status[1]);
  }

  // Every screen seen while waiting.
  const std::vector<std::string>& screens() const { return mScreens; }

 private:
  ProgramRun tmux(std::vector<std::string> args) {
    args.insert(args.begin(), {"tmux", "-L", mSocket, "-f", "/dev/null"});
    return runProgram(args, {}, 10s);
  }

  std::string mSocket;
  std::vector<std::string> mScreens;
};

// The service with an account whose password differs from its user name,
// so that the screen can be searched for it.
class InteractiveExportTest : public ExportHostTest {
 protected:
  InteractiveExportTest()
      : ExportHostTest([](service::ServiceConfig& config, const ScratchFolder& scratch) {
          config.seedFiles.push_back(scratch.write(
              "seed.txt", std::string("account | ann | ann@example.com | ") + kPassword + "\n"));
        }) {}
};

TEST_F(InteractiveExportTest, SignInWatchTheProgressAndStop) {
  if (!tmuxInstalled()) GTEST_SKIP() << "tmux is not installed (scripts/setup installs it)";
  // The first upload stalls, so the progress line stays up until Stop.
  ASSERT_EQ(live.service().faults().apply("stall_seconds=60"), "");
  environment.set("TMUX", std::nullopt);
  std::vector<std::string> command{VN_EXPORT_PATH, "--service", live.hostAndPort(), "--album",
                                   "Trip"};
  for (const auto& path : photoPaths()) command.push_back(path);
  TmuxSession session(command);

  bool seen = false;
  std::string screen = session.waitForScreen(std::regex("User name: "), &seen);
  ASSERT_TRUE(seen) << screen;
  session.type("ann");
  session.keys("Tab");
  session.type(kPassword);
  session.keys("Enter");
  // The box again, now with the user's name.
  screen = session.waitForScreen(
      std::regex("Signed in as ann\\s+Version[^]*Press Return to upload 3 photos"), &seen);
  ASSERT_TRUE(seen) << screen;

  session.keys("Enter");
  // The live line: the photo, the bar, the percentage and the amounts.
  screen = session.waitForScreen(
      std::regex(R"(IMG_0001\.jpg +\[[#.]+\] +\d+% +[0-9.]+ KB of [0-9.]+ KB)"), &seen);
  ASSERT_TRUE(seen) << screen;
  EXPECT_NE(screen.find("Uploading to Vistuno"), std::string::npos) << screen;

  session.type("s");
  EXPECT_EQ(session.waitForExit(), 3) << session.screen();
  screen = session.waitForScreen(std::regex("vistuno-export: stopped"), &seen, 5s);
  EXPECT_TRUE(seen) << screen;
  for (const auto& text : session.screens())
    EXPECT_EQ(text.find(kPassword), std::string::npos) << "the password was shown:\n" << text;
  EXPECT_TRUE(stored("Trip", "ann").empty());
}

}  // namespace
}  // namespace vn::test
