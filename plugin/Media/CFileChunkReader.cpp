/*
 * Opens the file in the constructor and keeps it only when it is a regular file, with one buffer
 * of kChunkSize. Each next() fills that buffer with one read(), until a read returns 0 or fails;
 * mDone then stops any further reads.
 */
#include "CFileChunkReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

CFileChunkReader::CFileChunkReader(const char* path) {
  if (path == nullptr) return;
  // O_NONBLOCK keeps open() from waiting for a writer on a FIFO; for a
  // regular file it changes nothing.
  int fd;
  do {
    fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return;

  struct stat st;
  // fstat on the descriptor checks the very object that will be read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return;
  }
  mFd = fd;
  mSize = static_cast<std::uint64_t>(st.st_size);
  mBuffer = std::make_unique_for_overwrite<std::uint8_t[]>(kChunkSize);
}

CFileChunkReader::~CFileChunkReader() {
  if (mFd >= 0) ::close(mFd);
}

std::span<const std::uint8_t> CFileChunkReader::next() {
  if (mFd < 0 || mDone) return {};
  ssize_t n;
  do {
    n = ::read(mFd, mBuffer.get(), kChunkSize);
  } while (n < 0 && errno == EINTR);
  // A read of 0 means the end of the file and a negative one means failure; mDone is set in both
  // cases.
  if (n <= 0) {
    mDone = true;
    mFailed = n < 0;
    return {};
  }
  return {mBuffer.get(), static_cast<std::size_t>(n)};
}
