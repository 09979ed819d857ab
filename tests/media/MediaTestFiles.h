#pragma once
// A scratch folder per test under $VN_TEST_TMP (or the system temporary
// directory), removed again when the test ends, with helpers to put files in it.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

class MediaTestFiles : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes `bytes` to a new file `name` in the scratch folder; returns its path.
  std::string writeFile(const std::string& name, std::string_view bytes);
  std::string writeFile(const std::string& name, const std::vector<std::uint8_t>& bytes);
  std::string pathOf(const std::string& name) const { return (mDir / name).string(); }

  std::filesystem::path mDir;
};
