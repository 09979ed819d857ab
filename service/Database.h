#pragma once
// The service's SQLite database: one connection in WAL mode holding accounts,
// tokens, albums, shares and photos, with its schema created on open.
//
// Every statement is prepared once, cached, and bound with parameters; no SQL
// text is ever built from data. Callers take mutex() for the length of a unit
// of work (the connection is shared by the HTTP worker threads).
// Failures throw StoreError.

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vn::service {

struct StoreError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Database;

// A cached prepared statement in use. Binds by 1-based index; the statement is
// reset and its bindings cleared when the Query goes.
// REQUIRES: the Database's mutex is held for the Query's whole life.
class Query {
 public:
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;
  ~Query();

  Query& bind(int index, std::string_view text);
  Query& bind(int index, std::int64_t value);
  Query& bindNull(int index);

  // One step: true when a row is available, false when the statement is done.
  bool step();
  // Steps to the end (for statements without rows).
  void run();

  std::int64_t integer(int column) const;
  std::string text(int column) const;
  bool isNull(int column) const;

 private:
  friend class Database;
  Query(sqlite3* db, sqlite3_stmt* statement) : mDb(db), mStatement(statement) {}
  sqlite3* mDb;
  sqlite3_stmt* mStatement;
};

class Database {
 public:
  enum class Access {
    kReadWrite,  // creates the file and its schema when missing; one writer per file
    // Opens an existing database without changing it, also while a service
    // writes it from another process: every read sees the last committed
    // state (WAL readers do not wait for the writer, nor it for them).
    kReadOnly,
  };

  // Opens the database file; StoreError when it cannot.
  explicit Database(const std::filesystem::path& file, Access access = Access::kReadWrite);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  std::mutex& mutex() { return mMutex; }

  // The cached statement for `sql` (a string literal: the pointer is the key).
  Query query(const char* sql);
  // Runs statements without parameters (schema, transaction control).
  void exec(const char* sql);
  std::int64_t lastInsertId() const;

 private:
  sqlite3* mDb = nullptr;
  std::map<const char*, sqlite3_stmt*> mStatements;
  std::mutex mMutex;
};

// BEGIN IMMEDIATE on construction; ROLLBACK on destruction unless committed.
// REQUIRES: the Database's mutex is held.
class Transaction {
 public:
  explicit Transaction(Database& db) : mDb(db) { mDb.exec("BEGIN IMMEDIATE"); }
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void commit();

 private:
  Database& mDb;
  bool mDone = false;
};

}  // namespace vn::service
