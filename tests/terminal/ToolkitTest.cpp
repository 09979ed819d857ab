// The terminal toolkit on a real pseudo-terminal: the keys that end sheets,
// the alert, the header, keys outside sheets, events, and the terminal's
// settings.

#include <gtest/gtest.h>
#include <termios.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Session.h"
#include "VNExportStatus.h"
#include "runloop/Timer.h"
#include "ui/Application.h"
#include "ui/Event.h"

namespace vn::test {
namespace {

using ToolkitTest = TerminalTest;
using namespace std::chrono_literals;

TEST_F(ToolkitTest, KeysPressTheButtonsOfTheirKeyEquivalents) {
  struct Case {
    const char* name;
    const char* sheet;
    const char* keys;
    const char* action;
  };
  const Case cases[] = {
      {"Return signs in", "signInSheet", "\r", "signIn demo pw"},
      {"Escape cancels the sign-in", "signInSheet", "\x1b", "cancel"},
      {"Ctrl-C cancels the sign-in", "signInSheet", "\x03", "cancel"},
      {"s stops the upload", "progressSheet", "s", "stop"},
      {"Ctrl-C stops the upload", "progressSheet", "\x03", "stop"},
      {"Escape stops the upload", "progressSheet", "\x1b", "stop"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    s.controller.set("username", "demo");
    s.controller.set("password", "pw");
    s.controller.set("signInEnabled", true);
    s.controller.set("uploadStatus", VNExportStatus::create(100));
    s.begin(c.sheet);
    ASSERT_TRUE(s.waitForText("Vistuno"));
    s.pty.type(c.keys);
    ASSERT_TRUE(s.waitFor([&] { return !s.controller.log.empty(); }));
    EXPECT_EQ(s.controller.log, (std::vector<std::string>{c.action}));
  }
}

TEST_F(ToolkitTest, AlertWaitsForEnterWhileTheRunLoopRuns) {
  Session s;
  // The user, looking at the screen every few milliseconds: presses a key
  // that does not dismiss the alert, then, three looks later, Enter.
  int looks = 0;
  int typedAt = 0;
  bool enterTyped = false;
  auto user = Timer::schedule(
      s.loop, 5ms, true,
      [&](Timer&) {
        ++looks;
        if (typedAt == 0 && s.pty.screen().shows("[ OK ]")) {
          s.pty.type("x ");
          typedAt = looks;
        } else if (typedAt != 0 && !enterTyped && looks >= typedAt + 3) {
          s.pty.type("\r");
          enterTyped = true;
        }
      },
      &Clock::steady());
  // Should the alert not return, Enter after a while fails the test rather
  // than hanging it.
  bool reaped = false;
  auto reaper = Timer::schedule(
      s.loop, 20s, false,
      [&](Timer&) {
        reaped = true;
        s.pty.type("\r");
      },
      &Clock::steady());

  s.ui->runCriticalAlert("Some photos were not uploaded",
                         "2 of 5 photos could not be uploaded to Vistuno.", "OK");
  user->invalidate();
  reaper->invalidate();
  EXPECT_TRUE(enterTyped);  // not dismissed by the other keys
  EXPECT_FALSE(reaped);
  EXPECT_GE(looks, typedAt + 3);
  const Screen& screen = s.pty.screen();
  EXPECT_TRUE(screen.shows("│ Some photos were not uploaded"));
  EXPECT_TRUE(screen.shows("│ 2 of 5 photos could not be uploaded to Vistuno."));
  const int button = screen.rowOf("[ OK ]");
  ASSERT_GE(button, 1);
  EXPECT_EQ(screen.lines()[static_cast<std::size_t>(button) + 1].substr(0, 3), "└");
}

TEST_F(ToolkitTest, HeaderShowsWhatTheControlsShowButNoButtons) {
  Session s;
  s.adapter.set("signInAs", "Signed in as demo");
  s.controller.set("folderName", "Holiday");
  s.controller.set("uploadQuality", 1);
  s.ui->printHeader(*s.interface->view("settingsBox"));
  ASSERT_TRUE(s.waitForText("Holiday"));
  const auto lines = s.pty.screen().lines();
  const std::vector<std::string> expected{"Signed in as demo", "Version  1.0", "Album: Holiday",
                                          "Upload size: 1280 pixels"};
  ASSERT_GE(lines.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4), expected);
  EXPECT_FALSE(s.pty.screen().shows("Export"));
}

// A settings box that logs the keys it is offered.
class KeyLoggingBox : public View {
 public:
  bool performKeyEquivalent(const Event& event) override {
    keys.push_back(event.firstCharacterIgnoringModifiers());
    return true;
  }
  std::vector<char32_t> keys;
};

TEST_F(ToolkitTest, WithoutASheetKeysGoToTheFrontWindowAndCtrlCInterrupts) {
  Session s;
  auto box = std::make_shared<KeyLoggingBox>();
  s.host.contentView()->addSubview(box);
  s.host.makeKeyAndOrderFront();
  ASSERT_TRUE(s.waitForText("Photos"));  // the window's title
  int interrupts = 0;
  s.ui->onInterrupt = [&] { ++interrupts; };
  s.pty.type("\rq\x1b\x03");
  ASSERT_TRUE(s.waitFor([&] { return interrupts == 1; }));
  EXPECT_EQ(box->keys,
            (std::vector<char32_t>{Event::kReturnCharacter, 'q', Event::kEscapeCharacter}));

  // While a sheet is up, the sheet has the keys.
  s.begin("signInSheet");
  s.pty.type("\r");
  s.pty.type("\x1b");
  ASSERT_TRUE(s.waitFor([&] { return s.controller.logged("cancel"); }));
  EXPECT_EQ(box->keys.size(), 3u);
}

TEST_F(ToolkitTest, EventsGoToTheHost) {
  Session s;
  std::vector<std::uint16_t> keyCodes;
  s.ui->onEvent = [&](const Event& event) { keyCodes.push_back(event.keyCode()); };
  Application::shared().sendEvent(Event::keyDown(Event::kEscapeCharacter, Event::kEscapeKeyCode));
  EXPECT_EQ(keyCodes, (std::vector<std::uint16_t>{Event::kEscapeKeyCode}));
}

TEST_F(ToolkitTest, TheTerminalGetsItsSettingsBack) {
  Session s;
  s.ui.reset();  // a toolkit of our own, made after reading the settings
  termios before{};
  ASSERT_EQ(::tcgetattr(s.pty.terminalFd(), &before), 0);
  ASSERT_TRUE(before.c_lflag & ECHO);
  auto ui =
      std::make_unique<terminal::TerminalToolkit>(terminal::TerminalToolkit::Mode::kInteractive,
                                                  s.pty.terminalFd(), s.pty.terminalFd(), &s.loop);
  termios raw{};
  ASSERT_EQ(::tcgetattr(s.pty.terminalFd(), &raw), 0);
  EXPECT_FALSE(raw.c_lflag & (ECHO | ICANON | ISIG));

  ui.reset();
  termios after{};
  ASSERT_EQ(::tcgetattr(s.pty.terminalFd(), &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
  // The cursor, hidden while the toolkit drew, is shown again.
  ASSERT_TRUE(s.waitFor([&] { return s.pty.output().ends_with("\x1b[?25h"); }));
}

}  // namespace
}  // namespace vn::test
