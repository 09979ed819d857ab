// vistuno-client signin --user NAME (--password-stdin | --password TEXT)
// Signs in with the service and prints the token.
// Exit status: 0 signed in; 1 the service refused the sign-in; 2 the exchange
// failed (service unreachable, request not built, no answer).

#include <CLI/CLI.hpp>

#include <ostream>
#include <string>

#include "CAuthenticateCommand.h"
#include "Command.h"
#include "Credentials.h"
#include "ServiceSession.h"

namespace vn::client {
namespace {

int runSignIn(const Credentials& credentials, Context& context) {
  const auto password = credentials.password(context);
  if (!password) return kExitUsage;
  ServiceSession session;
  session.signInAs(credentials.user, *password);
  auto signIn = CAuthenticateCommand::instance(&session.client(), session.notifiee(), false);
  session.client().queueCommand(signIn);
  if (const auto ended = session.awaitAnswer(
          [](const ServiceSession::Report& last) { return last.commandId == kCommandAuthenticate; },
          context.err))
    return *ended;
  context.out << *signIn->token() << "\n";
  return kExitOk;
}

}  // namespace

void addSignInCommand(CLI::App& app, Context& context) {
  auto credentials = std::make_shared<Credentials>();
  CLI::App* sub = app.add_subcommand("signin", "Sign in with the service and print the token.");
  credentials->addOptions(*sub);
  sub->footer(
      "Exit status: 0 signed in, 1 the service refused the sign-in, 2 the exchange failed, "
      "64 usage error.");
  sub->callback([credentials, &context] { context.exitStatus = runSignIn(*credentials, context); });
}

}  // namespace vn::client
