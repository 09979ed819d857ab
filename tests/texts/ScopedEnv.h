#pragma once
// Sets (or unsets) environment variables for the length of a test and puts
// the earlier values back afterwards.

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    for (auto it = mSaved.rbegin(); it != mSaved.rend(); ++it) apply(it->first, it->second);
  }

  // value none: unset.
  ScopedEnv& set(const std::string& name, std::optional<std::string> value) {
    const char* old = std::getenv(name.c_str());
    mSaved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    apply(name, value);
    return *this;
  }

 private:
  static void apply(const std::string& name, const std::optional<std::string>& value) {
    if (value)
      setenv(name.c_str(), value->c_str(), 1);
    else
      unsetenv(name.c_str());
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> mSaved;
};

// Only LANGUAGE set (to `language`); the locale variables unset.
inline void useLanguage(ScopedEnv& env, std::optional<std::string> language) {
  env.set("LANGUAGE", std::move(language))
      .set("LC_ALL", std::nullopt)
      .set("LC_MESSAGES", std::nullopt)
      .set("LANG", std::nullopt);
}
