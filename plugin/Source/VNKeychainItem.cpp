/*
 * Keeps one application credential, a username and password, in the platform credential store
 * under a label, description and service. The constructor reads any stored values into the fields,
 * and the setters change only the fields. writeToKeychain replaces the stored entry by deleting it
 * and then adding one built from the fields. Each store operation takes an attribute map, checks
 * it for the three identifying values and runs guarded, so a failure goes to the platform log and
 * the error log instead of escaping.
 */
#include "VNKeychainItem.h"

#include <cstdint>
#include <memory>

#include "ReportError.h"
#include "log/PlatformLog.h"
#include "text/Utf8.h"

namespace {

constexpr const char* kSourcePath = "Source/VNKeychainItem";

// Source lines that failures are reported under.
constexpr std::int32_t kReadNoMap = 41;
constexpr std::int32_t kReadNoIdentity = 48;
constexpr std::int32_t kReadSearchFailed = 67;
constexpr std::int32_t kReadContentFailed = 86;
constexpr std::int32_t kReadOtherFailure = 132;
constexpr std::int32_t kDeleteNoMap = 156;
constexpr std::int32_t kDeleteNoIdentity = 163;
constexpr std::int32_t kDeleteSearchFailed = 183;
constexpr std::int32_t kDeleteRefused = 192;
constexpr std::int32_t kDeleteOtherFailure = 202;
constexpr std::int32_t kAddNoMap = 222;
constexpr std::int32_t kAddMissingValue = 230;
constexpr std::int32_t kAddRefused = 254;
constexpr std::int32_t kAddOtherFailure = 263;

constexpr const char* kLabelKey = "label";
constexpr const char* kDescriptionKey = "description";
constexpr const char* kServiceKey = "service";
constexpr const char* kUsernameKey = "username";
constexpr const char* kPasswordKey = "password";

// The pointer refers into the map and is valid only while the map lives unchanged.
const std::string* find(const VNKeychainItem::Attributes& attributes, const char* key) {
  auto it = attributes.find(key);
  return it == attributes.end() ? nullptr : &it->second;
}

// The three identifying values, when all are in the map.
std::optional<vn::CredentialIdentity> identityOf(const VNKeychainItem::Attributes& attributes) {
  const std::string* label = find(attributes, kLabelKey);
  const std::string* description = find(attributes, kDescriptionKey);
  const std::string* service = find(attributes, kServiceKey);
  if (!label || !description || !service) return std::nullopt;
  return vn::CredentialIdentity{*label, *description, *service};
}

// Logs why the store refused, for whoever reads the platform log; the error
// log gets the source line.
void logStoreFailure(const char* what, const vn::CredentialStatus& status) {
  vn::PlatformLog::format("VNKeychainItem: {}: {}", what, status.message);
}

// Gives read content back to the store however the reading ends.
class ContentGuard {
 public:
  ContentGuard(vn::CredentialStore& store, vn::CredentialContent& content)
      : mStore(store), mContent(content) {}
  ~ContentGuard() { mStore.freeContent(mContent); }
  ContentGuard(const ContentGuard&) = delete;
  ContentGuard& operator=(const ContentGuard&) = delete;

 private:
  vn::CredentialStore& mStore;
  vn::CredentialContent& mContent;
};

}  // namespace

VNKeychainItem::VNKeychainItem()
    : VNKeychainItem("Quorvane: Vistuno", "application password", "Quorvane: Vistuno") {}

// A null store falls back to the standard one. The lookup uses only the identity, and a value that
// is missing or not UTF-8 leaves its field unset, so that getter returns "".
VNKeychainItem::VNKeychainItem(std::string label, std::string description, std::string service,
                               vn::CredentialStore* store)
    : mLabel(std::move(label)),
      mDesciption(std::move(description)),
      mService(std::move(service)),
      iStore(store ? store : &vn::CredentialStore::standard()) {
  const Attributes identity = attributesFromFields(false);
  const Attributes stored = keychainItemWithAttributes(&identity);
  if (const std::string* username = find(stored, kUsernameKey)) mUsername = *username;
  if (const std::string* password = find(stored, kPasswordKey)) mPassword = *password;
}

// An absent username and an empty one both read as "".
std::string VNKeychainItem::username() const {
  return mUsername.value_or("");
}

void VNKeychainItem::setUsername(std::optional<std::string> username) {
  mUsername = std::move(username);
}

std::string VNKeychainItem::password() const {
  return mPassword.value_or("");
}

void VNKeychainItem::setPassword(std::optional<std::string> password) {
  mPassword = std::move(password);
}

