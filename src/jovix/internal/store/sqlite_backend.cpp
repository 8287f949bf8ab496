// The SQLite backend: one connection for the process, guarded by a mutex, so
// statements run one at a time in the order callers obtain it.
#include "jovix/internal/store/backend.h"

#include "base/private_file.h"
#include "base/web_url.h"

#include <sqlite3.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace jovix::store {

namespace {

// Prepared statements are kept by their text and reused; a cache that
// reaches this many is emptied.
constexpr size_t kCachedStatements = 128;

class SqliteSession : public Session {
 public:
  explicit SqliteSession(sqlite3* db) : db_(db) {}
  ~SqliteSession() override { forget_statements(); }
  SqliteSession(const SqliteSession&) = delete;
  SqliteSession& operator=(const SqliteSession&) = delete;

  // Finalizes every kept statement: before the connection closes.
  void forget_statements() {
    for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
    cache_.clear();
  }

  base::Result<int64_t> exec(std::string_view sql, const Args& args) override {
    auto st = run(sql, args, nullptr);
    if (!st.ok()) return std::move(st).error();
    return static_cast<int64_t>(sqlite3_changes64(db_));
  }

  base::Result<Rows> query(std::string_view sql, const Args& args) override {
    std::vector<Rows::Row> rows;
    auto st = run(sql, args, &rows);
    if (!st.ok()) return std::move(st).error();
    return Rows(std::move(rows), false);
  }

  // Set while a caller's token may stop the running statement.
  const std::stop_token* token = nullptr;

 private:
  base::Error error(int rc) const {
    if (rc == SQLITE_INTERRUPT && token && token->stop_requested()) return canceled();
    return base::Error(sqlite3_errmsg(db_));
  }

  base::Status run(std::string_view sql, const Args& args, std::vector<Rows::Row>* rows) {
    if (token && token->stop_requested()) return canceled();
    sqlite3_stmt* stmt = nullptr;
    int rc = SQLITE_OK;
    if (auto it = cache_.find(sql); it != cache_.end()) {
      stmt = it->second;
    } else {
      rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                              SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
      if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return error(rc);
      }
      if (!stmt) return {};  // no statement in the text
      if (cache_.size() >= kCachedStatements) forget_statements();
      cache_.emplace(std::string(sql), stmt);
    }
    // Ready for the next use, whatever happens below.
    struct Reset {
      sqlite3_stmt* s;
      ~Reset() {
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
      }
    } reset{stmt};
    for (size_t i = 0; i < args.size(); ++i) {
      const Arg& a = args[i];
      const int pos = static_cast<int>(i + 1);
      switch (a.kind) {
        case Arg::Kind::null: rc = sqlite3_bind_null(stmt, pos); break;
        case Arg::Kind::integer: rc = sqlite3_bind_int64(stmt, pos, a.integer); break;
        case Arg::Kind::text:
          rc = sqlite3_bind_text64(stmt, pos, a.bytes.data(), a.bytes.size(), SQLITE_TRANSIENT,
                                   SQLITE_UTF8);
          break;
        case Arg::Kind::blob:
          rc = sqlite3_bind_blob64(stmt, pos, a.bytes.data(), a.bytes.size(), SQLITE_TRANSIENT);
          break;
      }
      if (rc != SQLITE_OK) return error(rc);
    }
    for (;;) {
      rc = sqlite3_step(stmt);
      if (rc == SQLITE_DONE) return {};
      if (rc != SQLITE_ROW) return error(rc);
      if (!rows) continue;
      const int n = sqlite3_column_count(stmt);
      Rows::Row row(static_cast<size_t>(n));
      for (int c = 0; c < n; ++c) {
        const int type = sqlite3_column_type(stmt, c);
        if (type == SQLITE_NULL) continue;
        Rows::Cell& cell = row[static_cast<size_t>(c)];
        cell.null = false;
        if (type == SQLITE_BLOB) {
          const void* p = sqlite3_column_blob(stmt, c);
          cell.text.assign(static_cast<const char*>(p),
                           static_cast<size_t>(sqlite3_column_bytes(stmt, c)));
        } else {
          const unsigned char* p = sqlite3_column_text(stmt, c);
          cell.text.assign(reinterpret_cast<const char*>(p),
                           static_cast<size_t>(sqlite3_column_bytes(stmt, c)));
        }
      }
      rows->push_back(std::move(row));
    }
  }

  sqlite3* db_;
  std::map<std::string, sqlite3_stmt*, std::less<>> cache_;
};

int progress(void* arg) {
  const auto* session = static_cast<const SqliteSession*>(arg);
  return session->token && session->token->stop_requested() ? 1 : 0;
}

