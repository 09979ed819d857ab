/*
 * Checks that a photo path can be read and builds the media item an upload needs from it;
 * unreadableReason is the check the header requires before mediaItemFor is called.
 */
#include "PhotoFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace vn::client {

std::string unreadableReason(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::strerror(errno);
  if (!S_ISREG(info.st_mode)) return "not a regular file";
  // The file is opened only to learn whether reading is permitted, and the descriptor is closed at
  // once.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  ::close(fd);
  return {};
}

std::shared_ptr<CMediaItem> mediaItemFor(const std::string& path, const std::string& album) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  // Falls back to the path as given.
  if (error) absolute = path;
  const std::string name = absolute.filename().string();
  auto item = CMediaItem::create();
  item->setFileInfo(absolute.string());  // path, size, date
  item->setCaption(name);
  item->setClientFilename(name);
  item->setFoldername(album);
  item->setCrc(CMediaItem::ComputeCRC2(absolute.c_str()));
  return item;
}

}  // namespace vn::client
