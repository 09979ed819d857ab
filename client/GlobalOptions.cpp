#include "GlobalOptions.h"

#include <CLI/CLI.hpp>

#include <cstdlib>

namespace vn::client {
namespace {

// A host value as the deployment values take it: "HOST[:PORT]", or an
// https:// base. The "http://HOST:PORT" URL that vistuno-service prints is
// taken too.
std::string hostValue(std::string value) {
  if (value.starts_with("http://")) {
    value.erase(0, 7);
    while (value.ends_with('/')) value.pop_back();
  }
  return value;
}

}  // namespace

void GlobalOptions::add(CLI::App& app, GlobalOptions& options) {
  app.set_version_flag("--version", std::string("vistuno-client ") + VN_CLIENT_VERSION);
  // The deployment values are read from the environment wherever they are
  // used, so an override is simply put there.
  app.add_option("--service", options.service,
                 "SOAP service HOST[:PORT], its http://HOST:PORT URL, or an https:// base; "
                 "default: $VISTUNO_SERVICE_HOST or the built-in host")
      ->each([](const std::string& value) {
        ::setenv("VISTUNO_SERVICE_HOST", hostValue(value).c_str(), 1);
      });
  app.add_option("--upload-host", options.uploadHost,
                 "upload HOST[:PORT], its http://HOST:PORT URL, or an https:// base; default: "
                 "$VISTUNO_UPLOAD_HOST or the built-in host")
      ->each([](const std::string& value) {
        ::setenv("VISTUNO_UPLOAD_HOST", hostValue(value).c_str(), 1);
      });
}

}  // namespace vn::client
