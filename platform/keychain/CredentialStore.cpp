/*
 * Chooses and keeps the process's credential backend. choose tries the Secret Service first and
 * otherwise falls back to the private file, logging which it took and why. standard holds one such
 * choice for the whole process, made on first call.
 */
#include "keychain/CredentialStore.h"

#include <string.h>

#include "keychain/FileCredentialStore.h"
#include "keychain/SecretServiceCredentialStore.h"
#include "log/PlatformLog.h"

namespace vn {

void CredentialStore::freeContent(CredentialContent& content) {
  // The secret's bytes are zeroed with explicit_bzero before the optional that holds them is
  // reset.
  if (content.secret) explicit_bzero(content.secret->data(), content.secret->size());
  content = CredentialContent{};
}

std::unique_ptr<CredentialStore> CredentialStore::choose() {
  std::string whyNot;
  if (auto service = SecretServiceCredentialStore::connect(whyNot)) {
    PlatformLog::write("Credential store: the Secret Service on the session bus");
    return service;
  }
  auto path = FileCredentialStore::defaultPath();
  PlatformLog::format(
      "Credential store: not using the desktop keyring ({}); credentials are kept in {}", whyNot,
      path ? "the private file " + path->string()
           : std::string("no file: the user has no data folder"));
  // Without a data folder the file store gets an empty path, so its searches and writes answer
  // kUnavailable.
  return std::make_unique<FileCredentialStore>(path.value_or(std::filesystem::path()));
}

CredentialStore& CredentialStore::standard() {
  // C++ initialises a function-local static exactly once, even with concurrent first calls, so
  // choose runs only once.
  static const std::unique_ptr<CredentialStore> store = choose();
  return *store;
}

}  // namespace vn
