// Opening a web address: xdg-open in the background when there is a
// graphical session, otherwise the address printed for the user.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "Session.h"
#include "TestEnvironment.h"

namespace vn::test {
namespace {

using OpenURLTest = TerminalTest;
using terminal::TerminalToolkit;
namespace fs = std::filesystem;

TEST_F(OpenURLTest, StartsTheBrowserOnlyForWebAddressesInAGraphicalSession) {
  ScratchFolder scratch;
  // An xdg-open that notes the address it was given.
  const fs::path opener =
      scratch.write("bin/xdg-open",
                    "#!/bin/sh\nprintf '%s' \"$1\" > \"$(dirname \"$0\")/opened.tmp\"\n"
                    "mv \"$(dirname \"$0\")/opened.tmp\" \"$(dirname \"$0\")/opened\"\n");
  // The fake opener must be executable to be found through PATH.
  ASSERT_EQ(::chmod(opener.c_str(), 0755), 0);
  // The file appears only through the script's final mv, so its existence means the address has
  // been fully written.
  const fs::path opened = scratch / "bin/opened";
  // The scratch bin comes first so that xdg-open resolves to the fake; /usr/bin and /bin keep
  // printf, dirname and mv reachable.
  const std::string withOpener = (scratch / "bin").string() + ":/usr/bin:/bin";

  struct Case {
    const char* name;
    std::string url;
    std::optional<std::string> display, wayland;
    std::string path;
    bool started;
  };
  // A browser is started only with DISPLAY or WAYLAND_DISPLAY set, an xdg-open on PATH and an
  // http(s) address. Every other case must print the line instead.
  const Case cases[] = {
      {"X session", "https://www.vistuno.example/", ":0", {}, withOpener, true},
      {"Wayland session", "http://www.vistuno.example/help", {}, "wayland-0", withOpener, true},
      {"shell characters stay one argument",
       "https://x.example/?a=$(touch pwned)&b=`id`",
       ":0",
       {},
       withOpener,
       true},
      {"no graphical session", "https://www.vistuno.example/", {}, {}, withOpener, false},
      {"no xdg-open", "https://www.vistuno.example/", ":0", {}, "/nonexistent", false},
      {"not a web address", "file:///etc/passwd", ":0", {}, withOpener, false},
      {"an option, not an address", "--help", ":0", {}, withOpener, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the previous case's result, so that existence reflects this case alone.
    fs::remove(opened);
    // The environment is restored at the end of each iteration.
    ScopedEnvironment environment;
    environment.set("DISPLAY", c.display).set("WAYLAND_DISPLAY", c.wayland).set("PATH", c.path);
    Session s;
    s.ui.reset();
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // A plain-mode toolkit writing into a pipe, so that the printed fallback line can be read
    // back.
    s.ui =
        std::make_unique<TerminalToolkit>(TerminalToolkit::Mode::kPlain, fds[0], fds[1], &s.loop);

    EXPECT_EQ(s.ui->openURL(c.url), c.started);
    if (c.started) {
      ASSERT_TRUE(s.waitFor([&] { return fs::exists(opened); }));
      EXPECT_EQ(readFile(opened), c.url);
      // None of the shell characters in the address ran as a command.
      EXPECT_FALSE(fs::exists(scratch / "bin/pwned"));
    } else {
      char buffer[256] = {};
      ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
      const ssize_t n = ::read(fds[0], buffer, sizeof buffer - 1);
      EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0),
                "Open " + c.url + " in your web browser.\n");
    }
    // The toolkit goes before the descriptors it writes to are closed.
    s.ui.reset();
    ::close(fds[0]);
    ::close(fds[1]);
  }
}

}  // namespace
}  // namespace vn::test