// The old entry is deleted even when the add then fails. Without a username, or with a username
// but no password, the map lacks a credential, so the add throws kAddMissingValue and the store is
// left with no entry.
void VNKeychainItem::writeToKeychain() {
  const Attributes attributes = attributesFromFields(true);
  deleteKeychainItemWithAttributes(&attributes);
  addKeychainItemWithAttributes(&attributes);
}

void VNKeychainItem::deleteFromKeychain() {
  const Attributes attributes = attributesFromFields(false);
  deleteKeychainItemWithAttributes(&attributes);
}

// The password is added only together with a username, and both only when withCredentials is set.
VNKeychainItem::Attributes VNKeychainItem::attributesFromFields(bool withCredentials) const {
  Attributes attributes{
      {kLabelKey, mLabel}, {kDescriptionKey, mDesciption}, {kServiceKey, mService}};
  if (!withCredentials || !mUsername) return attributes;
  attributes[kUsernameKey] = *mUsername;
  if (mPassword) attributes[kPasswordKey] = *mPassword;
  return attributes;
}

// Returns an empty map when nothing matches or on any failure. Only the first match is read.
VNKeychainItem::Attributes VNKeychainItem::keychainItemWithAttributes(
    const Attributes* attributes) {
  Attributes result;
  CReportError::RunGuarded(kSourcePath, kReadOtherFailure, [&] {
    if (attributes == nullptr) throw kReadNoMap;
    const auto identity = identityOf(*attributes);
    if (!identity) throw kReadNoIdentity;

    std::unique_ptr<vn::CredentialStore::Search> search;
    if (auto status = iStore->createSearch(*identity, search); !status.ok()) {
      logStoreFailure("cannot search the credential store", status);
      throw kReadSearchFailed;
    }
    std::unique_ptr<vn::CredentialStore::Item> item;
    // A failed step to the first match is taken as "nothing stored" and is not reported.
    if (!iStore->copyNext(*search, item).ok()) return;  // nothing stored

    vn::CredentialContent content;
    // The guard is built before copyContent, so the content goes back to the store even when
    // copying fails or a throw leaves the block.
    ContentGuard guard(*iStore, content);
    if (auto status = iStore->copyContent(*item, content); !status.ok()) {
      logStoreFailure("cannot read the stored credentials", status);
      throw kReadContentFailed;
    }
    // Values that are absent or not UTF-8 are left out.
    const std::pair<const char*, const std::optional<std::string>*> read[] = {
        {kLabelKey, &content.label},     {kDescriptionKey, &content.description},
        {kServiceKey, &content.service}, {kUsernameKey, &content.account},
        {kPasswordKey, &content.secret},
    };
    // Each of the five values is copied only when present and valid UTF-8.
    for (const auto& [key, value] : read) {
      if (*value && vn::isValidUtf8(**value)) result[key] = **value;
    }
  });
  return result;
}

// A missing entry is not an error. When several entries match, only the last one found is deleted.
void VNKeychainItem::deleteKeychainItemWithAttributes(const Attributes* attributes) {
  CReportError::RunGuarded(kSourcePath, kDeleteOtherFailure, [&] {
    if (attributes == nullptr) throw kDeleteNoMap;
    const auto identity = identityOf(*attributes);
    if (!identity) throw kDeleteNoIdentity;

    std::unique_ptr<vn::CredentialStore::Search> search;
    if (auto status = iStore->createSearch(*identity, search); !status.ok()) {
      logStoreFailure("cannot search the credential store", status);
      throw kDeleteSearchFailed;
    }
    // The last match is the one deleted.
    std::unique_ptr<vn::CredentialStore::Item> last, next;
    while (iStore->copyNext(*search, next).ok()) last = std::move(next);
    if (!last) return;
    if (auto status = iStore->deleteItem(*last); !status.ok()) {
      logStoreFailure("cannot delete the stored credentials", status);
      throw kDeleteRefused;
    }
  });
}

// Both username and password must be in the map; an empty string counts as present.
void VNKeychainItem::addKeychainItemWithAttributes(const Attributes* attributes) {
  CReportError::RunGuarded(kSourcePath, kAddOtherFailure, [&] {
    if (attributes == nullptr) throw kAddNoMap;
    const auto identity = identityOf(*attributes);
    const std::string* username = find(*attributes, kUsernameKey);
    const std::string* password = find(*attributes, kPasswordKey);
    if (!identity || !username || !password) throw kAddMissingValue;
    if (auto status = iStore->createItem(*identity, *username, *password); !status.ok()) {
      logStoreFailure("cannot store the credentials", status);
      throw kAddRefused;
    }
  });
}
