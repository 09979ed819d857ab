/*
 * Keeps credentials as items in the desktop keyring through libsecret's synchronous calls, one
 * secret item per credential with string attributes for label, description, service and account.
 * `connect` checks that a session bus and a default collection exist, then keeps only the service
 * proxy; every later call goes back to the service. A search fetches all matching items at once,
 * sorts them oldest first and hands them out one by one through `copyNext`. Each `ServiceItem`
 * holds its own GObject reference, so it stays valid after its search is gone. GError results are
 * turned into `CredentialStatus` codes by `failure`.
 */
#include "keychain/SecretServiceCredentialStore.h"

#include <libsecret/secret.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "text/Utf8.h"

namespace vn {
namespace {

const SecretSchema& schema() {
  // Built once on first use. `s{}` zero-fills the whole attribute array, so the entry after
  // "account" has a null name, which ends the list for libsecret.
  static const SecretSchema kSchema = [] {
    SecretSchema s{};
    s.name = "com.quorvane.Vistuno.GenericPassword";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"label", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"description", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[2] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[3] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return kSchema;
}

// Owns a GError until the end of the scope.
struct ErrorHolder {
  GError* error = nullptr;
  ~ErrorHolder() {
    if (error) g_error_free(error);
  }
  // Gives "unknown" both when no error was set and when the error carries no message.
  std::string message() const { return error && error->message ? error->message : "unknown"; }
};

// Maps a GError to a status: a missing object gives kNotFound, any D-Bus or GIO error gives
// kUnavailable (the service or bus is gone), and every other error, or none at all, gives
// kIoError.
CredentialStatus failure(const std::string& what, const ErrorHolder& holder) {
  CredentialStatus::Code code = CredentialStatus::kIoError;
  if (holder.error) {
    if (holder.error->domain == SECRET_ERROR && holder.error->code == SECRET_ERROR_NO_SUCH_OBJECT)
      code = CredentialStatus::kNotFound;
    else if (holder.error->domain == G_DBUS_ERROR || holder.error->domain == G_IO_ERROR)
      code = CredentialStatus::kUnavailable;
  }
  return CredentialStatus::failure(code, what + ": " + holder.message());
}

// A hash table of borrowed C strings, for the attribute arguments.
struct Attributes {
  // Neither keys nor values are copied or freed by the table, so each string added must outlive
  // the libsecret call that reads the table.
  GHashTable* table = g_hash_table_new(g_str_hash, g_str_equal);
  ~Attributes() { g_hash_table_unref(table); }
  void add(const char* name, const std::string& value) {
    g_hash_table_insert(table, const_cast<char*>(name), const_cast<char*>(value.c_str()));
  }
};

// The account is not part of the identity; `createItem` checks it separately.
bool isUtf8(const CredentialIdentity& identity) {
  return isValidUtf8(identity.label) && isValidUtf8(identity.description) &&
         isValidUtf8(identity.service);
}

// Copies the value, so the result outlives the table; an absent attribute gives nullopt rather
// than an empty string.
std::optional<std::string> attribute(GHashTable* attributes, const char* name) {
  auto* value = static_cast<const char*>(g_hash_table_lookup(attributes, name));
  if (!value) return std::nullopt;
  return std::string(value);
}

// Object paths end in a number the service counts up ("/.../login/12"):
// compare the folder as text and the last part by length, then as text.
bool pathBefore(std::string_view a, std::string_view b) {
  // With no slash, `rfind` gives npos and npos + 1 wraps to 0, so the folder is empty and the leaf
  // is the whole string. Example: "/c/login/9" and "/c/login/12" share "/c/login/", and leaf "9"
  // is shorter than "12", so 9 sorts first, where plain text order would put it second.
  const auto slashA = a.rfind('/'), slashB = b.rfind('/');
  const auto folderA = a.substr(0, slashA + 1), folderB = b.substr(0, slashB + 1);
  if (folderA != folderB) return folderA < folderB;
  const auto leafA = a.substr(slashA + 1), leafB = b.substr(slashB + 1);
  if (leafA.size() != leafB.size()) return leafA.size() < leafB.size();
  return leafA < leafB;
}

std::string objectPath(SecretItem* item) {
  const char* path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(item));
  // An item with no object path compares as the empty string.
  return path ? path : "";
}

}  // namespace

struct SecretServiceCredentialStore::Service {
  explicit Service(SecretService* s) : service(s) {}
  ~Service() { g_object_unref(service); }
  SecretService* service;
};

class SecretServiceCredentialStore::ServiceItem final : public CredentialStore::Item {
 public:
  // The item's destructor releases the reference passed in, so callers must pass one they own.
  explicit ServiceItem(SecretItem* i) : item(i) {}  // takes a reference
  ~ServiceItem() override { g_object_unref(item); }
  SecretItem* item;
};

class SecretServiceCredentialStore::ServiceSearch final : public CredentialStore::Search {
 public:
  ~ServiceSearch() override {
    for (SecretItem* item : items) g_object_unref(item);
  }
  std::vector<SecretItem*> items;  // references, oldest first
  // Index of the next item `copyNext` hands out; it only grows.
  std::size_t next = 0;
};

std::unique_ptr<SecretServiceCredentialStore> SecretServiceCredentialStore::connect(
    std::string& whyNot) {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address == nullptr || *address == '\0') {
    // Without an address GLib would look for the bus itself, and as a last
    // resort try to launch one; only the standard socket is worth trying.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st {};
    if (runtime == nullptr || *runtime == '\0' ||
        ::stat((std::string(runtime) + "/bus").c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) {
      whyNot = "no D-Bus session bus";
      return nullptr;
    }
  }
  // The service reference goes into `holder` before the collection check, so it is released on
  // every early return.
  ErrorHolder error;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error.error);
  if (service == nullptr) {
    whyNot = "cannot reach the Secret Service: " + error.message();
    return nullptr;
  }
  auto holder = std::make_unique<Service>(service);
  // The collection is looked up only to prove one exists; it is released at once, and `createItem`
  // looks it up again.
  SecretCollection* collection = secret_collection_for_alias_sync(
      service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error.error);
  if (collection == nullptr) {
    whyNot = error.error ? "the Secret Service does not answer: " + error.message()
                         : "the Secret Service has no default keyring";
    return nullptr;
  }
  g_object_unref(collection);
  return std::unique_ptr<SecretServiceCredentialStore>(
      new SecretServiceCredentialStore(std::move(holder)));
}

