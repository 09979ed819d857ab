#pragma once
// Sets or unsets environment variables for the life of the object and puts
// the earlier values back afterwards, so a test can point HOME, XDG_* or
// TMPDIR at its own scratch folder.

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

class ScopedEnvironment {
 public:
  ScopedEnvironment() = default;
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
  ~ScopedEnvironment() {
    for (const auto& [name, value] : mSaved) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

  // none unsets the variable.
  void set(const std::string& name, const std::optional<std::string>& value) {
    if (mSaved.find(name) == mSaved.end()) {
      const char* old = std::getenv(name.c_str());
      mSaved[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> mSaved;
};

// A fresh, empty scratch folder for one test under VN_TEST_TMP (or the system
// temporary folder when the test runs outside CTest).
inline std::filesystem::path freshScratchFolder(const std::string& name) {
  const char* root = std::getenv("VN_TEST_TMP");
  std::filesystem::path folder =
      std::filesystem::path(root && root[0] ? root : std::filesystem::temp_directory_path()) /
      "wire" / name;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}
