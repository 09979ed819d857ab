/*
 * Writes whole files by opening a hidden, exclusive temporary beside the destination, writing
 * every byte, closing it and renaming it over the destination. Any failure unlinks the temporary
 * and returns a one-line reason. moveFile tries a plain rename first; only across file systems
 * does it read the source into memory, write it that way and then remove the source.
 */
#include "AtomicFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vn::convert {
namespace {

std::string cannotWrite(const std::filesystem::path& dest, int error) {
  return "cannot write " + dest.string() + ": " + std::strerror(error);
}

// A new file beside `dest`, hidden and unique to this call (the process id and
// a counter; a name left by an earlier process is skipped); -1 with errno set
// when none could be made.
int createTemporary(const std::filesystem::path& dest, std::filesystem::path& name) {
  static std::atomic<unsigned> counter{0};
  // A bare file name has no parent path, so its temporary goes in the current folder, keeping the
  // rename within one folder.
  const auto folder = dest.has_parent_path() ? dest.parent_path() : std::filesystem::path(".");
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string leaf = ".";
    leaf += dest.filename().string();
    leaf += '.';
    leaf += std::to_string(::getpid());
    leaf += '-';
    leaf += std::to_string(counter++);
    leaf += ".part";
    name = folder / leaf;
    // O_EXCL fails with EEXIST on an existing name, so no other file is reused; only that failure
    // tries the next counter value, up to 16 times.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

std::string writeFileAtomically(const std::filesystem::path& dest,
                                std::span<const std::uint8_t> bytes) {
  std::filesystem::path temporary;
  const int fd = createTemporary(dest, temporary);
  if (fd < 0) return cannotWrite(dest, errno);
  int error = 0;
  // A short write continues from `done`, and an interrupted write (EINTR) is retried.
  for (std::size_t done = 0; done < bytes.size() && error == 0;) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0)
      done += static_cast<std::size_t>(n);
    else if (n < 0 && errno != EINTR)
      error = errno;
  }
  // The close result is checked too, keeping any earlier error as the one reported.
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temporary.c_str(), dest.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    return cannotWrite(dest, error);
  }
  return {};
}

std::string moveFile(const std::filesystem::path& from, const std::filesystem::path& dest) {
  if (::rename(from.c_str(), dest.c_str()) == 0) return {};
  if (errno != EXDEV) return cannotWrite(dest, errno);
  std::ifstream in(from, std::ios::binary);
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                  std::istreambuf_iterator<char>()};
  if (!in.good() && !in.eof()) return "cannot read " + from.string();
  std::string error = writeFileAtomically(dest, bytes);
  if (error.empty()) ::unlink(from.c_str());
  return error;
}

}  // namespace vn::convert
