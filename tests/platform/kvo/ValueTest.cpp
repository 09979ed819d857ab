// Numeric reads of vn::Value: every kind converts to every numeric reading
// without undefined behaviour, since transformers read whatever is bound.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "TestValues.h"
#include "kvo/Value.h"

namespace {

// Each case reads one stored value three ways. Integers read across signedness wrap, so -1 reads
// as the largest uint64 and that value reads back as -1. Doubles truncate toward zero and clamp to
// the target's range, so -2.9 gives -2 signed but 0 unsigned. asBool is true for any nonzero
// value, NaN included, and false for strings and none.
TEST(ValueTest, NumbersReadAsAnyNumericKind) {
  constexpr auto kMaxU = std::numeric_limits<std::uint64_t>::max();
  constexpr auto kMaxI = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMinI = std::numeric_limits<std::int64_t>::min();
  struct Case {
    const char* name;
    vn::Value value;
    std::uint64_t asUInt64;
    std::int64_t asInt64;
    bool asBool;
  };
  const Case cases[] = {
      {"negative integer wraps", -1, kMaxU, -1, true},
      {"large unsigned wraps", kMaxU, kMaxU, -1, true},
      {"double truncates", 2.9, 2, 2, true},
      {"negative double saturates at 0", -2.9, 0, -2, true},
      {"huge double saturates", 1e30, kMaxU, kMaxI, true},
      {"tiny double saturates", -1e30, 0, kMinI, true},
      {"NaN reads as 0 but is true", std::nan(""), 0, 0, true},
      {"float", 3.5f, 3, 3, true},
      {"bool", true, 1, 1, true},
      {"zero", 0.0, 0, 0, false},
      {"a string is no number", "12", 0, 0, false},
      {"none", vn::Value(), 0, 0, false},
  };
  for (const auto& c : cases) {
    // Names the failing case, since every check in the loop shares the same lines.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.value.asUInt64(), c.asUInt64);
    EXPECT_EQ(c.value.asInt64(), c.asInt64);
    EXPECT_EQ(c.value.asBool(), c.asBool);
  }
}

TEST(ValueTest, KindsAndObjects) {
  EXPECT_EQ(vn::Value(std::shared_ptr<vn::Object>()).kind(), vn::Value::Kind::None)
      << "a null object is none";
  auto object = std::make_shared<vn::Object>();
  // Object values compare by pointer identity, not contents, so two fresh Objects are unequal.
  EXPECT_EQ(vn::Value(object), vn::Value(object));
  EXPECT_NE(vn::Value(object), vn::Value(std::make_shared<vn::Object>())) << "by identity";
  EXPECT_NE(vn::Value(1.0f), vn::Value(1.0)) << "float and double are different kinds";
  EXPECT_EQ(vn::Value(7u).kind(), vn::Value::Kind::UInt);
  EXPECT_EQ(vn::Value(7).kind(), vn::Value::Kind::Int);
  // A string that is not a list reads as an empty list rather than failing.
  EXPECT_EQ(vn::Value("x").asStringList(), std::vector<std::string>{});
}

}  // namespace
