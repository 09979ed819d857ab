#pragma once
// Text from the service made fit for the terminal, and the meanings of the
// codes the registration steps answer.

#include <cstdint>
#include <string>
#include <string_view>

namespace vn::client {

// `text` on one line: a backslash becomes "\\", line breaks and tabs "\n",
// "\r", "\t", other control characters "\xHH", so that a value from the
// service can neither break a one-per-line listing nor steer the terminal.
std::string printable(std::string_view text);

// What a registration step's error code means, for messages on stderr.
std::string describeRegistrationError(std::int32_t errorCode);

}  // namespace vn::client
