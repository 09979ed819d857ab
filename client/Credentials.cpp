/*
 * Puts the sign-in options on a subcommand and later turns them into a password: the --password
 * text when given, otherwise the first line of standard input through readPasswordLine, otherwise
 * a usage error.
 */
#include "Credentials.h"

#include <CLI/CLI.hpp>

#include <istream>
#include <ostream>

#include "ServiceSession.h"

namespace vn::client {

void Credentials::addOptions(CLI::App& sub) {
  sub.add_option("--user", user, "Handle or e-mail address of the account")->required();
  auto* text = sub.add_option("--password", passwordText,
                              "The password (visible to other users of the machine: prefer "
                              "--password-stdin)");
  auto* fromStdin = sub.add_flag("--password-stdin", passwordFromStdin,
                                 "Read the password from the first line of standard input");
  // Each option excludes the other, so CLI11 rejects a command line that gives both.
  text->excludes(fromStdin);
  fromStdin->excludes(text);
}

std::optional<std::string> Credentials::password(Context& context) const {
  if (passwordText) return passwordText;
  // A usage error, reported by main like any other.
  if (!passwordFromStdin) throw CLI::RequiredError("--password-stdin or --password");
  auto line = readPasswordLine(context.in);
  if (!line) context.err << "vistuno-client: no password on standard input\n";
  return line;
}

}  // namespace vn::client
