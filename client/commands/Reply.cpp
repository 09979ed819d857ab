// vistuno-client reply [NAME]...
// Reads a SOAP reply from standard input and prints its parameters: without
// NAMEs each parameter as "name=value" in order, with NAMEs the value of each
// (the first parameter of that name), one per line, an empty line for a
// missing one. Values are printed as the codec reads them: entities are not
// decoded. Input that is not a SOAP reply (no SOAP body, or not valid UTF-8)
// is refused with exit status 65.

#include <CLI/CLI.hpp>

#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "Command.h"
#include "SOAPCommand.h"
#include "cf_String.h"

namespace vn::client {
namespace {

// Replies are a few hundred bytes; anything near this is not a reply.
constexpr std::size_t kMaxReplyBytes = 64u << 20;

// Reads all of `in`; none when it holds more than `limit` bytes.
std::optional<std::string> readAll(std::istream& in, std::size_t limit, bool& failed) {
  std::string data;
  std::vector<char> chunk(1 << 16);
  while (in) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    data.append(chunk.data(), static_cast<std::size_t>(in.gcount()));
    if (data.size() > limit) return std::nullopt;
  }
  failed = in.bad();
  return data;
}

int runReply(const std::vector<std::string>& names, Context& context) {
  bool failed = false;
  std::optional<std::string> bytes = readAll(context.in, kMaxReplyBytes, failed);
  if (failed) {
    context.err << "vistuno-client reply: cannot read standard input\n";
    return kExitIoError;
  }
  if (!bytes) {
    context.err << "vistuno-client reply: the input is larger than " << (kMaxReplyBytes >> 20)
                << " MiB; not a reply\n";
    return kExitDataError;
  }
  std::optional<std::string> text = cf_String::CreateStringFromUTF8Bytes(*bytes);
  if (!text) {
    context.err << "vistuno-client reply: the input is not valid UTF-8; not a reply\n";
    return kExitDataError;
  }
  SOAPCommand command;
  command.reset();
  if (!command.internalize(text)) {
    context.err << "vistuno-client reply: the input is not a SOAP reply (no SOAP-ENV:Body)\n";
    return kExitDataError;
  }
  if (names.empty()) {
    for (const auto& parameter : command.parameters()) {
      context.out << parameter->name().value_or("") << '=' << parameter->value().value_or("")
                  << '\n';
    }
  } else {
    for (const std::string& name : names) {
      context.out << command.getParameter(name).value_or("") << '\n';
    }
  }
  return kExitOk;
}

}  // namespace

void addReplyCommand(CLI::App& app, Context& context) {
  auto names = std::make_shared<std::vector<std::string>>();
  CLI::App* sub = app.add_subcommand(
      "reply",
      "Read a SOAP reply from standard input and print its parameters as name=value lines, "
      "or with NAMEs the value of each, one per line (an empty line for a missing one).");
  sub->add_option("NAME", *names, "A result name to print the value of, for example return");
  sub->footer(
      "Values are printed as the codec reads them: entities are not decoded (&amp; stays).\n"
      "Exit status: 0 printed, 65 the input is not a SOAP reply (or larger than 64 MiB), 74 "
      "standard input cannot be read.");
  sub->callback([names, &context] { context.exitStatus = runReply(*names, context); });
}

}  // namespace vn::client
