#pragma once
// Runs the built vistuno-client with arguments and standard input, and
// collects its exit status and both outputs.

#include <string>
#include <vector>

struct ClientRun {
  int exitStatus = -1;  // the exit code, or 128 + signal when it was killed
  std::string out;
  std::string err;
};

// Standard input, output and error go through files in a scratch folder, so
// inputs and outputs of any size cannot block on a pipe.
ClientRun runClient(const std::vector<std::string>& arguments, const std::string& input = {});
