#pragma once
// One name/value pair of a SOAP request or reply.
//
// A plain record: name and value are text or none (none and "" differ: a
// request cannot be written with a missing name or value, see
// SOAPCommand::externalize). paramType says how the caller means the value:
// 1 for text, 2 for a number written as decimal text; it does not change what
// is written. Parameters read from a reply always have paramType 1.
// Thread: the thread that owns the SOAPCommand holding it.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

class SoapParameter {
 public:
  static constexpr std::int32_t kText = 1;
  static constexpr std::int32_t kNumber = 2;

  // Name and value none, paramType 0.
  SoapParameter() = default;
  SoapParameter(std::optional<std::string> name, std::optional<std::string> value,
                std::int32_t paramType);

  // Stores copies of name and value, and the type.
  void setName(std::optional<std::string> name, std::optional<std::string> value,
               std::int32_t paramType);

  const std::optional<std::string>& name() const { return mName; }
  void setName(std::optional<std::string> name) { mName = std::move(name); }
  const std::optional<std::string>& value() const { return mValue; }
  void setValue(std::optional<std::string> value) { mValue = std::move(value); }
  std::int32_t paramType() const { return mParamType; }
  void setParamType(std::int32_t paramType) { mParamType = paramType; }

 private:
  std::optional<std::string> mName;
  std::optional<std::string> mValue;
  std::int32_t mParamType = 0;
};
