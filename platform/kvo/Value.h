#pragma once
// A dynamically typed value: what key-value coding reads and writes and what
// value transformers take and give. One of: none, bool, signed or unsigned
// 64-bit integer, float, double, string, list of strings, or a shared object.
//
// Numbers convert between their kinds on request (asUInt64, asFloat, ...), the
// way a boxed number answers any numeric accessor. Conversions never invoke
// undefined behaviour: see the accessors for the exact rules.
// Thread: a Value is a plain value type; share it across threads only as const.

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace vn {

// Root of every object that can travel in a Value (observable models, the
// transfer status, ...). Only its dynamic type matters.
class Object {
 public:
  virtual ~Object() = default;
};

class Value {
 public:
  enum class Kind { None, Bool, Int, UInt, Float, Double, String, StringList, Object };

  Value() = default;  // none
  Value(std::nullptr_t) {}
  Value(bool b) : mData(b) {}
  Value(int i) : mData(std::int64_t{i}) {}
  Value(long i) : mData(std::int64_t{i}) {}
  Value(long long i) : mData(std::int64_t{i}) {}
  Value(unsigned u) : mData(std::uint64_t{u}) {}
  Value(unsigned long u) : mData(std::uint64_t{u}) {}
  Value(unsigned long long u) : mData(std::uint64_t{u}) {}
  Value(float f) : mData(f) {}
  Value(double d) : mData(d) {}
  Value(std::string s) : mData(std::move(s)) {}
  Value(const char* s) : mData(std::string(s)) {}
  Value(std::vector<std::string> list) : mData(std::move(list)) {}
  // A null object is stored as none.
  Value(std::shared_ptr<Object> object) {
    if (object) mData = std::move(object);
  }
  template <typename T>
  requires std::is_base_of_v<Object, T> Value(std::shared_ptr<T> object)
      : Value(std::shared_ptr<Object>(std::move(object))) {}

  Kind kind() const { return static_cast<Kind>(mData.index()); }
  bool isNone() const { return kind() == Kind::None; }
  // Bool, Int, UInt, Float and Double are numbers.
  bool isNumber() const;
  bool isString() const { return kind() == Kind::String; }
  bool isObject() const { return kind() == Kind::Object; }

  // Numeric reads; a value that is not a number reads as 0 / false.
  // asUInt64: signed integers wrap modulo 2^64 (-1 -> 2^64-1); floating values
  //   truncate toward zero and saturate to 0 .. 2^64-1, NaN reads as 0.
  // asInt64: unsigned integers wrap; floating values truncate and saturate.
  // asBool: true for any non-zero number (NaN included).
  std::uint64_t asUInt64() const;
  std::int64_t asInt64() const;
  double asDouble() const;
  float asFloat() const { return static_cast<float>(asDouble()); }
  bool asBool() const;

  // The string, or "" for any other kind.
  const std::string& asString() const;
  // The list, or an empty list for any other kind.
  const std::vector<std::string>& asStringList() const;
  // The object, or null for any other kind.
  const std::shared_ptr<Object>& asObject() const;
  // The object as T when it is one, else null.
  template <typename T>
  std::shared_ptr<T> objectAs() const {
    return std::dynamic_pointer_cast<T>(asObject());
  }

  // Same kind and same content; objects compare by identity. Float and double
  // compare as stored (a float 1 is not equal to a double 1).
  friend bool operator==(const Value& a, const Value& b) { return a.mData == b.mData; }

  // A short text for test output and logs: none, true, 42, 1.5, "text",
  // ["a", "b"], <object>.
  std::string describe() const;

 private:
  // The order of alternatives matches Kind.
  std::variant<std::monostate, bool, std::int64_t, std::uint64_t, float, double, std::string,
               std::vector<std::string>, std::shared_ptr<Object>>
      mData;
};

}  // namespace vn
