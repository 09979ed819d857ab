/*
 * Walks a printf-style format one character at a time, copying plain text and turning each
 * conversion into a fmt replacement field built by fmtField, which fmt::format then fills with one
 * Value read in the type the conversion asks for. Unpositioned conversions take arguments in order
 * through nextArgument; positioned ones pick their own and leave that counter alone. A conversion
 * that cannot be parsed, or that fmt rejects, is copied back as written.
 */
#include "bundle/LocalizedFormat.h"

#include <fmt/format.h>

#include <cctype>
#include <cstdint>

namespace vn {
namespace {

std::string asText(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::None:
      return {};
    case Value::Kind::String:
      return value.asString();
    case Value::Kind::Bool:
    case Value::Kind::Int:
      return fmt::format("{}", value.asInt64());
    case Value::Kind::UInt:
      return fmt::format("{}", value.asUInt64());
    case Value::Kind::Float:
    case Value::Kind::Double:
      return fmt::format("{}", value.asDouble());
    case Value::Kind::StringList: {
      std::string joined;
      for (const auto& s : value.asStringList()) joined += (joined.empty() ? "" : ", ") + s;
      return joined;
    }
    case Value::Kind::Object:
      return "<object>";
  }
  return {};
}

struct Spec {
  std::string flags;  // the printf flags as given
  int width = -1;
  int precision = -1;
};

// A fmt replacement field equivalent to the printf flags, width and precision.
std::string fmtField(const Spec& spec, char type, bool allowPrecision) {
  std::string field = "{:";
  if (spec.flags.find('-') != std::string::npos) field += '<';
  // Sign flags apply only to signed and floating conversions, as in printf.
  if (type != 's' && type != 'x' && type != 'X' && type != 'o') {
    if (spec.flags.find('+') != std::string::npos)
      field += '+';
    else if (spec.flags.find(' ') != std::string::npos)
      field += ' ';
  }
  if (spec.flags.find('#') != std::string::npos && type != 's' && type != 'd') field += '#';
  // '0' is dropped when '-' is also given, so left alignment wins: "%-05d" gives "{:<5d}".
  if (spec.flags.find('0') != std::string::npos && spec.flags.find('-') == std::string::npos &&
      type != 's')
    field += '0';
  if (spec.width >= 0) field += std::to_string(spec.width);
  // Integer conversions pass false because fmt rejects a precision on integers; for strings a
  // precision cuts the text, "%.3s" giving "{:.3}".
  if (allowPrecision && spec.precision >= 0) field += '.' + std::to_string(spec.precision);
  if (type != 's') field += type;
  return field + '}';
}

// Reads a decimal number at `i`; false when there is none or it is absurdly large.
bool readNumber(std::string_view text, std::size_t& i, int& out) {
  if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  long long n = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
    n = n * 10 + (text[i] - '0');
    // On false, `i` stops inside the digits; the caller copies up to there and the remaining
    // digits follow as plain text, so the original appears whole.
    if (n > 1000) return false;  // no real format needs more; keeps outputs small
    ++i;
  }
  out = static_cast<int>(n);
  return true;
}

}  // namespace

std::string formatLocalized(std::string_view format, const std::vector<Value>& arguments) {
  std::string out;
  std::size_t nextArgument = 0;
  std::size_t i = 0;
  while (i < format.size()) {
    const char c = format[i];
    if (c != '%') {
      out += c;
      ++i;
      continue;
    }
    const std::size_t start = i++;
    if (i < format.size() && format[i] == '%') {
      out += '%';
      ++i;
      continue;
    }
    // Captures `i` by reference and copies from the '%' up to wherever parsing stopped.
    auto copyAsIs = [&] { out.append(format.substr(start, i - start)); };

    // Optional position "n$".
    std::size_t position = 0;
    {
      std::size_t j = i;
      int n = 0;
      // Probes with a copy of `i`, so digits without a '$' are read again below as a width; "%0$"
      // is no position, and its 0 becomes a flag.
      if (readNumber(format, j, n) && j < format.size() && format[j] == '$' && n > 0) {
        position = static_cast<std::size_t>(n);
        i = j + 1;
      }
    }
    Spec spec;
    while (i < format.size() && std::string_view("-0+ #").find(format[i]) != std::string_view::npos)
      spec.flags += format[i++];
    if (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i])) &&
        !readNumber(format, i, spec.width)) {
      copyAsIs();
      continue;
    }
    if (i < format.size() && format[i] == '.') {
      ++i;
      spec.precision = 0;
      if (i < format.size() && std::isdigit(static_cast<unsigned char>(format[i])) &&
          !readNumber(format, i, spec.precision)) {
        copyAsIs();
        continue;
      }
    }
    while (i < format.size() &&
           std::string_view("hlqzjtL").find(format[i]) != std::string_view::npos)
      ++i;
    // A format ending inside a conversion, such as a trailing "%", is copied as it stands.
    if (i >= format.size()) {
      copyAsIs();
      break;
    }
    const char conversion = format[i++];
    if (std::string_view("@sdiuxXofFeEgGc").find(conversion) == std::string_view::npos) {
      copyAsIs();
      continue;
    }
    // Example: "%2$@ and %@" reads arguments[1], then arguments[0].
    const std::size_t index = position > 0 ? position - 1 : nextArgument++;
    const Value none;
    // An index past the end reads a default-constructed Value instead.
    const Value& argument = index < arguments.size() ? arguments[index] : none;

    try {
      switch (conversion) {
        case '@':
        case 's':
          out += fmt::format(fmt::runtime(fmtField(spec, 's', true)), asText(argument));
          break;
        case 'd':
        case 'i':
          out += fmt::format(fmt::runtime(fmtField(spec, 'd', false)), argument.asInt64());
          break;
        case 'u':
          out += fmt::format(fmt::runtime(fmtField(spec, 'd', false)), argument.asUInt64());
          break;
        case 'x':
        case 'X':
        case 'o':
          out += fmt::format(fmt::runtime(fmtField(spec, conversion, false)), argument.asUInt64());
          break;
        case 'c': {
          const auto code = argument.asUInt64();
          // Only codes 1 to 127 produce a character; any other code writes nothing.
          out += (code > 0 && code < 128) ? std::string(1, static_cast<char>(code)) : std::string();
          break;
        }
        default:  // floating conversions
          // Example: "%8.2f" becomes "{:8.2f}".
          out += fmt::format(fmt::runtime(fmtField(spec, conversion, true)), argument.asDouble());
          break;
      }
    } catch (const fmt::format_error&) {
      // A field that fmt rejects is copied back as written rather than ending the whole text.
      copyAsIs();
    }
  }
  return out;
}

}  // namespace vn
