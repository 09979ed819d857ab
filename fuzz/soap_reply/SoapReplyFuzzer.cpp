// Arbitrary bytes as a SOAP reply: internalize must neither crash nor read
// out of bounds, whatever arrives, and what it reads must be writable again.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "SOAPCommand.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  SOAPCommand command;
  command.reset();
  command.internalize(std::string(reinterpret_cast<const char*>(data), size));

  // The names the service's replies carry, as the commands ask for them.
  for (const char* name : {"return", "returncode", "returntext", "token", "url"}) {
    (void)command.getParameter(name);
  }

  // Every parameter read has a name and a value, so the list can be written
  // as a request once a method name is set.
  for (const auto& parameter : command.parameters()) {
    if (!parameter->name() || !parameter->value() || parameter->paramType() != 1) std::terminate();
  }
  command.setCommandName(command.commandName().value_or("echo"));
  (void)command.externalize();
  return 0;
}
