/*
 * Shared test plumbing. It provides scratch folders under VN_TEST_TMP or the system temp folder,
 * named after the running test, and byte-exact file helpers. It also makes repeatable photo bytes,
 * and ScopedEnvironment records each variable's first value before changing it, so restore returns
 * the environment to how it was before the first set.
 */
#include "TestEnvironment.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>

namespace vn::test {

namespace {

// A value overwrites any existing one, and std::nullopt removes the variable.
void apply(const std::string& name, const std::optional<std::string>& value) {
  if (value)
    ::setenv(name.c_str(), value->c_str(), 1);
  else
    ::unsetenv(name.c_str());
}

}  // namespace

// The name is "Suite.Test-PID-random". Slashes from parameterized names become underscores, e.g.
// "Suite/0" becomes "Suite_0", so the name stays a single path component. Outside a test it is
// "scratch".
ScratchFolder::ScratchFolder() {
  const char* root = std::getenv("VN_TEST_TMP");
  std::filesystem::path base = root && *root ? root : std::filesystem::temp_directory_path();
  std::string name = "scratch";
  if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info())
    name = std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : name)
    if (c == '/') c = '_';
  std::random_device random;
  mPath = base / (name + "-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
  std::filesystem::create_directories(mPath);
}

// Owner permissions are added back first, so a test that removed them does not stop remove_all.
// Both calls take an error_code, so failures are ignored rather than thrown.
ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  std::filesystem::permissions(mPath, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(mPath, ignored);
}

std::filesystem::path ScratchFolder::write(const std::filesystem::path& name,
                                           std::string_view bytes) const {
  const auto file = mPath / name;
  writeFile(file, bytes);
  return file;
}

// Missing parent folders are created and old content is truncated. A failed write is a non-fatal
// expectation failure.
void writeFile(const std::filesystem::path& file, std::string_view bytes) {
  std::error_code ignored;
  std::filesystem::create_directories(file.parent_path(), ignored);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  EXPECT_TRUE(out.good()) << "could not write " << file;
}

// A missing or unreadable file reads as "".
std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each byte is the top 8 bits of the state after one multiply-add step, so the same size and seed
// always give the same bytes. The seed goes through unsigned char, so negative chars still give
// distinct states. A size of 0 gives "".
std::string photoBytes(std::size_t size, char seed) {
  std::string bytes(size, '\0');
  std::uint32_t state = static_cast<unsigned char>(seed) * 2654435761u + 1;
  for (auto& b : bytes) {
    state = state * 1664525u + 1013904223u;
    b = static_cast<char>(state >> 24);
  }
  return bytes;
}

// lstat reports a symlink's own bits. The mask keeps the permission, setuid, setgid and sticky
// bits and drops the file type. If lstat fails, the zeroed struct yields 0.
mode_t permissionBits(const std::filesystem::path& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return info.st_mode & 07777;
}

// Only the first set of a name saves its old value, so repeated sets still restore the original.
// Returns *this so calls can chain.
ScopedEnvironment& ScopedEnvironment::set(const std::string& name,
                                          const std::optional<std::string>& value) {
  if (!mSaved.contains(name)) {
    const char* old = std::getenv(name.c_str());
    mSaved[name] = old ? std::optional<std::string>(old) : std::nullopt;
  }
  apply(name, value);
  return *this;
}

// Clearing mSaved lets a later set record the then-current value afresh.
void ScopedEnvironment::restore() {
  for (const auto& [name, value] : mSaved) apply(name, value);
  mSaved.clear();
}

// The XDG variables are removed, so among these four names only HOME points at a location.
void useHome(ScopedEnvironment& environment, const std::filesystem::path& home) {
  environment.set("HOME", home.string())
      .set("XDG_DOCUMENTS_DIR", std::nullopt)
      .set("XDG_CONFIG_HOME", std::nullopt)
      .set("XDG_DATA_HOME", std::nullopt);
}

}  // namespace vn::test
