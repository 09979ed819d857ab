/*
 * Prepends the built client's path, VN_CLIENT_PATH, to the arguments and runs it with the given
 * input through runProgram. Returns its status and both outputs.
 */
#include "RunClient.h"

#include "ChildProcess.h"

ClientRun runClient(const std::vector<std::string>& arguments, const std::string& input) {
  std::vector<std::string> words{VN_CLIENT_PATH};
  words.insert(words.end(), arguments.begin(), arguments.end());
  const vn::test::ProgramRun run = vn::test::runProgram(words, input);
  return {run.exitStatus, run.out, run.err};
}
