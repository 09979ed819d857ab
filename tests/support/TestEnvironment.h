#pragma once
// Scratch folders, file contents and environment changes for tests. Each
// object undoes what it did when it ends. Used on the test's own thread.

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vn::test {

// A fresh empty folder under $VN_TEST_TMP (or the system temporary folder),
// named after the running test and unique to this object, removed with
// everything in it on destruction.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return mPath; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return mPath / name; }
  // Writes `bytes` to `name` (relative to the folder, parent folders created)
  // and returns its path; a failed write fails the test.
  std::filesystem::path write(const std::filesystem::path& name, std::string_view bytes) const;

 private:
  std::filesystem::path mPath;
};

// Writes `bytes` to `file`, replacing it and creating its parent folders; a
// failed write fails the test.
void writeFile(const std::filesystem::path& file, std::string_view bytes);

// The bytes of `file`; "" when it cannot be read.
std::string readFile(const std::filesystem::path& file);

// `size` bytes that differ from seed to seed, as the contents of made-up
// photos, so that the service never takes one for another.
std::string photoBytes(std::size_t size, char seed);

// The permission bits (07777) of `path` itself, not of what a link points to;
// 0 when there is nothing at `path`.
mode_t permissionBits(const std::filesystem::path& path);

// Sets or unsets environment variables. restore(), or the destructor, puts
// back the values they had before this object first changed them.
class ScopedEnvironment {
 public:
  ScopedEnvironment() = default;
  ~ScopedEnvironment() { restore(); }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  // std::nullopt unsets `name`. Returns *this, so changes chain:
  // env.set("LANG", "de").set("LC_ALL", std::nullopt).
  ScopedEnvironment& set(const std::string& name, const std::optional<std::string>& value);
  void restore();

 private:
  std::map<std::string, std::optional<std::string>> mSaved;
};

// Makes `home` the user's home folder: HOME points there and the XDG
// variables that could move the documents, configuration or data folder
// elsewhere are unset.
void useHome(ScopedEnvironment& environment, const std::filesystem::path& home);

}  // namespace vn::test
