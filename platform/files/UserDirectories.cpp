/*
 * Finds the user's folders from the environment, the XDG user-dirs file and the password database,
 * and wraps the few POSIX file calls the plug-in needs. Every function reports failure through the
 * std::error_code it is given and clears that code at the start. documentsDirectory builds a list
 * of candidates and takes the first that createFolder can make or confirm as a folder, so choosing
 * a folder may also create it. writeFileAtomically takes its temporary file name from uuidName, so
 * two writers never share a temporary file.
 */
#include "files/UserDirectories.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string_view>
#include <vector>

namespace vn {
namespace fs = std::filesystem;

namespace {

// Wraps a raw errno value; the generic category gives the portable errc meaning and message.
std::error_code errnoCode(int value) {
  return {value, std::generic_category()};
}

// An environment variable that is set, non-empty and holds an absolute path.
std::optional<fs::path> absoluteFromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  // Unset, empty and relative values all give none, because an empty value fails the '/' test.
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return fs::path(value);
}

// A folder value as user-dirs.dirs writes it: "$HOME/..." or an absolute path.
std::optional<fs::path> resolveFolderValue(std::string_view value, const fs::path& home) {
  constexpr std::string_view kHome = "$HOME";
  // For example, "$HOME" and "$HOME/" both give home, and "$HOME/Work/Docs" gives
  // home/"Work/Docs".
  if (value.substr(0, kHome.size()) == kHome) {
    std::string_view rest = value.substr(kHome.size());
    if (rest.empty()) return home;
    if (rest.front() != '/') return std::nullopt;  // "$HOMEX" is some other variable
    rest.remove_prefix(1);
    return rest.empty() ? home : home / fs::path(std::string(rest));
  }
  // Any value that is neither absolute nor based on "$HOME" is refused.
  if (!value.empty() && value.front() == '/') return fs::path(std::string(value));
  return std::nullopt;
}

// The XDG_DOCUMENTS_DIR line of user-dirs.dirs: shell-style assignments, one a
// line, the value usually in double quotes with backslash escapes.
std::optional<std::string> documentsEntry(const fs::path& file) {
  std::ifstream in(file);
  if (!in) return std::nullopt;
  constexpr std::string_view kKey = "XDG_DOCUMENTS_DIR=";
  std::string line;
  std::optional<std::string> found;
  while (std::getline(in, line)) {
    std::string_view rest = line;
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    // Leading blanks are skipped, but a line must then start with the key itself, so commented-out
    // lines never match.
    if (rest.substr(0, kKey.size()) != kKey) continue;
    rest.remove_prefix(kKey.size());
    std::string value;
    if (!rest.empty() && rest.front() == '"') {
      rest.remove_prefix(1);
      bool closed = false;
      for (std::size_t i = 0; i < rest.size(); ++i) {
        // A backslash takes the next character literally, so "a\"b" gives a"b. A backslash in the
        // last position is kept as a plain character.
        if (rest[i] == '\\' && i + 1 < rest.size()) {
          value += rest[++i];
        } else if (rest[i] == '"') {
          closed = true;
          break;
        } else {
          value += rest[i];
        }
      }
      // A value with no closing quote is dropped, and any earlier assignment in the file stands.
      if (!closed) continue;
    } else {
      // An unquoted value runs up to the first blank, tab or '#'; "/x/Docs # note" gives /x/Docs.
      value = std::string(rest.substr(0, rest.find_first_of(" \t#")));
    }
    found = value;  // the shell keeps the last assignment
  }
  return found;
}

// True when `folder` is a folder, or could be made one.
bool usableFolder(const fs::path& folder) {
  // This creates the folder as a side effect, which is what makes a missing candidate "usable".
  std::error_code ignored;
  return UserDirectories::createFolder(folder, ignored);
}

}  // namespace

fs::path UserDirectories::homeDirectory(std::error_code& error) {
  error.clear();
  if (auto home = absoluteFromEnvironment("HOME")) return *home;
  // sysconf returns -1 when the system sets no limit; 16384 bytes is then used for the entry's
  // strings.
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* result = nullptr;
  int rc = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &result);
  // A password entry whose home is not absolute is treated as no home at all.
  if (rc == 0 && result != nullptr && result->pw_dir != nullptr && result->pw_dir[0] == '/')
    return fs::path(result->pw_dir);
  // getpwuid_r returns 0 with a null result when no entry exists; that case is reported as ENOENT.
  error = errnoCode(rc != 0 ? rc : ENOENT);
  return {};
}

