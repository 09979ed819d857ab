#pragma once
// The credential store in the desktop keyring, through the Secret Service on
// the D-Bus session bus (libsecret). Each item is one secret item of the
// schema "com.quorvane.Vistuno.GenericPassword" whose attributes hold the
// label, description, service and account, whose display label is the label,
// and whose secret is the password bytes. New items go to the default
// collection (the user's login keyring).
//
// Calls are synchronous D-Bus round trips (at most the bus's default timeout
// each). A locked collection is unlocked through the service, which may ask
// the user. A service that goes away between two calls makes the later call
// fail with kUnavailable; nothing is cached across calls except the handles.
//
// Thread: the plug-in's thread. libsecret runs its own GLib main context for
// each call, so no GLib main loop is needed.

#include <memory>
#include <string>

#include "keychain/CredentialStore.h"

namespace vn {

class SecretServiceCredentialStore : public CredentialStore {
 public:
  // Connects when a session bus is known (DBUS_SESSION_BUS_ADDRESS or
  // $XDG_RUNTIME_DIR/bus), a Secret Service answers on it, and it has a
  // default collection. Otherwise null, with the reason in `whyNot`.
  static std::unique_ptr<SecretServiceCredentialStore> connect(std::string& whyNot);
  ~SecretServiceCredentialStore() override;

  std::string describe() const override;
  CredentialStatus createSearch(const CredentialIdentity& identity,
                                std::unique_ptr<Search>& search) override;
  CredentialStatus copyNext(Search& search, std::unique_ptr<Item>& item) override;
  CredentialStatus copyContent(Item& item, CredentialContent& content) override;
  CredentialStatus deleteItem(Item& item) override;
  CredentialStatus createItem(const CredentialIdentity& identity, std::string_view account,
                              std::string_view secret) override;

 private:
  struct Service;  // the libsecret service proxy
  class ServiceSearch;
  class ServiceItem;

  explicit SecretServiceCredentialStore(std::unique_ptr<Service> service);

  std::unique_ptr<Service> mService;
};

}  // namespace vn
