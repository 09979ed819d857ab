#include "GlobalOptions.h"

#include <CLI/CLI.hpp>

#include <cstdlib>

namespace vn::client {

void GlobalOptions::add(CLI::App& app, GlobalOptions& options) {
  app.set_version_flag("--version", std::string("vistuno-client ") + VN_CLIENT_VERSION);
  // The deployment values are read from the environment wherever they are
  // used, so an override is simply put there.
  app.add_option("--service", options.service,
                 "SOAP service HOST[:PORT] (or an https:// base); default: $VISTUNO_SERVICE_HOST "
                 "or the built-in host")
      ->each([](const std::string& value) { ::setenv("VISTUNO_SERVICE_HOST", value.c_str(), 1); });
  app.add_option("--upload-host", options.uploadHost,
                 "upload HOST[:PORT] (or an https:// base); default: $VISTUNO_UPLOAD_HOST or the "
                 "built-in host")
      ->each([](const std::string& value) { ::setenv("VISTUNO_UPLOAD_HOST", value.c_str(), 1); });
}

}  // namespace vn::client
