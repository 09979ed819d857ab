// vistuno-client: the operator's and scripter's tool for the Vistuno service.
//
//   vistuno-client [--version] <subcommand> [arguments]
//
// Each subcommand lives in commands/<Name>.cpp and is listed in kCommands.
// Exit status: 0 success, 64 usage error (also an unknown subcommand or
// option, or none given), other codes as each subcommand documents.

#include <CLI/CLI.hpp>

#include <exception>
#include <iostream>

#include "commands/Command.h"

namespace {

using namespace vn::client;

constexpr AddCommand kCommands[] = {
    &addEnvelopeCommand,
    &addReplyCommand,
    &addCrcCommand,
    &addSignInCommand,
    &addFindCommand,
    // Photos.
    &addUploadCommand,
    &addImageUrlCommand,
    &addDownloadCommand,
    // Albums and accounts.
    &addAlbumsCommand,
    &addCreateAccountCommand,
    &addConfirmAccountCommand,
};

}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);

  CLI::App app("The command-line tool for the Vistuno photo service.", "vistuno-client");
  app.require_subcommand(0, 1);  // none is checked below, so an unknown one is named
  app.footer(
      "Exit status: 0 success, 64 usage error, 65 unusable input, 74 read or write error; the "
      "subcommands that talk to the service also 1 (refused) and 2 (exchange failed), as each "
      "one's --help says.");

  GlobalOptions globals;
  GlobalOptions::add(app, globals);
  Context context{std::cin, std::cout, std::cerr, globals};
  for (AddCommand add : kCommands) add(app, context);

  try {
    app.parse(argc, argv);
    if (app.get_subcommands().empty()) throw CLI::RequiredError("A subcommand");
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);  // prints the message and the hint to --help on stderr
    return kExitUsage;
  } catch (const std::exception& e) {
    std::cerr << "vistuno-client: " << e.what() << "\n";
    return kExitFailure;
  }
  std::cout.flush();
  if (!std::cout) {
    std::cerr << "vistuno-client: cannot write the output\n";
    return kExitIoError;
  }
  return context.exitStatus;
}