SecretServiceCredentialStore::SecretServiceCredentialStore(std::unique_ptr<Service> service)
    : mService(std::move(service)) {}

SecretServiceCredentialStore::~SecretServiceCredentialStore() = default;

std::string SecretServiceCredentialStore::describe() const {
  return "Secret Service on the session bus";
}

CredentialStatus SecretServiceCredentialStore::createSearch(const CredentialIdentity& identity,
                                                            std::unique_ptr<Search>& search) {
  if (!isUtf8(identity))
    return CredentialStatus::failure(CredentialStatus::kInvalid, "a value is not UTF-8 text");
  Attributes attributes;
  attributes.add("label", identity.label);
  attributes.add("description", identity.description);
  attributes.add("service", identity.service);
  ErrorHolder error;
  // The account is not an attribute of the search, so every account stored under this label,
  // description and service is found. SECRET_SEARCH_ALL returns every match, not just the first.
  // SECRET_SEARCH_UNLOCK asks the service to unlock locked items, which may prompt the user.
  GList* found = secret_service_search_sync(
      mService->service, &schema(), attributes.table,
      static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK), nullptr,
      &error.error);
  if (error.error) {
    g_list_free_full(found, g_object_unref);
    return failure("search failed", error);
  }
  auto result = std::make_unique<ServiceSearch>();
  for (GList* node = found; node != nullptr; node = node->next)
    result->items.push_back(static_cast<SecretItem*>(node->data));
  g_list_free(found);  // the references moved into result
  // The service answers in no particular order; oldest first, like the file.
  std::stable_sort(result->items.begin(), result->items.end(), [](SecretItem* a, SecretItem* b) {
    // Creation times only count whole seconds, so items made within the same second tie. The
    // object path, whose last part the service counts up, then decides.
    const guint64 createdA = secret_item_get_created(a), createdB = secret_item_get_created(b);
    if (createdA != createdB) return createdA < createdB;
    return pathBefore(objectPath(a), objectPath(b));
  });
  search = std::move(result);
  return CredentialStatus::success();
}

