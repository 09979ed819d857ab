/*
 * Stores accounts, albums, shares and sign-in tokens through the query objects of the Database
 * behind iDb. Each operation that touches the database locks its mutex for that work.
 * handleInUse() and now() take no lock and are only called while it is held, and signIn() releases
 * it around the password check. Registration is two calls: registerPending() writes an inactive
 * row keyed by the folded e-mail address and returns handle suggestions, then activate() gives
 * that row a handle and marks it active. Both calls judge a pending row's age with
 * kRegistrationQuery and expired().
 */
#include "Accounts.h"

#include <algorithm>

#include "Secrets.h"
#include "Text.h"

namespace vn::service {
namespace {

constexpr std::size_t kMaxNameBytes = 256;
constexpr std::size_t kMaxPasswordBytes = 1024;
constexpr std::size_t kSuggestions = 3;

bool isPlainText(std::string_view text, std::size_t maxBytes) {
  return text.size() <= maxBytes && isValidUtf8(text) && !hasControlCharacters(text);
}

// Lower-case ASCII letters and digits of `text` (plus the characters in
// `keep`), at most 24 of them: the stem of a handle suggestion.
std::string handleStem(std::string_view text, std::string_view keep = {}) {
  std::string out;
  for (char c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    bool alnum = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (alnum || (!out.empty() && keep.find(c) != std::string_view::npos)) out += c;
    if (out.size() == 24) break;
  }
  while (!out.empty() && keep.find(out.back()) != std::string_view::npos) out.pop_back();
  return out;
}

// The account of an e-mail key: id, active, and when it was registered
// (seconds since the epoch).
constexpr const char* kRegistrationQuery =
    "SELECT id, active, CAST(strftime('%s', created) AS INTEGER) FROM accounts"
    " WHERE email_key = ?1";

// Example: registered at 1000, the check is true from now = 4600 (3600 seconds later) on, and
// false at 4599.
bool expired(std::int64_t registered, std::int64_t now) {
  return now - registered >=
         std::chrono::duration_cast<std::chrono::seconds>(Accounts::kPendingLifetime).count();
}

// The query must select id, handle, email, quota, folders_key in this order, as both callers do. A
// NULL quota leaves quota empty.
Account readAccount(const Query& q) {
  Account a;
  a.id = q.integer(0);
  a.handle = q.text(1);
  a.email = q.text(2);
  if (!q.isNull(3)) a.quota = q.integer(3);
  a.foldersKey = q.text(4);
  return a;
}

}  // namespace

// mDummyHash is the hash of a random value, so signIn can run a full check for an unknown user.
Accounts::Accounts(Database* db)
    : iDb(db),
      mClock([] { return std::chrono::system_clock::now(); }),
      mDummyHash(hashPassword(randomHex())) {}

void Accounts::setClock(Clock clock) {
  // Locking here matches now(), which reads mClock while its callers hold the same mutex.
  std::lock_guard lock(iDb->mutex());
  mClock = std::move(clock);
}

std::int64_t Accounts::now() const {
  return std::chrono::duration_cast<std::chrono::seconds>(mClock().time_since_epoch()).count();
}

bool Accounts::isValidHandle(std::string_view handle) {
  // Sizes are in bytes. Example: "ab" fails on length, ".ab" fails on its first character, "a.b"
  // passes.
  if (handle.size() < 3 || handle.size() > 32) return false;
  auto alnum = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  };
  if (!alnum(handle[0])) return false;
  return std::all_of(handle.begin(), handle.end(),
                     [&](char c) { return alnum(c) || c == '.' || c == '_' || c == '-'; });
}

bool Accounts::isValidEmail(std::string_view email) {
  if (email.size() > 254 || !isValidUtf8(email) || hasControlCharacters(email)) return false;
  if (email.find_first_of(" \t\r\n") != std::string_view::npos) return false;
  // at > 0 rejects "@x", at + 1 < size rejects "x@", and the second find rejects "a@b@c".
  auto at = email.find('@');
  return at != std::string_view::npos && at > 0 && at + 1 < email.size() &&
         email.find('@', at + 1) == std::string_view::npos;
}

