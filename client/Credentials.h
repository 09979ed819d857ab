#pragma once
// The sign-in options that service subcommands share: --user, and the
// password from --password-stdin (first line of standard input) or --password.

#include <optional>
#include <string>

#include "commands/Command.h"

namespace CLI {
class App;
}

namespace vn::client {

struct Credentials {
  std::string user;
  std::optional<std::string> passwordText;
  bool passwordFromStdin = false;

  // Adds --user (required), --password and --password-stdin (exclusive).
  void addOptions(CLI::App& sub);
  // The password; none (with a message on stderr) when stdin has no line.
  // Throws a CLI11 usage error when neither option was given.
  std::optional<std::string> password(Context& context) const;
};

}  // namespace vn::client
