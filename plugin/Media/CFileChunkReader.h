#pragma once
// Reads one regular file from start to end in fixed-size chunks, into a
// buffer that the reader owns, so that memory stays constant whatever the
// size of the file. Used for whole-file checksums.
//
// Only regular files are read: a directory, FIFO, socket or device is
// refused at once (it is opened without blocking and checked before any
// read), so a path naming a FIFO with no writer or an endless device such as
// /dev/zero cannot hang the caller.
//
// A file that grows or shrinks while it is read is read until the read that
// finds its end; the result then reflects whatever bytes the reads returned.
// Thread: the calling thread; one reader per file, not shared.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

class CFileChunkReader {
 public:
  // Bytes asked of each read(). Large enough that the system call cost is
  // small next to the checksum, small enough to stay in the CPU's L2 cache.
  static constexpr std::size_t kChunkSize = 128 * 1024;

  // Opens `path`, following a symbolic link. Never throws; when the path
  // cannot be opened or is not a regular file, isOpen() is false and next()
  // yields nothing.
  // REQUIRES: path is a NUL-terminated string (nullptr is treated as
  // unopenable).
  explicit CFileChunkReader(const char* path);
  ~CFileChunkReader();

  CFileChunkReader(const CFileChunkReader&) = delete;
  CFileChunkReader& operator=(const CFileChunkReader&) = delete;

  bool isOpen() const { return mFd >= 0; }
  // The file's size when it was opened; 0 when it is not open.
  std::uint64_t size() const { return mSize; }
  // True once a read has failed (rather than found the end of the file).
  bool failed() const { return mFailed; }

  // The next bytes of the file, at most kChunkSize of them. Empty at the end
  // of the file, after a read error (reading then stops for good) or when the
  // file is not open. The bytes stay valid until the next call of next() or
  // the reader's destruction.
  std::span<const std::uint8_t> next();

 private:
  int mFd = -1;
  std::uint64_t mSize = 0;
  bool mDone = false;
  bool mFailed = false;
  std::unique_ptr<std::uint8_t[]> mBuffer;
};
