// vistuno-client create-account --first F --last L --email E --password-stdin
//                               [--company C]
// Registers a new account (the first of two steps) and prints the account
// handles the service suggests, one per line; confirm-account completes the
// registration with one of them.
// Exit status: 0 registered; 1 the service refused the registration (its
// code and meaning on stderr); 2 the exchange failed.

#include <CLI/CLI.hpp>

#include <ostream>
#include <string>

#include "CCreateAccountCommand.h"
#include "Command.h"
#include "ServiceSession.h"
#include "ServiceText.h"

namespace vn::client {
namespace {

// The fields CLI11 fills for create-account. The company default comes from a default-constructed
// TAccountRegisterInfo, so an omitted --company sends the same value, and capture_default_str
// below shows it in --help.
struct CreateArguments {
  std::string first;
  std::string last;
  std::string email;
  std::string company = TAccountRegisterInfo().company();
  bool passwordFromStdin = false;
};

// The password is read before any session exists, so a missing password line ends with 64 and
// nothing reaches the service. The info is then filled from the arguments and sent as step 1, and
// the run waits for the create-account report.
int runCreateAccount(const CreateArguments& arguments, Context& context) {
  const auto password = readPasswordLine(context.in);
  if (!password) {
    context.err << "vistuno-client: no password on standard input\n";
    return kExitUsage;
  }
  auto info = TAccountRegisterInfo::create();
  info->setFirstname(arguments.first);
  info->setLastname(arguments.last);
  info->setEmail(arguments.email);
  info->setPassword(*password);
  info->setCompany(arguments.company);

  ServiceSession session;
  auto step1 = session.client().createNewAccount_step1(info, session.notifiee());
  // If awaitAnswer returns a value, that value is the exit status and no error code or handles are
  // read. It writes its own messages to context.err.
  if (const auto ended = session.awaitAnswer(
          [](const ServiceSession::Report& last) {
            return last.commandId == kCommandCreateAccount;
          },
          context.err))
    return *ended;
  const std::int32_t code = step1->errorCode();
  // A connection failure is an exchange failure (2), kept apart from a refusal by the service (1),
  // whose code and meaning go to stderr instead.
  if (code == kErrorConnectionFailed) {
    context.err << "vistuno-client: " << describeError(code) << "\n";
    return kExitExchangeFailed;
  }
  if (code != kErrorNone) {
    context.err << "vistuno-client: the service refused the registration (" << code
                << "): " << describeRegistrationError(code) << "\n";
    return kExitFailure;
  }
  // Each suggested handle goes through printable and gets its own line. With no handles nothing is
  // printed and the status is still 0.
  for (const auto& handle : step1->handlesArray()) context.out << printable(handle) << "\n";
  return kExitOk;
}

}  // namespace

// The arguments live in a shared_ptr that the callback captures, so the strings CLI11 writes into
// outlive this function. The context is captured by reference and must outlive the parse.
void addCreateAccountCommand(CLI::App& app, Context& context) {
  auto arguments = std::make_shared<CreateArguments>();
  CLI::App* sub = app.add_subcommand(
      "create-account", "Register a new account and print the handles the service suggests.");
  sub->add_option("--first", arguments->first, "First name")->required();
  sub->add_option("--last", arguments->last, "Last name")->required();
  sub->add_option("--email", arguments->email, "E-mail address of the new account")->required();
  // The flag is required, so create-account only takes its password from standard input.
  sub->add_flag("--password-stdin", arguments->passwordFromStdin,
                "Read the new account's password from the first line of standard input")
      ->required();
  sub->add_option("--company", arguments->company, "Handle of the company that registers the user")
      ->capture_default_str();
  sub->footer(
      "Prints the suggested handles, one per line; complete the registration with "
      "confirm-account and one of them.\nExit status: 0 registered, 1 the service "
      "refused the registration, 2 the exchange failed, 64 usage error.");
  sub->callback(
      [arguments, &context] { context.exitStatus = runCreateAccount(*arguments, context); });
}

}  // namespace vn::client
