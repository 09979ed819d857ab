/*
 * Spawns a program with its standard input from a pipe and, when output is wanted, its standard
 * output into another, under this process's environment with the given changes. The parent writes
 * all input and closes the pipe, reads output to its end, then waits. It returns the exit status,
 * or -1 when the program cannot start, the wait fails or a signal ended it.
 */
#include "Program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>

extern char** environ;

namespace vn::bench {
namespace {

// This process's environment with `changes` ("NAME=value") put over it.
std::vector<std::string> environmentWith(const std::vector<std::string>& changes) {
  // Changes come first, and any inherited variable with the same name is dropped.
  std::vector<std::string> result = changes;
  for (char** e = environ; *e; ++e) {
    const char* equals = std::strchr(*e, '=');
    // The length includes the "=", so a change for "PATH=" does not replace "PATHEXT=..."; an
    // entry without "=" is never replaced.
    const std::size_t nameLength = equals ? static_cast<std::size_t>(equals - *e) + 1 : 0;
    bool replaced = false;
    for (const auto& change : changes)
      replaced = replaced || (nameLength > 0 && change.compare(0, nameLength, *e, nameLength) == 0);
    if (!replaced) result.emplace_back(*e);
  }
  return result;
}

void closeBoth(int fds[2]) {
  if (fds[0] >= 0) ::close(fds[0]);
  if (fds[1] >= 0) ::close(fds[1]);
}

}  // namespace

int runProgram(const ProgramRun& run) {
  // A program that ends before it reads its input must not end this one.
  static const bool kIgnoresBrokenPipes = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
  (void)kIgnoresBrokenPipes;
  int in[2] = {-1, -1}, out[2] = {-1, -1};
  // Close-on-exec keeps the parent's pipe ends out of the child; only the descriptors dup2'd onto
  // 0 and 1 survive the exec.
  if (::pipe2(in, O_CLOEXEC) != 0 || (run.output && ::pipe2(out, O_CLOEXEC) != 0)) {
    std::perror("pipe");
    closeBoth(in);
    return -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input is always a pipe, so a program that reads it sees end of file once the input is
  // written.
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  if (run.output) posix_spawn_file_actions_adddup2(&actions, out[1], 1);

  const std::vector<std::string> environment = environmentWith(run.environment);
  std::vector<char*> argv, envp;
  for (const auto& a : run.args) argv.push_back(const_cast<char*>(a.c_str()));
  for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  pid_t pid = 0;
  const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  if (run.output) ::close(out[1]);
  if (started != 0) {
    std::fprintf(stderr, "cannot start %s: %s\n", argv[0], std::strerror(started));
    ::close(in[1]);
    if (run.output) ::close(out[0]);
    return -1;
  }

  // write may take only part of the input, so it is called until everything is sent.
  for (std::size_t written = 0; written < run.input.size();) {
    const ssize_t n = ::write(in[1], run.input.data() + written, run.input.size() - written);
    if (n <= 0) break;  // the program closed its input: it reads no more
    written += static_cast<std::size_t>(n);
  }
  ::close(in[1]);
  if (run.output) {
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
      run.output->append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
  }

  int status = 0;
  rusage ignored{};
  // Passing a dummy rusage lets wait4 serve callers that want no usage figures.
  if (::wait4(pid, &status, 0, run.usage ? run.usage : &ignored) != pid) return -1;
  // A program that exits normally returns its own status, even when that status is nonzero.
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  std::fprintf(stderr, "%s ended by signal %d\n", argv[0], WTERMSIG(status));
  return -1;
}

}  // namespace vn::bench
