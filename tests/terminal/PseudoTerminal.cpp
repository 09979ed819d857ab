/*
 * Opens a pseudo-terminal pair sized `columns` by 40 rows, makes the master side non-blocking and
 * watches it on the run loop, so that whatever the toolkit writes to the slave is drained into the
 * raw output and the screen model whenever the loop runs. type() writes to the master, hangUp()
 * removes the watch and closes the master, and the destructor does the same before closing the
 * slave.
 */
#include "PseudoTerminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <cerrno>

namespace vn::test {

PseudoTerminal::PseudoTerminal(RunLoop& loop, unsigned short columns)
    : mLoop(loop), mScreen(columns) {
  winsize size{};
  size.ws_row = 40;
  size.ws_col = columns;
  if (::openpty(&mMaster, &mSlave, nullptr, nullptr, &size) != 0) {
    ADD_FAILURE() << "openpty failed: errno " << errno;
    return;
  }
  ::fcntl(mMaster, F_SETFL, ::fcntl(mMaster, F_GETFL) | O_NONBLOCK);
  // The watch fires when output is readable; read() then drains everything available, not just one
  // chunk.
  mWatch = mLoop.addWatch(mMaster, POLLIN, [this](short) { read(); });
}

PseudoTerminal::~PseudoTerminal() {
  hangUp();
  if (mSlave >= 0) ::close(mSlave);
}

void PseudoTerminal::type(std::string_view keys) {
  while (!keys.empty()) {
    const ssize_t written = ::write(mMaster, keys.data(), keys.size());
    // A failed or zero-byte write ends typing with a test failure instead of retrying the same
    // bytes forever.
    if (written <= 0) {
      ADD_FAILURE() << "typing into the terminal failed: errno " << errno;
      return;
    }
    keys.remove_prefix(static_cast<std::size_t>(written));
  }
}

void PseudoTerminal::hangUp() {
  // Taking the watch off before closing keeps the loop from polling a closed descriptor. A second
  // call finds mWatch 0 and mMaster -1 and does nothing.
  if (mWatch != 0) mLoop.removeWatch(mWatch);
  mWatch = 0;
  if (mMaster >= 0) ::close(mMaster);
  mMaster = -1;
}

void PseudoTerminal::read() {
  char buffer[4096];
  // Reads until the non-blocking master has nothing more (count <= 0); each chunk goes both to the
  // raw output and to the screen.
  while (mMaster >= 0) {
    const ssize_t count = ::read(mMaster, buffer, sizeof buffer);
    if (count <= 0) return;
    mOutput.append(buffer, static_cast<std::size_t>(count));
    mScreen.feed(std::string_view(buffer, static_cast<std::size_t>(count)));
  }
}

}  // namespace vn::test