fs::path UserDirectories::documentsDirectory(std::error_code& error) {
  fs::path home = homeDirectory(error);
  if (error) return {};

  std::vector<fs::path> candidates;
  // The raw value is passed on as it is; resolveFolderValue drops relative values here.
  if (const char* value = std::getenv("XDG_DOCUMENTS_DIR")) {
    if (auto folder = resolveFolderValue(value, home)) candidates.push_back(*folder);
  }
  // A relative XDG_CONFIG_HOME is ignored in favour of ~/.config.
  fs::path config = absoluteFromEnvironment("XDG_CONFIG_HOME").value_or(home / ".config");
  if (auto entry = documentsEntry(config / "user-dirs.dirs")) {
    if (auto folder = resolveFolderValue(*entry, home)) candidates.push_back(*folder);
  }
  candidates.push_back(home / "Documents");
  candidates.push_back(home);

  // The home folder comes last, so this loop only fails when even home cannot be confirmed or
  // created as a folder.
  for (const fs::path& candidate : candidates) {
    if (usableFolder(candidate)) return candidate;
  }
  error = std::make_error_code(std::errc::not_a_directory);
  return {};
}

fs::path UserDirectories::dataDirectory(std::error_code& error) {
  error.clear();
  // An absolute XDG_DATA_HOME wins before the home folder is looked up, so this succeeds even when
  // no home is known.
  if (auto data = absoluteFromEnvironment("XDG_DATA_HOME")) return *data;
  fs::path home = homeDirectory(error);
  if (error) return {};
  return home / ".local" / "share";
}

fs::path UserDirectories::privateTemporaryDirectory(std::error_code& error) {
  error.clear();
  fs::path base = absoluteFromEnvironment("TMPDIR").value_or("/tmp");
  // One folder per effective uid, for example "/tmp/vistuno-1000", so users sharing a temporary
  // folder get separate names.
  fs::path folder = base / ("vistuno-" + std::to_string(::geteuid()));

  // EEXIST is accepted here because the checks below decide whether an existing entry may be used.
  // The umask can narrow the 0700, and the mode check below puts it back.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    error = errnoCode(errno);
    return {};
  }
  // Whether we made it or found it, it must be our own real folder: a link or
  // a folder planted by another user would hand our files to someone else.
  struct stat info {};
  // lstat, not stat, so a symbolic link planted under this name shows up as a link and fails the
  // folder test.
  if (::lstat(folder.c_str(), &info) != 0) {
    error = errnoCode(errno);
    return {};
  }
  if (!S_ISDIR(info.st_mode)) {
    error = std::make_error_code(std::errc::not_a_directory);
    return {};
  }
  if (info.st_uid != ::geteuid()) {
    error = std::make_error_code(std::errc::permission_denied);
    return {};
  }
  // The mode is changed only when it differs from 0700. A correct folder is left untouched.
  if ((info.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) {
    error = errnoCode(errno);
    return {};
  }
  return folder;
}

bool UserDirectories::createFolder(const fs::path& folder, std::error_code& error) {
  error.clear();
  if (folder.empty()) {
    error = std::make_error_code(std::errc::invalid_argument);
    return false;
  }
  // create_directories sets no error when the folder already exists, so the is_directory check
  // confirms the result.
  fs::create_directories(folder, error);
  if (error) return false;
  // This catches a regular file standing at the path. If the check itself failed, its error is
  // kept rather than not_a_directory.
  if (!fs::is_directory(folder, error)) {
    if (!error) error = std::make_error_code(std::errc::not_a_directory);
    return false;
  }
  return true;
}

bool UserDirectories::removeFolderTree(const fs::path& folder, std::error_code& error) {
  error.clear();
  // An empty path or the root is never what a caller means to remove.
  if (folder.empty() || folder.relative_path().empty()) {
    error = std::make_error_code(std::errc::invalid_argument);
    return false;
  }
  fs::remove_all(folder, error);
  // A folder that is already gone counts as removed.
  if (error == std::errc::no_such_file_or_directory) error.clear();
  return !error;
}

