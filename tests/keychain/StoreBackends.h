#pragma once
// The two credential-store backends as test parameters: the private file in a
// scratch folder, and the Secret Service of the private session that
// with-secret-service.sh starts. The Secret Service is used only inside that
// session, never the keyring of whoever runs the tests.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "keychain/CredentialStore.h"
#include "keychain/FileCredentialStore.h"
#include "keychain/SecretServiceCredentialStore.h"

namespace keychain_test {

namespace fs = std::filesystem;

inline const char* kFileBackend = "File";
inline const char* kSecretServiceBackend = "SecretService";

// A fresh scratch folder for the running test.
inline fs::path scratchFolder() {
  const auto* info = testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : name)
    if (c == '/') c = '_';
  const char* tmp = std::getenv("VN_TEST_TMP");
  fs::path dir = fs::path(tmp ? tmp : "/tmp") / "keychain" / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// Why the Secret Service cannot be used here, or "" when it can.
inline std::string secretServiceSkipReason() {
  if (const char* why = std::getenv("VN_SECRET_SERVICE_SKIP"))
    return std::string("Secret Service tests skipped: ") + why;
  if (std::getenv("VN_SECRET_SERVICE_PID") == nullptr)
    return "Secret Service tests skipped: not inside with-secret-service.sh (run them through "
           "ctest, which starts a private keyring)";
  return "";
}

// Makes the store of `backend`; for the file backend under `folder`.
// Fails the test when the private Secret Service cannot be reached.
inline std::unique_ptr<vn::CredentialStore> makeStore(const std::string& backend,
                                                      const fs::path& folder) {
  if (backend == kFileBackend)
    return std::make_unique<vn::FileCredentialStore>(folder / "data" / "VistunoExporter" /
                                                     "credentials.json");
  std::string whyNot;
  auto store = vn::SecretServiceCredentialStore::connect(whyNot);
  EXPECT_NE(store, nullptr) << "private Secret Service unreachable: " << whyNot;
  return store;
}

// Accounts of the items matching `identity`, in the order the store yields them.
inline std::vector<std::string> storedAccounts(vn::CredentialStore& store,
                                               const vn::CredentialIdentity& identity) {
  std::vector<std::string> accounts;
  std::unique_ptr<vn::CredentialStore::Search> search;
  if (!store.createSearch(identity, search).ok()) return {"<search failed>"};
  std::unique_ptr<vn::CredentialStore::Item> item;
  while (store.copyNext(*search, item).ok()) {
    vn::CredentialContent content;
    if (store.copyContent(*item, content).ok())
      accounts.push_back(content.account.value_or("<none>"));
    else
      accounts.push_back("<unreadable>");
  }
  return accounts;
}

// Deletes every item matching `identity`.
inline void removeAll(vn::CredentialStore& store, const vn::CredentialIdentity& identity) {
  std::unique_ptr<vn::CredentialStore::Search> search;
  if (!store.createSearch(identity, search).ok()) return;
  std::unique_ptr<vn::CredentialStore::Item> item;
  while (store.copyNext(*search, item).ok()) store.deleteItem(*item);
}

// Fixture base for tests run against both backends.
class BackendTest : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (GetParam() == std::string(kSecretServiceBackend)) {
      const std::string why = secretServiceSkipReason();
      if (!why.empty()) GTEST_SKIP() << why;
    }
    mFolder = scratchFolder();
    mStore = makeStore(GetParam(), mFolder);
    ASSERT_NE(mStore, nullptr);
  }

  fs::path mFolder;
  std::unique_ptr<vn::CredentialStore> mStore;
};

inline std::string backendName(const testing::TestParamInfo<const char*>& info) {
  return info.param;
}

}  // namespace keychain_test
