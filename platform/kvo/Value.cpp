/*
 * Implements the numeric conversions, the typed accessors and the text form of Value. Each
 * accessor switches on kind(), which is the variant index, and reads the matching alternative.
 * Kinds an accessor does not handle give 0, false, or a reference to one of the shared empty
 * objects below.
 */
#include "kvo/Value.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace vn {
namespace {

// Truncates toward zero and saturates into [lo, hi]; NaN gives 0.
template <typename Int>
Int saturatingFromDouble(double d) {
  // NaN is handled before trunc and the comparisons because it fails every comparison, and
  // converting NaN to an integer is undefined behaviour.
  if (std::isnan(d)) return 0;
  d = std::trunc(d);
  // 2^63 and 2^64 are exact doubles; anything at or beyond them saturates.
  constexpr double kLimit =
      std::numeric_limits<Int>::is_signed ? 9223372036854775808.0 : 18446744073709551616.0;
  // For int64, 1e19 is at least 2^63 and gives the maximum, while 9.2e18 is below that limit and
  // is cast.
  if (d >= kLimit) return std::numeric_limits<Int>::max();
  // The minimum (0 or -2^63) is exact as a double. For unsigned, -3.7 truncates to -3, falls at or
  // below 0 and gives 0.
  if (d <= static_cast<double>(std::numeric_limits<Int>::min()))
    return std::numeric_limits<Int>::min();
  return static_cast<Int>(d);
}

// These are namespace-scope objects, so the reference accessors can return a reference that stays
// valid for a value of another kind.
const std::string kEmptyString;
const std::vector<std::string> kEmptyList;
const std::shared_ptr<Object> kNullObject;

}  // namespace

bool Value::isNumber() const {
  switch (kind()) {
    case Kind::Bool:
    case Kind::Int:
    case Kind::UInt:
    case Kind::Float:
    case Kind::Double:
      return true;
    default:
      return false;
  }
}

std::uint64_t Value::asUInt64() const {
  switch (kind()) {
    case Kind::Bool:
      return std::get<bool>(mData) ? 1 : 0;
    case Kind::Int:
      // Converting to unsigned wraps modulo 2^64, so -1 gives 18446744073709551615.
      return static_cast<std::uint64_t>(std::get<std::int64_t>(mData));
    case Kind::UInt:
      return std::get<std::uint64_t>(mData);
    case Kind::Float:
      // The float widens exactly to double before it saturates.
      return saturatingFromDouble<std::uint64_t>(std::get<float>(mData));
    case Kind::Double:
      return saturatingFromDouble<std::uint64_t>(std::get<double>(mData));
    default:
      return 0;
  }
}

std::int64_t Value::asInt64() const {
  switch (kind()) {
    case Kind::Bool:
      return std::get<bool>(mData) ? 1 : 0;
    case Kind::Int:
      return std::get<std::int64_t>(mData);
    case Kind::UInt:
      // Wraps, so 2^64-1 reads as -1.
      return static_cast<std::int64_t>(std::get<std::uint64_t>(mData));
    case Kind::Float:
      return saturatingFromDouble<std::int64_t>(std::get<float>(mData));
    case Kind::Double:
      return saturatingFromDouble<std::int64_t>(std::get<double>(mData));
    default:
      return 0;
  }
}

double Value::asDouble() const {
  switch (kind()) {
    case Kind::Bool:
      return std::get<bool>(mData) ? 1.0 : 0.0;
    case Kind::Int:
      return static_cast<double>(std::get<std::int64_t>(mData));
    case Kind::UInt:
      return static_cast<double>(std::get<std::uint64_t>(mData));
    case Kind::Float:
      return std::get<float>(mData);
    case Kind::Double:
      return std::get<double>(mData);
    default:
      return 0.0;
  }
}

bool Value::asBool() const {
  switch (kind()) {
    case Kind::Bool:
      return std::get<bool>(mData);
    case Kind::Int:
      return std::get<std::int64_t>(mData) != 0;
    case Kind::UInt:
      return std::get<std::uint64_t>(mData) != 0;
    case Kind::Float:
      // NaN compares unequal to zero, so it reads as true.
      return std::get<float>(mData) != 0.0f;
    case Kind::Double:
      return std::get<double>(mData) != 0.0;
    default:
      return false;
  }
}

const std::string& Value::asString() const {
  if (auto* s = std::get_if<std::string>(&mData)) return *s;
  return kEmptyString;
}

const std::vector<std::string>& Value::asStringList() const {
  if (auto* l = std::get_if<std::vector<std::string>>(&mData)) return *l;
  return kEmptyList;
}

const std::shared_ptr<Object>& Value::asObject() const {
  if (auto* o = std::get_if<std::shared_ptr<Object>>(&mData)) return *o;
  return kNullObject;
}

std::string Value::describe() const {
  switch (kind()) {
    case Kind::None:
      return "none";
    case Kind::Bool:
      return std::get<bool>(mData) ? "true" : "false";
    case Kind::Int:
      return fmt::format("{}", std::get<std::int64_t>(mData));
    case Kind::UInt:
      return fmt::format("{}u", std::get<std::uint64_t>(mData));
    case Kind::Float:
      return fmt::format("{}f", std::get<float>(mData));
    case Kind::Double:
      return fmt::format("{}", std::get<double>(mData));
    case Kind::String:
      return fmt::format("\"{}\"", std::get<std::string>(mData));
    case Kind::StringList: {
      std::string out = "[";
      for (const auto& s : std::get<std::vector<std::string>>(mData)) {
        // Each element adds at least its two quotes, even an empty string. A size above 1
        // therefore means an earlier element is present and a separator is needed.
        if (out.size() > 1) out += ", ";
        out += fmt::format("\"{}\"", s);
      }
      return out + "]";
    }
    case Kind::Object:
      return "<object>";
  }
  // Reached only when kind() lies outside the enumeration, since the switch returns for every
  // Kind.
  return "?";
}

}  // namespace vn
