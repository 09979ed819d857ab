/*
 * Escapes service text for one-line terminal output and maps registration error codes to messages,
 * falling back to describeError for other codes.
 */
#include "ServiceText.h"

#include <fmt/format.h>

#include "ServiceSession.h"

namespace vn::client {

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // The byte is compared unsigned, so bytes of 0x80 and above, as in UTF-8, pass unchanged
    // instead of reading as negative.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (byte < 0x20 || byte == 0x7f) {
          // ESC (0x1B), for example, becomes \x1B, so the terminal never receives the raw byte.
          out += fmt::format("\\x{:02X}", byte);
        } else {
          out += c;
        }
    }
  }
  return out;
}

std::string describeRegistrationError(std::int32_t errorCode) {
  switch (errorCode) {
    case -104:
      return "the e-mail address is already registered, or its registration is pending";
    case -105:
      return "the handle is already taken";
    case -106:
      return "the service does not accept these details";
    case -107:
      return "no registration is pending for this e-mail address (it may have expired)";
    default:
      return describeError(errorCode);
  }
}

}  // namespace vn::client
