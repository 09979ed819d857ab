// The toolkit without a terminal: plain lines into a pipe, nothing read.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Session.h"
#include "VNExportStatus.h"
#include "ui/Application.h"

namespace vn::test {
namespace {

using PlainModeTest = TerminalTest;
using terminal::TerminalToolkit;
using Lines = std::vector<std::string>;

// A pipe whose read end is non-blocking, so lines() takes what is there and returns instead of
// waiting.
class Pipe {
 public:
  Pipe() {
    // EXPECT rather than ASSERT because a constructor cannot return from the test; on failure the
    // descriptors stay -1.
    EXPECT_EQ(::pipe(mFds), 0);
    ::fcntl(mFds[0], F_SETFL, O_NONBLOCK);
  }
  ~Pipe() {
    ::close(mFds[0]);
    ::close(mFds[1]);
  }
  int readEnd() const { return mFds[0]; }
  int writeEnd() const { return mFds[1]; }
  // What was written so far, as lines.
  Lines lines() {
    // mText collects across calls, so each call returns every complete line since the start. A
    // fragment without '\n' is kept but not returned: "a\nb" gives {"a"}.
    char buffer[4096];
    for (ssize_t n; (n = ::read(mFds[0], buffer, sizeof buffer)) > 0;)
      mText.append(buffer, static_cast<std::size_t>(n));
    Lines lines;
    for (std::size_t start = 0, end; (end = mText.find('\n', start)) != std::string::npos;
         start = end + 1)
      lines.push_back(mText.substr(start, end - start));
    return lines;
  }

 private:
  int mFds[2] = {-1, -1};
  std::string mText;
};

// detectMode gives kInteractive only when both input and output are terminals.
TEST_F(PlainModeTest, ModeFollowsWhetherBothEndsAreTerminals) {
  Session s;
  Pipe pipe;
  const int tty = s.pty.terminalFd();
  struct Case {
    const char* name;
    int input, output;
    TerminalToolkit::Mode mode;
  };
  const Case cases[] = {
      {"terminal both ways", tty, tty, TerminalToolkit::Mode::kInteractive},
      {"output into a pipe", tty, pipe.writeEnd(), TerminalToolkit::Mode::kPlain},
      {"input from a pipe", pipe.readEnd(), tty, TerminalToolkit::Mode::kPlain},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TerminalToolkit::detectMode(c.input, c.output), c.mode);
  }

  // Asked for interactive mode where no raw mode is to be had, the toolkit
  // prints plain lines rather than let a terminal echo what is typed.
  s.ui.reset();
  TerminalToolkit ui(TerminalToolkit::Mode::kInteractive, pipe.readEnd(), pipe.writeEnd(), &s.loop);
  // The request for interactive mode on pipes falls back to plain mode.
  EXPECT_EQ(ui.mode(), TerminalToolkit::Mode::kPlain);
}

TEST_F(PlainModeTest, SheetsPrintTheirTitleItemsErrorsAndTheAlert) {
  Session s;
  // The session's interactive toolkit on the pseudo-terminal goes before the plain one replaces
  // it.
  s.ui.reset();
  Pipe input;
  Pipe output;
  // Written before the toolkit exists; still being readable at the end shows that the toolkit read
  // nothing.
  ASSERT_EQ(::write(input.writeEnd(), "typed\n", 6), 6);
  s.ui = std::make_unique<TerminalToolkit>(TerminalToolkit::Mode::kPlain, input.readEnd(),
                                           output.writeEnd(), &s.loop);
  auto& c = s.controller;

  Window& signIn = s.begin("signInSheet");
  c.set("signInErrorMessage", "The user name or password is wrong.");
  signIn.orderOut();
  // The sign-in sheet printed its title and its error: two lines.
  Application::shared().endSheet(signIn, 1);

  auto status = VNExportStatus::create(3000);
  c.set("uploadStatus", status);
  c.set("uploadingItemName", "IMG_0001.jpg");
  Window& progress = s.begin("progressSheet");
  // A change of figures alone adds no line.
  status->setTransBytes(500);  // figures print nothing
  c.set("uploadErrorMessage", "Could not connect to Vistuno.");
  // Repeating the same error prints it only once.
  c.set("uploadErrorMessage", "Could not connect to Vistuno.");  // the same again: once
  c.set("uploadingItemName", "IMG_0002.jpg");
  // After the item changes, the same error counts as new and prints again.
  c.set("uploadErrorMessage", "Could not connect to Vistuno.");  // news for this photo
  // An empty error and an empty item name print nothing.
  c.set("uploadErrorMessage", "");
  c.set("uploadingItemName", "");
  c.set("uploadingItemName", "IMG_0003.jpg");
  progress.orderOut();
  Application::shared().endSheet(progress, 0);
  s.ui->runCriticalAlert("Some photos were not uploaded",
                         "1 of 3 photos could not be uploaded to Vistuno.", "OK");
  // The settings box header gives the last four expected lines.
  s.ui->printHeader(*s.interface->view("settingsBox"));

  // The lines come in the order of the calls above.
  EXPECT_EQ(output.lines(), (Lines{
                                "Sign in to Vistuno",
                                "The user name or password is wrong.",
                                "Uploading to Vistuno",
                                "IMG_0001.jpg",
                                "Could not connect to Vistuno.",
                                "IMG_0002.jpg",
                                "Could not connect to Vistuno.",
                                "IMG_0003.jpg",
                                "Some photos were not uploaded: 1 of 3 photos could not be "
                                "uploaded to Vistuno.",
                                "Not signed in",
                                "Version  1.0",
                                "Album:",
                                "Upload size: 640 pixels",
                            }));
  // Nothing was read: what stood in the input is still there.
  EXPECT_EQ(input.lines(), (Lines{"typed"}));
}

}  // namespace
}  // namespace vn::test
