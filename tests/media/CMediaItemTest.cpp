// CMediaItem: initial values, owned copies and none-versus-empty strings,
// setFileInfo on the cases that differ, and the local-time date text.

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

#include "CMediaItem.h"
#include "MediaTestFiles.h"

namespace {

using namespace std::chrono_literals;
using Date = CMediaItem::Date;

Date FromUnix(std::int64_t seconds) {
  return Date(std::chrono::seconds(seconds));
}

TEST(CMediaItemTest, NewItemHasNoStringsSizeZeroAndTagMinusOne) {
  const auto item = CMediaItem::create();
  EXPECT_EQ(item->originalSize(), 0u);
  EXPECT_EQ(item->crc(), 0u);
  EXPECT_EQ(item->tag(), -1);
  EXPECT_EQ(item->caption(), std::nullopt);
  EXPECT_EQ(item->originalFilename(), std::nullopt);
  EXPECT_EQ(item->clientFilename(), std::nullopt);
  EXPECT_EQ(item->foldername(), std::nullopt);
  EXPECT_EQ(item->date(), std::nullopt);
  EXPECT_EQ(item->dateString(), std::nullopt);
  EXPECT_EQ(item->thumbnailFilename(), std::nullopt);
}

TEST(CMediaItemTest, KeepsItsOwnCopiesAndTellsEmptyFromNone) {
  CMediaItem item;
  std::string name = "IMG_0001.jpg";
  item.setCaption(name);
  item.setClientFilename(std::string());
  item.setFoldername("Holiday");
  name[0] = 'X';
  EXPECT_EQ(item.caption(), "IMG_0001.jpg");
  EXPECT_EQ(item.clientFilename(), std::optional<std::string>(""));

  // A copied item is independent of the one it came from.
  CMediaItem copy = item;
  copy.setFoldername(std::nullopt);
  copy.setTag(7);
  EXPECT_EQ(item.foldername(), "Holiday");
  EXPECT_EQ(item.tag(), -1);
  EXPECT_EQ(copy.foldername(), std::nullopt);
}

// Runs each case with TZ set as it asks, and puts the caller's TZ back.
class LocalTimeTest : public MediaTestFiles {
 protected:
  void SetUp() override {
    MediaTestFiles::SetUp();
    if (const char* tz = std::getenv("TZ")) mSavedTz = tz;
  }
  void TearDown() override {
    if (mSavedTz) {
      ::setenv("TZ", mSavedTz->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
    MediaTestFiles::TearDown();
  }
  static void setTimeZone(const char* tz) { ::setenv("TZ", tz, 1); }

  std::optional<std::string> mSavedTz;
};

TEST_F(LocalTimeTest, DateStringIsLocalTimeWithFixedWidthFields) {
  struct Case {
    const char* tz;
    Date date;
    const char* expected;
  };
  const Case cases[] = {
      {"UTC0", FromUnix(1234567890), "2009-02-13 23:31:30"},
      {"UTC0", FromUnix(981173106), "2001-02-03 04:05:06"},
      {"UTC0", FromUnix(981158400), "2001-02-03 00:00:00"},
      {"UTC0", FromUnix(981173106) + 999ms, "2001-02-03 04:05:06"},
      // Half a second before 1970 still lies in the last second of 1969.
      {"UTC0", FromUnix(0) - 500ms, "1969-12-31 23:59:59"},
      // Five and a half hours east moves the same instant to the next day.
      {"IST-5:30", FromUnix(1234567890), "2009-02-14 05:01:30"},
      {"EST5", FromUnix(1234567890), "2009-02-13 18:31:30"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tz) + " -> " + c.expected);
    setTimeZone(c.tz);
    EXPECT_EQ(CMediaItem::FormatDateString(c.date), c.expected);
  }
}

// The item's date is the file's creation time, not its modification time,
// and the text is that date in local time.
TEST_F(LocalTimeTest, SetFileInfoUsesTheCreationDate) {
  setTimeZone("IST-5:30");
  const Date before = std::chrono::system_clock::now();
  const std::string path = writeFile("photo.jpg", std::string(1234, 'p'));
  const Date after = std::chrono::system_clock::now();
  const timespec longAgo[2] = {{978307200, 0}, {978307200, 0}};  // 2001-01-01
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), longAgo, 0), 0);

  struct statx st;
  ASSERT_EQ(::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &st), 0);
  if ((st.stx_mask & STATX_BTIME) == 0) GTEST_SKIP() << "this file system records no birth time";

  CMediaItem item;
  item.setFileInfo(path);
  EXPECT_EQ(item.originalFilename(), path);
  EXPECT_EQ(item.originalSize(), 1234u);
  ASSERT_TRUE(item.date().has_value());
  // The file system's clock may be coarser than ours.
  EXPECT_GE(*item.date(), before - 1s);
  EXPECT_LE(*item.date(), after + 1s);
  EXPECT_EQ(item.dateString(), CMediaItem::FormatDateString(*item.date()));
}

TEST_F(LocalTimeTest, SetFileInfoFollowsASymbolicLink) {
  writeFile("photo.jpg", std::string(4321, 'p'));
  std::filesystem::create_symlink("photo.jpg", mDir / "link.jpg");
  CMediaItem item;
  item.setFileInfo(pathOf("link.jpg"));
  EXPECT_EQ(item.originalFilename(), pathOf("link.jpg"));
  EXPECT_EQ(item.originalSize(), 4321u);
}

TEST_F(LocalTimeTest, SetFileInfoStampsTheCurrentTimeWhenThereIsNoCreationDate) {
  // Process-information files have no birth time.
  const std::string path = "/proc/self/status";
  struct statx st;
  ASSERT_EQ(::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &st), 0);
  if (st.stx_mask & STATX_BTIME) GTEST_SKIP() << "/proc records a birth time here";

  CMediaItem item;
  item.setDate(FromUnix(0));
  const Date before = std::chrono::system_clock::now();
  item.setFileInfo(path);
  const Date after = std::chrono::system_clock::now();
  ASSERT_TRUE(item.date().has_value());
  EXPECT_GE(*item.date(), before);
  EXPECT_LE(*item.date(), after);
  EXPECT_EQ(item.dateString(), CMediaItem::FormatDateString(*item.date()));
}

TEST_F(LocalTimeTest, SetFileInfoOnAMissingFileSetsOnlyThePath) {
  CMediaItem item;
  item.setDate(FromUnix(981173106));
  item.setDateString("2001-02-03 04:05:06");
  item.setOriginalSize(77);
  item.setFileInfo(pathOf("missing.jpg"));
  EXPECT_EQ(item.originalFilename(), pathOf("missing.jpg"));
  EXPECT_EQ(item.date(), FromUnix(981173106));
  EXPECT_EQ(item.dateString(), "2001-02-03 04:05:06");
  EXPECT_EQ(item.originalSize(), 77u);
}

}  // namespace
