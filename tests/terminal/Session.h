#pragma once
// One terminal session for a test: a run loop on a clock the test advances,
// a pseudo-terminal, the plug-in's real interface description bound to the
// stand-in adapter and controller, a host window, and the terminal toolkit
// in interactive mode on the pseudo-terminal.
//
// The language is English and the plug-in's texts and transformers come from
// the bundle the build assembles (TerminalTest sets that up).

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "../texts/TestValues.h"
#include "PseudoTerminal.h"
#include "StandIns.h"
#include "TestEnvironment.h"
#include "runloop/Clock.h"
#include "runloop/RunLoop.h"
#include "terminal/TerminalToolkit.h"
#include "ui/Interface.h"

#include <gtest/gtest.h>

namespace vn::test {

// English texts and the plug-in's transformers from the built bundle.
class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

 private:
  ScopedEnvironment mEnvironment;
};

struct Session {
  // The terminal is `columns` wide.
  explicit Session(unsigned short columns = 100);
  ~Session();

  // Runs the loop until `condition` holds; false after 10 s of real time.
  bool waitFor(const std::function<bool()>& condition);
  bool waitForText(const std::string& text);
  // Attaches the interface's window `id` to the host window as a sheet.
  Window& begin(const std::string& id);
  Control& control(const std::string& id);

  ManualClock clock;
  RunLoop loop{&clock};
  PseudoTerminal pty;
  StandInAdapter adapter;
  StandInController controller;
  std::unique_ptr<Interface> interface;
  Window host{"host", "Photos"};
  std::unique_ptr<terminal::TerminalToolkit> ui;
};

}  // namespace vn::test
