/*
 * Keeps credentials in a JSON file of the user's data folder. Each write runs through update: it
 * prepares and locks the folder, loads and checks the whole file, applies one change and writes
 * the list back through a temporary file that is renamed over the old one. Searches load a
 * snapshot without the lock and hand out copies of matching records, so an item stays readable
 * after the file changes. Secrets are stored as hex digits. Buffers that may hold them are wiped
 * when freed, through WipingAllocator and Record's destructor and assignments.
 */
#include "keychain/FileCredentialStore.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "files/UserDirectories.h"
#include "log/PlatformLog.h"
#include "text/Utf8.h"

namespace vn {
namespace {

namespace fs = std::filesystem;

// load rejects any file whose "format" and "version" differ from these.
constexpr const char* kFormatName = "vistuno-credentials";
constexpr std::uint64_t kFormatVersion = 1;
// Far above any real set of credentials; a larger file is not ours.
constexpr std::uint64_t kMaxFileBytes = 1 << 20;
constexpr const char* kFolderName = "VistunoExporter";
constexpr const char* kFileName = "credentials.json";
// The same prefix names each mkostemp file and lets save find leftovers from interrupted writes.
constexpr const char* kTemporaryPrefix = ".credentials.json.";

// Owns one descriptor, with -1 meaning none, and closes it on destruction or on reset.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : mFd(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int get() const { return mFd; }
  void reset(int fd) {
    reset();
    mFd = fd;
  }
  void reset() {
    if (mFd >= 0) ::close(mFd);
    mFd = -1;
  }
  // Closes and reports whether the close succeeded (it can report a failed
  // write-back).
  bool close() {
    const int fd = mFd;
    mFd = -1;
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  int mFd;
};

std::string errnoText(int error) {
  return std::generic_category().message(error);
}

// The default argument is read at the call, so it captures the errno of the call that just failed.
CredentialStatus ioError(const std::string& what, const fs::path& path, int error = errno) {
  return CredentialStatus::failure(CredentialStatus::kIoError,
                                   what + " " + path.string() + ": " + errnoText(error));
}

// Overwrites memory before giving it back, so that what a container leaves
// behind as it grows, shrinks or goes (old buffers, bytes kept inside
// string objects) holds no secret.
template <class T>
struct WipingAllocator {
  using value_type = T;
  WipingAllocator() = default;
  template <class U>
  WipingAllocator(const WipingAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
  // Zeroes all n elements' bytes before handing the memory back.
  void deallocate(T* p, std::size_t n) noexcept {
    explicit_bzero(p, n * sizeof(T));
    std::allocator<T>().deallocate(p, n);
  }
  // All instances compare equal, so containers may hand buffers from one to another.
  friend bool operator==(const WipingAllocator&, const WipingAllocator&) { return true; }
};

// Text that may hold secrets: the file's text and the strings of the parsed
// document (the parser's own token buffer is one of them).
using SecretText = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;
using Json = nlohmann::basic_json<std::map, std::vector, SecretText, bool, std::int64_t,
                                  std::uint64_t, double, WipingAllocator>;

// Overwrites every byte the string holds, its unused room included (where a
// shorter or moved-away value left bytes behind), and empties it.
void wipe(std::string& bytes) {
  // Growing to capacity first also reaches bytes past size; a string of size 5 and capacity 22 has
  // all 22 bytes zeroed.
  bytes.resize(bytes.capacity());
  explicit_bzero(bytes.data(), bytes.size());
  bytes.clear();
}

void wipe(CredentialContent& content) {
  if (content.secret) wipe(*content.secret);
  content = CredentialContent{};
}

// Lower-case digits, two per byte; the bytes 0x01 0xFF give "01ff".
SecretText toHex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  SecretText hex;
  hex.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 0x0F];
  }
  return hex;
}

// Decodes `hex` into `bytes`; false when it is not pairs of hex digits.
bool fromHex(std::string_view hex, std::string& bytes) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  // An odd length such as "abc" is refused before any byte is decoded. Decoded bytes are appended
  // to what `bytes` already holds.
  if (hex.size() % 2 != 0) return false;
  bytes.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = digit(hex[i]), low = digit(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes += static_cast<char>(high << 4 | low);
  }
  return true;
}

