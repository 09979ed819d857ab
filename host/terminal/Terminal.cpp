#include "terminal/Terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "terminal/TextLayout.h"

namespace vn::terminal {
namespace {

constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";

// The settings to put back, readable from a signal handler: plain globals,
// written only while no terminal is in raw mode.
termios gSavedSettings;
int gRawFd = -1;
int gRawOutputFd = -1;
volatile std::sig_atomic_t gRawActive = 0;

void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && errno == EAGAIN) {
      // Someone made the descriptor non-blocking: wait until it takes more.
      pollfd ready{fd, POLLOUT, 0};
      if (::poll(&ready, 1, 1000) <= 0) return;
    } else {
      return;  // the output is gone; nothing sensible to do about it
    }
  }
}

}  // namespace

Terminal::Terminal(int inputFd, int outputFd) : mInputFd(inputFd), mOutputFd(outputFd) {}

Terminal::~Terminal() {
  leaveRawMode();
}

bool Terminal::isTerminal(int inputFd, int outputFd) {
  return ::isatty(inputFd) == 1 && ::isatty(outputFd) == 1;
}

void Terminal::restoreAfterSignal() {
  if (!gRawActive) return;
  gRawActive = 0;
  ::tcsetattr(gRawFd, TCSANOW, &gSavedSettings);
  // write(2) is async-signal-safe; a short write only leaves the cursor hidden.
  [[maybe_unused]] const ssize_t ignored =
      ::write(gRawOutputFd, kShowCursor.data(), kShowCursor.size());
}

bool Terminal::enterRawMode() {
  if (mRaw) return true;
  if (gRawActive) return false;  // another terminal object holds raw mode
  termios settings;
  if (::tcgetattr(mInputFd, &settings) != 0) return false;
  gSavedSettings = settings;
  gRawFd = mInputFd;
  gRawOutputFd = mOutputFd;
  settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  settings.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | BRKINT | ISTRIP);
  settings.c_cc[VMIN] = 0;  // a read answers at once, with what has been typed
  settings.c_cc[VTIME] = 0;
  if (::tcsetattr(mInputFd, TCSANOW, &settings) != 0) return false;
  static const bool registered = std::atexit(&Terminal::restoreAfterSignal) == 0;
  (void)registered;
  gRawActive = 1;
  mRaw = true;
  write(kHideCursor);
  return true;
}

void Terminal::leaveRawMode() {
  if (!mRaw) return;
  mRaw = false;
  restoreAfterSignal();
}

int Terminal::columns() const {
  winsize size{};
  if (::ioctl(mOutputFd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

void Terminal::write(std::string_view bytes) {
  writeAll(mOutputFd, bytes);
}

void Terminal::printLines(const std::vector<std::string>& lines) {
  std::string out = eraseRegionSequence();
  for (const std::string& line : lines) {
    out += line;
    out += mRaw ? "\r\n" : "\n";
  }
  for (const std::string& line : mRegion) {  // fitted when drawn
    out += line;
    out += "\r\n";
  }
  write(out);
}

void Terminal::drawRegion(std::vector<std::string> lines) {
  std::string out = eraseRegionSequence();
  const std::size_t width = static_cast<std::size_t>(columns()) - 1;
  for (std::string& line : lines) {
    line = fitToWidth(line, width);
    out += line;
    out += "\r\n";
  }
  mRegion = std::move(lines);
  write(out);
}

void Terminal::clearRegion() {
  const std::string out = eraseRegionSequence();
  mRegion.clear();
  write(out);
}

void Terminal::keepRegion() {
  mRegion.clear();
}

std::string Terminal::eraseRegionSequence() const {
  // The cursor rests at the start of the line below the region.
  if (mRegion.empty()) return "";
  return "\r\x1b[" + std::to_string(mRegion.size()) + "A\x1b[J";
}

}  // namespace vn::terminal
