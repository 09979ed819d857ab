// vistuno-client find FILE --album NAME --user NAME (--password-stdin | --password TEXT)
// Asks the service whether it already holds FILE in the album, as the
// exporter does before an upload, and prints the answer: 0 not there, 1 in
// that album, 2 elsewhere in the account, -16 the account's storage is full.
// Exit status: 0 answered; 1 sign-in refused; 2 the exchange failed.

#include <CLI/CLI.hpp>

#include <ostream>
#include <string>

#include "CFindFileCommand.h"
#include "Command.h"
#include "Credentials.h"
#include "PhotoFile.h"
#include "ServiceSession.h"

namespace vn::client {
namespace {

struct FindArguments {
  std::string file;
  std::string album;
  Credentials credentials;
};

int runFind(const FindArguments& arguments, Context& context) {
  if (const std::string reason = unreadableReason(arguments.file); !reason.empty()) {
    context.err << "vistuno-client: " << arguments.file << ": " << reason << "\n";
    return kExitDataError;
  }
  const auto password = arguments.credentials.password(context);
  if (!password) return kExitUsage;

  ServiceSession session;
  session.signInAs(arguments.credentials.user, *password);
  auto find = CFindFileCommand::create(&session.client(), session.notifiee());
  find->setMediaItem(mediaItemFor(arguments.file, arguments.album));
  session.client().queueCommand(find);

  // Done when the find has finished, or failed, or the sign-in did.
  if (const auto ended = session.awaitAnswer(
          [](const ServiceSession::Report& last) {
            return last.commandId == kCommandFindFile &&
                   (!last.stillRunning || last.errorCode == kErrorConnectionFailed);
          },
          context.err))
    return *ended;
  // An answer that is no SOAP reply reads as "not there": say what came instead.
  if (const std::string problem = ServiceSession::exchangeProblem(*find); !problem.empty()) {
    context.err << "vistuno-client: " << problem << "\n";
    return kExitExchangeFailed;
  }
  context.out << find->errorCode() << "\n";
  return kExitOk;
}

}  // namespace

void addFindCommand(CLI::App& app, Context& context) {
  auto arguments = std::make_shared<FindArguments>();
  CLI::App* sub = app.add_subcommand(
      "find", "Ask whether the service already holds FILE; prints 0, 1, 2 or -16.");
  sub->add_option("FILE", arguments->file, "The photo file")->required();
  sub->add_option("--album", arguments->album, "The album (folder) name")->required();
  arguments->credentials.addOptions(*sub);
  sub->footer(
      "Prints 0 (not on the service), 1 (in that album), 2 (elsewhere in the account) or -16 "
      "(storage full).\nExit status: 0 answered, 1 sign-in refused, 2 the exchange failed, "
      "64 usage error, 65 FILE unusable.");
  sub->callback([arguments, &context] { context.exitStatus = runFind(*arguments, context); });
}

}  // namespace vn::client
