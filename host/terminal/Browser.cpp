#include "terminal/Browser.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

extern char** environ;

namespace vn::terminal {
namespace {

bool isSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

bool onPath(std::string_view program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string_view folders(path);
  while (true) {
    const std::size_t colon = folders.find(':');
    std::string folder(folders.substr(0, colon));
    if (folder.empty()) folder = ".";
    if (::access((folder + "/" + std::string(program)).c_str(), X_OK) == 0) return true;
    if (colon == std::string_view::npos) return false;
    folders.remove_prefix(colon + 1);
  }
}

}  // namespace

bool openInBrowser(const std::string& url) {
  const std::string_view address(url);
  if (!address.starts_with("http://") && !address.starts_with("https://")) return false;
  if (!isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY")) return false;
  if (!onPath("xdg-open")) return false;

  // A shell starts xdg-open in the background and ends at once, so the one
  // wait below is short and xdg-open is nobody's child to reap. The address
  // is an argument of the shell, never part of its command text.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  char shell[] = "/bin/sh";
  char flag[] = "-c";
  char command[] = "xdg-open \"$1\" &";
  char name[] = "sh";
  std::string argument = url;
  char* arguments[] = {shell, flag, command, name, argument.data(), nullptr};
  pid_t pid = 0;
  const int failed = posix_spawn(&pid, shell, &actions, nullptr, arguments, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return false;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace vn::terminal
