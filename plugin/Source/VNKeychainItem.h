#pragma once
// The remembered sign-in: the user name and password kept in the credential
// store between uses of the plug-in, as one generic-password item identified
// by its label, description and service ("Quorvane: Vistuno",
// "application password", "Quorvane: Vistuno"), with the user name as its
// account and the password as its secret.
//
// Making an item reads the stored credentials at once, so the sign-in fields
// come up filled in. The setters change only this object; writeToKeychain
// and deleteFromKeychain change the store. No failure reaches the caller:
// each is written to the error log (source "Source/VNKeychainItem") and the
// operation stops, leaving the fields as they were.
//
// Thread: the host's main thread; store calls are synchronous.
// Lifetimes: a store given to the constructor is not owned and must outlive
// the item.

#include <map>
#include <optional>
#include <string>

#include "keychain/CredentialStore.h"

class VNKeychainItem {
 public:
  // The values travelling between the operations, under the keys "label",
  // "description", "service", "username" and "password".
  using Attributes = std::map<std::string, std::string>;

  // The standard identity, in the process's credential store.
  VNKeychainItem();
  // Keeps the three strings and reads the stored item they identify: its
  // account becomes the user name and its secret the password (none for what
  // the store does not have). `store` null: the process's credential store.
  VNKeychainItem(std::string label, std::string description, std::string service,
                 vn::CredentialStore* store = nullptr);

  VNKeychainItem(const VNKeychainItem&) = delete;
  VNKeychainItem& operator=(const VNKeychainItem&) = delete;

  // The user name, or "" when there is none. The setter does not touch the store.
  std::string username() const;
  void setUsername(std::optional<std::string> username);
  // The password, or "" when there is none. The setter does not touch the store.
  std::string password() const;
  void setPassword(std::optional<std::string> password);

  // Deletes the stored item, then stores one with the current values. With no
  // user name or no password, the store is left without credentials.
  void writeToKeychain();
  // Deletes the stored item; nothing when none is stored.
  void deleteFromKeychain();

 private:
  // The fields as a map, in the order label, description, service, username,
  // password, ending before the first one that is none.
  Attributes attributesFromFields(bool withCredentials) const;

  // Reads the first stored item matching the map's identity. Returns what
  // was read; empty when nothing is stored or on failure.
  Attributes keychainItemWithAttributes(const Attributes* attributes);
  // Deletes the last stored item matching the map's identity.
  void deleteKeychainItemWithAttributes(const Attributes* attributes);
  // Stores a new item with the map's five values.
  void addKeychainItemWithAttributes(const Attributes* attributes);

  std::optional<std::string> mUsername;
  std::optional<std::string> mPassword;
  std::string mLabel;
  std::string mDesciption;
  std::string mService;
  vn::CredentialStore* iStore;  // not owned
};
