#pragma once
// A SOAP request read from its envelope: the method element and its flat
// parameters.
//
// The envelope is read by expat with the text forced to UTF-8. Element names
// are matched by their local part, so any namespace prefix (declared or not)
// is accepted: Envelope, an optional Header, Body, then exactly one method
// element whose child elements are the parameters. Entities and character
// references are decoded. A document type declaration is refused outright,
// which keeps entity expansion and external entities out.
// Thread: any; the object is a plain value.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vn::service {

class SoapRequest {
 public:
  static constexpr std::size_t kMaxParameters = 64;
  static constexpr std::size_t kMaxValueBytes = 64 * 1024;

  // Reads an envelope. On failure answers nullopt and sets *error (when given)
  // to a short reason such as "not well-formed (invalid token) at line 1".
  static std::optional<SoapRequest> parse(std::string_view body, std::string* error = nullptr);

  const std::string& method() const { return mMethod; }
  const std::vector<std::pair<std::string, std::string>>& parameters() const { return mParameters; }

  // The value of the parameter named exactly `name`; nullopt when absent.
  std::optional<std::string> parameter(std::string_view name) const;
  // The first parameter name that occurs more than once, or "".
  std::string repeatedParameter() const;

 private:
  std::string mMethod;
  std::vector<std::pair<std::string, std::string>> mParameters;
};

}  // namespace vn::service
