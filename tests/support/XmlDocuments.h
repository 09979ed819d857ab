#pragma once
// Hostile documents shared by the reader tests.

#include <string>

namespace vn::test {

// Nine levels of entities, each ten of the level below: 10^9 "lol" when
// expanded. `before` and `after` go around the reference inside `element`.
inline std::string billionLaughs(const std::string& root, const std::string& inside) {
  std::string doctype = "<!DOCTYPE " + root + " [<!ENTITY lol0 \"lol\">";
  for (int level = 1; level <= 9; ++level) {
    doctype += "<!ENTITY lol" + std::to_string(level) + " \"";
    for (int i = 0; i < 10; ++i) doctype += "&lol" + std::to_string(level - 1) + ";";
    doctype += "\">";
  }
  return "<?xml version=\"1.0\"?>" + doctype + "]>" + inside;
}

// A document whose internal subset declares `entity` as an external entity
// at `url`.
inline std::string externalEntity(const std::string& root, const std::string& url,
                                  const std::string& inside) {
  return "<?xml version=\"1.0\"?><!DOCTYPE " + root + " [<!ENTITY e SYSTEM \"" + url + "\">]>" +
         inside;
}

}  // namespace vn::test