class SqliteBackend : public Backend {
 public:
  explicit SqliteBackend(sqlite3* db) : db_(db), session_(db) {
    sqlite3_progress_handler(db_, 1000, &progress, &session_);
  }
  ~SqliteBackend() override { (void)close(); }

  base::Status run(Context ctx, bool transaction,
                   const std::function<base::Status(Session&)>& body) override {
    std::lock_guard lock(mu_);
    if (!db_) return base::Error("sql: database is closed");
    session_.token = &ctx;
    struct Clear {
      SqliteSession& s;
      ~Clear() { s.token = nullptr; }
    } clear{session_};
    if (!transaction) return body(session_);
    auto begin = session_.exec("BEGIN IMMEDIATE", {});
    if (!begin.ok()) return std::move(begin).error();
    base::Status st = body(session_);
    if (st.ok()) {
      auto commit = session_.exec("COMMIT", {});
      if (commit.ok()) return {};
      st = std::move(commit).error();
    }
    session_.token = nullptr;  // the rollback must run even when stopped
    (void)session_.exec("ROLLBACK", {});
    return st;
  }

  base::Status close() override {
    std::lock_guard lock(mu_);
    if (!db_) return {};
    session_.forget_statements();
    int rc = sqlite3_close(db_);
    if (rc != SQLITE_OK) return base::Error(sqlite3_errmsg(db_));
    db_ = nullptr;
    return {};
  }

 private:
  std::mutex mu_;
  sqlite3* db_;
  SqliteSession session_;
};

// The "_pragma=" parameters of a "file:" URI, in order.
std::vector<std::string> pragmas(const std::string& uri) {
  std::vector<std::string> out;
  auto q = uri.find('?');
  if (q == std::string::npos) return out;
  std::string_view rest(uri);
  rest.remove_prefix(q + 1);
  while (!rest.empty()) {
    auto amp = rest.find('&');
    std::string_view part = rest.substr(0, amp);
    if (part.starts_with("_pragma=")) out.emplace_back(part.substr(8));
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return out;
}

// The file a "file:" URI names when SQLite would create it; none for an
// in-memory or temporary database, or one opened without creating.
std::optional<std::string> file_to_create(std::string_view uri) {
  if (!uri.starts_with("file:")) return std::nullopt;
  uri.remove_prefix(5);
  const auto end = uri.find_first_of("?#");
  std::string_view path = uri.substr(0, end);
  std::string_view query = end == std::string_view::npos ? "" : uri.substr(end + 1);
  if (path.starts_with("//")) {
    const auto slash = path.find('/', 2);
    const std::string_view authority = path.substr(2, slash == std::string_view::npos ? path.npos : slash - 2);
    if (!authority.empty() && authority != "localhost") return std::nullopt;
    path = slash == std::string_view::npos ? "" : path.substr(slash);
  }
  const std::string decoded = mirvane::base::percent_decode(path);
  if (decoded.empty() || decoded == ":memory:") return std::nullopt;
  for (std::string_view rest = query; !rest.empty();) {
    const auto amp = rest.find('&');
    const std::string_view part = rest.substr(0, amp);
    if (part.starts_with("mode=") && part != "mode=rwc") return std::nullopt;
    if (part.starts_with("vfs=")) return std::nullopt;
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return decoded;
}

// The database and the files SQLite keeps beside it hold password hashes,
// messages and media: only their owner may read them. SQLite makes its
// journal, WAL and shared-memory files with the database's own mode.
base::Status keep_private(sqlite3* db) {
  const char* main = sqlite3_db_filename(db, "main");
  if (main == nullptr || *main == '\0') return {};
  const std::string path(main);
  if (auto made = mirvane::base::make_private_file(path); !made.ok()) return made;
  return mirvane::base::keep_database_side_files_private(path);
}

}  // namespace

base::Result<std::unique_ptr<Backend>> open_sqlite(const std::string& uri) {
  // A new database file is made 0600 before SQLite opens it, so it never
  // exists with wider permissions, not even empty. A file that cannot be
  // made here fails SQLite's own open, with its own words.
  if (auto path = file_to_create(uri)) (void)mirvane::base::make_private_file(*path);
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(uri.c_str(), &db,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI |
                               SQLITE_OPEN_NOMUTEX,
                           nullptr);
  if (rc != SQLITE_OK) {
    base::Error e(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    sqlite3_close(db);
    return e;
  }
  if (auto kept = keep_private(db); !kept.ok()) {
    sqlite3_close(db);
    return std::move(kept).error();
  }
  SqliteSession session(db);
  for (const std::string& p : pragmas(uri)) {
    auto r = session.exec("PRAGMA " + p, {});
    if (!r.ok()) {
      session.forget_statements();
      sqlite3_close(db);
      return std::move(r).error();
    }
  }
  return std::unique_ptr<Backend>(new SqliteBackend(db));
}

}  // namespace jovix::store