std::optional<UserDirectories::FileAttributes> UserDirectories::fileAttributes(
    const fs::path& path, std::error_code& error) {
  error.clear();
  struct statx info {};
  // Flags 0 follow symbolic links. STATX_BTIME is only a request, and stx_mask below tells whether
  // the file system filled it.
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &info) != 0) {
    error = errnoCode(errno);
    return std::nullopt;
  }
  auto toTime = [](const statx_timestamp& t) {
    auto since = std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
    // Seconds plus nanoseconds since the epoch are converted to the clock's own tick.
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(since));
  };
  FileAttributes attributes;
  attributes.size = info.stx_size;
  attributes.isDirectory = S_ISDIR(info.stx_mode);
  attributes.modified = toTime(info.stx_mtime);
  if ((info.stx_mask & STATX_BTIME) != 0) attributes.born = toTime(info.stx_btime);
  return attributes;
}

std::optional<std::uint64_t> UserDirectories::fileSize(const fs::path& path,
                                                       std::error_code& error) {
  auto attributes = fileAttributes(path, error);
  if (!attributes) return std::nullopt;
  if (attributes->isDirectory) {
    error = std::make_error_code(std::errc::is_a_directory);
    return std::nullopt;
  }
  return attributes->size;
}

std::string UserDirectories::uuidName() {
  std::array<unsigned char, 16> bytes{};
  std::size_t filled = 0;
  // getrandom may fill fewer bytes than asked or be interrupted; the loop keeps filling from where
  // it stopped and gives up on any other error.
  while (filled < bytes.size()) {
    ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got > 0) {
      filled += static_cast<std::size_t>(got);
    } else if (got < 0 && errno != EINTR) {
      break;
    }
  }
  if (filled < bytes.size()) {
    // No kernel randomness: fall back to the library's source, and as a last
    // resort to the clock and a counter, which are still unique per process.
    try {
      std::random_device device;
      for (auto& byte : bytes) byte = static_cast<unsigned char>(device());
    } catch (...) {
      static std::atomic<std::uint64_t> counter{0};
      // The seed mixes the clock, a process-wide counter shifted into the high bits and the
      // process id, so two calls in the same clock tick still differ.
      std::mt19937_64 generator(
          static_cast<std::uint64_t>(Clock::now().time_since_epoch().count()) ^
          (counter.fetch_add(1) << 48) ^ static_cast<std::uint64_t>(::getpid()));
      for (auto& byte : bytes) byte = static_cast<unsigned char>(generator());
    }
  }
  // The high nibble of byte 6 becomes 4, which shows as the '4' that starts the third group.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  // The top two bits of byte 8 become 10, so the fourth group starts with 8, 9, A or B.
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant

  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Dashes go before bytes 4, 6, 8 and 10, giving groups of 8-4-4-4-12 hex digits, 36 characters
    // in all.
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0F];
  }
  return text;
}

bool UserDirectories::writeFileAtomically(const std::filesystem::path& file, std::string_view bytes,
                                          std::error_code& error) {
  error.clear();
  // The temporary file is ".<name>.<uuid>.part" in the target's own folder, so the rename stays on
  // one file system and replaces the file in a single step.
  std::string name = ".";
  name += file.filename().string();
  name += ".";
  name += uuidName();
  name += ".part";
  const std::filesystem::path temporary = file.parent_path() / name;
  // O_EXCL refuses any entry already at that name, a symbolic link included.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    error.assign(errno, std::generic_category());
    return false;
  }
  std::size_t written = 0;
  // errno is cleared first, so a write that returns 0 without setting errno is reported as EIO
  // below.
  errno = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  int failure = written < bytes.size() ? (errno != 0 ? errno : EIO) : 0;
  // A failing close can report a lost write, so it counts as a failure unless an earlier one is
  // already recorded.
  if (::close(fd) != 0 && failure == 0) failure = errno;
  if (failure == 0 && ::rename(temporary.c_str(), file.c_str()) != 0) failure = errno;
  if (failure != 0) {
    ::unlink(temporary.c_str());
    error.assign(failure, std::generic_category());
    return false;
  }
  return true;
}

}  // namespace vn
