// The credential store's six operations against both backends, and the file
// backend's protection against what it may find on disk.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "../texts/ScopedEnv.h"
#include "StoreBackends.h"
#include "log/PlatformLog.h"

namespace keychain_test {
namespace {

using Accounts = std::vector<std::string>;
// The identity every parameterized test here uses. SetUp removes its items before each test, so
// each backend starts with none of them.
const vn::CredentialIdentity kIdentity{"Store Test", "application password", "Store Test"};

class CredentialStoreTest : public BackendTest {
 protected:
  void SetUp() override {
    BackendTest::SetUp();
    // A skipped or fatally failed base SetUp leaves mStore unusable, so nothing here may touch it.
    if (IsSkipped() || HasFatalFailure()) return;
    removeAll(*mStore, kIdentity);
  }
};

TEST_P(CredentialStoreTest, SearchOnAnEmptyStoreFindsNothing) {
  std::unique_ptr<vn::CredentialStore::Search> search;
  ASSERT_TRUE(mStore->createSearch(kIdentity, search).ok());
  std::unique_ptr<vn::CredentialStore::Item> item;
  // A search with no matches reports kNotFound and leaves the item pointer null.
  EXPECT_EQ(mStore->copyNext(*search, item).code, vn::CredentialStatus::kNotFound);
  EXPECT_EQ(item, nullptr);
}

// Items come back in the order they were created, with the exact bytes. The binary secret is built
// with an explicit length of 5 so that its embedded NUL byte is kept.
TEST_P(CredentialStoreTest, ItemsRoundTripTheirBytesOldestFirst) {
  struct Stored {
    const char* name;
    std::string account;
    std::string secret;
  };
  const Stored items[] = {
      {"plain", "ann@example.org", "secret"},
      {"non-ASCII", "Jürgen Weiß 日本", "pässwörd ✓"},
      {"empty secret", "empty", ""},
      {"binary secret", "binary", std::string("a\0b\xff\x01", 5)},
  };
  for (const auto& stored : items)
    ASSERT_TRUE(mStore->createItem(kIdentity, stored.account, stored.secret).ok()) << stored.name;

  std::unique_ptr<vn::CredentialStore::Search> search;
  ASSERT_TRUE(mStore->createSearch(kIdentity, search).ok());
  for (const auto& stored : items) {
    SCOPED_TRACE(stored.name);
    std::unique_ptr<vn::CredentialStore::Item> item;
    // The search is shared across the loop, so the i-th copyNext must return the i-th created
    // item.
    ASSERT_TRUE(mStore->copyNext(*search, item).ok());
    vn::CredentialContent content;
    ASSERT_TRUE(mStore->copyContent(*item, content).ok());
    EXPECT_EQ(content.label, kIdentity.label);
    EXPECT_EQ(content.description, kIdentity.description);
    EXPECT_EQ(content.service, kIdentity.service);
    EXPECT_EQ(content.account, stored.account);
    EXPECT_EQ(content.secret, stored.secret);
    mStore->freeContent(content);
    // freeContent clears the secret to nullopt, not just to an empty string.
    EXPECT_EQ(content.secret, std::nullopt);
  }
  std::unique_ptr<vn::CredentialStore::Item> item;
  // Once all four items have been returned, the next call reports kNotFound.
  EXPECT_EQ(mStore->copyNext(*search, item).code, vn::CredentialStatus::kNotFound);
}

TEST_P(CredentialStoreTest, SearchMatchesAllThreeStringsExactly) {
  // Each identity differs from kIdentity in exactly one string: the label's case, a trailing space
  // in the description, or a shorter service. None of them may match.
  const vn::CredentialIdentity others[] = {
      {"store test", kIdentity.description, kIdentity.service},
      {kIdentity.label, kIdentity.description + " ", kIdentity.service},
      {kIdentity.label, kIdentity.description, "Store"},
  };
  for (const auto& other : others) {
    // Leftovers from an earlier run are removed first. The cleanup at the end is needed because
    // SetUp clears only kIdentity.
    removeAll(*mStore, other);
    ASSERT_TRUE(mStore->createItem(other, "other", "x").ok());
  }
  ASSERT_TRUE(mStore->createItem(kIdentity, "wanted", "x").ok());
  EXPECT_EQ(storedAccounts(*mStore, kIdentity), Accounts{"wanted"});
  for (const auto& other : others) removeAll(*mStore, other);
}

TEST_P(CredentialStoreTest, DeleteRemovesOnlyThatItem) {
  for (const char* account : {"first", "second", "third"})
    ASSERT_TRUE(mStore->createItem(kIdentity, account, "pw").ok());
  std::unique_ptr<vn::CredentialStore::Search> search;
  ASSERT_TRUE(mStore->createSearch(kIdentity, search).ok());
  std::unique_ptr<vn::CredentialStore::Item> item;
  // The second copyNext overwrites item, so the handle deleted is the "second" account's.
  ASSERT_TRUE(mStore->copyNext(*search, item).ok());
  ASSERT_TRUE(mStore->copyNext(*search, item).ok());
  EXPECT_TRUE(mStore->deleteItem(*item).ok());
  EXPECT_EQ(storedAccounts(*mStore, kIdentity), (Accounts{"first", "third"}));
  // Deleting through the same handle again must fail instead of removing some other item.
  EXPECT_FALSE(mStore->deleteItem(*item).ok()) << "already deleted";
}

TEST_P(CredentialStoreTest, TextThatIsNotUtf8IsRefused) {
  // Malformed UTF-8 is refused with kInvalid, whether it is in the account or in the label, and
  // nothing is stored.
  EXPECT_EQ(mStore->createItem(kIdentity, "bad \xc3\x28", "pw").code,
            vn::CredentialStatus::kInvalid);
  EXPECT_EQ(mStore->createItem({"bad \xff", "d", "s"}, "a", "pw").code,
            vn::CredentialStatus::kInvalid);
  EXPECT_EQ(storedAccounts(*mStore, kIdentity), Accounts{});
}

// Runs every TEST_P of this suite once per backend, with each run named by backendName.
INSTANTIATE_TEST_SUITE_P(Backends, CredentialStoreTest,
                         testing::Values(kFileBackend, kSecretServiceBackend), backendName);

// --- The private file

class FileStoreTest : public testing::Test {
 protected:
  void SetUp() override {
    // Nothing is created on disk here; the first createItem of a test makes the folder and the
    // file.
    mFolder = scratchFolder() / "data" / "VistunoExporter";
    mFile = mFolder / "credentials.json";
    mStore = std::make_unique<vn::FileCredentialStore>(mFile);
  }
  static std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static mode_t mode(const fs::path& path) {
    // lstat reports a symbolic link's own mode. The 07777 mask keeps the permission, setuid,
    // setgid and sticky bits and drops the file type. If lstat fails, st stays zeroed, so the mode
    // reads as 0.
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 07777;
  }

