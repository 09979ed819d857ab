#pragma once
// A real pseudo-terminal for tests of the terminal toolkit: the toolkit gets
// the terminal side (slave) as its input and output; the test is the user at
// the other side (master), typing keys and reading what is drawn. The output
// is read through a watch on the run loop, so it arrives while the loop runs.

#include <functional>
#include <string>
#include <string_view>

#include "Screen.h"
#include "runloop/RunLoop.h"

namespace vn::test {

class PseudoTerminal {
 public:
  // A terminal `columns` wide. `loop` must outlive this object.
  PseudoTerminal(RunLoop& loop, unsigned short columns = 100);
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  // The toolkit's side.
  int terminalFd() const { return mSlave; }
  // As the user: the keys' bytes ("\r" Return, "\x1b" Escape, "\x03" Ctrl-C).
  void type(std::string_view keys);
  // Closes the user's side: the terminal hangs up.
  void hangUp();

  // Everything written to the terminal so far, bytes as they came.
  const std::string& output() const { return mOutput; }
  const Screen& screen() const { return mScreen; }

 private:
  void read();

  RunLoop& mLoop;
  int mMaster = -1;
  int mSlave = -1;
  RunLoop::WatchId mWatch = 0;
  std::string mOutput;
  Screen mScreen;
};

}  // namespace vn::test
