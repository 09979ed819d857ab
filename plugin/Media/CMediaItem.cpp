#include "CMediaItem.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>

#include <fmt/format.h>
#include <libdeflate.h>

#include "CFileChunkReader.h"

namespace {

// The file's birth time, when the file system records one that a Date can
// hold. File system metadata is not trusted: a time stamp outside the range
// of the clock (about 292 years either side of 1970) counts as none rather
// than overflowing.
std::optional<CMediaItem::Date> CreationDate(const struct statx& st) {
  if ((st.stx_mask & STATX_BTIME) == 0) return std::nullopt;
  using namespace std::chrono;
  constexpr auto kLimit = duration_cast<seconds>(CMediaItem::Date::duration::max()).count() - 1;
  const std::int64_t secs = st.stx_btime.tv_sec;
  if (secs > kLimit || secs < -kLimit || st.stx_btime.tv_nsec >= 1'000'000'000u) {
    return std::nullopt;
  }
  return CMediaItem::Date(
      duration_cast<CMediaItem::Date::duration>(seconds(secs) + nanoseconds(st.stx_btime.tv_nsec)));
}

}  // namespace

void CMediaItem::setFileInfo(const std::string& path) {
  mOriginalFilename = path;

  struct statx st;
  if (::statx(AT_FDCWD, path.c_str(), AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME,
              &st) != 0) {
    return;
  }
  const Date date = CreationDate(st).value_or(std::chrono::system_clock::now());
  mDate = date;
  mDateString = FormatDateString(date);
  mOriginalSize = st.stx_size;
}

std::uint32_t CMediaItem::ComputeCRC2(const char* path) {
  CFileChunkReader reader(path);
  std::uint32_t crc = 0;
  for (auto chunk = reader.next(); !chunk.empty(); chunk = reader.next()) {
    crc = libdeflate_crc32(crc, chunk.data(), chunk.size());
  }
  // The service stores the checksum as a signed 32-bit number; clearing the
  // top bit makes its signed and unsigned decimal texts the same.
  return crc & 0x7FFFFFFFu;
}

std::string CMediaItem::FormatDateString(Date date) {
  const std::time_t secs =
      std::chrono::floor<std::chrono::seconds>(date.time_since_epoch()).count();
  // localtime_r does not look at TZ again after its first call; tzset does.
  ::tzset();
  std::tm local{};
  if (::localtime_r(&secs, &local) == nullptr) return {};
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", local.tm_year + 1900, local.tm_mon + 1,
                     local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}
