// The programs' one way into SQLite: a connection that owns a small cache of
// prepared statements, and statements with positional binding. Errors carry
// SQLite's message and result code and the start of the statement's SQL
// text. Only bound parameters reach SQL text; nothing here builds SQL from
// values.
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

namespace mirvane::base::sqlite {

// An error of SQLite: SQLite's own message, caused by its (extended) result
// code and, when `sql` is given, the statement: printed in full,
// `<message>: code <n> in "<sql>"` (the SQL's white space folded, cut after
// a few dozen characters). Its message() is SQLite's words alone.
base::Error sqlite_error(int code, std::string_view message, std::string_view sql = {});

// What kind of failure a result code is, for the callers that treat some
// apart (a busy database waited out, a stopped statement).
enum class Fault { none, busy, locked, interrupted, other };
Fault fault_of(int code);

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

  // True for the statement of a text that holds none (only white space or
  // comments): stepping it is done at once.
  bool empty() const { return stmt_ == nullptr; }

  // Binding, by 1-based position. Text and blobs are copied by SQLite.
  base::Status bind(int pos, int64_t value);
  base::Status bind(int pos, std::string_view text);
  base::Status bind_blob(int pos, std::string_view bytes);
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
  int column_count() const;
  bool is_null(int col) const;
  bool is_integer(int col) const;
  bool is_text(int col) const;
  bool is_blob(int col) const;
  int64_t column_int(int col) const;
  // The text or the bytes of a column, valid until the next step or reset.
  std::string_view column_text(int col) const;
  std::string_view column_blob(int col) const;

  // The statement's own handle, for tests that trace what runs.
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
  // mutex and extended result codes. `path` may be a "file:" URI.
  static base::Result<Connection> open(const std::filesystem::path& path);
  // Opens a file that exists (read-only when asked), with the same flags,
  // never creating it.
  static base::Result<Connection> open_existing(const std::filesystem::path& path, bool read_only);

  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // How long a statement prepared on it is meant to live: SQLite keeps
  // those that are reused away from its short-lived allocations.
  enum class Lifetime { once, reused };
  // Prepares a statement afresh; it is finalized when released. Every
  // statement made from it must be released before the connection.
  base::Result<Statement> prepare(std::string_view sql, Lifetime lifetime = Lifetime::once);
  // Takes a statement from the cache, preparing it on first use. Only one
  // handle of a given SQL text may be out at a time.
  base::Result<Statement> cached(std::string_view sql);
  // Runs one or more statements that take no parameters.
  base::Status exec_batch(const char* sql);

  base::Status set_busy_timeout(int ms);

  // The rows the last INSERT, UPDATE or DELETE changed, and the row id of
  // the last INSERT.
  int64_t changes() const;
  int64_t last_insert_rowid() const;
  // The kind of the last error one of this connection's calls (or its
  // statements') returned: read right after a failure (none before any).
  Fault last_fault() const { return fault_of(last_error_); }
  // The file of the main database; empty for an in-memory or temporary one.
  std::string file_name() const;

  // Copies what the write-ahead log holds into the database without
  // waiting for readers or writers (a passive checkpoint).
  base::Status checkpoint_passive();
  // Calls `on_commit(arg, pages)` after each commit into the write-ahead
  // log, with the pages the log then holds. One hook at a time; `arg`
  // outlives the connection or the next call.
  void on_wal_commit(void (*on_commit)(void* arg, int pages), void* arg);
  // Calls `stop(arg)` every `steps` virtual machine steps of a running
  // statement; true from it interrupts the statement (Fault::interrupted).
  void on_progress(int steps, bool (*stop)(void* arg), void* arg);

  // Finalizes the cached statements and closes; further use fails.
  void close();

  // The connection's own handle, for tests that trace what runs.
  sqlite3* raw() const { return db_; }

 private:
  friend class Statement;
  explicit Connection(sqlite3* db) : db_(db) {}
  void give_back(sqlite3_stmt* stmt);
  base::Error failed(int code, std::string_view message, std::string_view sql = {});

  struct CacheEntry {
    std::string sql;
    sqlite3_stmt* stmt = nullptr;
    bool out = false;
  };
  // The callbacks SQLite calls, kept where a move leaves them.
  struct Hooks {
    void (*on_commit)(void*, int) = nullptr;
    void* commit_arg = nullptr;
    bool (*stop)(void*) = nullptr;
    void* stop_arg = nullptr;
  };
  sqlite3* db_ = nullptr;
  // Most recently used first.
  std::list<CacheEntry> cache_;
  std::unique_ptr<Hooks> hooks_;
  int last_error_ = 0;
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

}  // namespace mirvane::base::sqlite
