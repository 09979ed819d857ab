/*
 * Builds and refills the name/value record; the constructor and the three-argument setter both
 * take their arguments by value and move them into the fields.
 */
#include "SoapParameter.h"

#include <utility>

SoapParameter::SoapParameter(std::optional<std::string> name, std::optional<std::string> value,
                             std::int32_t paramType)
    : mName(std::move(name)), mValue(std::move(value)), mParamType(paramType) {}

void SoapParameter::setName(std::optional<std::string> name, std::optional<std::string> value,
                            std::int32_t paramType) {
  mName = std::move(name);
  mValue = std::move(value);
  mParamType = paramType;
}
