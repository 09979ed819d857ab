/*
 * TerminalTest gives each test English texts and the bundle from VN_BUNDLE_DIR, and clears the
 * bundle path afterwards. Session loads the interface with its adapter and controller bound, and
 * puts an interactive toolkit on the pseudo-terminal's terminal side. waitFor() runs the loop
 * until a condition holds, and begin() attaches a sheet to the host window.
 */
#include "Session.h"

#include <filesystem>

#include "VNExportBundle.h"
#include "VNValueTransformers.h"
#include "bundle/Bundle.h"
#include "runloop/Timer.h"

namespace vn::test {

void TerminalTest::SetUp() {
  // LANGUAGE is set and the other locale variables are unset, so the texts the tests compare do
  // not depend on the machine's locale.
  mEnvironment.set("LANGUAGE", "en")
      .set("LC_ALL", std::nullopt)
      .set("LC_MESSAGES", std::nullopt)
      .set("LANG", std::nullopt);
  VNExportBundle::setBundlePath(VN_BUNDLE_DIR);
  VNRegisterValueTransformers();
}

void TerminalTest::TearDown() {
  VNExportBundle::setBundlePath(std::nullopt);
}

Session::Session(unsigned short columns) : pty(loop, columns) {
  std::string error;
  interface = Interface::load(std::filesystem::path(VN_BUNDLE_DIR) / "resources/Interface.json",
                              VNExportBundle::bundle().get(),
                              {{"adapter", &adapter}, {"controller", &controller}}, &error);
  EXPECT_TRUE(interface) << error;
  // The same descriptor serves as both input and output, as a real terminal would.
  ui = std::make_unique<terminal::TerminalToolkit>(terminal::TerminalToolkit::Mode::kInteractive,
                                                   pty.terminalFd(), pty.terminalFd(), &loop);
}

Session::~Session() {
  // Resetting here ends the toolkit explicitly before any member is destroyed.
  ui.reset();
}

bool Session::waitFor(const std::function<bool()>& condition) {
  // The loop's clock stands still: a real-time tick wakes the loop to look
  // again at conditions no descriptor announces (files, child processes).
  auto tick = Timer::schedule(
      loop, std::chrono::milliseconds(5), true, [](Timer&) {}, &Clock::steady());
  // Returns false when the condition still fails after ten seconds of real time.
  const bool met = loop.runUntil(condition, std::chrono::seconds(10));
  // The repeating tick is stopped so that it does not go on waking the loop after the wait.
  tick->invalidate();
  return met;
}

bool Session::waitForText(const std::string& text) {
  return waitFor([&] { return pty.screen().shows(text); });
}

Window& Session::begin(const std::string& id) {
  auto sheet = interface->window(id);
  EXPECT_TRUE(sheet) << id;
  EXPECT_TRUE(Application::shared().beginSheet(*sheet, host, nullptr)) << id;
  return *sheet;
}

Control& Session::control(const std::string& id) {
  Control* control = interface->control(id);
  EXPECT_NE(control, nullptr) << id;
  return *control;
}

}  // namespace vn::test
