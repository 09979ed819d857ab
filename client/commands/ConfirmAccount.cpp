// vistuno-client confirm-account --email E --handle H [--opt-in]
// Completes a registration begun with create-account: the account of E
// becomes active under the handle H (usually one of the suggested handles),
// with the password given then.
// Exit status: 0 the account is active; 1 the service refused (its code and
// meaning on stderr); 2 the exchange failed.

#include <CLI/CLI.hpp>

#include <ostream>
#include <string>

#include "CCreateAccountCommand_step2.h"
#include "Command.h"
#include "ServiceSession.h"
#include "ServiceText.h"

namespace vn::client {
namespace {

struct ConfirmArguments {
  std::string email;
  std::string handle;
  bool optIn = false;
};

int runConfirmAccount(const ConfirmArguments& arguments, Context& context) {
  auto info = TAccountRegisterInfo::create();
  info->setEmail(arguments.email);
  info->iOptedIn = arguments.optIn;

  ServiceSession session;
  auto step2 = session.client().createNewAccount_step2(info, arguments.handle, session.notifiee());
  if (const auto ended = session.awaitAnswer(
          [](const ServiceSession::Report& last) {
            return last.commandId == kCommandCreateAccountStep2;
          },
          context.err))
    return *ended;
  const std::int32_t code = step2->errorCode();
  if (code == kErrorConnectionFailed) {
    context.err << "vistuno-client: " << describeError(code) << "\n";
    return kExitExchangeFailed;
  }
  if (code != kErrorNone) {
    context.err << "vistuno-client: the service refused the confirmation (" << code
                << "): " << describeRegistrationError(code) << "\n";
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace

void addConfirmAccountCommand(CLI::App& app, Context& context) {
  auto arguments = std::make_shared<ConfirmArguments>();
  CLI::App* sub = app.add_subcommand(
      "confirm-account", "Complete a registration: activate the account under a handle.");
  sub->add_option("--email", arguments->email, "E-mail address given to create-account")
      ->required();
  sub->add_option("--handle", arguments->handle, "The account's handle (one of the suggested)")
      ->required();
  sub->add_flag("--opt-in", arguments->optIn, "The user opts in to the service's news");
  sub->footer(
      "Prints nothing on success.\nExit status: 0 the account is active, 1 the service refused "
      "(for example the handle is taken or no registration is pending), 2 the exchange failed, "
      "64 usage error.");
  sub->callback(
      [arguments, &context] { context.exitStatus = runConfirmAccount(*arguments, context); });
}

}  // namespace vn::client
