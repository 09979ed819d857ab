#pragma once
// The options of vistuno-client that stand before the subcommand and that
// every subcommand may read. This is the one place where they are declared
// and added to the command line.

namespace CLI {
class App;
}

namespace vn::client {

struct GlobalOptions {
  // Adds the global options (and --version) to `app`, storing into `options`,
  // which must outlive the parse.
  static void add(CLI::App& app, GlobalOptions& options);
};

}  // namespace vn::client