  fs::path mFolder, mFile;
  std::unique_ptr<vn::FileCredentialStore> mStore;
};

TEST_F(FileStoreTest, FileIsPrivateAndReplacedWholeOnEveryChange) {
  ASSERT_TRUE(mStore->createItem(kIdentity, "ann", "one").ok());
  EXPECT_EQ(mode(mFolder), 0700u);
  EXPECT_EQ(mode(mFile), 0600u);

  // A second name for the current file keeps its content: a change must
  // write a new file and rename it into place, never write into this one.
  const fs::path before = mFolder.parent_path() / "before.json";
  // A hard link shares the file's data. Writing into the file in place would change what
  // before.json holds; renaming a new file into place leaves it as it was.
  fs::create_hard_link(mFile, before);
  const std::string oldText = read(before);
  ASSERT_TRUE(mStore->createItem(kIdentity, "bob", "two").ok());
  EXPECT_EQ(read(before), oldText);
  EXPECT_NE(read(mFile), oldText);
  EXPECT_EQ(mode(mFile), 0600u);

  // Leftovers of a write that a crash interrupted are cleared by the next one.
  std::ofstream(mFolder / ".credentials.json.Ab12Cd") << "{\"half";
  // The dot-named file stands where a half-finished write would be left; the next change must
  // remove it.
  ASSERT_TRUE(mStore->createItem(kIdentity, "cy", "three").ok());
  EXPECT_FALSE(fs::exists(mFolder / ".credentials.json.Ab12Cd"));
  EXPECT_EQ(storedAccounts(*mStore, kIdentity), (Accounts{"ann", "bob", "cy"}));
}

// A plain read through storedAccounts must restore 0600 on the file and 0700 on the folder, and
// log each old and new mode.
TEST_F(FileStoreTest, WiderPermissionsAreReadAndTightened) {
  ASSERT_TRUE(mStore->createItem(kIdentity, "ann", "pw").ok());
  fs::permissions(mFile, fs::perms(0644));
  fs::permissions(mFolder, fs::perms(0755));
  vn::PlatformLog::Capture log;
  EXPECT_EQ(storedAccounts(*mStore, kIdentity), Accounts{"ann"});
  EXPECT_EQ(mode(mFile), 0600u);
  EXPECT_EQ(mode(mFolder), 0700u);
  EXPECT_TRUE(log.contains("had mode 0644; set to 0600")) << testing::PrintToString(log.lines());
  EXPECT_TRUE(log.contains("had mode 0755; set to 0700"));
}

// Every case puts something unusable at the file's path. Both searching and creating must report
// kCorrupt and log the path, and the path must keep its type and, for a regular file, its bytes.
TEST_F(FileStoreTest, UnusableFileIsNeverWrittenOver) {
  const std::string valid =
      R"({"format": "vistuno-credentials", "version": 1, "items": [{"id": 1, "label": "Store Test",
          "description": "application password", "service": "Store Test", "account": "ann",
          "secret": "7077"}]})";
  struct Case {
    const char* name;
    std::function<void(const fs::path& file)> make;
  };
  // Each returned maker captures the content by value, so it stays valid after text() returns.
  auto text = [](std::string content) {
    return [content](const fs::path& file) { std::ofstream(file, std::ios::binary) << content; };
  };
  // The cases cover unparsable text, a wrong format or version, bad field values, and paths that
  // are not regular files. The secret in the valid text is hex, so the two hex cases break only
  // that field.
  const Case cases[] = {
      {"truncated", text(valid.substr(0, valid.size() / 2))},
      {"empty", text("")},
      {"binary garbage", text(std::string("\x00\x9f\xff{", 4))},
      {"another format", text(R"({"format": "other", "version": 1, "items": []})")},
      {"a newer version", text(R"({"format": "vistuno-credentials", "version": 2, "items": []})")},
      {"secret not hex", text(std::string(valid).replace(valid.find("7077"), 4, "7zz7"))},
      {"odd hex digits", text(std::string(valid).replace(valid.find("7077"), 4, "707"))},
      {"item without id",
       text(R"({"format": "vistuno-credentials", "version": 1, "items": [{"account": "a"}]})")},
      {"duplicate ids",
       text(R"({"format": "vistuno-credentials", "version": 1, "items": [{"id": 1}, {"id": 1}]})")},
      {"account not text", text(std::string(valid).replace(valid.find("\"ann\""), 5, "42"))},
      {"symbolic link",
       [&](const fs::path& file) {
         std::ofstream(file.parent_path() / "elsewhere.json") << valid;
         fs::create_symlink("elsewhere.json", file);
       }},
      {"a folder", [](const fs::path& file) { fs::create_directory(file); }},
      {"a named pipe", [](const fs::path& file) { ::mkfifo(file.c_str(), 0600); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh folder with mode 0700, so the only fault is the file the case
    // makes.
    fs::remove_all(mFolder);
    fs::create_directories(mFolder);
    fs::permissions(mFolder, fs::perms(0700));
    c.make(mFile);
    const auto status = fs::symlink_status(mFile);
    // Only a regular file is read; opening a named pipe could block, and a folder has no content
    // to compare.
    const std::string before = fs::is_regular_file(status) ? read(mFile) : "";

    vn::PlatformLog::Capture log;
    std::unique_ptr<vn::CredentialStore::Search> search;
    EXPECT_EQ(mStore->createSearch(kIdentity, search).code, vn::CredentialStatus::kCorrupt);
    EXPECT_EQ(mStore->createItem(kIdentity, "bob", "new").code, vn::CredentialStatus::kCorrupt);
    EXPECT_TRUE(log.contains(mFile.string())) << "the log names the file";

    // symlink_status does not follow links, so a link must still be a link, not a file written
    // through it.
    EXPECT_EQ(fs::symlink_status(mFile).type(), status.type());
    if (fs::is_regular_file(status)) {
      EXPECT_EQ(read(mFile), before);
    }
  }
}

TEST_F(FileStoreTest, DefaultPathFollowsTheDataFolder) {
  ScopedEnv env;
  // An absolute XDG_DATA_HOME is used as the data folder. A relative one is ignored, and the path
  // falls back to HOME/.local/share.
  env.set("XDG_DATA_HOME", "/data/home").set("HOME", "/home/ann");
  EXPECT_EQ(vn::FileCredentialStore::defaultPath(),
            fs::path("/data/home/VistunoExporter/credentials.json"));
  env.set("XDG_DATA_HOME", "relative/is/ignored");
  EXPECT_EQ(vn::FileCredentialStore::defaultPath(),
            fs::path("/home/ann/.local/share/VistunoExporter/credentials.json"));
}

TEST(CredentialStoreChoiceTest, ChoiceAndItsReasonAreLogged) {
  {
    ScopedEnv env;
    env.set("DBUS_SESSION_BUS_ADDRESS", std::nullopt).set("XDG_RUNTIME_DIR", std::nullopt);
    vn::PlatformLog::Capture log;
    auto store = vn::CredentialStore::choose();
    EXPECT_NE(dynamic_cast<vn::FileCredentialStore*>(store.get()), nullptr);
    EXPECT_TRUE(log.contains("not using the desktop keyring (no D-Bus session bus)"))
        << testing::PrintToString(log.lines());
  }
  const std::string why = secretServiceSkipReason();
  // The Secret Service half runs only where secretServiceSkipReason() finds the service usable.
  if (!why.empty()) GTEST_SKIP() << why;
  vn::PlatformLog::Capture log;
  auto store = vn::CredentialStore::choose();
  EXPECT_NE(dynamic_cast<vn::SecretServiceCredentialStore*>(store.get()), nullptr);
  EXPECT_TRUE(log.contains("the Secret Service on the session bus"));
}

}  // namespace
}  // namespace keychain_test
