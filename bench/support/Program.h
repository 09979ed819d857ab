#pragma once
// Runs another program to its end, as a benchmark compares against one (curl,
// vipsthumbnail) or measures one whole (vistuno-export). Thread: any; each
// call waits for its own child.

#include <sys/resource.h>

#include <string>
#include <vector>

namespace vn::bench {

struct ProgramRun {
  // The program and its arguments; args[0] is looked up in PATH unless it
  // holds a '/'.
  std::vector<std::string> args;
  // "NAME=value" settings that replace or add to this process's environment.
  std::vector<std::string> environment = {};
  // The program's standard input, closed after it (empty: nothing to read).
  // At most a few lines: it is written before the output is read.
  std::string input = {};
  // When given, receives the program's standard output; otherwise the output
  // goes where this process's goes. Not owned; must live for the call.
  std::string* output = nullptr;
  // When given, receives the resources the program used (ru_maxrss is its
  // peak resident size). Not owned; must live for the call.
  rusage* usage = nullptr;
};

// The program's exit status; -1 when it could not be started or ended by a
// signal (said on stderr). From the first call on, this process ignores
// SIGPIPE.
int runProgram(const ProgramRun& run);

}  // namespace vn::bench
