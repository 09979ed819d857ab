#pragma once
// The terminal the toolkit draws on: the input and output descriptors, raw
// mode for the input, and a live region at the bottom of the output that
// redraws replace in place while lines printed above it scroll away.
//
// Raw mode: no echo, no line editing, no signals from keys (Ctrl-C arrives as
// byte 3), Return arrives as 13, and reads never wait (a read with nothing
// typed answers 0 bytes). Output processing stays on, so other code printing
// "\n" still starts a new line. The cursor is hidden while raw mode is on.
//
// Raw mode is left, and the cursor shown again, by leaveRawMode(), by the
// destructor, at exit() (registered once), and by restoreAfterSignal(), which
// is async-signal-safe for the host's signal handlers. One terminal in the
// process is in raw mode at a time.
//
// Thread: the run loop's thread (restoreAfterSignal: any, in a handler).
// The descriptors are not owned; they must stay open while the object lives.

#include <string>
#include <string_view>
#include <vector>

namespace vn::terminal {

class Terminal {
 public:
  // Until enterRawMode, output is plain lines ("\n"); the live region is
  // for terminals in raw mode only.
  Terminal(int inputFd, int outputFd);
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // True when both descriptors are terminals.
  static bool isTerminal(int inputFd, int outputFd);
  // Puts back the terminal settings saved by enterRawMode and shows the
  // cursor; does nothing when no terminal is in raw mode. Async-signal-safe.
  static void restoreAfterSignal();

  int inputFd() const { return mInputFd; }

  // False when the input's settings cannot be read or changed (not a terminal).
  bool enterRawMode();
  void leaveRawMode();

  // Width of the output in columns (80 when it cannot be asked).
  int columns() const;

  // Writes `bytes` as they are, all of them (retrying short writes).
  void write(std::string_view bytes);
  // Prints `lines` as static output: above the live region, which is drawn
  // again below them.
  void printLines(const std::vector<std::string>& lines);

  // Replaces the live region with `lines`, each cut to the width of the
  // output so that none wraps (a wrapped line would break the redraw).
  void drawRegion(std::vector<std::string> lines);
  // Erases the live region.
  void clearRegion();
  // Leaves the live region's lines where they are; the next output starts
  // below them.
  void keepRegion();

 private:
  // Moves to the region's first line and erases from there down.
  std::string eraseRegionSequence() const;

  int mInputFd;
  int mOutputFd;
  bool mRaw = false;
  std::vector<std::string> mRegion;
};

}  // namespace vn::terminal
