/*
 * Starts a program with its standard input read from a file holding the given text and its output
 * and errors written to files, in the test's environment plus the given changes. The child is
 * tracked by pid and pidfd: reap() collects the exit status and peak memory once and caches them,
 * wait() polls the pidfd until reap() succeeds or the deadline passes, and kill() and the
 * destructor build on both. runProgram() runs one program to completion in a scratch folder,
 * killing it on timeout.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Eventually.h"
#include "TestEnvironment.h"

extern char** environ;

namespace vn::test {
namespace {

using Clock = std::chrono::steady_clock;

// The test's environment with `changes` applied, as "NAME=VALUE" strings.
std::vector<std::string> environmentWith(const ChildProcess::Environment& changes) {
  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const auto equals = text.find('=');
    if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : changes) {
    if (value)
      variables[name] = *value;
    else
      variables.erase(name);
  }
  std::vector<std::string> out;
  for (const auto& [name, value] : variables) out.push_back(name + "=" + value);
  return out;
}

// The pointers point into the strings' own buffers, so the words must outlive them and stay
// unchanged; the trailing null ends the exec-style array.
std::vector<char*> pointers(std::vector<std::string>& words) {
  std::vector<char*> out;
  for (auto& word : words) out.push_back(word.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

ChildProcess::ChildProcess(const std::filesystem::path& program,
                           const std::vector<std::string>& arguments,
                           const Environment& environment, const std::string& input,
                           const std::filesystem::path& out, const std::filesystem::path& err)
    : mOut(out), mErr(err) {
  // An output path "dir/out" gives the input file "dir/out.in".
  const auto in = std::filesystem::path(out).replace_extension(".in");
  writeFile(in, input);
  std::vector<std::string> words{program.string()};
  words.insert(words.end(), arguments.begin(), arguments.end());
  auto argv = pointers(words);
  auto variables = environmentWith(environment);
  auto envp = pointers(variables);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // posix_spawnp searches PATH for a bare program name and returns an error code instead of
  // setting errno.
  const int rc = posix_spawnp(&mPid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    // With no pid, reap() returns false at once.
    mPid = -1;
    ADD_FAILURE() << "cannot start " << program << ": " << std::strerror(rc);
    return;
  }
  // (glibc's own wrapper is declared without C linkage in this release.)
  mPidFd = static_cast<int>(::syscall(SYS_pidfd_open, mPid, 0));
  if (mPidFd < 0) ADD_FAILURE() << "pidfd_open: " << std::strerror(errno);
}

ChildProcess::~ChildProcess() {
  if (running()) kill();
  if (mPidFd >= 0) ::close(mPidFd);
}

bool ChildProcess::reap() {
  if (mStatus) return true;
  if (mPid <= 0) return false;
  int status = 0;
  rusage usage{};
  pid_t done;
  do {
    done = ::wait4(mPid, &status, WNOHANG, &usage);
  } while (done < 0 && errno == EINTR);
  if (done != mPid) return false;
  // A normal exit gives its code; a signal gives 128 plus its number, so SIGKILL reads as 137.
  mStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // On Linux ru_maxrss is in kilobytes.
  mPeakKiB = usage.ru_maxrss;
  return true;
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  while (!reap() && mPidFd >= 0) {
    // Rounding up keeps a remaining fraction of a millisecond from becoming a zero timeout that
    // would spin.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0) break;
    pollfd ended{mPidFd, POLLIN, 0};
    ::poll(&ended, 1, static_cast<int>(left.count()));
  }
  return mStatus;
}

void ChildProcess::signal(int signal) {
  if (running()) ::kill(mPid, signal);
}

void ChildProcess::kill() {
  signal(SIGKILL);
  // Waiting afterwards reaps the child so its status is known.
  wait(std::chrono::seconds(30));
}

std::string ChildProcess::firstLine(std::chrono::milliseconds deadline) {
  // The file grows while the process runs; look again until a line is there.
  std::string line;
  eventually(
      [&] {
        const std::string text = readFile(mOut);
        if (const auto newline = text.find('\n'); newline != std::string::npos) {
          line = text.substr(0, newline);
          return true;
        }
        // Once the child has exited without a full line, reap() ends the wait early and an empty
        // line is returned.
        return reap();
      },
      deadline, std::chrono::milliseconds(10));
  return line;
}

std::string ChildProcess::out() const {
  return readFile(mOut);
}

std::string ChildProcess::err() const {
  return readFile(mErr);
}

ProgramRun runProgram(const std::vector<std::string>& words, const std::string& input,
                      std::chrono::milliseconds deadline) {
  const ScratchFolder folder;
  const std::vector<std::string> arguments(words.begin() + 1, words.end());
  ChildProcess child(words.at(0), arguments, {}, input, folder / "out", folder / "err");
  ProgramRun run;
  if (!child.running()) return run;
  // On timeout the child is killed and waited for again; if even that yields no status, exitStatus
  // is -1.
  auto status = child.wait(deadline);
  if (!status) {
    run.timedOut = true;
    child.kill();
    status = child.wait(std::chrono::seconds(30));
  }
  run.exitStatus = status.value_or(-1);
  run.out = child.out();
  run.err = child.err();
  return run;
}

}  // namespace vn::test
