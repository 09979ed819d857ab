/*
 * Installs itself as the application's toolkit and, in interactive mode, puts the input in raw
 * mode and watches it on the run loop, decoding what is read into keys. Each key goes first to a
 * waiting alert, then to the open sheet renderer, and otherwise becomes an interrupt or a key
 * equivalent for the front window. Sheet notices create and close one renderer at a time, whose
 * kind depends on the mode and on whether the sheet has editable controls.
 */
#include "terminal/TerminalToolkit.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <utility>
#include <vector>

#include "terminal/Browser.h"
#include "terminal/FormRenderer.h"
#include "terminal/LiveLineRenderer.h"
#include "terminal/PlainSheetLog.h"
#include "terminal/TextLayout.h"
#include "terminal/ViewText.h"
#include "ui/Application.h"
#include "ui/Window.h"

namespace vn::terminal {
namespace {

constexpr int kAlertWidth = 72;

std::vector<std::string> headerLines(const View& view) {
  std::vector<std::string> lines;
  for (Line& line : composeLines(view, headerText)) lines.push_back(std::move(line.text));
  return lines;
}

}  // namespace

TerminalToolkit::Mode TerminalToolkit::detectMode(int inputFd, int outputFd) {
  return Terminal::isTerminal(inputFd, outputFd) ? Mode::kInteractive : Mode::kPlain;
}

TerminalToolkit::TerminalToolkit(Mode mode, int inputFd, int outputFd, RunLoop* loop)
    : mMode(mode),
      mLoop(loop != nullptr ? *loop : RunLoop::current()),
      mTerminal(inputFd, outputFd),
      mPrevious(Application::shared().setToolkit(this)) {
  if (!isInteractive()) return;
  // Without raw mode the terminal would echo what is typed, passwords too.
  if (!mTerminal.enterRawMode()) {
    // No watch is added either, so mInputWatch stays 0 and sheets become plain logs.
    mMode = Mode::kPlain;
    return;
  }
  mInputWatch = mLoop.addWatch(inputFd, POLLIN, [this](short revents) { readInput(revents); });
}

TerminalToolkit::~TerminalToolkit() {
  // The renderer is moved out first, so mSheet is already empty while close() runs.
  if (auto sheet = std::move(mSheet)) sheet->close();
  if (mInputWatch != 0) mLoop.removeWatch(mInputWatch);
  Application::shared().setToolkit(mPrevious);
}

void TerminalToolkit::printHeader(const View& view) {
  mTerminal.printLines(headerLines(view));
}

void TerminalToolkit::windowDidOrderFront(Window& window) {
  mFrontWindow = &window;
  if (!isInteractive()) return;
  std::vector<std::string> lines{styled(style::kBold, window.title())};
  for (std::string& line : headerLines(*window.contentView())) lines.push_back(std::move(line));
  mTerminal.printLines(lines);
}

void TerminalToolkit::sheetDidBegin(Window& sheet, Window& /*parent*/) {
  // A sheet that begins while another is up closes the earlier renderer, so only one is open at a
  // time.
  if (auto previous = std::move(mSheet)) previous->close();
  if (!isInteractive())
    mSheet = std::make_shared<PlainSheetLog>(sheet, mTerminal);
  else if (hasEditableControl(*sheet.contentView()))
    mSheet = std::make_shared<FormRenderer>(sheet, mTerminal, mLoop);
  else
    mSheet = std::make_shared<LiveLineRenderer>(sheet, mTerminal, mLoop);
}

void TerminalToolkit::windowDidOrderOut(Window& window) {
  if (mFrontWindow == &window) mFrontWindow = nullptr;
  closeSheet(window);
}

void TerminalToolkit::sheetDidEnd(Window& sheet, int /*returnCode*/) {
  closeSheet(sheet);
}

void TerminalToolkit::closeSheet(Window& window) {
  // Notices for any other window are ignored; ordering out the parent window, for example, closes
  // nothing.
  if (!mSheet || &mSheet->sheet() != &window) return;
  auto sheet = std::move(mSheet);
  sheet->close();
}

void TerminalToolkit::runCriticalAlert(const std::string& title, const std::string& message,
                                       const std::string& button) {
  if (!isInteractive()) {
    mTerminal.printLines({title + ": " + message});
    return;
  }
  // Example: 120 columns give a width of 72, and 50 columns give 49.
  const auto width = static_cast<std::size_t>(std::min(mTerminal.columns() - 1, kAlertWidth));
  mTerminal.printLines(alertBox(title, message, button, width));
  if (mInputWatch == 0) return;  // the input has ended: nobody is there to press Enter
  bool dismissed = false;
  // Saving and restoring the outer flag lets a nested alert take the keys and leaves the outer one
  // waiting.
  bool* outer = std::exchange(mAlertDismissed, &dismissed);
  // Timers, transfers and redraws go on meanwhile.
  while (!dismissed) mLoop.runUntil([&dismissed] { return dismissed; }, std::chrono::hours(1));
  mAlertDismissed = outer;
}

bool TerminalToolkit::openURL(const std::string& url) {
  if (openInBrowser(url)) return true;
  mTerminal.printLines({"Open " + url + " in your web browser."});
  return false;
}

void TerminalToolkit::sendEvent(const Event& event) {
  if (onEvent) onEvent(event);
}

void TerminalToolkit::readInput(short revents) {
  if (revents & POLLIN) {
    char buffer[256];
    const ssize_t count = ::read(mTerminal.inputFd(), buffer, sizeof buffer);
    if (count > 0) {
      for (const Key& key :
           mDecoder.feed(std::string_view(buffer, static_cast<std::size_t>(count))))
        handleKey(key);
      return;
    }
    if (count < 0 && (errno == EAGAIN || errno == EINTR)) return;
    // Zero bytes with no hangup or error is a wakeup with nothing to read; zero bytes with POLLHUP
    // means the input has ended.
    if (count == 0 && (revents & (POLLHUP | POLLERR)) == 0) return;  // nothing typed after all
    inputEnded();
    return;
  }
  if (revents & (POLLHUP | POLLERR | POLLNVAL)) inputEnded();
}

void TerminalToolkit::inputEnded() {
  // A zero mInputWatch tells runCriticalAlert and the destructor that nothing is watched any more.
  mLoop.removeWatch(mInputWatch);
  mInputWatch = 0;
  // Nobody is left to answer: as if the user pressed Ctrl-C.
  handleKey(Key{Key::Kind::kInterrupt, {}});
}

void TerminalToolkit::handleKey(const Key& key) {
  if (mAlertDismissed != nullptr) {
    if (key.kind == Key::Kind::kReturn || key.kind == Key::Kind::kInterrupt)
      *mAlertDismissed = true;
    return;
  }
  if (mSheet) {
    // The copy keeps the renderer alive even if its handler ends the sheet and closeSheet drops
    // mSheet.
    auto sheet = mSheet;  // the key may end the sheet
    sheet->handleKey(key);
    return;
  }
  if (key.kind == Key::Kind::kInterrupt)
    interrupt();
  else
    sendKeyToFrontWindow(key);
}

void TerminalToolkit::sendKeyToFrontWindow(const Key& key) {
  if (mFrontWindow == nullptr || !mFrontWindow->isVisible()) return;
  Event event;
  switch (key.kind) {
    case Key::Kind::kReturn:
      event = Event::keyDown(Event::kReturnCharacter, Event::kReturnKeyCode);
      break;
    case Key::Kind::kEscape:
      event = Event::keyDown(Event::kEscapeCharacter, Event::kEscapeKeyCode);
      break;
    case Key::Kind::kText:
      event = Event::keyEvent(Event::Type::kKeyDown, 0, 0, 0, key.text, key.text, false, 0);
      break;
    // Other key kinds produce no event.
    default:
      return;
  }
  mFrontWindow->contentView()->performKeyEquivalent(event);
}

void TerminalToolkit::interrupt() {
  if (onInterrupt) {
    onInterrupt();
    return;
  }
  // What Ctrl-C does outside raw mode: the terminal goes back first, in case
  // the signal ends the process.
  mTerminal.leaveRawMode();
  // raise runs the SIGINT handler before it returns; if the process survives, raw mode is entered
  // again.
  std::raise(SIGINT);
  mTerminal.enterRawMode();
}

}  // namespace vn::terminal
