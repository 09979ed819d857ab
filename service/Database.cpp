#include "Database.h"

namespace vn::service {
namespace {

// Accounts are pending (handle NULL, active 0) between the two registration
// steps. Handles and e-mail addresses are looked up by their case-folded keys.
// A photo's size32 is the low 32 bits of its size read as signed: the form in
// which clients send sizes.
constexpr const char* kSchema = R"SQL(
CREATE TABLE IF NOT EXISTS accounts(
  id INTEGER PRIMARY KEY,
  handle TEXT,
  handle_key TEXT UNIQUE,
  email TEXT NOT NULL,
  email_key TEXT NOT NULL UNIQUE,
  password_hash TEXT NOT NULL,
  first_name TEXT NOT NULL DEFAULT '',
  last_name TEXT NOT NULL DEFAULT '',
  company TEXT NOT NULL DEFAULT '',
  opted_in INTEGER NOT NULL DEFAULT 0,
  active INTEGER NOT NULL DEFAULT 0,
  quota INTEGER,
  folders_key TEXT NOT NULL UNIQUE,
  created TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE TABLE IF NOT EXISTS tokens(
  token TEXT PRIMARY KEY,
  account_id INTEGER NOT NULL REFERENCES accounts(id),
  created TEXT NOT NULL DEFAULT (datetime('now'))
);
CREATE TABLE IF NOT EXISTS albums(
  id INTEGER PRIMARY KEY,
  owner_id INTEGER NOT NULL REFERENCES accounts(id),
  name TEXT NOT NULL,
  mobile INTEGER NOT NULL DEFAULT 0,
  created TEXT NOT NULL DEFAULT (datetime('now')),
  UNIQUE(owner_id, name)
);
CREATE TABLE IF NOT EXISTS shares(
  album_id INTEGER NOT NULL REFERENCES albums(id),
  account_id INTEGER NOT NULL REFERENCES accounts(id),
  permissions INTEGER NOT NULL,
  PRIMARY KEY(album_id, account_id)
);
CREATE TABLE IF NOT EXISTS photos(
  id INTEGER PRIMARY KEY,
  album_id INTEGER NOT NULL REFERENCES albums(id),
  caption TEXT NOT NULL,
  client_file_name TEXT NOT NULL,
  client_path TEXT NOT NULL,
  machine TEXT NOT NULL,
  date_text TEXT NOT NULL,
  crc INTEGER NOT NULL,
  size INTEGER NOT NULL,
  size32 INTEGER NOT NULL,
  uploaded TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f', 'now')),
  file_key TEXT NOT NULL UNIQUE
);
CREATE INDEX IF NOT EXISTS photos_by_checksum ON photos(crc, size32);
CREATE INDEX IF NOT EXISTS photos_by_album ON photos(album_id);
)SQL";

[[noreturn]] void fail(sqlite3* db, std::string_view what) {
  throw StoreError(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

}  // namespace

Query::~Query() {
  sqlite3_reset(mStatement);
  sqlite3_clear_bindings(mStatement);
}

Query& Query::bind(int index, std::string_view text) {
  if (sqlite3_bind_text(mStatement, index, text.data(), static_cast<int>(text.size()),
                        SQLITE_TRANSIENT) != SQLITE_OK) {
    fail(mDb, "bind");
  }
  return *this;
}

Query& Query::bind(int index, std::int64_t value) {
  if (sqlite3_bind_int64(mStatement, index, value) != SQLITE_OK) fail(mDb, "bind");
  return *this;
}

Query& Query::bindNull(int index) {
  if (sqlite3_bind_null(mStatement, index) != SQLITE_OK) fail(mDb, "bind");
  return *this;
}

bool Query::step() {
  int rc = sqlite3_step(mStatement);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  fail(mDb, "step");
}

void Query::run() {
  while (step()) {
  }
}

std::int64_t Query::integer(int column) const {
  return sqlite3_column_int64(mStatement, column);
}

std::string Query::text(int column) const {
  const auto* p = sqlite3_column_text(mStatement, column);
  int n = sqlite3_column_bytes(mStatement, column);
  return p ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n))
           : std::string();
}

bool Query::isNull(int column) const {
  return sqlite3_column_type(mStatement, column) == SQLITE_NULL;
}

Database::Database(const std::filesystem::path& file, Access access) {
  const int mode = access == Access::kReadOnly ? SQLITE_OPEN_READONLY
                                               : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  if (sqlite3_open_v2(file.c_str(), &mDb, mode | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
    std::string message = mDb ? sqlite3_errmsg(mDb) : "out of memory";
    sqlite3_close(mDb);
    mDb = nullptr;
    throw StoreError("cannot open " + file.string() + ": " + message);
  }
  sqlite3_busy_timeout(mDb, 5000);
  if (access == Access::kReadOnly) return;
  // WAL with FULL sync: every commit is flushed to disk before it returns, so
  // an upload acknowledged after its commit survives a crash of the process
  // and of the machine. (NORMAL survives a killed process too, but a power cut
  // could take back the last commits while their photo files, flushed on
  // their own, stayed: photos acknowledged and then no longer listed.)
  exec("PRAGMA journal_mode=WAL");
  exec("PRAGMA synchronous=FULL");
  exec("PRAGMA foreign_keys=ON");
  exec(kSchema);
}

Database::~Database() {
  for (auto& [sql, statement] : mStatements) sqlite3_finalize(statement);
  sqlite3_close(mDb);
}

Query Database::query(const char* sql) {
  auto it = mStatements.find(sql);
  if (it == mStatements.end()) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v3(mDb, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) !=
        SQLITE_OK) {
      fail(mDb, "prepare");
    }
    it = mStatements.emplace(sql, statement).first;
  }
  return Query(mDb, it->second);
}

void Database::exec(const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(mDb, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::string message = error ? error : "unknown error";
    sqlite3_free(error);
    throw StoreError(message);
  }
}

std::int64_t Database::lastInsertId() const {
  return sqlite3_last_insert_rowid(mDb);
}

Transaction::~Transaction() {
  if (!mDone) {
    try {
      mDb.exec("ROLLBACK");
    } catch (const StoreError&) {
      // Nothing more can be done: the connection reports the failure on its next use.
    }
  }
}

void Transaction::commit() {
  mDb.exec("COMMIT");
  mDone = true;
}

}  // namespace vn::service
