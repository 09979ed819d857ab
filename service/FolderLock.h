#pragma once
// An exclusive lock on a data folder (flock on FOLDER/vistuno.lock), held for
// as long as the FolderLock lives, so that two services never share one
// folder. The kernel releases it when the process ends, however it ends.
// Thread: any.

#include <filesystem>
#include <memory>
#include <string>

namespace vn::service {

class FolderLock {
 public:
  // Locks `folder` (which must exist). nullptr with *error set when another
  // process (or another FolderLock) holds it, or the lock file cannot be made.
  static std::unique_ptr<FolderLock> acquire(const std::filesystem::path& folder,
                                             std::string* error);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  explicit FolderLock(int fd) : mFd(fd) {}
  int mFd;
};

}  // namespace vn::service
