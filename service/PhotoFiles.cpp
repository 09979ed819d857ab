/*
 * Stores photo bytes on disk. An Incoming gathers an upload in two aligned blocks and hands each
 * full block to a std::async helper while the other fills. finish() pads the last block for
 * O_DIRECT, then truncates, fsyncs and closes the file, and place() renames it into its sharded
 * folder and fsyncs the folders. PhotoFiles builds the sharded paths, creates incoming files,
 * sweeps strays, and reads or atomically replaces whole files.
 */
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

constexpr std::size_t kWriteBlock = 1 << 20;  // a multiple of every block size
constexpr std::size_t kBlockAlignment = 4096;

// Loops because write may accept fewer bytes than asked; an interrupted call is retried and any
// other error gives false.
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

// Writes a block to a descriptor that may have O_DIRECT; when the file system
// refuses the direct write, the descriptor falls back to ordinary writes.
bool writeBlock(int fd, const char* data, std::size_t length) {
  ssize_t n = ::write(fd, data, length);
  if (n == static_cast<ssize_t>(length)) return true;
  if (n < 0 && errno == EINVAL) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_DIRECT);
    return writeAll(fd, data, length);
  }
  // A short write or an interrupted one resumes after the bytes already written; any other error
  // fails.
  if (n < 0 && errno != EINTR) return false;
  std::size_t done = n < 0 ? 0 : static_cast<std::size_t>(n);
  return writeAll(fd, data + done, length - done);
}

// Flushes a folder's entries (a rename into it, a new file) to disk.
bool syncFolder(const std::filesystem::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

char* newBlock() {
  return static_cast<char*>(std::aligned_alloc(kBlockAlignment, kWriteBlock));
}

// The key's first two characters name the shard folder, so a key starting with 3f under thumbs
// gives thumbs/3f/<key>.jpg.
std::filesystem::path sharded(const std::filesystem::path& base, std::string_view key,
                              std::string_view suffix) {
  return base / std::string(key.substr(0, 2)) / (std::string(key) + std::string(suffix));
}

}  // namespace

PhotoFiles::Incoming::Incoming(int fd, std::filesystem::path path)
    : mFd(fd), mPath(std::move(path)), mFilling(newBlock()), mWriting(newBlock()) {
  // Recorded once so finish() knows whether to pad; a failed block allocation makes every later
  // write do nothing.
  mDirect = (::fcntl(mFd, F_GETFL) & O_DIRECT) != 0;
  if (!mFilling || !mWriting) mOk = false;
}

PhotoFiles::Incoming::~Incoming() {
  // Waits for the helper first so it never writes to a closed descriptor; an unplaced file is
  // removed whether or not it was finished.
  settle();
  if (mFd >= 0) ::close(mFd);
  if (!mPlaced) {
    std::error_code ec;
    std::filesystem::remove(mPath, ec);
  }
}

bool PhotoFiles::Incoming::settle() {
  if (mInFlight.valid() && !mInFlight.get()) mOk = false;
  return mOk;
}

bool PhotoFiles::Incoming::flush() {
  // Settling before the swap keeps at most one block in flight, since the helper only owns
  // mWriting; mWritten counts handed-over bytes, padding included.
  if (!settle() || mUsed == 0) return mOk;
  std::swap(mFilling, mWriting);
  mWritten += mUsed;
  mInFlight = std::async(std::launch::async, [fd = mFd, data = mWriting.get(), size = mUsed] {
    return writeBlock(fd, data, size);
  });
  mUsed = 0;
  return mOk;
}

bool PhotoFiles::Incoming::write(const char* data, std::size_t length) {
  while (mOk && mFd >= 0 && length > 0) {
    std::size_t n = std::min(length, kWriteBlock - mUsed);
    std::copy(data, data + n, mFilling.get() + mUsed);
    mUsed += n;
    data += n;
    length -= n;
    if (mUsed == kWriteBlock) flush();
  }
  return mOk && mFd >= 0;
}

bool PhotoFiles::Incoming::finish() {
  if (mFd < 0) return mOk;
  // A direct write must be a whole number of aligned blocks: the last, partial
  // block is padded with zeros and the file is cut back to its length after.
  std::uint64_t length = mWritten + mUsed;
  if (mDirect && mUsed % kBlockAlignment != 0) {
    std::size_t padded = (mUsed + kBlockAlignment - 1) / kBlockAlignment * kBlockAlignment;
    std::fill(mFilling.get() + mUsed, mFilling.get() + padded, '\0');
    mUsed = padded;
  }
  flush();
  settle();
  if (mOk && mDirect && ::ftruncate(mFd, static_cast<off_t>(length)) != 0) mOk = false;
  if (mOk && ::fsync(mFd) != 0) mOk = false;
  // Marked -1 even on failure, so the destructor does not close it again and place() sees it
  // finished.
  if (::close(mFd) != 0) mOk = false;
  mFd = -1;
  return mOk;
}

bool PhotoFiles::Incoming::place(const std::filesystem::path& destination) {
  if (!mOk || mFd >= 0 || mPlaced) return false;
  const std::filesystem::path folder = destination.parent_path();
  std::error_code ec;
  // create_directories answers true only when it made the shard folder, and only then does the
  // parent need an fsync for the new entry.
  if (std::filesystem::create_directories(folder, ec) && !syncFolder(folder.parent_path())) {
    return false;
  }
  if (::rename(mPath.c_str(), destination.c_str()) != 0) return false;
  // If the folder cannot be flushed, the moved file is removed so a failure leaves nothing at the
  // destination.
  if (!syncFolder(folder)) {
    std::filesystem::remove(destination, ec);
    return false;
  }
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
  // O_EXCL makes a name collision fail instead of reusing a file; a file system that rejects
  // O_DIRECT answers EINVAL and gets a plain open.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_DIRECT, 0600);
  if (fd < 0 && errno == EINVAL) {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  }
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

std::size_t PhotoFiles::removeStrays(
    const std::function<bool(std::string_view key)>& catalogued) const {
  std::size_t removed = 0;
  auto sweep = [&](const std::filesystem::path& base, std::string_view suffix) {
    std::error_code ec;
    for (const auto& shard : std::filesystem::directory_iterator(base, ec)) {
      for (const auto& entry : std::filesystem::directory_iterator(shard.path(), ec)) {
        std::string name = entry.path().filename().string();
        // A file is kept only when its name is a 32-character key plus the suffix, it sits in the
        // shard of its first two characters, it is a regular file and the key is catalogued;
        // anything else is removed.
        bool keep = name.size() == 32 + suffix.size() &&
                    std::string_view(name).substr(32) == suffix &&
                    isKey(std::string_view(name).substr(0, 32)) &&
                    shard.path().filename() == name.substr(0, 2) && entry.is_regular_file(ec) &&
                    catalogued(std::string_view(name).substr(0, 32));
        if (!keep && std::filesystem::remove_all(entry.path(), ec) > 0) ++removed;
      }
    }
  };
  sweep(mRoot / "photos", "");
  sweep(mRoot / "thumbs", ".jpg");
  return removed;
}

std::optional<std::string> PhotoFiles::read(const std::filesystem::path& path,
                                            std::uint64_t maxBytes) {
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  // The size is checked before allocating, so an oversized or missing file costs no memory.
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
  // The temporary file sits next to the target so the rename stays on one file system, and its
  // random suffix keeps concurrent writers apart.
  temp += "." + randomHex(8) + ".tmp";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = writeAll(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (ok) ok = ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) std::filesystem::remove(temp, ec);
  return ok;
}

}  // namespace vn::service
