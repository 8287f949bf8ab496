/*
 * Wraps SQLite connections and statements in owning types that report failures as Error values. A
 * Connection opens the database and hands out Statements, either its own compiled copy or one lent
 * from a cache ordered by recent use; a lent statement goes back when its Statement is released.
 * Failures pass through the connection, which remembers the last code. Statements point back to
 * their connection, so it has to stay open and in place until they are gone.
 */
#include "base/sqlite/sqlite.h"

#include <sqlite3.h>

#include <mutex>
#include <utility>

namespace mirvane::base::sqlite {

namespace {

// The start of a statement's text for an error: white space runs folded
// into one space, cut after this many characters.
constexpr size_t kSqlShown = 60;

std::string sql_head(std::string_view sql) {
  std::string out;
  bool space = false;
  for (char c : sql) {
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
      // A space is only noted here and written before the next visible character, so leading and
      // trailing white space leaves no trace.
      space = !out.empty();
      continue;
    }
    if (out.size() >= kSqlShown) return out + "…";
    if (space) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

}  // namespace

// The code and the start of the SQL form the inner error, and SQLite's message is added around it
// as the outer text.
base::Error sqlite_error(int code, std::string_view message, std::string_view sql) {
  base::Error detail = sql.empty() ? base::make_error("code {}", code)
                                   : base::make_error("code {} in \"{}\"", code, sql_head(sql));
  return std::move(detail).context(std::string(message));
}

Fault fault_of(int code) {
  // The low byte of an extended code is its primary code: SQLITE_BUSY_SNAPSHOT, 517, becomes 5,
  // SQLITE_BUSY.
  switch (code & 0xff) {
    case SQLITE_OK: return Fault::none;
    case SQLITE_BUSY: return Fault::busy;
    case SQLITE_LOCKED: return Fault::locked;
    case SQLITE_INTERRUPT: return Fault::interrupted;
    default: return Fault::other;
  }
}

// ---- Statement ----

Statement::Statement(Statement&& other) noexcept
    : conn_(std::exchange(other.conn_, nullptr)),
      stmt_(std::exchange(other.stmt_, nullptr)),
      cached_(other.cached_) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    // The statement held so far has to be returned or finalised before its pointer is overwritten,
    // or it would stay marked as in use or leak.
    release();
    conn_ = std::exchange(other.conn_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
    cached_ = other.cached_;
  }
  return *this;
}

Statement::~Statement() { release(); }

// A cached statement is reset and loses its bindings before it goes back, so the next borrower
// gets neither an open cursor nor old values. Others are finalised. Clearing the pointers makes a
// second call do nothing.
void Statement::release() {
  if (!stmt_) return;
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

// Without a statement there is no database handle to ask, so the message then comes from the code
// alone.
base::Error Statement::error(int code) const {
  sqlite3* db = sqlite3_db_handle(stmt_);
  std::string_view message = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
  const char* sql = sqlite3_sql(stmt_);
  if (conn_) return conn_->failed(code, message, sql ? sql : "");
  return sqlite_error(code, message, sql ? sql : "");
}

base::Status Statement::bind(int pos, int64_t value) {
  int rc = sqlite3_bind_int64(stmt_, pos, value);
  if (rc != SQLITE_OK) return error(rc);
  return {};
}

base::Status Statement::bind(int pos, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's buffer may go away right after
  // the call. Positions count from 1.
  int rc = sqlite3_bind_text64(stmt_, pos, text.data(), text.size(), SQLITE_TRANSIENT,
                               SQLITE_UTF8);
  if (rc != SQLITE_OK) return error(rc);
  return {};
}

base::Status Statement::bind_blob(int pos, std::string_view bytes) {
  int rc = sqlite3_bind_blob64(stmt_, pos, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) return error(rc);
  return {};
}

base::Status Statement::bind_null(int pos) {
  int rc = sqlite3_bind_null(stmt_, pos);
  if (rc != SQLITE_OK) return error(rc);
  return {};
}

base::Result<bool> Statement::step() {
  // SQL that holds only white space or a comment compiles to no statement at all; stepping it
  // counts as finished.
  if (!stmt_) return false;
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // The error is built before the reset, while the connection's message still belongs to this
  // failure.
  base::Error e = error(rc);
  sqlite3_reset(stmt_);
  return e;
}

// Runs to the end and discards any rows. The final reset keeps the bindings, so a repeated call
// needs to bind only what changes; reset() clears them as well.
base::Status Statement::exec() {
  for (;;) {
    MIRVANE_TRY(row, step());
    if (!row) break;
  }
  sqlite3_reset(stmt_);
  return {};
}

void Statement::reset() {
  if (!stmt_) return;
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

int Statement::column_count() const { return sqlite3_column_count(stmt_); }
// Ask for the type before reading the value: column_text may convert the column, after which
// SQLite leaves its reported type undefined.
bool Statement::is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
bool Statement::is_integer(int col) const {
  return sqlite3_column_type(stmt_, col) == SQLITE_INTEGER;
}
bool Statement::is_text(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_TEXT; }
bool Statement::is_blob(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_BLOB; }
int64_t Statement::column_int(int col) const { return sqlite3_column_int64(stmt_, col); }
std::string_view Statement::column_text(int col) const {
  // The text is fetched before its length, because the fetch may convert the value and change the
  // byte count. The view lasts only until the next step, reset or conversion; a NULL gives an
  // empty view.
  const auto* p = sqlite3_column_text(stmt_, col);
  int n = sqlite3_column_bytes(stmt_, col);
  if (!p) return {};
  return {reinterpret_cast<const char*>(p), size_t(n)};
}
std::string_view Statement::column_blob(int col) const {
  const void* p = sqlite3_column_blob(stmt_, col);
  int n = sqlite3_column_bytes(stmt_, col);
  if (!p) return {};
  return {static_cast<const char*>(p), size_t(n)};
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
  // NOMUTEX means a connection must not be used by two threads at once. The URI flag lets a path
  // that starts with "file:" carry parameters.
  int rc = sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still yields a handle, which holds the message and has to be closed
    // once that is copied.
    base::Error e = sqlite_error(rc, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    sqlite3_close_v2(db);
    return e;
  }
  sqlite3_extended_result_codes(db, 1);
  return db;
}

}  // namespace

// SQLITE_OPEN_CREATE is left out, so a missing file is an error instead of a new, empty database.
base::Result<Connection> Connection::open_existing(const std::filesystem::path& path, bool read_only) {
  MIRVANE_TRY(db, open_with(path, read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE));
  return Connection(db);
}

base::Result<Connection> Connection::open(const std::filesystem::path& path) {
  MIRVANE_TRY(db, open_with(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE));
  return Connection(db);
}

// The Hooks object sits on the heap, so the address given to SQLite stays valid when the
// connection moves.
Connection::Connection(Connection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      cache_(std::move(other.cache_)),
      hooks_(std::move(other.hooks_)),
      last_error_(other.last_error_) {
  // Ensures that the moved-from connection has no entries left to finalise a second time.
  other.cache_.clear();
}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    close();
    db_ = std::exchange(other.db_, nullptr);
    cache_ = std::move(other.cache_);
    other.cache_.clear();
    hooks_ = std::move(other.hooks_);
    last_error_ = other.last_error_;
  }
  return *this;
}

Connection::~Connection() { close(); }

// Cached statements go first, then the handle, and the hooks last, since SQLite holds a pointer to
// them while it is open. A second call finds nothing to do.
void Connection::close() {
  for (auto& e : cache_) sqlite3_finalize(e.stmt);
  cache_.clear();
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
  hooks_.reset();
}

// Records the code as well as building the error; calls here that succeed leave the recorded code
// as it was.
base::Error Connection::failed(int code, std::string_view message, std::string_view sql) {
  last_error_ = code;
  return sqlite_error(code, message, sql);
}

base::Result<Statement> Connection::prepare(std::string_view sql, Lifetime lifetime) {
  if (!db_) return failed(SQLITE_MISUSE, "the database is closed", sql);
  sqlite3_stmt* stmt = nullptr;
  const unsigned flags = lifetime == Lifetime::reused ? SQLITE_PREPARE_PERSISTENT : 0;
  // No tail pointer is passed, so only the first statement in `sql` is compiled and any text after
  // it is ignored.
  int rc = sqlite3_prepare_v3(db_, sql.data(), int(sql.size()), flags, &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return failed(rc, sqlite3_errmsg(db_), sql);
  }
  return Statement(this, stmt, false);
}

base::Result<Statement> Connection::cached(std::string_view sql) {
  for (auto it = cache_.begin(); it != cache_.end(); ++it) {
    // An entry in use is passed over, so two borrowers of the same SQL get separate statements and
    // cannot disturb each other's cursor.
    if (it->sql == sql && !it->out) {
      // Moving a hit to the front keeps the list in order of use, without copying the entry or
      // invalidating the iterator.
      cache_.splice(cache_.begin(), cache_, it);
      it->out = true;
      return Statement(this, it->stmt, true);
    }
  }
  if (!db_) return failed(SQLITE_MISUSE, "the database is closed", sql);
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v3(db_, sql.data(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                              nullptr);
  if (rc != SQLITE_OK) return failed(rc, sqlite3_errmsg(db_), sql);
  cache_.push_front(CacheEntry{std::string(sql), stmt, true});
  // Evict the least recently used statements that are not in use.
  while (cache_.size() > kCacheCapacity) {
    auto victim = std::prev(cache_.end());
    while (victim != cache_.begin() && victim->out) --victim;
    // Statements in use are not evicted. If all are lent out, the search ends at the new front
    // entry and the cache stays over capacity until a later miss trims it.
    if (victim->out) break;
    sqlite3_finalize(victim->stmt);
    cache_.erase(victim);
  }
  return Statement(this, stmt, true);
}

// Makes the entry available again without moving it: its place in the list reflects when it was
// lent, not when it came back.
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

// Runs each statement in the text in turn. Outside a transaction, those before a failing one keep
// their effect.
base::Status Connection::exec_batch(const char* sql) {
  if (!db_) return failed(SQLITE_MISUSE, "the database is closed", sql);
  char* msg = nullptr;
  int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &msg);
  if (rc != SQLITE_OK) {
    base::Error e = failed(rc, msg ? msg : sqlite3_errmsg(db_), sql);
    // SQLite allocated the message, so it is freed here, after the error has copied it.
    sqlite3_free(msg);
    return e;
  }
  return {};
}

// Zero or a negative `ms` turns waiting off, and a busy database is then reported at once.
base::Status Connection::set_busy_timeout(int ms) {
  int rc = sqlite3_busy_timeout(db_, ms);
  if (rc != SQLITE_OK) return failed(rc, sqlite3_errmsg(db_));
  return {};
}

int64_t Connection::changes() const { return sqlite3_changes64(db_); }

int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

// Empty for a closed connection, and also for an in-memory or temporary database.
std::string Connection::file_name() const {
  const char* name = db_ ? sqlite3_db_filename(db_, "main") : nullptr;
  return name ? std::string(name) : std::string();
}

// Passive mode does not wait for readers or writers, so success can mean that only part of the log
// was copied.
base::Status Connection::checkpoint_passive() {
  const int rc = sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  if (rc != SQLITE_OK) return failed(rc, sqlite3_errmsg(db_));
  return {};
}

// SQLite keeps one WAL hook per connection and uses it for automatic checkpoints, so installing
// this one stops them. `pages` is the size of the whole log, not of the commit.
void Connection::on_wal_commit(void (*on_commit)(void* arg, int pages), void* arg) {
  if (!hooks_) hooks_ = std::make_unique<Hooks>();
  hooks_->on_commit = on_commit;
  hooks_->commit_arg = arg;
  sqlite3_wal_hook(
      db_,
      [](void* hooks, sqlite3*, const char*, int pages) {
        const auto* h = static_cast<const Hooks*>(hooks);
        if (h->on_commit) h->on_commit(h->commit_arg, pages);
        // The commit has already happened here; another code would make the statement report a
        // failure in spite of it.
        return SQLITE_OK;
      },
      hooks_.get());
}

// Calls `stop` about every `steps` virtual machine instructions while a statement runs. Returning
// true ends that statement with SQLITE_INTERRUPT, which fault_of reports as interrupted. A `steps`
// below 1 turns the handler off.
void Connection::on_progress(int steps, bool (*stop)(void* arg), void* arg) {
  if (!hooks_) hooks_ = std::make_unique<Hooks>();
  hooks_->stop = stop;
  hooks_->stop_arg = arg;
  sqlite3_progress_handler(
      db_, steps,
      [](void* hooks) {
        const auto* h = static_cast<const Hooks*>(hooks);
        return h->stop && h->stop(h->stop_arg) ? 1 : 0;
      },
      hooks_.get());
}

}  // namespace mirvane::base::sqlite
