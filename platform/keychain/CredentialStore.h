#pragma once
// The credential store: generic-password items identified by three strings
// (label, description, service), each holding an account and a secret. It
// offers the six operations that the keychain item is written against:
// search by the identifying strings, step to the next match, copy an item's
// content, give content back, delete an item, create an item.
//
// Values are bytes with their length (std::string used as a byte string);
// the identifying strings and the account must be UTF-8, the secret may be
// any bytes, the empty secret included. Items of one search come oldest
// first.
//
// Backends: the Secret Service on the session bus (SecretServiceCredentialStore)
// and a private file under the user's data folder (FileCredentialStore).
// standard() picks one once per process and says which in the platform log.
//
// No operation throws; each returns a CredentialStatus.
// Thread: the thread that runs the plug-in; a store is not locked.
// Lifetimes: a Search or Item belongs to the store that made it and must not
// outlive it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vn {

struct CredentialStatus {
  enum Code : std::int32_t {
    kOk = 0,
    kNotFound = 1,     // no (more) matching items, or the item is gone
    kUnavailable = 2,  // the store cannot be reached: no service, no data folder, locked
    kCorrupt = 3,      // what is stored cannot be read as credentials; left untouched
    kIoError = 4,      // reading or writing failed
    kInvalid = 5,      // a value the store cannot hold, or a handle of another store
  };

  Code code = kOk;
  std::string message;

  bool ok() const { return code == kOk; }
  static CredentialStatus success() { return {}; }
  static CredentialStatus failure(Code code, std::string message) {
    return {code, std::move(message)};
  }
};

// What identifies an item.
struct CredentialIdentity {
  std::string label;
  std::string description;
  std::string service;
};

// What copyContent reads: the four attributes and the secret, each none when
// the item does not have it.
struct CredentialContent {
  std::optional<std::string> label;
  std::optional<std::string> description;
  std::optional<std::string> service;
  std::optional<std::string> account;
  std::optional<std::string> secret;
};

class CredentialStore {
 public:
  // Handles; released by destroying them.
  class Search {
   public:
    virtual ~Search() = default;
  };
  class Item {
   public:
    virtual ~Item() = default;
  };

  virtual ~CredentialStore() = default;

  // A short description for the log: which backend, where.
  virtual std::string describe() const = 0;

  // Starts a search over the items whose three identifying strings equal
  // `identity` exactly. On success `search` holds the search.
  virtual CredentialStatus createSearch(const CredentialIdentity& identity,
                                        std::unique_ptr<Search>& search) = 0;
  // The next match into `item`; kNotFound when none is left.
  virtual CredentialStatus copyNext(Search& search, std::unique_ptr<Item>& item) = 0;
  // Reads the item's attributes and secret into `content`.
  virtual CredentialStatus copyContent(Item& item, CredentialContent& content) = 0;
  // Gives content back: overwrites the secret's bytes and clears everything.
  virtual void freeContent(CredentialContent& content);
  // Removes the item from the store.
  virtual CredentialStatus deleteItem(Item& item) = 0;
  // Adds a new item (even when an equal one exists) with the identifying
  // strings, the account and the secret.
  virtual CredentialStatus createItem(const CredentialIdentity& identity, std::string_view account,
                                      std::string_view secret) = 0;

  // The store of this process: the Secret Service when one answers on the
  // session bus and has a default collection, otherwise the private file.
  // Chosen on first use; the choice and its reason go to the platform log.
  static CredentialStore& standard();
  // Makes that choice afresh (logging it) without keeping the result.
  static std::unique_ptr<CredentialStore> choose();
};

}  // namespace vn