std::int64_t Accounts::ensureAccount(std::string_view handle, std::string_view email,
                                     std::string_view password, std::optional<std::int64_t> quota) {
  if (!isValidHandle(handle)) throw StoreError("invalid handle: " + std::string(handle));
  if (!isValidEmail(email)) throw StoreError("invalid e-mail address: " + std::string(email));
  std::string handleKey = foldCase(handle);
  std::string emailKey = foldCase(email);
  // Validation and hashing run before the lock is taken, so the hash does not keep other
  // operations waiting.
  std::string hash = hashPassword(password);
  std::lock_guard lock(iDb->mutex());
  {
    auto q = iDb->query("SELECT id FROM accounts WHERE handle_key = ?1");
    q.bind(1, handleKey);
    // An existing handle, active or not, returns its id untouched; this call's e-mail address,
    // password and quota are ignored.
    if (q.step()) return q.integer(0);
  }
  {
    auto q = iDb->query("SELECT id FROM accounts WHERE email_key = ?1");
    q.bind(1, emailKey);
    // Since the handle was not found, a row here belongs to a different handle.
    if (q.step()) throw StoreError("e-mail address already registered: " + std::string(email));
  }
  auto q = iDb->query(
      "INSERT INTO accounts(handle, handle_key, email, email_key, password_hash, active, quota,"
      " folders_key) VALUES(?1, ?2, ?3, ?4, ?5, 1, ?6, ?7)");
  q.bind(1, handle).bind(2, handleKey).bind(3, email).bind(4, emailKey).bind(5, hash);
  if (quota) {
    q.bind(6, *quota);
  } else {
    q.bindNull(6);
  }
  q.bind(7, randomHex());
  q.run();
  return iDb->lastInsertId();
}

std::int64_t Accounts::ensureAlbum(std::int64_t ownerId, std::string_view name, bool mobile) {
  if (name.empty() || !isPlainText(name, kMaxNameBytes)) {
    throw StoreError("invalid album name: " + std::string(name));
  }
  std::lock_guard lock(iDb->mutex());
  auto q = iDb->query(
      "INSERT INTO albums(owner_id, name, mobile) VALUES(?1, ?2, ?3)"
      " ON CONFLICT(owner_id, name) DO NOTHING");
  q.bind(1, ownerId).bind(2, name).bind(3, std::int64_t{mobile ? 1 : 0});
  q.run();
  auto s = iDb->query("SELECT id FROM albums WHERE owner_id = ?1 AND name = ?2");
  s.bind(1, ownerId).bind(2, name);
  if (!s.step()) throw StoreError("album vanished");
  return s.integer(0);
}

void Accounts::ensureShare(std::int64_t albumId, std::int64_t accountId, std::int64_t permissions) {
  std::lock_guard lock(iDb->mutex());
  auto q = iDb->query(
      "INSERT INTO shares(album_id, account_id, permissions) VALUES(?1, ?2, ?3)"
      " ON CONFLICT(album_id, account_id) DO UPDATE SET permissions = excluded.permissions");
  q.bind(1, albumId).bind(2, accountId).bind(3, permissions);
  q.run();
}

std::optional<std::int64_t> Accounts::accountIdForHandle(std::string_view handle) {
  if (!isValidUtf8(handle)) return std::nullopt;
  std::string key = foldCase(handle);
  std::lock_guard lock(iDb->mutex());
  auto q = iDb->query("SELECT id FROM accounts WHERE handle_key = ?1 AND active = 1");
  q.bind(1, key);
  if (!q.step()) return std::nullopt;
  return q.integer(0);
}

std::optional<std::int64_t> Accounts::accountIdForUser(std::string_view user) {
  // Both key columns are compared with the same folded text, so a handle or an e-mail address
  // matches.
  if (user.empty() || !isValidUtf8(user)) return std::nullopt;
  std::string key = foldCase(user);
  std::lock_guard lock(iDb->mutex());
  auto q = iDb->query(
      "SELECT id FROM accounts WHERE active = 1 AND (handle_key = ?1 OR email_key = ?1)");
  q.bind(1, key);
  if (!q.step()) return std::nullopt;
  return q.integer(0);
}

std::optional<std::int64_t> Accounts::albumId(std::int64_t ownerId, std::string_view name) {
  std::lock_guard lock(iDb->mutex());
  auto q = iDb->query("SELECT id FROM albums WHERE owner_id = ?1 AND name = ?2");
  q.bind(1, ownerId).bind(2, name);
  if (!q.step()) return std::nullopt;
  return q.integer(0);
}

std::optional<std::string> Accounts::signIn(std::string_view user, std::string_view password) {
  if (user.empty() || !isValidUtf8(user)) return std::nullopt;
  std::string key = foldCase(user);
  std::int64_t id = 0;
  std::string hash;
  {
    std::lock_guard lock(iDb->mutex());
    auto q = iDb->query(
        "SELECT id, password_hash FROM accounts"
        " WHERE active = 1 AND (handle_key = ?1 OR email_key = ?1)");
    q.bind(1, key);
    if (q.step()) {
      id = q.integer(0);
      hash = q.text(1);
    }
  }
  // An empty hash here means no active row matched.
  if (hash.empty()) {
    // No such account: spend the same time as a wrong password would.
    verifyPassword(password, mDummyHash);
    return std::nullopt;
  }
  // The slow hash runs outside the lock so sign-ins do not hold up uploads.
  if (!verifyPassword(password, hash)) return std::nullopt;
  // The lock is taken again only to store the token. Each successful sign-in adds a new row, and
  // earlier tokens stay.
  std::string token = randomHex();
  std::lock_guard lock(iDb->mutex());
  auto q = iDb->query("INSERT INTO tokens(token, account_id) VALUES(?1, ?2)");
  q.bind(1, token).bind(2, id);
  q.run();
  return token;
}

