/*
 * Opens a relational store on SQLite or PostgreSQL and sends statements to whichever backend the
 * database URL selects. Opening picks the backend, then runs the schema statements, and hands the
 * store out only if they all succeed. Single statements and multi-statement transactions both end
 * in the backend's run call, which differs for them in one flag. Result cells arrive as text and
 * are decoded on access.
 */
#include "jovix/internal/store/store.h"

#include "base/ascii.h"
#include "jovix/internal/store/backend.h"
#include "jovix/internal/store/key_cache.h"
#include "jovix/internal/store/schema.h"

#include <charconv>
#include <chrono>
#include <optional>

namespace jovix::store {

int64_t system_now() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

const base::Error& not_found() {
  // Allocated once and never freed, so the reference stays valid even while other statics are
  // destroyed at exit.
  static const auto& e = *new base::Error("not found");
  return e;
}
bool is_not_found(const base::Error& e) { return e == not_found(); }

const base::Error& already_exists() {
  static const auto& e = *new base::Error("already exists");
  return e;
}
bool is_already_exists(const base::Error& e) { return e == already_exists(); }

const base::Error& last_admin() {
  static const auto& e = *new base::Error("last administrator");
  return e;
}

bool is_last_admin(const base::Error& e) { return e == last_admin(); }

const std::string& Rows::text(size_t row, size_t col) const { return rows_.at(row).at(col).text; }

int64_t Rows::integer(size_t row, size_t col) const {
  const std::string& t = text(row, col);
  int64_t v = 0;
  // A failed parse leaves v at 0, which is how a NULL cell, held as empty text, reads as 0.
  std::from_chars(t.data(), t.data() + t.size(), v);
  return v;
}

std::string Rows::blob(size_t row, size_t col) const {
  const std::string& t = text(row, col);
  if (!hex_blobs_) return t;
  // PostgreSQL's text form of bytea: "\x" and two hex digits per byte.
  std::string out;
  if (t.size() < 2 || t[0] != '\\' || t[1] != 'x') return out;
  out.reserve((t.size() - 2) / 2);
  // For the six characters \x4869 the loop reads 48 and 69 and yields the two bytes "Hi". An
  // unpaired last digit is ignored, and a non-hex character ends decoding with the bytes so far.
  for (size_t i = 2; i + 1 < t.size(); i += 2) {
    int hi = mirvane::base::hex_digit_value(t[i]);
    int lo = mirvane::base::hex_digit_value(t[i + 1]);
    if (hi < 0 || lo < 0) break;
    out.push_back(static_cast<char>(hi * 16 + lo));
  }
  return out;
}

std::string rewrite_placeholders(std::string_view dialect, std::string_view sql) {
  if (dialect != "postgres") return std::string(sql);
  std::string out;
  out.reserve(sql.size() + 16);
  int n = 0;
  for (char c : sql) {
    // Numbers follow order of appearance: "a = ? AND b = ?" becomes "a = $1 AND b = $2". Quoting
    // is not parsed, so a literal question mark must be passed as an argument.
    if (c == '?') {
      out.push_back('$');
      out.append(std::to_string(++n));
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string sqlite_uri(std::string_view value) {
  std::string out(value);
  if (!out.starts_with("file:")) out.insert(0, "file:");
  // "data.db" becomes "file:data.db?_pragma=...", while "file:data.db?mode=rw" is continued with
  // "&".
  out.push_back(out.find('?') == std::string::npos ? '?' : '&');
  out.append("_pragma=busy_timeout(10000)&_pragma=journal_mode(WAL)&_pragma=foreign_keys(1)");
  return out;
}

}  // namespace jovix::store

namespace jovix::store {

base::Error canceled() { return base::Error("context canceled"); }

namespace {

// A session that keeps the first result of a read or an exec.
template <typename T>
base::Result<T> on_session(Backend& backend, Context ctx, Commit commit,
                           const std::function<base::Result<T>(Session&)>& body) {
  std::optional<base::Result<T>> out;
  base::Status st = backend.run(ctx, false, commit, [&](Session& s) -> base::Status {
    out.emplace(body(s));
    if (!out->ok()) return out->error();
    return {};
  });
  // Checked before out is read, because out is still empty if the run failed without calling the
  // body.
  if (!st.ok()) return std::move(st).error();
  return std::move(*out);
}

}  // namespace

Store::Store(std::string dialect, std::unique_ptr<Backend> backend, Clock clock)
    : dialect_(std::move(dialect)),
      backend_(std::move(backend)),
      clock_(clock ? clock : &system_now),
      keys_(std::make_unique<KeyCache>()) {}

// Also runs after an explicit close, as when migration fails in open, so the backend's close must
// accept a second call.
Store::~Store() { (void)close(); }

base::Result<std::unique_ptr<Store>> Store::open(Context ctx, std::string_view url, Clock clock) {
  const bool pg = url.starts_with("postgres://") || url.starts_with("postgresql://");
  auto backend = pg ? open_postgres(std::string(url)) : open_sqlite(sqlite_uri(url));
  if (!backend.ok()) return std::move(backend).error();
  std::unique_ptr<Store> st(new Store(pg ? "postgres" : "sqlite", std::move(*backend), clock));
  auto m = st->migrate(ctx);
  if (!m.ok()) {
    (void)st->close();
    return base::Error("migrate: " + m.error().full());
  }
  return st;
}

base::Status Store::close() { return backend_ ? backend_->close() : base::Status{}; }

base::Status Store::migrate(Context ctx) {
  // Each statement is its own exec, so a failure keeps the earlier ones applied. All of them run
  // at every open and must tolerate existing tables.
  for (const std::string& stmt : schema_statements(dialect_)) {
    auto r = exec(ctx, stmt);
    if (!r.ok()) return base::Error(r.error().full() + "\n" + stmt);
  }
  return {};
}

base::Result<int64_t> Store::exec(Context ctx, std::string_view sql, const Args& args, Commit commit) {
  return on_session<int64_t>(*backend_, ctx, commit, [&](Session& s) { return s.exec(sql, args); });
}

base::Result<Rows> Store::query(Context ctx, std::string_view sql, const Args& args, Commit commit) {
  return on_session<Rows>(*backend_, ctx, commit, [&](Session& s) { return s.query(sql, args); });
}

// The body must use the Session it is given; the store's own exec and query start separate runs
// outside this transaction.
base::Status Store::transaction(Context ctx, const std::function<base::Status(Session&)>& body,
                                Commit commit) {
  return backend_->run(ctx, true, commit, body);
}

}  // namespace jovix::store
