#pragma once
// The options of vistuno-client that stand before the subcommand and that
// every subcommand may read. This is the one place where they are declared
// and added to the command line.

#include <string>

namespace CLI {
class App;
}

namespace vn::client {

struct GlobalOptions {
  // --service HOST[:PORT] and --upload-host HOST[:PORT] override the
  // deployment values (VISTUNO_SERVICE_HOST, VISTUNO_UPLOAD_HOST) for this run.
  std::string service;
  std::string uploadHost;

  // Adds the global options (and --version) to `app`, storing into `options`,
  // which must outlive the parse.
  static void add(CLI::App& app, GlobalOptions& options);
};

}  // namespace vn::client