std::optional<Account> Accounts::accountForToken(std::string_view token) {
  // Text that fails isKey is refused before any lock or query.
  if (!isKey(token)) return std::nullopt;
  std::lock_guard lock(iDb->mutex());
  auto q = iDb->query(
      "SELECT a.id, a.handle, a.email, a.quota, a.folders_key FROM tokens t"
      " JOIN accounts a ON a.id = t.account_id WHERE t.token = ?1 AND a.active = 1");
  q.bind(1, token);
  if (!q.step()) return std::nullopt;
  return readAccount(q);
}

std::optional<Account> Accounts::accountForFoldersKey(std::string_view key) {
  if (!isKey(key)) return std::nullopt;
  std::lock_guard lock(iDb->mutex());
  auto q = iDb->query(
      "SELECT id, handle, email, quota, folders_key FROM accounts"
      " WHERE folders_key = ?1 AND active = 1");
  q.bind(1, key);
  if (!q.step()) return std::nullopt;
  return readAccount(q);
}

// No lock is taken here: the callers, registerPending via suggestHandles and activate, already
// hold the mutex. Any row counts, whatever its active flag.
bool Accounts::handleInUse(std::string_view handleKey) {
  auto q = iDb->query("SELECT 1 FROM accounts WHERE handle_key = ?1");
  q.bind(1, handleKey);
  return q.step();
}

std::vector<std::string> Accounts::suggestHandles(std::string_view firstName,
                                                  std::string_view lastName,
                                                  std::string_view email) {
  std::vector<std::string> stems;
  auto addStem = [&](std::string stem) {
    while (!stem.empty() && stem.size() < 3) stem += '0';
    if (isValidHandle(stem) && std::find(stems.begin(), stems.end(), stem) == stems.end()) {
      stems.push_back(std::move(stem));
    }
  };
  std::string first = handleStem(firstName);
  std::string last = handleStem(lastName);
  if (!first.empty() && !last.empty()) {
    // Stemming the joined name again cuts it back to 24 characters.
    addStem(handleStem(first + last));
    addStem(handleStem(first + "." + last, "."));
  }
  // Without "@", find returns npos and the whole address is stemmed.
  addStem(handleStem(email.substr(0, email.find('@')), "._-"));
  if (!first.empty()) addStem(first);
  addStem("user");

  // The plain stems first, then the first stem numbered, skipping taken handles.
  std::vector<std::string> out;
  auto offer = [&](const std::string& candidate) {
    if (out.size() < kSuggestions && std::find(out.begin(), out.end(), candidate) == out.end() &&
        !handleInUse(foldCase(candidate))) {
      out.push_back(candidate);
    }
  };
  for (const auto& stem : stems) offer(stem);
  // The stems are at most 24 characters and the suffixes at most 5 digits, so every candidate
  // stays within 32. When the bound is reached, fewer than three handles may come back.
  for (int n = 1; out.size() < kSuggestions && n < 100000; ++n) {
    offer(stems.front() + std::to_string(n));
  }
  return out;
}

