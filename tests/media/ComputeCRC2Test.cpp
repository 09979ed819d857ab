// The whole-file checksum: known values, files that must give 0 without
// hanging, and agreement with zlib's crc32() and the table reference across
// sizes around the read chunk.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <functional>
#include <random>

#include "CFileChunkReader.h"
#include "CMediaItem.h"
#include "Crc32Table.h"
#include "MediaTestFiles.h"

namespace {

std::uint32_t ZlibCrc(const std::vector<std::uint8_t>& bytes) {
  return static_cast<std::uint32_t>(crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
}

std::vector<std::uint8_t> Pattern(std::size_t size, std::function<std::uint8_t(std::size_t)> at) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = at(i);
  return bytes;
}

class ComputeCRC2Test : public MediaTestFiles {};

TEST_F(ComputeCRC2Test, KnownFilesAndPathsThatGiveZero) {
  struct Case {
    const char* name;
    std::function<std::string()> makePath;
    std::uint32_t expected;
  };
  // Both long files are well past one read chunk, so the checksum has to be
  // carried across reads.
  static_assert(CFileChunkReader::kChunkSize < 1'000'003 / 2);
  const Case cases[] = {
      {"abc", [this] { return writeFile("abc", "abc"); }, 0x352441C2u},
      // 0xCBF43926 with its top bit cleared.
      {"digits 1 to 9", [this] { return writeFile("digits", "123456789"); }, 0x4BF43926u},
      {"empty file", [this] { return writeFile("empty", ""); }, 0},
      {"longer than a chunk",
       [this] {
         return writeFile("long", Pattern(1'000'003, [](std::size_t i) { return i * 7 % 251; }));
       },
       0x1399ED12u},
      {"bytes 0x00-0xFF repeated",
       [this] {
         return writeFile("all-bytes", Pattern(256 * 4097, [](std::size_t i) { return i; }));
       },
       0x6F718735u},
      {"symbolic link to a file",
       [this] {
         writeFile("target", "abc");
         std::filesystem::create_symlink("target", mDir / "link");
         return pathOf("link");
       },
       0x352441C2u},
      {"no such file", [this] { return pathOf("missing"); }, 0},
      {"dangling symbolic link",
       [this] {
         std::filesystem::create_symlink("missing", mDir / "dangling");
         return pathOf("dangling");
       },
       0},
      {"directory", [this] { return mDir.string(); }, 0},
      // With no writer, a blocking open of a FIFO would never return.
      {"FIFO without a writer",
       [this] {
         const std::string path = pathOf("fifo");
         EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
         return path;
       },
       0},
      // A regular file whose first read fails (address 0 of this process is
      // not mapped): reading stops at the error.
      {"read error", [] { return std::string("/proc/self/mem"); }, 0},
      // An endless character device: reading it to the end would never stop.
      {"/dev/zero", [] { return std::string("/dev/zero"); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = c.makePath();
    EXPECT_EQ(CMediaItem::ComputeCRC2(path.c_str()), c.expected);
  }
  EXPECT_EQ(CMediaItem::ComputeCRC2(nullptr), 0u);
}

TEST_F(ComputeCRC2Test, UnreadableFileGivesZero) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads files whatever their mode";
  const std::string path = writeFile("secret", "abc");
  std::filesystem::permissions(path, std::filesystem::perms::none);
  EXPECT_EQ(CMediaItem::ComputeCRC2(path.c_str()), 0u);
}

TEST_F(ComputeCRC2Test, FifoWithPendingDataIsNotRead) {
  const std::string path = pathOf("fifo");
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::write(writer, "abc", 3), 3);
  EXPECT_EQ(CMediaItem::ComputeCRC2(path.c_str()), 0u);
  ::close(writer);
  ::close(reader);
}

// Random contents at sizes on both sides of the SIMD block sizes and of the
// read chunk: ComputeCRC2 must equal zlib with the top bit cleared, and the
// table reference must equal zlib exactly, in one pass or in pieces.
TEST_F(ComputeCRC2Test, AgreesWithZlibAndTheTableReference) {
  constexpr std::size_t kChunk = CFileChunkReader::kChunkSize;
  const std::size_t sizes[] = {1,    15,   16,   17,         63,     64,         65,
                               4095, 4096, 4097, kChunk - 1, kChunk, kChunk + 1, 3 * kChunk + 7};
  std::mt19937 random(20240613);
  for (std::size_t size : sizes) {
    SCOPED_TRACE("size " + std::to_string(size));
    const auto bytes = Pattern(size, [&](std::size_t) { return random() & 0xFF; });
    const std::string path = writeFile("random-" + std::to_string(size), bytes);

    const std::uint32_t zlibCrc = ZlibCrc(bytes);
    EXPECT_EQ(CMediaItem::ComputeCRC2(path.c_str()), zlibCrc & 0x7FFFFFFFu);
    EXPECT_EQ(Crc32Reference(0, bytes.data(), bytes.size()), zlibCrc);

    const std::size_t half = size / 2;
    const std::uint32_t first = Crc32Reference(0, bytes.data(), half);
    EXPECT_EQ(Crc32Reference(first, bytes.data() + half, size - half), zlibCrc);
  }
}

// A file's bytes change under a reader between chunks: it neither crashes
// nor reads past the new end, and it sees the bytes appended.
TEST_F(ComputeCRC2Test, ChunkReaderFollowsAFileThatShrinksOrGrows) {
  constexpr std::size_t kChunk = CFileChunkReader::kChunkSize;
  const std::vector<std::uint8_t> bytes(3 * kChunk, 0x5A);
  const std::string path = writeFile("changing", bytes);

  {
    CFileChunkReader reader(path.c_str());
    ASSERT_TRUE(reader.isOpen());
    EXPECT_EQ(reader.next().size(), kChunk);
    ASSERT_EQ(::truncate(path.c_str(), kChunk + 10), 0);
    EXPECT_EQ(reader.next().size(), 10u);
    EXPECT_TRUE(reader.next().empty());
    EXPECT_TRUE(reader.next().empty());
  }
  {
    CFileChunkReader reader(path.c_str());
    ASSERT_TRUE(reader.isOpen());
    EXPECT_EQ(reader.next().size(), kChunk);
    std::FILE* out = std::fopen(path.c_str(), "ab");
    ASSERT_NE(out, nullptr);
    std::fputs("tail", out);
    std::fclose(out);
    EXPECT_EQ(reader.next().size(), 14u);
    EXPECT_TRUE(reader.next().empty());
  }
}

}  // namespace
