/*
 * Wraps the SQLite C library in two owning types, a connection and a statement, and turns result
 * codes into error values. A connection hands out statements either freshly prepared, which are
 * finalized when dropped, or from a small cache, to which they go back when dropped. A statement
 * is bound, stepped row by row or run to its end, and then reset for another use. Cached
 * statements point back to their connection object, so that object must stay in place and outlive
 * them.
 */
#include "core/model/db/sqlite.h"

#include <sqlite3.h>

#include <mutex>
#include <utility>

namespace mirvane::core::sqlite {

base::Error sqlite_error(int code, std::string_view message) {
  return base::make_error("{} (code {})", message, code);
}

// ---- Statement ----

Statement::Statement(Statement&& other) noexcept
    : conn_(std::exchange(other.conn_, nullptr)),
      stmt_(std::exchange(other.stmt_, nullptr)),
      cached_(other.cached_) {}

// Lets go of its own statement before taking the other one, since overwriting the pointer would
// leak it or leave its cache entry marked as in use. The source is left empty, so its destructor
// does nothing.
Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    release();
    conn_ = std::exchange(other.conn_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
    cached_ = other.cached_;
  }
  return *this;
}

Statement::~Statement() { release(); }

void Statement::release() {
  if (!stmt_) return;
  // A cached statement is reset and its bindings cleared before it goes back. An unfinished one
  // would keep its read open, and old bindings would show up for the next user of the same SQL.
  if (cached_ && conn_) {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    conn_->give_back(stmt_);
  } else {
    sqlite3_finalize(stmt_);
  }
  stmt_ = nullptr;
  conn_ = nullptr;
}

// SQLite keeps only the message of the latest call on the connection, so this must run right after
// the failing call. Without a connection the general text for the code is used.
base::Error Statement::error(int code) const {
  sqlite3* db = sqlite3_db_handle(stmt_);
  return sqlite_error(code, db ? sqlite3_errmsg(db) : sqlite3_errstr(code));
}

base::Status Statement::bind(int pos, int64_t value) {
  int rc = sqlite3_bind_int64(stmt_, pos, value);
  if (rc != SQLITE_OK) return error(rc);
  return {};
}

// SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the caller's text may go away
// before the statement runs. The length is passed, so no closing NUL is needed.
base::Status Statement::bind(int pos, std::string_view text) {
  int rc = sqlite3_bind_text64(stmt_, pos, text.data(), text.size(), SQLITE_TRANSIENT,
                               SQLITE_UTF8);
  if (rc != SQLITE_OK) return error(rc);
  return {};
}

base::Status Statement::bind_null(int pos) {
  int rc = sqlite3_bind_null(stmt_, pos);
  if (rc != SQLITE_OK) return error(rc);
  return {};
}

// True means a row is ready to be read and false means the statement has finished. A failure is an
// error and never looks like the end of the rows.
base::Result<bool> Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // The error is built before the reset, while the message still belongs to the failed step.
  base::Error e = error(rc);
  sqlite3_reset(stmt_);
  return e;
}

// Runs to the end and throws away any rows. The bindings stay in place afterwards, unlike with
// reset(), so a second run uses the same values unless they are bound again.
base::Status Statement::exec() {
  for (;;) {
    MIRVANE_TRY(row, step());
    if (!row) break;
  }
  sqlite3_reset(stmt_);
  return {};
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

bool Statement::is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
bool Statement::is_integer(int col) const {
  return sqlite3_column_type(stmt_, col) == SQLITE_INTEGER;
}
bool Statement::is_text(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_TEXT; }
int64_t Statement::column_int(int col) const { return sqlite3_column_int64(stmt_, col); }
// The view points into memory owned by SQLite and is good only until the next step, reset or
// release of the statement; copy it to keep it. NULL and empty text both give an empty view, so
// use is_null to tell them apart.
std::string_view Statement::column_text(int col) const {
  const auto* p = sqlite3_column_text(stmt_, col);
  // Asked for after the text, because fetching the text may convert the value and change its
  // length in bytes.
  int n = sqlite3_column_bytes(stmt_, col);
  if (!p) return {};
  return {reinterpret_cast<const char*>(p), size_t(n)};
}

// ---- Connection ----

namespace {

// Before the library's first connection: no counting of its memory, which
// nothing here reads and which takes a lock around every allocation of
// every connection. Too late (another connection came first) leaves the
// library as it is.
void set_up_library() {
  static std::once_flag once;
  std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

base::Result<sqlite3*> open_with(const std::filesystem::path& path, int flags) {
  set_up_library();
  sqlite3* db = nullptr;
  // NOMUTEX turns off SQLite's own locking of the connection, so callers must not use one
  // connection from two threads at once.
  int rc = sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open can still return a handle. Its message is copied first, then the handle is
    // closed, which is harmless when it is null.
    base::Error e = sqlite_error(rc, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    sqlite3_close_v2(db);
    return e;
  }
  sqlite3_extended_result_codes(db, 1);
  return db;
}

}  // namespace

// Neither mode passes the create flag, so a missing file is an error and no new one appears.
base::Result<Connection> Connection::open_existing(const std::filesystem::path& path, bool read_only) {
  MIRVANE_TRY(db, open_with(path, read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE));
  return Connection(db);
}

base::Result<Connection> Connection::open(const std::filesystem::path& path) {
  set_up_library();
  sqlite3* db = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI |
                    SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    base::Error e = sqlite_error(rc, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    sqlite3_close_v2(db);
    return e;
  }
  sqlite3_extended_result_codes(db, 1);
  return Connection(db);
}

Connection::Connection(Connection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), cache_(std::move(other.cache_)) {
  // A moved-from list is not guaranteed to be empty, and leftover entries would be finalized a
  // second time when the source is closed.
  other.cache_.clear();
}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    close();
    db_ = std::exchange(other.db_, nullptr);
    cache_ = std::move(other.cache_);
    other.cache_.clear();
  }
  return *this;
}

