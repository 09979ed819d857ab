#pragma once
// A program run as a child process: its arguments, its
// environment (the test's own with some variables changed), a text on its
// standard input, and its standard output and error going into files, so
// that outputs of any size never block it. The test waits for its end under
// a deadline, may signal it, and learns its exit status and peak memory.
// The destructor kills and reaps a process still running.
// Thread: the test's.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vn::test {

class ChildProcess {
 public:
  // Variables to set (a value) or to remove (std::nullopt).
  using Environment = std::map<std::string, std::optional<std::string>>;

  // Starts `program` with `arguments`; its outputs go to `out` and `err`.
  // A failed start fails the test (running() is false then).
  ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
               const Environment& environment, const std::string& input,
               const std::filesystem::path& out, const std::filesystem::path& err);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return mPid; }
  bool running() const { return mPid > 0 && !mStatus; }

  // Waits at most `deadline` for the end; the exit status (128 + the signal
  // when a signal ended it), or std::nullopt when it is still running.
  std::optional<int> wait(std::chrono::milliseconds deadline);
  // Sends `signal` (nothing once it has ended).
  void signal(int signal);
  // Kills it with SIGKILL and reaps it.
  void kill();

  // The first line it wrote on standard output (without the line end),
  // waiting at most `deadline` for it; "" when none came or it ended first.
  std::string firstLine(std::chrono::milliseconds deadline);

  std::string out() const;
  std::string err() const;
  // Its peak resident memory in KiB, once it has ended.
  long peakKiB() const { return mPeakKiB; }

 private:
  // Reaps the process if it has ended; true when it has.
  bool reap();

  pid_t mPid = -1;
  int mPidFd = -1;
  std::optional<int> mStatus;
  long mPeakKiB = 0;
  std::filesystem::path mOut;
  std::filesystem::path mErr;
};

// What a program run to its end left behind.
struct ProgramRun {
  int exitStatus = -1;    // the exit code, or 128 + signal when it was killed
  bool timedOut = false;  // killed at the deadline
  std::string out;
  std::string err;
};

// Runs `words[0]` (a path, or a name looked up in PATH) with the rest as its
// arguments, the test's environment and `input` on its standard input, and
// waits for its end; a child still running at `deadline` is killed and the
// run marked timedOut. Its outputs go through files in a scratch folder.
ProgramRun runProgram(const std::vector<std::string>& words, const std::string& input = {},
                      std::chrono::milliseconds deadline = std::chrono::seconds(60));

}  // namespace vn::test
