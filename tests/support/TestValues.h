#pragma once
// Lets GoogleTest print vn::Value in failure messages.

#include <ostream>

#include "kvo/Value.h"

namespace vn {
inline void PrintTo(const Value& value, std::ostream* os) {
  *os << value.describe();
}
}  // namespace vn
