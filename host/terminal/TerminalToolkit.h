#pragma once
// The command-line host's toolkit: shows the plug-in's windows, sheets and
// alerts in a terminal, rendering the window and view models generically
// (control kinds, key equivalents, and the identifier rules of ViewText.h).
//
// Interactive mode (input and output are a terminal; detectMode): the input
// is put in raw mode and read through a watch on the run loop, which keeps
// running while sheets are up; nothing waits on the keyboard.
//   - a sheet with fields (sign-in) is a form (FormRenderer.h);
//   - a sheet without (progress) is one live line (LiveLineRenderer.h);
//   - the critical alert is a box that waits for Enter while the run loop
//     runs nested;
//   - a window shown on its own prints its title and content once, as does
//     printHeader; with no sheet up, Return and other keys go to that
//     window's views as key equivalents (the settings box takes Return as
//     Export), and Ctrl-C calls onInterrupt.
// Plain mode (pipes, CI): nothing is read and nothing is drawn; a sheet
// prints its title, its item and error lines (PlainSheetLog.h); the alert
// prints "TITLE: MESSAGE" and returns at once.
//
// Both modes: sendEvent hands the event to onEvent; openURL starts xdg-open
// in the background when a graphical session is there, and otherwise prints
// the address for the user to open.
//
// The host's part:
//   TerminalToolkit ui(TerminalToolkit::detectMode());   // installs itself
//   ui.onEvent = [&](const vn::Event& e) { ... end the run on Escape ... };
//   ui.onInterrupt = [&] { ... stop: the user pressed Ctrl-C ... };
//   ui.printHeader(*settingsBox);                         // when wanted
//   ... run the run loop ...
// Raw mode ends when the toolkit is destroyed and at exit(). Keys raise no
// signals in raw mode (Ctrl-C is a key), but signals from elsewhere can
// still end the process: the host's handlers for SIGTERM and SIGHUP must
// call TerminalToolkit::restoreTerminal() (async-signal-safe) before the
// process ends, so that the user's shell gets its terminal back.
// The toolkit writes to the output descriptor directly: flush buffered
// streams on the same terminal before it draws, and print nothing else
// there while a sheet is up (it would land inside the live drawing).
//
// Thread: the run loop's thread. The descriptors are not owned and must stay
// open while the toolkit lives; the run loop must outlive it. A window
// shown with makeKeyAndOrderFront must be ordered out before it is
// destroyed while the toolkit reads keys.

#include <unistd.h>

#include <functional>
#include <memory>
#include <string>

#include "runloop/RunLoop.h"
#include "terminal/KeyDecoder.h"
#include "terminal/Terminal.h"
#include "ui/Event.h"
#include "ui/Toolkit.h"

namespace vn {
class View;
}

namespace vn::terminal {

class SheetRenderer;

class TerminalToolkit final : public Toolkit {
 public:
  enum class Mode { kInteractive, kPlain };

  // Interactive when both descriptors are terminals, plain otherwise.
  static Mode detectMode(int inputFd = STDIN_FILENO, int outputFd = STDOUT_FILENO);
  // Gives the terminal in raw mode its settings back; for signal handlers.
  static void restoreTerminal() { Terminal::restoreAfterSignal(); }

  // `loop`: where input is watched and redraws are timed (null: the current
  // loop). Installs itself as the application's toolkit until destroyed.
  explicit TerminalToolkit(Mode mode, int inputFd = STDIN_FILENO, int outputFd = STDOUT_FILENO,
                           RunLoop* loop = nullptr);
  ~TerminalToolkit() override;
  TerminalToolkit(const TerminalToolkit&) = delete;
  TerminalToolkit& operator=(const TerminalToolkit&) = delete;

  Mode mode() const { return mMode; }

  // Prints `view` once, as static lines above whatever is live: what each
  // control shows (no buttons, never a secure field's text).
  void printHeader(const View& view);

  // Every event the plug-in sends to the application.
  std::function<void(const Event&)> onEvent;
  // Ctrl-C, or the end of the input, while no sheet or alert takes it. When
  // unset, the toolkit gives the terminal back and raises SIGINT.
  std::function<void()> onInterrupt;

  void windowDidOrderFront(Window& window) override;
  void sheetDidBegin(Window& sheet, Window& parent) override;
  void windowDidOrderOut(Window& window) override;
  void sheetDidEnd(Window& sheet, int returnCode) override;
  void runCriticalAlert(const std::string& title, const std::string& message,
                        const std::string& button) override;
  bool openURL(const std::string& url) override;
  void sendEvent(const Event& event) override;

 private:
  bool isInteractive() const { return mMode == Mode::kInteractive; }
  void closeSheet(Window& window);
  void readInput(short revents);
  void inputEnded();
  void handleKey(const Key& key);
  void sendKeyToFrontWindow(const Key& key);
  void interrupt();

  Mode mMode;
  RunLoop& mLoop;
  Terminal mTerminal;
  KeyDecoder mDecoder;
  RunLoop::WatchId mInputWatch = 0;
  Toolkit* mPrevious;
  Window* mFrontWindow = nullptr;
  // Shared: a key handler may end the sheet it belongs to.
  std::shared_ptr<SheetRenderer> mSheet;
  // While an alert waits: set when the user dismisses it.
  bool* mAlertDismissed = nullptr;
};

}  // namespace vn::terminal
