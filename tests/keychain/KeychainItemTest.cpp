// VNKeychainItem against both credential-store backends: what is remembered,
// which item is read and which deleted, and that every failure ends in the
// error log rather than at the caller.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <regex>
#include <stdexcept>
#include <thread>

#include "../texts/ScopedEnv.h"
#include "ReportError.h"
#include "StoreBackends.h"
#include "VNKeychainItem.h"

namespace keychain_test {
namespace {

using Accounts = std::vector<std::string>;
using Lines = std::vector<int>;
// The identity newItem() passes to VNKeychainItem and the one each test clears first, so the test
// and the item look at the same entries.
const vn::CredentialIdentity kStandard{"Quorvane: Vistuno", "application password",
                                       "Quorvane: Vistuno"};

// Switches the error log on in a scratch Documents folder for one test and
// reads back the lines reported for "Source/VNKeychainItem".
class ErrorLog {
 public:
  explicit ErrorLog(const fs::path& folder) : mFolder(folder / "Documents") {
    // The variable is set before reporting is started. At destruction the destructor body ends
    // reporting first, and the mEnv member restores the variable afterwards.
    mEnv.set("XDG_DOCUMENTS_DIR", mFolder.string());
    CReportError::InitErrorReporting();
  }
  ~ErrorLog() { CReportError::TerminateErrorReporting(); }

  // Line numbers reported since the last call.
  Lines take() {
    // The whole log is read again each time; if the file is missing, the text is empty and no
    // lines are found.
    std::ifstream in(mFolder / "KXErrorLog.txt", std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Only entries reported for Source/VNKeychainItem, each ended by CRLF, are counted.
    static const std::regex entry(R"( : Source/VNKeychainItem, Line (\d+)\r\n)");
    Lines lines;
    for (std::sregex_iterator it(text.begin(), text.end(), entry), end; it != end; ++it)
      lines.push_back(std::stoi((*it)[1]));
    // Example: after 3 entries were seen, a log with 5 gives the last 2. The min keeps a log
    // shorter than mSeen from giving a start past the end.
    Lines fresh(lines.begin() + static_cast<std::ptrdiff_t>(std::min(mSeen, lines.size())),
                lines.end());
    mSeen = lines.size();
    return fresh;
  }

 private:
  ScopedEnv mEnv;
  fs::path mFolder;
  std::size_t mSeen = 0;
};

class KeychainItemTest : public BackendTest {
 protected:
  // The error log starts only after the store has been cleared, so the clearing itself reports
  // nothing. TearDown ends the log before the base class tears down.
  void SetUp() override {
    BackendTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    removeAll(*mStore, kStandard);
    mLog = std::make_unique<ErrorLog>(mFolder);
  }
  void TearDown() override { mLog.reset(); }

  // Every call makes a fresh item, which reads the store anew.
  std::unique_ptr<VNKeychainItem> newItem() {
    return std::make_unique<VNKeychainItem>(kStandard.label, kStandard.description,
                                            kStandard.service, mStore.get());
  }

