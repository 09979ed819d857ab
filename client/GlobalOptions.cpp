#include "GlobalOptions.h"

#include <CLI/CLI.hpp>

namespace vn::client {

void GlobalOptions::add(CLI::App& app, GlobalOptions& /*options*/) {
  app.set_version_flag("--version", std::string("vistuno-client ") + VN_CLIENT_VERSION);
}

}  // namespace vn::client
