#pragma once
// Chooses the language the bundle's texts come in, for the length of a test.

#include <optional>
#include <string>
#include <utility>

#include "TestEnvironment.h"

// Only LANGUAGE set (to `language`); the locale variables unset, so that
// nothing else of the caller's environment takes part in the choice.
inline void useLanguage(vn::test::ScopedEnvironment& env, std::optional<std::string> language) {
  env.set("LANGUAGE", std::move(language))
      .set("LC_ALL", std::nullopt)
      .set("LC_MESSAGES", std::nullopt)
      .set("LANG", std::nullopt);
}
