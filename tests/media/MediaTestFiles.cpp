/*
 * Gives each test a fresh scratch folder named after its suite and case, under VN_TEST_TMP or else
 * the system temporary directory, and removes it when the test ends. SetUp must run before pathOf
 * or writeFile, since both build on mDir.
 */
#include "MediaTestFiles.h"

#include <cstdlib>
#include <fstream>

void MediaTestFiles::SetUp() {
  const char* root = std::getenv("VN_TEST_TMP");
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string leaf = std::string(info->test_suite_name()) + "." + info->name();
  // A '/' would split the leaf into nested folders, so it becomes '_'.
  for (char& ch : leaf) {
    if (ch == '/') ch = '_';
  }
  mDir = std::filesystem::path(root ? root : std::filesystem::temp_directory_path().string()) /
         "media" / leaf;
  // Clears anything an earlier run of the same test left behind.
  std::filesystem::remove_all(mDir);
  std::filesystem::create_directories(mDir);
}

void MediaTestFiles::TearDown() {
  // The non-throwing overload keeps a failed cleanup from failing the test.
  std::error_code ignored;
  std::filesystem::remove_all(mDir, ignored);
}

std::string MediaTestFiles::writeFile(const std::string& name, std::string_view bytes) {
  const std::string path = pathOf(name);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  // Checked after close, so a failed final flush is reported too.
  EXPECT_TRUE(out.good()) << "could not write " << path;
  return path;
}

std::string MediaTestFiles::writeFile(const std::string& name,
                                      const std::vector<std::uint8_t>& bytes) {
  // Views the same bytes as chars rather than copying them.
  return writeFile(name,
                   std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}
