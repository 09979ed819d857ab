#pragma once
// CMediaItem: the record of one photo to upload. It says where the local
// file lies and how large it is, the names, date and album sent to the
// service with it, and the checksum by which the service recognises a photo
// it already holds.
//
// The export controller builds one item per exported photo and queues it;
// the find-image, upload, image-URL and download commands read it. Items are
// shared between them as std::shared_ptr<CMediaItem>.
//
// Strings are "text, or none": std::nullopt and "" are different values and
// are kept apart (a none client file name, for example, makes the upload use
// the file name of the local path). The item owns its strings and its date;
// every setter stores its own copy of the value given.
//
// The item can travel in a vn::Value (the export controller's observable
// "uploadingItem" holds one).
// Thread: the thread that runs the plug-in's run loop; no locking.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "kvo/Value.h"

class CMediaItem : public vn::Object {
 public:
  using Date = std::chrono::system_clock::time_point;

  // A new item: size 0, checksum 0, tag -1, no strings, no date.
  CMediaItem() = default;
  static std::shared_ptr<CMediaItem> create() { return std::make_shared<CMediaItem>(); }

  // Size in bytes of the file at originalFilename().
  std::uint64_t originalSize() const { return mOriginalSize; }
  void setOriginalSize(std::uint64_t size) { mOriginalSize = size; }

  // Checksum of that file, from ComputeCRC2(); never above 0x7FFFFFFF.
  std::uint32_t crc() const { return mCrc; }
  void setCrc(std::uint32_t crc) { mCrc = crc; }

  // The photo's title (the export controller uses the file name with its
  // extension).
  const std::optional<std::string>& caption() const { return mCaption; }
  void setCaption(std::optional<std::string> caption) { mCaption = std::move(caption); }

  // Full path of the local file whose bytes are uploaded.
  const std::optional<std::string>& originalFilename() const { return mOriginalFilename; }
  void setOriginalFilename(std::optional<std::string> path) { mOriginalFilename = std::move(path); }

  // File name under which the photo is uploaded.
  const std::optional<std::string>& clientFilename() const { return mClientFileName; }
  void setClientFilename(std::optional<std::string> name) { mClientFileName = std::move(name); }

  // Name of the album (virtual folder) on the service that receives the photo.
  const std::optional<std::string>& foldername() const { return mFoldername; }
  void setFoldername(std::optional<std::string> name) { mFoldername = std::move(name); }

  // Time stamp of the photo as sent to the service.
  const std::optional<Date>& date() const { return mDate; }
  void setDate(std::optional<Date> date) { mDate = date; }

  // The date as text, "yyyy-MM-dd HH:mm:ss" in local time (see
  // FormatDateString). setDate() does not change it; the two are set apart.
  const std::optional<std::string>& dateString() const { return mDateString; }
  void setDateString(std::optional<std::string> text) { mDateString = std::move(text); }

  // Path of the photo's thumbnail file; a downloaded thumbnail is written
  // there.
  const std::optional<std::string>& thumbnailFilename() const { return mThumbnailFilename; }
  void setThumbnailFilename(std::optional<std::string> path) {
    mThumbnailFilename = std::move(path);
  }

  // The photo's index in the host's export list; -1 until set.
  std::int32_t tag() const { return _tag; }
  void setTag(std::int32_t tag) { _tag = tag; }

  // Fills the item from the file at `path`, following a symbolic link:
  // originalFilename := path; then, when the file's attributes can be read,
  // date := its creation (birth) time, or the current time when the file
  // system records none; dateString := that date formatted; originalSize :=
  // its size. When the attributes cannot be read (no such file, no access),
  // only originalFilename changes.
  void setFileInfo(const std::string& path);

  // The checksum of the file at `path`: the standard CRC-32 (the one zlib's
  // crc32() computes) of all its bytes, with the top bit cleared. 0 for an
  // empty file and for anything that cannot be read as a regular file (no
  // such path, no access, a directory, FIFO or device; these are never
  // waited on). The file is read once, in chunks, in constant memory.
  // `path` is a NUL-terminated path in the file system's encoding (UTF-8);
  // nullptr gives 0.
  static std::uint32_t ComputeCRC2(const char* path);

  // `date` as "yyyy-MM-dd HH:mm:ss" (four-digit year, the rest two digits,
  // 24-hour clock) in the local time zone that TZ names at the time of the
  // call. Fractions of a second are dropped (rounded down, also before 1970).
  static std::string FormatDateString(Date date);

 private:
  std::uint64_t mOriginalSize = 0;
  std::uint32_t mCrc = 0;
  std::optional<std::string> mCaption;
  std::optional<std::string> mOriginalFilename;
  std::optional<std::string> mClientFileName;
  std::optional<std::string> mFoldername;
  std::optional<Date> mDate;
  std::optional<std::string> mDateString;
  std::optional<std::string> mThumbnailFilename;
  // Kept with the record for the interface; nothing in the plug-in reads or
  // sets them, so they have no accessors.
  [[maybe_unused]] bool isUploading = false;
  [[maybe_unused]] bool isGreenMark = false;
  [[maybe_unused]] bool isSelected = false;
  std::int32_t _tag = -1;
};
