// Incoming files: whatever the length and however the bytes arrive, the placed
// file holds exactly the bytes written (blocks go out aligned and padded, and
// the padding is cut off again). Leftovers of a crash go at the next start.

#include <gtest/gtest.h>

#include <random>

#include "PhotoFiles.h"
#include "Secrets.h"
#include "TestEnvironment.h"

namespace vn::service {
namespace {

using vn::test::readFile;
using vn::test::ScratchFolder;
using vn::test::writeFile;

// Each test hands PhotoFiles a root that does not exist yet inside its scratch
// folder, so that PhotoFiles creates its folders itself.

TEST(PhotoFilesTest, PlacedFilesHoldExactlyTheBytesWritten) {
  ScratchFolder scratch;
  PhotoFiles files(scratch / "files");
  std::mt19937 random(7);
  struct Case {
    std::size_t length;
    std::size_t piece;  // bytes per write call
  };
  const std::vector<Case> cases = {
      {0, 1},
      {1, 1},
      {4095, 4096},
      {4096, 4096},
      {4097, 3},
      {1 << 20, 4096},
      {(1 << 20) + 1, 65536},
      {2621440 + 17, 1000},
      {3 << 20, 3 << 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.length) + " bytes in pieces of " + std::to_string(c.piece));
    std::string bytes(c.length, '\0');
    for (auto& b : bytes) b = static_cast<char>(random());
    auto incoming = files.createIncoming();
    ASSERT_TRUE(incoming);
    for (std::size_t at = 0; at < bytes.size(); at += c.piece) {
      ASSERT_TRUE(incoming->write(bytes.data() + at, std::min(c.piece, bytes.size() - at)));
    }
    ASSERT_TRUE(incoming->finish());
    std::string key = randomHex();
    ASSERT_TRUE(incoming->place(files.photoPath(key)));
    EXPECT_TRUE(readFile(files.photoPath(key)) == bytes);
  }
}

TEST(PhotoFilesTest, AnUnplacedFileIsRemovedAndLeftoversGoAtStart) {
  ScratchFolder scratch;
  const auto root = scratch / "files";
  {
    PhotoFiles files(root);
    auto incoming = files.createIncoming();
    ASSERT_TRUE(incoming->write("abc", 3));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root / "incoming"), {}), 1);
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root / "incoming"), {}), 0);
  writeFile(root / "incoming" / "leftover.part", "x");
  PhotoFiles again(root);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root / "incoming"), {}), 0);
}

TEST(PhotoFilesTest, OnlyCataloguedPhotosAndTheirThumbnailsSurviveTheSweep) {
  ScratchFolder scratch;
  PhotoFiles files(scratch / "files");
  const std::string kept = randomHex();
  const std::string stray = randomHex();
  struct Case {
    const char* name;
    std::filesystem::path path;
    bool survives;
  };
  const std::vector<Case> cases = {
      {"catalogued photo", files.photoPath(kept), true},
      {"its thumbnail", files.thumbnailPath(kept), true},
      {"photo without an entry", files.photoPath(stray), false},
      {"thumbnail without an entry", files.thumbnailPath(stray), false},
      {"half-written thumbnail", files.thumbnailPath(kept).string() + ".1a2b.tmp", false},
      {"photo in the wrong shard", scratch / "files" / "photos" / "zz" / kept, false},
      {"not a key", scratch / "files" / "photos" / "ab" / "notes.txt", false},
  };
  for (const auto& c : cases) writeFile(c.path, "bytes");
  std::size_t removed = files.removeStrays([&](std::string_view key) { return key == kept; });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(std::filesystem::exists(c.path), c.survives);
  }
  EXPECT_EQ(removed, 5u);
}

}  // namespace
}  // namespace vn::service