// Resumes after partial writes and retries on EINTR; any other error ends it with false.
bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads the file into `out` (straight into its memory, starting with room
// for `expected` bytes); stops once it holds more than kMaxFileBytes.
bool readAll(int fd, std::size_t expected, SecretText& out) {
  // One byte more than expected is asked for, so a file that grew since fstat fills the buffer and
  // makes it double. For example, expected 100 gives room 101; 101 bytes read would double it to
  // 202. Growth stops once more than kMaxFileBytes are held.
  out.resize(std::min<std::size_t>(expected, kMaxFileBytes) + 1);
  std::size_t used = 0;
  for (;;) {
    if (used == out.size()) {
      if (used > kMaxFileBytes) break;  // the caller refuses it
      out.resize(used * 2);
    }
    const ssize_t n = ::read(fd, out.data() + used, out.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  out.resize(used);
  return true;
}

// A missing field is none, and none equals no string, not even an empty one, so an item without a
// label never matches.
bool matches(const CredentialContent& content, const CredentialIdentity& identity) {
  return content.label == identity.label && content.description == identity.description &&
         content.service == identity.service;
}

// One item of the file. Its secret is wiped when the record goes (a record
// moved away from included) and before another is assigned over it, as the
// records after a deleted one are.
struct Record {
  Record() = default;
  Record(const Record&) = default;
  Record(Record&&) noexcept = default;
  // The old secret is wiped before another record's values take its place.
  Record& operator=(const Record& other) {
    if (this != &other) {
      wipe(content);
      id = other.id;
      content = other.content;
    }
    return *this;
  }
  Record& operator=(Record&& other) noexcept {
    if (this != &other) {
      wipe(content);
      id = other.id;
      content = std::move(other.content);
    }
    return *this;
  }
  ~Record() { wipe(content); }

  std::uint64_t id = 0;
  CredentialContent content;
};

}  // namespace

class FileCredentialStore::RecordList {
 public:
  std::vector<Record, WipingAllocator<Record>> items;

  // Returns one above the largest id, or 1 for an empty list. Once the record with the highest id
  // is deleted, that id can be handed out again, which is why deleteItem compares more than the
  // id.
  std::uint64_t nextId() const {
    std::uint64_t id = 0;
    for (const auto& r : items) id = std::max(id, r.id);
    return id + 1;
  }
};

class FileCredentialStore::FileSearch final : public CredentialStore::Search {
 public:
  // The search owns its own copies of the matching records; `next` indexes the one copyNext hands
  // out next.
  RecordList matches;
  std::size_t next = 0;
};

class FileCredentialStore::FileItem final : public CredentialStore::Item {
 public:
  // The item copies the record, so it outlives both the search and later changes to the file.
  explicit FileItem(const Record& r) : record(r) {}
  Record record;
};

// An exclusive lock on the store's folder for one read-modify-write.
class FileCredentialStore::FolderLock {
 public:
  // The lock is taken on the folder rather than the file: save replaces the file by rename, and a
  // lock on the old file would not cover the new one. flock blocks until it gets the lock and is
  // retried when interrupted.
  CredentialStatus acquire(const fs::path& folder) {
    mFd.reset(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (mFd.get() < 0) return ioError("cannot open", folder);
    while (::flock(mFd.get(), LOCK_EX) != 0) {
      if (errno != EINTR) return ioError("cannot lock", folder);
    }
    return CredentialStatus::success();
  }
  int fd() const { return mFd.get(); }

 private:
  UniqueFd mFd;  // closing it releases the lock
};

FileCredentialStore::FileCredentialStore(fs::path file) : mFile(std::move(file)) {}

// The file is <data folder>/VistunoExporter/credentials.json; none when no data folder is known.
std::optional<fs::path> FileCredentialStore::defaultPath() {
  std::error_code error;
  const fs::path data = UserDirectories::dataDirectory(error);
  if (error || data.empty()) return std::nullopt;
  return data / kFolderName / kFileName;
}

std::string FileCredentialStore::describe() const {
  return "private file " + mFile.string();
}

// Checks that the store's folder is a folder owned by this user. With `create`, a missing folder
// is made, with mode 0700 for the last level.
CredentialStatus FileCredentialStore::prepareFolder(bool create) const {
  if (mFile.empty())
    return CredentialStatus::failure(CredentialStatus::kUnavailable, "no data folder");
  const fs::path folder = mFile.parent_path();
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) {
    if (errno != ENOENT) return ioError("cannot inspect", folder);
    // Readers need no folder: a missing one means an empty store.
    if (!create) return CredentialStatus::success();  // nothing stored yet
    std::error_code ec;
    fs::create_directories(folder.parent_path(), ec);
    if (ec) return ioError("cannot create", folder.parent_path(), ec.value());
    // EEXIST covers a folder made by another process in the meantime; the stat that follows checks
    // what is really there.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
      return ioError("cannot create", folder);
    if (::stat(folder.c_str(), &st) != 0) return ioError("cannot inspect", folder);
  }
  if (!S_ISDIR(st.st_mode))
    return CredentialStatus::failure(CredentialStatus::kUnavailable,
                                     folder.string() + " is not a folder");
  if (st.st_uid != ::geteuid())
    return CredentialStatus::failure(CredentialStatus::kUnavailable,
                                     folder.string() + " belongs to another user");
  // Group or other permission bits are logged and removed if possible, but do not stop the
  // operation.
  if ((st.st_mode & 077) != 0) {
    const bool fixed = ::chmod(folder.c_str(), 0700) == 0;
    PlatformLog::format("Credential store: folder {} had mode {:04o}; {}", folder.string(),
                        st.st_mode & 07777, fixed ? "set to 0700" : "could not set it to 0700");
  }
  return CredentialStatus::success();
}

CredentialStatus FileCredentialStore::load(RecordList& records) const {
  records.items.clear();
  // Logs the problem and returns kCorrupt; the file is never changed or removed, so writes stop
  // until the user removes it.
  auto corrupt = [this](const std::string& why) {
    PlatformLog::format(
        "Credential store: {} cannot be used ({}); it is left as it is, remove "
        "it to store credentials again",
        mFile.string(), why);
    return CredentialStatus::failure(CredentialStatus::kCorrupt, mFile.string() + ": " + why);
  };

  // No link is followed, and a FIFO in the file's place cannot block us.
  UniqueFd fd(::open(mFile.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) {
    // A missing file is an empty store, not an error.
    if (errno == ENOENT) return CredentialStatus::success();
    if (errno == ELOOP) return corrupt("it is a symbolic link");
    return ioError("cannot open", mFile);
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return ioError("cannot inspect", mFile);
  if (!S_ISREG(st.st_mode)) return corrupt("it is not a regular file");
  if (st.st_uid != ::geteuid()) return corrupt("it belongs to another user");
  // fchmod works on the descriptor already open, so the check and the change apply to the same
  // file.
  if ((st.st_mode & 077) != 0) {
    const bool fixed = ::fchmod(fd.get(), 0600) == 0;
    PlatformLog::format("Credential store: {} had mode {:04o}; {}", mFile.string(),
                        st.st_mode & 07777, fixed ? "set to 0600" : "could not set it to 0600");
  }
  // Size is checked before reading and again after it, since the file can grow in between.
  if (static_cast<std::uint64_t>(st.st_size) > kMaxFileBytes) return corrupt("it is too large");

  SecretText text;
  if (!readAll(fd.get(), static_cast<std::size_t>(st.st_size), text))
    return ioError("cannot read", mFile);
  if (text.size() > kMaxFileBytes) return corrupt("it is too large");

  // Without exceptions, a parse failure gives a discarded value, which fails the object test
  // below.
  const Json document = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!document.is_object()) return corrupt("it is not a JSON object");
  auto format = document.find("format");
  // A non-string "format" never equals the name, so it fails the same way.
  if (format == document.end() || *format != kFormatName)
    return corrupt("it is not a credentials file");
  auto version = document.find("version");
  if (version == document.end() || !version->is_number_unsigned() ||
      version->get<std::uint64_t>() != kFormatVersion)
    return corrupt("its format version is not supported");
  auto items = document.find("items");
  if (items == document.end() || !items->is_array()) return corrupt("it has no item list");

  // Each item is read in place in the list, so that whatever it holds when
  // a later field turns out bad is wiped with the list.
  records.items.reserve(items->size());
  // Ids must be unique, because deleteItem finds a record by its id.
  for (const auto& entry : *items) {
    if (!entry.is_object()) return corrupt("an item is not an object");
    auto id = entry.find("id");
    if (id == entry.end() || !id->is_number_unsigned()) return corrupt("an item has no id");
    for (const auto& r : records.items)
      if (r.id == id->get<std::uint64_t>()) return corrupt("two items have the same id");
    // The record joins the list before its fields are read, so a half-read secret is wiped along
    // with the list.
    Record& record = records.items.emplace_back();
    record.id = id->get<std::uint64_t>();

    // An absent field leaves the value as none; a present field that is not a string fails the
    // item.
    auto readText = [&](const char* name, std::optional<std::string>& out) {
      auto field = entry.find(name);
      if (field == entry.end()) return true;
      if (!field->is_string()) return false;
      const auto& value = field->get_ref<const SecretText&>();
      out.emplace(value.data(), value.size());
      return true;
    };
    auto secretHex = entry.find("secret");
    if (!readText("label", record.content.label) ||
        !readText("description", record.content.description) ||
        !readText("service", record.content.service) ||
        !readText("account", record.content.account) ||
        (secretHex != entry.end() && !secretHex->is_string()))
      return corrupt("an item has a field that is not text");
    // An absent "secret" stays none, and "" gives an empty secret. Any other text must be whole
    // hex pairs.
    if (secretHex != entry.end() &&
        !fromHex(secretHex->get_ref<const SecretText&>(), record.content.secret.emplace()))
      return corrupt("an item's secret is not hex digits");
  }
  return CredentialStatus::success();
}

CredentialStatus FileCredentialStore::save(const RecordList& records) const {
  // Converts a plain string into the wiping string type the document uses.
  auto text = [](const std::string& value) { return SecretText(value.data(), value.size()); };
  Json list = Json::array();
  for (const auto& record : records.items) {
    Json& item = list.emplace_back(Json::object());
    item["id"] = record.id;
    const auto& c = record.content;
    if (c.label) item["label"] = text(*c.label);
    if (c.description) item["description"] = text(*c.description);
    if (c.service) item["service"] = text(*c.service);
    if (c.account) item["account"] = text(*c.account);
    if (c.secret) item["secret"] = toHex(*c.secret);
  }
  Json document = Json::object();
  document["format"] = kFormatName;
  document["version"] = kFormatVersion;
  document["items"] = std::move(list);
  SecretText contents;
  try {
    // dump throws for strings that are not valid UTF-8; that is reported as kInvalid, and nothing
    // is written.
    contents = document.dump(2);
  } catch (const Json::exception& e) {
    return CredentialStatus::failure(CredentialStatus::kInvalid, e.what());
  }
  contents += '\n';

  const fs::path folder = mFile.parent_path();
  // Temporary files of writes that a crash interrupted; no writer is active
  // while we hold the lock.
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (dirent* entry = ::readdir(dir)) {
      if (std::strncmp(entry->d_name, kTemporaryPrefix, std::strlen(kTemporaryPrefix)) == 0)
        ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
  }

  // mkostemp replaces the six X's with a unique suffix and creates the file exclusively.
  std::string temporary = (folder / kTemporaryPrefix).string() + "XXXXXX";
  UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (fd.get() < 0) return ioError("cannot create a file in", folder);
  auto fail = [&](const std::string& what) {
    // errno is saved first, because the close and unlink that follow can change it.
    const int error = errno;
    fd.reset();
    ::unlink(temporary.c_str());
    return ioError(what, temporary, error);
  };
  if (::fchmod(fd.get(), 0600) != 0) return fail("cannot protect");
  if (!writeAll(fd.get(), contents)) return fail("cannot write");
  // The data reaches the disk before the rename, so after a crash the file name never points at
  // unwritten bytes.
  if (::fsync(fd.get()) != 0) return fail("cannot flush");
  if (!fd.close()) return fail("cannot close");
  // rename replaces the old file in one step: readers see either the old list or the new one.
  if (::rename(temporary.c_str(), mFile.c_str()) != 0) return fail("cannot replace the file with");
  // Make the rename itself durable.
  UniqueFd dirFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // A failure to sync the folder is ignored; the new contents are already in place.
  if (dirFd.get() >= 0) ::fsync(dirFd.get());
  return CredentialStatus::success();
}

CredentialStatus FileCredentialStore::update(
    const std::function<CredentialStatus(RecordList&)>& change) const {
  // Order matters here: prepare the folder, lock it, load, change, save. A failed load, such as a
  // corrupt file, returns before save, so such a file is never overwritten.
  if (auto status = prepareFolder(true); !status.ok()) return status;
  FolderLock lock;
  if (auto status = lock.acquire(mFile.parent_path()); !status.ok()) return status;
  RecordList records;
  if (auto status = load(records); !status.ok()) return status;
  if (auto status = change(records); !status.ok()) return status;
  return save(records);
}

CredentialStatus FileCredentialStore::createSearch(const CredentialIdentity& identity,
                                                   std::unique_ptr<Search>& search) {
  // Reads take no lock. Because save replaces the file by rename, a reader opens either the old
  // file or the new one.
  if (auto status = prepareFolder(false); !status.ok()) return status;
  RecordList records;
  if (auto status = load(records); !status.ok()) return status;
  auto found = std::make_unique<FileSearch>();
  // Records keep file order, and createItem appends, so matches come oldest first.
  for (auto& record : records.items)
    if (matches(record.content, identity)) found->matches.items.push_back(std::move(record));
  search = std::move(found);
  return CredentialStatus::success();
}

CredentialStatus FileCredentialStore::copyNext(Search& search, std::unique_ptr<Item>& item) {
  auto* fileSearch = dynamic_cast<FileSearch*>(&search);
  if (!fileSearch)
    return CredentialStatus::failure(CredentialStatus::kInvalid, "a search of another store");
  if (fileSearch->next >= fileSearch->matches.items.size())
    return CredentialStatus::failure(CredentialStatus::kNotFound, "no more items");
  // Hands out a copy of the record and advances past it.
  item = std::make_unique<FileItem>(fileSearch->matches.items[fileSearch->next++]);
  return CredentialStatus::success();
}

CredentialStatus FileCredentialStore::copyContent(Item& item, CredentialContent& content) {
  auto* fileItem = dynamic_cast<FileItem*>(&item);
  if (!fileItem)
    return CredentialStatus::failure(CredentialStatus::kInvalid, "an item of another store");
  // A copy of the content; the caller gives it back through freeContent.
  content = fileItem->record.content;
  return CredentialStatus::success();
}

CredentialStatus FileCredentialStore::deleteItem(Item& item) {
  auto* fileItem = dynamic_cast<FileItem*>(&item);
  if (!fileItem)
    return CredentialStatus::failure(CredentialStatus::kInvalid, "an item of another store");
  // `wanted` refers into the caller's item, which stays alive because update runs the change
  // before returning.
  const Record& wanted = fileItem->record;
  return update([&](RecordList& records) {
    // The id, and the identifying strings and account as a check that the
    // id was not given to a newer item since the search.
    auto& items = records.items;
    // Account and identifying strings must match too, so a record that took over a deleted id
    // after the search is not removed.
    auto it = std::find_if(items.begin(), items.end(), [&](const Record& r) {
      return r.id == wanted.id && r.content.label == wanted.content.label &&
             r.content.description == wanted.content.description &&
             r.content.service == wanted.content.service &&
             r.content.account == wanted.content.account;
    });
    if (it == items.end())
      return CredentialStatus::failure(CredentialStatus::kNotFound, "the item is no longer stored");
    items.erase(it);
    return CredentialStatus::success();
  });
}

CredentialStatus FileCredentialStore::createItem(const CredentialIdentity& identity,
                                                 std::string_view account,
                                                 std::string_view secret) {
  // The secret is not checked, since it is stored as hex and may be any bytes.
  if (!isValidUtf8(identity.label) || !isValidUtf8(identity.description) ||
      !isValidUtf8(identity.service) || !isValidUtf8(account))
    return CredentialStatus::failure(CredentialStatus::kInvalid, "a value is not UTF-8 text");
  return update([&](RecordList& records) {
    // The id is chosen while the folder is locked, so two processes cannot pick the same one.
    const std::uint64_t id = records.nextId();
    Record& record = records.items.emplace_back();
    record.id = id;
    record.content.label = identity.label;
    record.content.description = identity.description;
    record.content.service = identity.service;
    record.content.account.emplace(account);
    record.content.secret.emplace(secret);
    return CredentialStatus::success();
  });
}

}  // namespace vn
