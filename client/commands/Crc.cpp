// vistuno-client crc FILE...
// Prints "CHECKSUM  FILE" per file: the checksum "findImage" and the upload
// send, in decimal. A file that cannot be read is named on stderr and makes
// the exit status 65, as in the other subcommands; the others are still
// printed.

#include <CLI/CLI.hpp>

#include <ostream>
#include <string>
#include <vector>

#include "CMediaItem.h"
#include "Command.h"
#include "PhotoFile.h"

namespace vn::client {
namespace {

int runCrc(const std::vector<std::string>& files, Context& context) {
  int status = kExitOk;
  for (const std::string& file : files) {
    if (const std::string reason = unreadableReason(file); !reason.empty()) {
      context.err << "vistuno-client: " << file << ": " << reason << "\n";
      status = kExitDataError;
      continue;
    }
    context.out << CMediaItem::ComputeCRC2(file.c_str()) << "  " << file << "\n";
  }
  return status;
}

}  // namespace

void addCrcCommand(CLI::App& app, Context& context) {
  auto files = std::make_shared<std::vector<std::string>>();
  CLI::App* sub = app.add_subcommand(
      "crc", "Print each file's checksum (CRC-32 with the top bit clear) as the service gets it.");
  sub->add_option("FILE", *files, "Files to checksum")->required();
  sub->footer("Exit status: 0 all printed, 65 a file could not be read.");
  sub->callback([files, &context] { context.exitStatus = runCrc(*files, context); });
}

}  // namespace vn::client