  std::unique_ptr<ErrorLog> mLog;
};

TEST_P(KeychainItemTest, NothingStoredGivesEmptyValuesAndNoReports) {
  auto item = newItem();
  EXPECT_EQ(item->username(), "");
  EXPECT_EQ(item->password(), "");
  item->deleteFromKeychain();
  EXPECT_EQ(storedAccounts(*mStore, kStandard), Accounts{});
  EXPECT_EQ(mLog->take(), Lines{});
}

TEST_P(KeychainItemTest, WrittenCredentialsComeBackInANewItem) {
  struct Case {
    const char* name;
    std::string username, password;
  };
  const Case cases[] = {
      {"plain", "ann@example.org", "s3cret"},
      {"outside ASCII", "Zoë Ångström", "пароль 密码 🔑"},
      {"empty password", "bob", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto item = newItem();
    item->setUsername(c.username);
    item->setPassword(c.password);
    item->writeToKeychain();
    auto again = newItem();
    EXPECT_EQ(again->username(), c.username);
    EXPECT_EQ(again->password(), c.password);
    // One account after each case shows that each write replaced the previous case's item instead
    // of adding one.
    EXPECT_EQ(storedAccounts(*mStore, kStandard), Accounts{c.username}) << "one item";
  }
  EXPECT_EQ(mLog->take(), Lines{});
}

// With two matching items, reading takes the one created first and deleting removes the one
// created last.
TEST_P(KeychainItemTest, OfTwoMatchingItemsTheFirstIsReadAndTheLastDeleted) {
  ASSERT_TRUE(mStore->createItem(kStandard, "first", "pw1").ok());
  ASSERT_TRUE(mStore->createItem(kStandard, "second", "pw2").ok());
  auto item = newItem();
  EXPECT_EQ(item->username(), "first");
  EXPECT_EQ(item->password(), "pw1");
  item->deleteFromKeychain();
  EXPECT_EQ(storedAccounts(*mStore, kStandard), Accounts{"first"});
  EXPECT_EQ(mLog->take(), Lines{});
}

TEST_P(KeychainItemTest, WritingWithoutUserNameOrPasswordLeavesNothingStored) {
  struct Case {
    const char* name;
    std::optional<std::string> username, password;
  };
  const Case cases[] = {
      {"no password", "ann", std::nullopt},
      {"no user name", std::nullopt, "pw"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An old item is stored first, so writing with one value missing must remove it as well.
    // Exactly one error entry is reported per case.
    ASSERT_TRUE(mStore->createItem(kStandard, "old", "old").ok());
    auto item = newItem();
    item->setUsername(c.username);
    item->setPassword(c.password);
    item->writeToKeychain();
    EXPECT_EQ(storedAccounts(*mStore, kStandard), Accounts{});
    EXPECT_EQ(mLog->take(), Lines{230});
    // The user name set on the item is kept in memory even though nothing was stored.
    EXPECT_EQ(item->username(), c.username.value_or(""));
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, KeychainItemTest,
                         testing::Values(kFileBackend, kSecretServiceBackend), backendName);

TEST(KeychainItemDefaultTest, DefaultItemUsesTheProcessStore) {
  const fs::path folder = scratchFolder();
  ScopedEnv env;
  // This test has no backend parameter. XDG_DATA_HOME points any file store into the scratch
  // folder.
  env.set("XDG_DATA_HOME", (folder / "data").string());
  if (!secretServiceSkipReason().empty()) {
    // Outside the private session the process store must not be a real
    // keyring: without a bus it is the file under the scratch data folder.
    env.set("DBUS_SESSION_BUS_ADDRESS", std::nullopt).set("XDG_RUNTIME_DIR", std::nullopt);
  }
  {
    // The block destroys the first item, so the reads after it come only from the store.
    VNKeychainItem item;
    item.setUsername("carol");
    item.setPassword("pw");
    item.writeToKeychain();
  }
  VNKeychainItem again;
  EXPECT_EQ(again.username(), "carol");
  EXPECT_EQ(again.password(), "pw");
  again.deleteFromKeychain();
  // After the delete, a fresh default item finds nothing.
  EXPECT_EQ(VNKeychainItem().username(), "");
}

// --- Failures

// Passes every call on to a real store, with a hook after a search is made.
class HookedStore : public vn::CredentialStore {
 public:
  // Holds only a reference, so the inner store must outlive this object.
  explicit HookedStore(vn::CredentialStore& inner) : mInner(inner) {}
  std::function<void()> afterSearch;
  bool throwEverywhere = false;

  std::string describe() const override { return "hooked " + mInner.describe(); }
  vn::CredentialStatus createSearch(const vn::CredentialIdentity& identity,
                                    std::unique_ptr<Search>& search) override {
    check();
    auto status = mInner.createSearch(identity, search);
    // exchange clears the hook before calling it. The hook runs once, after the first search, even
    // if it calls createSearch itself.
    if (afterSearch) std::exchange(afterSearch, nullptr)();
    return status;
  }
  vn::CredentialStatus copyNext(Search& search, std::unique_ptr<Item>& item) override {
    check();
    return mInner.copyNext(search, item);
  }
  vn::CredentialStatus copyContent(Item& item, vn::CredentialContent& content) override {
    check();
    return mInner.copyContent(item, content);
  }
  vn::CredentialStatus deleteItem(Item& item) override {
    check();
    return mInner.deleteItem(item);
  }
  vn::CredentialStatus createItem(const vn::CredentialIdentity& identity, std::string_view account,
                                  std::string_view secret) override {
    check();
    return mInner.createItem(identity, account, secret);
  }

 private:
  // Checks before forwarding, so a throwing call never reaches the inner store.
  void check() const {
    if (throwEverywhere) throw std::runtime_error("store failure");
  }
  vn::CredentialStore& mInner;
};

TEST_P(KeychainItemTest, ExceptionsFromTheStoreAreReportedNotPropagated) {
  HookedStore store(*mStore);
  store.throwEverywhere = true;
  VNKeychainItem item(kStandard.label, kStandard.description, kStandard.service, &store);
  // The constructor's read reports one entry, the write reports two and the delete one. Each
  // exception is caught inside the item, and the user name set in memory is kept.
  EXPECT_EQ(mLog->take(), Lines{132});
  item.setUsername("ann");
  item.setPassword("pw");
  item.writeToKeychain();
  EXPECT_EQ(mLog->take(), (Lines{202, 263}));
  item.deleteFromKeychain();
  EXPECT_EQ(mLog->take(), Lines{202});
  EXPECT_EQ(item.username(), "ann");
}

class FileKeychainItemTest : public KeychainItemTest {
 protected:
  // The bytes of a regular file (not following a link); "" for anything else.
  static std::string contentIfFile(const fs::path& file) {
    // symlink_status does not follow links, so a link or a folder gives "".
    if (!fs::is_regular_file(fs::symlink_status(file))) return "";
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
};

TEST_P(FileKeychainItemTest, UnusableCredentialsFileLeavesTheItemEmpty) {
  const fs::path file = mFolder / "data" / "VistunoExporter" / "credentials.json";
  struct Case {
    const char* name;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"truncated",
       [&] { std::ofstream(file) << R"({"format": "vistuno-credentials", "version": 1, "it)"; }},
      {"a folder", [&] { fs::create_directory(file); }},
      {"a symbolic link",
       [&] {
         std::ofstream(file.parent_path() / "real.json")
             << R"({"format": "vistuno-credentials", "version": 1, "items": []})";
         fs::create_symlink("real.json", file);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh 0700 folder, so the only fault is the file the case makes.
    fs::remove_all(file.parent_path());
    fs::create_directories(file.parent_path());
    fs::permissions(file.parent_path(), fs::perms(0700));
    c.make();
    const auto type = fs::symlink_status(file).type();
    const std::string before = contentIfFile(file);

    auto item = newItem();
    EXPECT_EQ(item->username(), "");
    EXPECT_EQ(item->password(), "");
    // Reading reports one entry and writing two. Afterwards the path must keep its type and bytes.
    EXPECT_EQ(mLog->take(), Lines{67});
    item->setUsername("ann");
    item->setPassword("pw");
    item->writeToKeychain();
    EXPECT_EQ(mLog->take(), (Lines{183, 254}));

    EXPECT_EQ(fs::symlink_status(file).type(), type) << "never replaced";
    EXPECT_EQ(contentIfFile(file), before);
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, FileKeychainItemTest, testing::Values(kFileBackend),
                         backendName);

class SecretServiceKeychainItemTest : public KeychainItemTest {
 protected:
  // Ends the private keyring daemon and waits until it is gone.
  static void stopSecretService() {
    // A value that is not a number gives 0 from atoi and fails the check. An ASSERT here returns
    // only from this function.
    const pid_t pid = static_cast<pid_t>(std::atoi(std::getenv("VN_SECRET_SERVICE_PID")));
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string pidText, name, state;
      // Reading the pid, name and state fields of /proc/<pid>/stat fails once the process is gone.
      // A zombie also counts as stopped, because it no longer serves requests.
      if (!(stat >> pidText >> name >> state) || state == "Z") return;  // gone or a zombie
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "keyring daemon did not stop";
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
};

TEST_P(SecretServiceKeychainItemTest, ServiceThatDisappearsMidCallLeavesTheItemEmpty) {
  ASSERT_TRUE(mStore->createItem(kStandard, "ann", "pw").ok());
  HookedStore store(*mStore);
  // The hook kills the daemon after the search is made, so the later calls on that search fail.
  store.afterSearch = [] { stopSecretService(); };  // the item is found, then the service goes
  VNKeychainItem item(kStandard.label, kStandard.description, kStandard.service, &store);
  EXPECT_EQ(item.username(), "");
  EXPECT_EQ(item.password(), "");
  EXPECT_EQ(mLog->take(), Lines{86});

  item.setUsername("bob");
  item.setPassword("pw2");
  item.writeToKeychain();
  EXPECT_EQ(mLog->take(), (Lines{183, 254}));
  // With the service gone, a new item's read fails from the start and reports one entry.
  VNKeychainItem later(kStandard.label, kStandard.description, kStandard.service, &store);
  EXPECT_EQ(later.username(), "");
  EXPECT_EQ(mLog->take(), Lines{67});
}

// This suite needs the running daemon, so it is instantiated for the Secret Service backend only.
INSTANTIATE_TEST_SUITE_P(Backends, SecretServiceKeychainItemTest,
                         testing::Values(kSecretServiceBackend), backendName);

}  // namespace
}  // namespace keychain_test
