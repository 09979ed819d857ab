#include "PhotoFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>

#include "Secrets.h"

namespace vn::service {
namespace {

constexpr std::size_t kWriteBlock = 1 << 20;

bool writeAll(int fd, const char* data, std::size_t length) {
  while (length > 0) {
    ssize_t n = ::write(fd, data, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

std::filesystem::path sharded(const std::filesystem::path& base, std::string_view key,
                              std::string_view suffix) {
  return base / std::string(key.substr(0, 2)) / (std::string(key) + std::string(suffix));
}

}  // namespace

PhotoFiles::Incoming::Incoming(int fd, std::filesystem::path path)
    : mFd(fd), mPath(std::move(path)), mBuffer(kWriteBlock) {}

PhotoFiles::Incoming::~Incoming() {
  if (mFd >= 0) ::close(mFd);
  if (!mPlaced) {
    std::error_code ec;
    std::filesystem::remove(mPath, ec);
  }
}

bool PhotoFiles::Incoming::flush() {
  if (mOk && mUsed > 0) mOk = writeAll(mFd, mBuffer.data(), mUsed);
  mUsed = 0;
  return mOk;
}

bool PhotoFiles::Incoming::write(const char* data, std::size_t length) {
  if (!mOk || mFd < 0) return false;
  if (mUsed + length > mBuffer.size()) {
    if (!flush()) return false;
    if (length >= mBuffer.size()) return mOk = writeAll(mFd, data, length);
  }
  std::copy(data, data + length, mBuffer.data() + mUsed);
  mUsed += length;
  return true;
}

bool PhotoFiles::Incoming::finish() {
  if (mFd < 0) return mOk;
  flush();
  if (::close(mFd) != 0) mOk = false;
  mFd = -1;
  return mOk;
}

bool PhotoFiles::Incoming::place(const std::filesystem::path& destination) {
  if (!mOk || mFd >= 0 || mPlaced) return false;
  std::error_code ec;
  std::filesystem::create_directories(destination.parent_path(), ec);
  if (::rename(mPath.c_str(), destination.c_str()) != 0) return false;
  mPlaced = true;
  return true;
}

PhotoFiles::PhotoFiles(std::filesystem::path root) : mRoot(std::move(root)) {
  std::filesystem::create_directories(mRoot / "photos");
  std::filesystem::create_directories(mRoot / "thumbs");
  std::filesystem::create_directories(mRoot / "incoming");
  for (const auto& entry : std::filesystem::directory_iterator(mRoot / "incoming")) {
    std::error_code ec;
    std::filesystem::remove_all(entry.path(), ec);
  }
}

std::unique_ptr<PhotoFiles::Incoming> PhotoFiles::createIncoming() const {
  std::filesystem::path path = mRoot / "incoming" / (randomHex() + ".part");
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  return std::unique_ptr<Incoming>(new Incoming(fd, std::move(path)));
}

std::filesystem::path PhotoFiles::photoPath(std::string_view key) const {
  return sharded(mRoot / "photos", key, "");
}

std::filesystem::path PhotoFiles::thumbnailPath(std::string_view key) const {
  return sharded(mRoot / "thumbs", key, ".jpg");
}

void PhotoFiles::remove(std::string_view key) const {
  std::error_code ec;
  std::filesystem::remove(photoPath(key), ec);
  std::filesystem::remove(thumbnailPath(key), ec);
}

std::optional<std::string> PhotoFiles::read(const std::filesystem::path& path,
                                            std::uint64_t maxBytes) {
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  if (ec || size > maxBytes) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes(size, '\0');
  if (!in.read(bytes.data(), static_cast<std::streamsize>(size))) return std::nullopt;
  return bytes;
}

bool PhotoFiles::writeAtomically(const std::filesystem::path& path, std::string_view bytes) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  std::filesystem::path temp = path;
  temp += "." + randomHex(8) + ".tmp";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = writeAll(fd, bytes.data(), bytes.size());
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) std::filesystem::remove(temp, ec);
  return ok;
}

}  // namespace vn::service
