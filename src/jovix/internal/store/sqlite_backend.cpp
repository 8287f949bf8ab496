// The SQLite backend: one connection for the process, guarded by a lock
// taken in turn, so statements run one at a time in the order callers ask.
#include "jovix/internal/store/backend.h"

#include "base/private_file.h"
#include "base/sqlite/sqlite.h"
#include "base/web_url.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace jovix::store {

namespace {

namespace sqlite = mirvane::base::sqlite;

// Prepared statements are kept by their text and reused; a cache that
// reaches this many is emptied.
constexpr size_t kCachedStatements = 128;

class SqliteSession : public Session {
 public:
  explicit SqliteSession(sqlite::Connection& conn) : conn_(conn) {}
  ~SqliteSession() override { forget_statements(); }
  SqliteSession(const SqliteSession&) = delete;
  SqliteSession& operator=(const SqliteSession&) = delete;

  // Finalizes every kept statement: before the connection closes.
  void forget_statements() { cache_.clear(); }

  base::Result<int64_t> exec(std::string_view sql, const Args& args) override {
    auto st = run(sql, args, nullptr);
    if (!st.ok()) return std::move(st).error();
    return conn_.changes();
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
  // The store's errors are the database's own words, as PostgreSQL's are
  // (a migration adds the statement itself).
  base::Error error(const base::Error& e) const {
    if (conn_.last_fault() == sqlite::Fault::interrupted && token && token->stop_requested())
      return canceled();
    return base::Error(e.message());
  }

  base::Status run(std::string_view sql, const Args& args, std::vector<Rows::Row>* rows) {
    if (token && token->stop_requested()) return canceled();
    auto it = cache_.find(sql);
    if (it == cache_.end()) {
      auto made = conn_.prepare(sql, sqlite::Connection::Lifetime::reused);
      if (!made.ok()) return error(made.error());
      if (made->empty()) return {};  // no statement in the text
      if (cache_.size() >= kCachedStatements) forget_statements();
      it = cache_.emplace(std::string(sql), std::move(made).value()).first;
    }
    sqlite::Statement& stmt = it->second;
    // Ready for the next use, whatever happens below.
    struct Reset {
      sqlite::Statement& s;
      ~Reset() { s.reset(); }
    } reset{stmt};
    for (size_t i = 0; i < args.size(); ++i) {
      const Arg& a = args[i];
      const int pos = static_cast<int>(i + 1);
      base::Status bound;
      switch (a.kind) {
        case Arg::Kind::null: bound = stmt.bind_null(pos); break;
        case Arg::Kind::integer: bound = stmt.bind(pos, a.integer); break;
        case Arg::Kind::text: bound = stmt.bind(pos, std::string_view(a.bytes)); break;
        case Arg::Kind::blob: bound = stmt.bind_blob(pos, a.bytes); break;
      }
      if (!bound.ok()) return error(bound.error());
    }
    for (;;) {
      auto row = stmt.step();
      if (!row.ok()) return error(row.error());
      if (!*row) return {};
      if (!rows) continue;
      const int n = stmt.column_count();
      Rows::Row out(static_cast<size_t>(n));
      for (int c = 0; c < n; ++c) {
        if (stmt.is_null(c)) continue;
        Rows::Cell& cell = out[static_cast<size_t>(c)];
        cell.null = false;
        cell.text = stmt.is_blob(c) ? stmt.column_blob(c) : stmt.column_text(c);
      }
      rows->push_back(std::move(out));
    }
  }

  sqlite::Connection& conn_;
  std::map<std::string, sqlite::Statement, std::less<>> cache_;
};

// The connection's lock. A free lock is taken at once, even while others
// wait: handing it strictly in turn would make every statement wait for a
// thread to wake. A caller that has waited kOverdue holds back every caller
// that comes after it until it has had its turn, so one that commits back to
// back (each durable commit waiting for the disk) cannot keep the lock from,
// say, the outbox's deliverer for a whole burst of queued events.
class TurnLock {
 public:
  void lock() {
    for (int n = overdue_.load(); n != 0; n = overdue_.load()) overdue_.wait(n);
    if (mu_.try_lock_for(kOverdue)) return;
    overdue_.fetch_add(1);
    mu_.lock();
    if (overdue_.fetch_sub(1) == 1) overdue_.notify_all();
  }
  void unlock() { mu_.unlock(); }

 private:
  static constexpr std::chrono::milliseconds kOverdue{5};
  std::timed_mutex mu_;
  std::atomic<int> overdue_{0};
};

bool stop_requested(void* arg) {
  const auto* session = static_cast<const SqliteSession*>(arg);
  return session->token && session->token->stop_requested();
}

class SqliteBackend : public Backend {
 public:
  explicit SqliteBackend(sqlite::Connection conn) : conn_(std::move(conn)), session_(conn_) {
    conn_.on_progress(1000, &stop_requested, &session_);
  }
  ~SqliteBackend() override { (void)close(); }

  base::Status run(Context ctx, bool transaction, Commit commit,
                   const std::function<base::Status(Session&)>& body) override {
    std::lock_guard lock(mu_);
    if (!open_) return base::Error("sql: database is closed");
    if (auto set = set_commit(commit); !set.ok()) return set;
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
    if (!open_) return {};
    session_.forget_statements();
    conn_.close();
    open_ = false;
    return {};
  }

  // The session statements run on, outside a caller's call: while opening.
  SqliteSession& session() { return session_; }

 private:
  // In WAL mode a commit under FULL waits for the log to reach the disk;
  // under NORMAL it does not, and the next FULL commit (or checkpoint) takes
  // every earlier one to the disk with it. Switched only when it changes.
  base::Status set_commit(Commit commit) {
    if (commit_ == commit) return {};
    auto set = session_.exec(commit == Commit::lazy ? "PRAGMA synchronous = NORMAL"
                                                    : "PRAGMA synchronous = FULL",
                             {});
    if (!set.ok()) return std::move(set).error();
    commit_ = commit;
    return {};
  }

  TurnLock mu_;
  std::optional<Commit> commit_;  // none until the first run sets it
  sqlite::Connection conn_;
  SqliteSession session_;
  bool open_ = true;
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
base::Status keep_private(const sqlite::Connection& conn) {
  const std::string path = conn.file_name();
  if (path.empty()) return {};
  if (auto made = mirvane::base::make_private_file(path); !made.ok()) return made;
  return mirvane::base::keep_database_side_files_private(path);
}

}  // namespace

base::Result<std::unique_ptr<Backend>> open_sqlite(const std::string& uri) {
  // A new database file is made 0600 before SQLite opens it, so it never
  // exists with wider permissions, not even empty. A file that cannot be
  // made here fails SQLite's own open, with its own words.
  if (auto path = file_to_create(uri)) (void)mirvane::base::make_private_file(*path);
  auto conn = sqlite::Connection::open(uri);
  if (!conn.ok()) return base::Error(conn.error().message());
  if (auto kept = keep_private(*conn); !kept.ok()) return std::move(kept).error();
  auto backend = std::make_unique<SqliteBackend>(std::move(conn).value());
  for (const std::string& p : pragmas(uri)) {
    auto r = backend->session().exec("PRAGMA " + p, {});
    if (!r.ok()) return std::move(r).error();
  }
  return std::unique_ptr<Backend>(std::move(backend));
}

}  // namespace jovix::store
