#pragma once
// Accounts of the service: sign-in with tokens, the two-step registration,
// albums with their owners and the albums shared with an account.
//
// Thread: any; every operation takes the database mutex for its own length.
// *db must outlive the Accounts. Store failures throw StoreError.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Database.h"

namespace vn::service {

struct Account {
  std::int64_t id = 0;
  std::string handle;
  std::string email;
  std::optional<std::int64_t> quota;  // bytes; none: the server's default
  std::string foldersKey;             // key in the URL of the album document
};

// One album as the album document lists it for an account.
struct FolderEntry {
  std::string ownerHandle;
  std::string ownerEmail;
  std::int64_t albumId = 0;
  std::string name;
  std::int64_t permissions = 0;
  bool mobile = false;
};

// Return codes of the registration steps (sent to clients as "returncode").
enum RegistrationCode : int {
  kRegistered = 0,
  kEmailRegistered = -104,
  kHandleTaken = -105,
  kInvalidRegistration = -106,
  kNoPendingRegistration = -107,
};

struct RegistrationResult {
  int code = kRegistered;
  std::string text;                  // why, for "returntext"
  std::vector<std::string> handles;  // free handle suggestions (step 1)
};

class Accounts {
 public:
  // Permissions written in the album document: the owner's own albums carry
  // kOwnerPermissions; a share carries what the seed gave it (kViewPermission
  // by default).
  static constexpr std::int64_t kOwnerPermissions = 7;
  static constexpr std::int64_t kViewPermission = 1;

  // How long a registration waits for its second step before another may
  // take the e-mail address.
  static constexpr std::chrono::hours kPendingLifetime{1};

  using Clock = std::function<std::chrono::system_clock::time_point()>;

  explicit Accounts(Database* db);

  // Replaces the wall clock that registrations are timed by; tests move time
  // forward with it. Safe while the service runs.
  void setClock(Clock clock);

  // --- seeding (start-up only) ---
  // An active account; an existing one with the same handle is kept as it is.
  // Throws StoreError when the handle or e-mail address is invalid or the
  // e-mail address belongs to another account.
  std::int64_t ensureAccount(std::string_view handle, std::string_view email,
                             std::string_view password, std::optional<std::int64_t> quota);
  std::int64_t ensureAlbum(std::int64_t ownerId, std::string_view name, bool mobile);
  void ensureShare(std::int64_t albumId, std::int64_t accountId, std::int64_t permissions);
  std::optional<std::int64_t> accountIdForHandle(std::string_view handle);
  // The active account that `user` names by handle or e-mail address (case
  // ignored), as sign-in finds it.
  std::optional<std::int64_t> accountIdForUser(std::string_view user);
  std::optional<std::int64_t> albumId(std::int64_t ownerId, std::string_view name);

  // --- sign-in ---
  // A new token when `user` (handle or e-mail address, case ignored) names an
  // active account whose password is `password`; none otherwise. An unknown
  // user costs the same password check as a wrong password, so the time taken
  // does not tell which accounts exist.
  std::optional<std::string> signIn(std::string_view user, std::string_view password);
  std::optional<Account> accountForToken(std::string_view token);
  std::optional<Account> accountForFoldersKey(std::string_view key);

  // --- registration ---
  // Step 1: a pending account for `email` with these details, and free handle
  // suggestions. A pending registration keeps its first details: another
  // step 1 for the same address is refused (kEmailRegistered) until the
  // pending one completes or is kPendingLifetime old, when it is replaced.
  RegistrationResult registerPending(std::string_view firstName, std::string_view lastName,
                                     std::string_view email, std::string_view password,
                                     std::string_view company);
  // Step 2: activates the pending account of `email` under `handle`. An
  // expired registration counts as none (kNoPendingRegistration).
  RegistrationResult activate(std::string_view email, std::string_view handle, bool optedIn);

  // The account's own albums (owner first), then the albums others share with
  // it, grouped by owner.
  std::vector<FolderEntry> foldersFor(const Account& account);

  // Handle rules: 3 to 32 characters of A-Z, a-z, 0-9, ".", "_" and "-",
  // starting with a letter or digit.
  static bool isValidHandle(std::string_view handle);
  // E-mail rules: one "@" with text on both sides, no white space or control
  // characters, valid UTF-8, at most 254 bytes.
  static bool isValidEmail(std::string_view email);

 private:
  bool handleInUse(std::string_view handleKey);
  std::vector<std::string> suggestHandles(std::string_view firstName, std::string_view lastName,
                                          std::string_view email);
  // Seconds since the epoch by the clock. REQUIRES: the database mutex is held.
  std::int64_t now() const;

  Database* iDb;
  Clock mClock;                  // guarded by the database mutex
  const std::string mDummyHash;  // checked against when the user is unknown
};

}  // namespace vn::service
