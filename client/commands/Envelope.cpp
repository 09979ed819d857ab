// vistuno-client envelope METHOD [NAME=VALUE]...
// Prints the SOAP request envelope for METHOD with the parameters in the
// order given, then one newline. METHOD and every NAME must be XML names,
// since they become element names (a usage error otherwise).

#include <CLI/CLI.hpp>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "Command.h"
#include "SOAPCommand.h"
#include "text/Utf8.h"

namespace vn::client {
namespace {

// An XML name: a letter, "_" or ":" first, then letters, digits, "-", ".",
// "_" or ":". Characters beyond ASCII are taken as letters (valid UTF-8).
bool isXmlName(std::string_view name) {
  if (name.empty() || !vn::isValidUtf8(name)) return false;
  auto nameStart = [](unsigned char c) {
    return std::isalpha(c) || c == '_' || c == ':' || c >= 0x80;
  };
  if (!nameStart(static_cast<unsigned char>(name.front()))) return false;
  for (unsigned char c : name)
    if (!nameStart(c) && !std::isdigit(c) && c != '-' && c != '.') return false;
  return true;
}

const CLI::Validator kMethodName(
    [](std::string& argument) -> std::string {
      if (!isXmlName(argument)) return "the method name '" + argument + "' is not an XML name";
      return {};
    },
    "XML name");

// A parameter argument: NAME=VALUE with NAME an XML name; the value may be
// empty and may itself hold "=".
const CLI::Validator kNameValue(
    [](std::string& argument) -> std::string {
      std::size_t equals = argument.find('=');
      if (equals == std::string::npos) return "expected NAME=VALUE, got '" + argument + "'";
      if (equals == 0) return "the parameter name is empty in '" + argument + "'";
      if (!isXmlName(std::string_view(argument).substr(0, equals)))
        return "the parameter name in '" + argument + "' is not an XML name";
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
      ->required()
      ->check(kMethodName);
  sub->add_option("NAME=VALUE", arguments->parameters,
                  "A parameter; values are escaped (&, <, >), names written as they are")
      ->check(kNameValue);
  sub->callback([arguments, &context] { context.exitStatus = runEnvelope(*arguments, context); });
}

}  // namespace vn::client
