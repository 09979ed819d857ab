/*
 * Finds a response header by name: a field matches only when its length is equal to the name's and
 * the two compare equal ignoring case.
 */
#include "url/URLRequest.h"

#include <strings.h>

namespace vn {

std::optional<std::string> URLResponse::header(std::string_view name) const {
  for (const auto& [field, value] : headers)
    if (field.size() == name.size() && strncasecmp(field.data(), name.data(), name.size()) == 0)
      return value;
  return std::nullopt;
}

}  // namespace vn
