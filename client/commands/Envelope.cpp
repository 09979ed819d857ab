// vistuno-client envelope METHOD [NAME=VALUE]...
// Prints the SOAP request envelope for METHOD with the parameters in the
// order given, then one newline.

#include <CLI/CLI.hpp>

#include <ostream>
#include <string>
#include <vector>

#include "Command.h"
#include "SOAPCommand.h"

namespace vn::client {
namespace {

// A parameter argument: NAME=VALUE with a non-empty NAME; the value may be
// empty and may itself hold "=".
const CLI::Validator kNameValue(
    [](std::string& argument) -> std::string {
      std::size_t equals = argument.find('=');
      if (equals == std::string::npos) return "expected NAME=VALUE, got '" + argument + "'";
      if (equals == 0) return "the parameter name is empty in '" + argument + "'";
      return {};
    },
    "NAME=VALUE");

struct EnvelopeArguments {
  std::string method;
  std::vector<std::string> parameters;
};

int runEnvelope(const EnvelopeArguments& arguments, Context& context) {
  SOAPCommand command;
  command.reset();
  for (const std::string& parameter : arguments.parameters) {
    std::size_t equals = parameter.find('=');
    command.addText(parameter.substr(0, equals), parameter.substr(equals + 1));
  }
  command.setCommandName(arguments.method);
  context.out << command.externalize() << '\n';
  return kExitOk;
}

}  // namespace

void addEnvelopeCommand(CLI::App& app, Context& context) {
  auto arguments = std::make_shared<EnvelopeArguments>();
  CLI::App* sub = app.add_subcommand(
      "envelope",
      "Print the SOAP request envelope for METHOD with the parameters in the order given.");
  sub->add_option("METHOD", arguments->method, "The method name, for example findImage")
      ->required();
  sub->add_option("NAME=VALUE", arguments->parameters,
                  "A parameter; values are escaped (&, <, >), names written as they are")
      ->check(kNameValue);
  sub->callback([arguments, &context] { context.exitStatus = runEnvelope(*arguments, context); });
}

}  // namespace vn::client