CredentialStatus SecretServiceCredentialStore::copyNext(Search& search,
                                                        std::unique_ptr<Item>& item) {
  auto* serviceSearch = dynamic_cast<ServiceSearch*>(&search);
  if (!serviceSearch)
    return CredentialStatus::failure(CredentialStatus::kInvalid, "a search of another store");
  if (serviceSearch->next >= serviceSearch->items.size())
    return CredentialStatus::failure(CredentialStatus::kNotFound, "no more items");
  // The index advances before the item is returned. The item gets its own reference, so the search
  // and the item can be destroyed in either order.
  SecretItem* next = serviceSearch->items[serviceSearch->next++];
  item = std::make_unique<ServiceItem>(static_cast<SecretItem*>(g_object_ref(next)));
  return CredentialStatus::success();
}

CredentialStatus SecretServiceCredentialStore::copyContent(Item& item, CredentialContent& content) {
  auto* serviceItem = dynamic_cast<ServiceItem*>(&item);
  if (!serviceItem)
    return CredentialStatus::failure(CredentialStatus::kInvalid, "an item of another store");
  ErrorHolder error;
  // Always asks the service, so a service that went away is noticed here.
  if (!secret_item_load_secret_sync(serviceItem->item, nullptr, &error.error))
    return failure("cannot read the secret", error);
  SecretValue* value = secret_item_get_secret(serviceItem->item);
  if (value == nullptr)
    return CredentialStatus::failure(CredentialStatus::kUnavailable, "the item is locked");
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  CredentialContent read;
  // Copies by length, so a secret containing zero bytes is kept whole.
  read.secret = std::string(bytes ? bytes : "", bytes ? length : 0);
  secret_value_unref(value);

  // The returned table is a new reference and is released here. Attributes missing from the item
  // stay nullopt.
  GHashTable* attributes = secret_item_get_attributes(serviceItem->item);
  if (attributes != nullptr) {
    read.label = attribute(attributes, "label");
    read.description = attribute(attributes, "description");
    read.service = attribute(attributes, "service");
    read.account = attribute(attributes, "account");
    g_hash_table_unref(attributes);
  }
  // `content` is written only on success, so a failure leaves the caller's value untouched.
  content = std::move(read);
  return CredentialStatus::success();
}

CredentialStatus SecretServiceCredentialStore::deleteItem(Item& item) {
  auto* serviceItem = dynamic_cast<ServiceItem*>(&item);
  if (!serviceItem)
    return CredentialStatus::failure(CredentialStatus::kInvalid, "an item of another store");
  ErrorHolder error;
  // The `ServiceItem` keeps its proxy reference after deletion; it is released only when the item
  // object is destroyed.
  if (!secret_item_delete_sync(serviceItem->item, nullptr, &error.error))
    return failure("cannot delete the item", error);
  return CredentialStatus::success();
}

CredentialStatus SecretServiceCredentialStore::createItem(const CredentialIdentity& identity,
                                                          std::string_view account,
                                                          std::string_view secret) {
  // Copied into a std::string because `Attributes` needs a terminated C string that lives until
  // the create call returns.
  const std::string accountText(account);
  if (!isUtf8(identity) || !isValidUtf8(accountText))
    return CredentialStatus::failure(CredentialStatus::kInvalid, "a value is not UTF-8 text");
  ErrorHolder error;
  SecretCollection* collection = secret_collection_for_alias_sync(
      mService->service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error.error);
  if (collection == nullptr) {
    if (error.error) return failure("cannot open the default keyring", error);
    return CredentialStatus::failure(CredentialStatus::kUnavailable, "no default keyring");
  }
  Attributes attributes;
  attributes.add("label", identity.label);
  attributes.add("description", identity.description);
  attributes.add("service", identity.service);
  attributes.add("account", accountText);
  // An empty `string_view` may have a null data pointer, so "" is passed instead; the length is
  // given, so zero bytes inside the secret are kept.
  SecretValue* value = secret_value_new(secret.empty() ? "" : secret.data(),
                                        static_cast<gssize>(secret.size()), "text/plain");
  SecretItem* created =
      secret_item_create_sync(collection, &schema(), attributes.table, identity.label.c_str(),
                              value, SECRET_ITEM_CREATE_NONE, nullptr, &error.error);
  secret_value_unref(value);
  g_object_unref(collection);
  if (created == nullptr) return failure("cannot create the item", error);
  g_object_unref(created);
  return CredentialStatus::success();
}

}  // namespace vn
