/*
 * Takes an exclusive, non-blocking flock on a lock file inside the folder, creating the file if
 * needed. The FolderLock owns the descriptor, and closing it in the destructor releases the lock.
 */
#include "FolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vn::service {

std::unique_ptr<FolderLock> FolderLock::acquire(const std::filesystem::path& folder,
                                                std::string* error) {
  std::filesystem::path file = folder / "vistuno.lock";
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    *error = "cannot open " + file.string() + ": " + std::strerror(errno);
    return nullptr;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // errno is saved before close(), which may change it. EWOULDBLOCK means another holder has the
    // lock.
    int code = errno;
    ::close(fd);
    *error = code == EWOULDBLOCK
                 ? "the data folder " + folder.string() + " is in use by another vistuno-service"
                 : "cannot lock " + file.string() + ": " + std::strerror(code);
    return nullptr;
  }
  return std::unique_ptr<FolderLock>(new FolderLock(fd));
}

FolderLock::~FolderLock() {
  ::close(mFd);
}

}  // namespace vn::service