RegistrationResult Accounts::registerPending(std::string_view firstName, std::string_view lastName,
                                             std::string_view email, std::string_view password,
                                             std::string_view company) {
  if (!isValidEmail(email)) return {kInvalidRegistration, "invalid e-mail address", {}};
  if (password.empty() || password.size() > kMaxPasswordBytes || !isValidUtf8(password)) {
    return {kInvalidRegistration, "invalid password", {}};
  }
  if (!isPlainText(firstName, kMaxNameBytes) || !isPlainText(lastName, kMaxNameBytes) ||
      !isPlainText(company, kMaxNameBytes)) {
    return {kInvalidRegistration, "invalid name", {}};
  }
  std::string emailKey = foldCase(email);
  std::string hash = hashPassword(password);

  std::lock_guard lock(iDb->mutex());
  Transaction tx(*iDb);
  // The time is read once under the lock and serves both the expiry test and the new created time.
  const std::int64_t started = now();
  std::optional<std::int64_t> expiredId;
  {
    auto q = iDb->query(kRegistrationQuery);
    q.bind(1, emailKey);
    if (q.step()) {
      if (q.integer(1) != 0) return {kEmailRegistered, "e-mail address already registered", {}};
      // A pending registration keeps its password: whoever sent step 1 first
      // is the one who can sign in once the account is active.
      if (!expired(q.integer(2), started)) {
        return {kEmailRegistered, "a registration for this e-mail address is pending", {}};
      }
      // An expired pending row is reused, so its id, email_key and folders_key stay. Example:
      // created at 1000 and replaced at 4700, created becomes 4700, and an activate at 5000
      // succeeds.
      expiredId = q.integer(0);
    }
  }
  if (expiredId) {
    auto q = iDb->query(
        "UPDATE accounts SET email = ?1, password_hash = ?2, first_name = ?3, last_name = ?4,"
        " company = ?5, created = datetime(?6, 'unixepoch') WHERE id = ?7");
    q.bind(1, email).bind(2, hash).bind(3, firstName).bind(4, lastName).bind(5, company);
    q.bind(6, started).bind(7, *expiredId);
    q.run();
  } else {
    auto q = iDb->query(
        "INSERT INTO accounts(email, email_key, password_hash, first_name, last_name, company,"
        " active, folders_key, created)"
        " VALUES(?1, ?2, ?3, ?4, ?5, ?6, 0, ?7, datetime(?8, 'unixepoch'))");
    q.bind(1, email).bind(2, emailKey).bind(3, hash).bind(4, firstName).bind(5, lastName);
    q.bind(6, company).bind(7, randomHex()).bind(8, started);
    q.run();
  }
  // Suggestions are built before commit, inside the lock that handleInUse needs.
  RegistrationResult result{kRegistered, "OK", suggestHandles(firstName, lastName, email)};
  tx.commit();
  return result;
}

RegistrationResult Accounts::activate(std::string_view email, std::string_view handle,
                                      bool optedIn) {
  // A malformed address only finds no row, giving kNoPendingRegistration.
  if (!isValidUtf8(email)) return {kInvalidRegistration, "invalid e-mail address", {}};
  std::string emailKey = foldCase(email);
  std::lock_guard lock(iDb->mutex());
  Transaction tx(*iDb);
  std::int64_t id = 0;
  {
    auto q = iDb->query(kRegistrationQuery);
    q.bind(1, emailKey);
    // The registration state is checked before the handle, so an unknown address with a bad handle
    // reports kNoPendingRegistration.
    if (!q.step()) return {kNoPendingRegistration, "no registration for this e-mail address", {}};
    if (q.integer(1) != 0) return {kEmailRegistered, "e-mail address already registered", {}};
    if (expired(q.integer(2), now())) {
      return {kNoPendingRegistration, "the registration for this e-mail address has expired", {}};
    }
    id = q.integer(0);
  }
  if (!isValidHandle(handle)) return {kInvalidRegistration, "invalid handle", {}};
  std::string handleKey = foldCase(handle);
  // The check and the update run under one lock and one transaction, so two activations through
  // Accounts cannot both take a free handle.
  if (handleInUse(handleKey)) return {kHandleTaken, "handle already taken", {}};
  auto q = iDb->query(
      "UPDATE accounts SET handle = ?1, handle_key = ?2, opted_in = ?3, active = 1"
      " WHERE id = ?4");
  q.bind(1, handle).bind(2, handleKey).bind(3, std::int64_t{optedIn ? 1 : 0}).bind(4, id);
  q.run();
  tx.commit();
  return {kRegistered, "OK", {}};
}

std::vector<FolderEntry> Accounts::foldersFor(const Account& account) {
  std::vector<FolderEntry> out;
  std::lock_guard lock(iDb->mutex());
  {
    // Own albums are listed with the handle and e-mail address of the Account passed in, and each
    // carries kOwnerPermissions.
    auto q = iDb->query("SELECT id, name, mobile FROM albums WHERE owner_id = ?1 ORDER BY id");
    q.bind(1, account.id);
    while (q.step()) {
      out.push_back({account.handle, account.email, q.integer(0), q.text(1), kOwnerPermissions,
                     q.integer(2) != 0});
    }
  }
  auto q = iDb->query(
      "SELECT o.handle, o.email, al.id, al.name, s.permissions, al.mobile FROM shares s"
      " JOIN albums al ON al.id = s.album_id JOIN accounts o ON o.id = al.owner_id"
      " WHERE s.account_id = ?1 AND al.owner_id <> ?1 AND o.active = 1"
      " ORDER BY o.id, al.id");
  q.bind(1, account.id);
  while (q.step()) {
    out.push_back({q.text(0), q.text(1), q.integer(2), q.text(3), q.integer(4), q.integer(5) != 0});
  }
  return out;
}

}  // namespace vn::service
