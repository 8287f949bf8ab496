// A thin RAII layer over SQLite: a connection that owns a small cache of
// prepared statements, and statements with positional binding. Errors carry
// SQLite's result code and message. Only bound parameters reach SQL text;
// nothing here builds SQL from values.
//
// A Connection and its statements are used by one thread at a time (the
// connection is opened without SQLite's own mutex).
#pragma once

#include "base/result.h"

#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace mirvane::core::sqlite {

// An error of SQLite: the (extended) result code and SQLite's message,
// worded "<message> (code <n>)".
base::Error sqlite_error(int code, std::string_view message);

class Connection;

// A prepared statement. Cached statements are reset and cleared when the
// Statement handle returned by Connection::cached is released; uncached ones
// are finalized.
class Statement {
 public:
  Statement() = default;
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Binding, by 1-based position. Text is copied by SQLite.
  base::Status bind(int pos, int64_t value);
  base::Status bind(int pos, std::string_view text);
  base::Status bind_null(int pos);
  base::Status bind(int pos, std::optional<int64_t> value) {
    return value ? bind(pos, *value) : bind_null(pos);
  }

  // Runs one step: true when a row is ready, false when the statement is done.
  base::Result<bool> step();
  // Steps to the end, for statements that return no rows.
  base::Status exec();
  // Resets for another run with the same bindings cleared.
  void reset();

  // Column access for the current row.
  bool is_null(int col) const;
  bool is_integer(int col) const;
  bool is_text(int col) const;
  int64_t column_int(int col) const;
  // The text of a column, valid until the next step or reset.
  std::string_view column_text(int col) const;

  sqlite3_stmt* raw() const { return stmt_; }

 private:
  friend class Connection;
  Statement(Connection* conn, sqlite3_stmt* stmt, bool cached)
      : conn_(conn), stmt_(stmt), cached_(cached) {}
  void release();
  base::Error error(int code) const;

  Connection* conn_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  bool cached_ = false;
};

class Connection {
 public:
  // The most statements the cache keeps; the least recently used goes first.
  static constexpr size_t kCacheCapacity = 16;

  // Opens read-write, creating the file, with URI names, no connection
  // mutex and extended result codes.
  static base::Result<Connection> open(const std::filesystem::path& path);
  // Opens a file that exists (read-only when asked), with the same flags,
  // never creating it.
  static base::Result<Connection> open_existing(const std::filesystem::path& path, bool read_only);

  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Prepares a statement afresh; it is finalized when released.
  base::Result<Statement> prepare(std::string_view sql);
  // Takes a statement from the cache, preparing it on first use. Only one
  // handle of a given SQL text may be out at a time.
  base::Result<Statement> cached(std::string_view sql);
  // Runs one or more statements that take no parameters.
  base::Status exec_batch(const char* sql);

  base::Status set_busy_timeout(int ms);

  sqlite3* raw() const { return db_; }

 private:
  friend class Statement;
  explicit Connection(sqlite3* db) : db_(db) {}
  void close();
  void give_back(sqlite3_stmt* stmt);

  struct CacheEntry {
    std::string sql;
    sqlite3_stmt* stmt = nullptr;
    bool out = false;
  };
  sqlite3* db_ = nullptr;
  // Most recently used first.
  std::list<CacheEntry> cache_;
};

// Runs `body` inside "BEGIN DEFERRED" ... "COMMIT". When the body or the
// commit fails, the transaction is rolled back and the first error returned.
template <typename Body>
base::Status in_transaction(Connection& conn, Body&& body) {
  MIRVANE_TRY_STATUS(conn.exec_batch("BEGIN DEFERRED"));
  base::Status st = body();
  if (st.ok()) st = conn.exec_batch("COMMIT");
  if (!st.ok()) (void)conn.exec_batch("ROLLBACK");
  return st;
}

}  // namespace mirvane::core::sqlite