Connection::~Connection() { close(); }

// Finalizes the cached statements before closing, including those still handed out, so no cached
// Statement may be in use at this point. Calling it again does nothing.
void Connection::close() {
  for (auto& e : cache_) sqlite3_finalize(e.stmt);
  cache_.clear();
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

// The statement belongs to the caller alone and never enters the cache. Only the first statement
// in the text is compiled; for several use exec_batch.
base::Result<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.data(), int(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) return sqlite_error(rc, sqlite3_errmsg(db_));
  return Statement(this, stmt, false);
}

base::Result<Statement> Connection::cached(std::string_view sql) {
  for (auto it = cache_.begin(); it != cache_.end(); ++it) {
    // An entry in use is passed over, so asking for the same SQL twice at once gives two separate
    // statements and two entries.
    if (it->sql == sql && !it->out) {
      // Moves the entry to the front, which keeps the list ordered by latest use. Splicing leaves
      // the iterator valid for the lines below.
      cache_.splice(cache_.begin(), cache_, it);
      it->out = true;
      return Statement(this, it->stmt, true);
    }
  }
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v3(db_, sql.data(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                              nullptr);
  if (rc != SQLITE_OK) return sqlite_error(rc, sqlite3_errmsg(db_));
  cache_.push_front(CacheEntry{std::string(sql), stmt, true});
  // Evict the least recently used statements that are not in use.
  while (cache_.size() > kCacheCapacity) {
    // Starts at the oldest entry and walks towards the front past those in use. If the oldest is
    // in use and the next is idle, the next one goes.
    auto victim = std::prev(cache_.end());
    while (victim != cache_.begin() && victim->out) --victim;
    // Every entry is in use, so the cache may stay above its capacity until a later insert finds
    // an idle one.
    if (victim->out) break;
    sqlite3_finalize(victim->stmt);
    cache_.erase(victim);
  }
  return Statement(this, stmt, true);
}

// Matches by statement pointer and not by SQL, since several entries can share the same text.
void Connection::give_back(sqlite3_stmt* stmt) {
  for (auto& e : cache_) {
    if (e.stmt == stmt) {
      e.out = false;
      return;
    }
  }
  // Evicted while out (the cache was full of statements in use).
  sqlite3_finalize(stmt);
}

// Stops at the first statement that fails; the ones before it keep their effect unless the text
// opened a transaction. The message is allocated by SQLite and is freed once the error has copied
// it.
base::Status Connection::exec_batch(const char* sql) {
  char* msg = nullptr;
  int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &msg);
  if (rc != SQLITE_OK) {
    base::Error e = sqlite_error(rc, msg ? msg : sqlite3_errmsg(db_));
    sqlite3_free(msg);
    return e;
  }
  return {};
}

// Sets how long a call on this connection waits for another's lock before it fails as busy; zero
// or less means no waiting.
base::Status Connection::set_busy_timeout(int ms) {
  int rc = sqlite3_busy_timeout(db_, ms);
  if (rc != SQLITE_OK) return sqlite_error(rc, sqlite3_errmsg(db_));
  return {};
}

}  // namespace mirvane::core::sqlite
