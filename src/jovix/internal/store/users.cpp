// Console users, their sessions, sign-in attempt counters, settings and the
// audit trail.
#include "jovix/internal/store/key_cache.h"
#include "jovix/internal/store/scan.h"

#include <cctype>

namespace jovix::store {

namespace {

// scan_user reads these columns by position, so a column added, dropped or moved here must change
// there too. list_users also counts on there being five, since its extra column is number 5.
constexpr const char* kUserCols = "id, email, password_hash, role, created_at";

// Fills the five stored fields of `u` and leaves last_login_at alone, because that is not a column
// of users; list_users sets it from its own query.
void scan_user(const Rows& rows, size_t r, User& u) {
  u.id = rows.text(r, 0);
  u.email = rows.text(r, 1);
  u.password_hash = rows.text(r, 2);
  u.role = rows.text(r, 3);
  u.created_at = rows.integer(r, 4);
}

// Takes the result of a query meant to match at most one user. A failed query passes its error on
// and an empty one becomes not_found(), so the lookups by email, id and session report a missing
// user in the same way.
base::Result<User> one_user(base::Result<Rows> rows) {
  if (!rows.ok()) return std::move(rows).error();
  if (rows->empty()) return not_found();
  User u;
  scan_user(*rows, 0, u);
  return u;
}

// Drops the affected-row count, for statements where zero rows is no error. Callers that must tell
// "nothing matched" apart check the count themselves instead.
base::Status done(base::Result<int64_t> r) {
  if (!r.ok()) return std::move(r).error();
  return {};
}

// The cast to unsigned char is needed: std::tolower is undefined for negative values, which a
// plain char above 127 can be.
std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Inside a transaction: refuses with last_admin() when the user `id` is an
// administrator and no other one exists. On PostgreSQL the administrators'
// rows are locked (in id order, so racing callers queue instead of
// deadlocking); a waiting caller then sees the other's change. SQLite's
// transaction holds the write lock from its start.
base::Status keep_an_admin(Session& s, const std::string& dialect, std::string_view id) {
  // SQLite has no FOR UPDATE clause, so the suffix is added for PostgreSQL alone.
  const std::string lock = dialect == "postgres" ? " FOR UPDATE" : "";
  // Reads the ids rather than a COUNT(*), because PostgreSQL does not allow FOR UPDATE with an
  // aggregate and the loop below has to look for `id` in the list.
  auto admins = s.query("SELECT id FROM users WHERE role = 'admin' ORDER BY id" + lock, {});
  if (!admins.ok()) return std::move(admins).error();
  bool is_admin = false;
  for (size_t i = 0; i < admins->size(); ++i) {
    if (admins->text(i, 0) == id) is_admin = true;
  }
  // With admins {a}, changing a is refused; with {a, b} it passes. A user who is not an
  // administrator passes however few there are, since the change takes none away.
  if (is_admin && admins->size() <= 1) return last_admin();
  return {};
}

}  // namespace

// Sets created_at and last_login_at in the caller's `user` before the insert, so they are changed
// even when it fails.
base::Status Store::create_user(Context ctx, User& user) {
  user.created_at = now();
  user.last_login_at = 0;
  auto r = exec(ctx,
                "INSERT INTO users (id, email, password_hash, role, created_at) "
                "VALUES (?, ?, ?, ?, ?) ON CONFLICT (email) DO NOTHING",
                {user.id, user.email, user.password_hash, user.role, user.created_at});
  if (!r.ok()) return std::move(r).error();
  // ON CONFLICT (email) DO NOTHING turns a taken email into zero inserted rows instead of an
  // error, with no separate lookup that another caller could slip past. A clash on any other
  // constraint still comes back as a database error.
  if (*r == 0) return already_exists();
  return {};
}

// Only the argument is lower-cased, not the column, so the match is against the email exactly as
// stored.
base::Result<User> Store::user_by_email(Context ctx, std::string_view email) {
  return one_user(query(ctx, std::string("SELECT ") + kUserCols + " FROM users WHERE email = ?",
                        {lower_ascii(email)}));
}

base::Result<User> Store::get_user(Context ctx, std::string_view id) {
  return one_user(
      query(ctx, std::string("SELECT ") + kUserCols + " FROM users WHERE id = ?", {id}));
}

// Lists administrators first, then the others, each group by email. The last login is the newest
// session still stored, so a user whose sessions have all been deleted shows 0.
base::Result<std::vector<User>> Store::list_users(Context ctx) {
  auto rows = query(ctx,
                    "SELECT " + cols_of("u", kUserCols) +
                        ", (SELECT COALESCE(MAX(s.created_at), 0) FROM sessions s "
                        "WHERE s.user_id = u.id) FROM users u "
                        "ORDER BY CASE WHEN u.role = 'admin' THEN 0 ELSE 1 END, u.email");
  if (!rows.ok()) return std::move(rows).error();
  std::vector<User> out(rows->size());
  for (size_t i = 0; i < rows->size(); ++i) {
    scan_user(*rows, i, out[i]);
    // Column 5 is the subquery's value, right after the five that scan_user reads.
    out[i].last_login_at = rows->integer(i, 5);
  }
  return out;
}

base::Result<int64_t> Store::count_admins(Context ctx) {
  auto rows = query(ctx, "SELECT COUNT(*) FROM users WHERE role = 'admin'");
  if (!rows.ok()) return std::move(rows).error();
  // COUNT(*) without GROUP BY gives one row even for an empty table, so row 0 needs no check.
  return rows->integer(0, 0);
}

// Sessions stay open across a role change. session_user joins the users row on each lookup, so the
// new role shows from the next one on.
base::Status Store::set_user_role(Context ctx, std::string_view id, std::string_view role,
                                  bool keep_admin) {
  return transaction(ctx, [&](Session& s) -> base::Status {
    // The check runs in the same transaction as the UPDATE; apart, two callers could each see two
    // administrators and each demote one. Granting "admin" cannot lower the number, so it skips
    // the check.
    if (keep_admin && role != "admin") {
      auto kept = keep_an_admin(s, dialect_, id);
      if (!kept.ok()) return kept;
    }
    auto r = s.exec("UPDATE users SET role = ? WHERE id = ?", {role, id});
    if (!r.ok()) return std::move(r).error();
    if (*r == 0) return not_found();
    return {};
  });
}

namespace {

// One transaction: `update` (the hash first, the user's id second) and the
// end of every session of the user.
base::Status new_password(Store& st, Context ctx, std::string_view update, std::string_view id,
                          std::string_view hash) {
  // The parameters are bound as {hash, id}, so an `update` text must have its placeholders in that
  // order. Ending the sessions in the same transaction ties the new password to the sign-out of
  // everyone who used the old one.
  return st.transaction(ctx, [&](Session& s) -> base::Status {
    auto r = s.exec(update, {hash, id});
    if (!r.ok()) return std::move(r).error();
    // An unknown id stops here, before the sessions are touched.
    if (*r == 0) return not_found();
    return done(s.exec("DELETE FROM sessions WHERE user_id = ?", {id}));
  });
}

}  // namespace

base::Status Store::set_user_password(Context ctx, std::string_view id, std::string_view hash) {
  return new_password(*this, ctx, "UPDATE users SET password_hash = ? WHERE id = ?", id, hash);
}

// Sets the password and the administrator role in one statement, and like set_user_password ends
// the user's sessions.
base::Status Store::reset_admin(Context ctx, std::string_view id, std::string_view hash) {
  return new_password(*this, ctx, "UPDATE users SET password_hash = ?, role = 'admin' WHERE id = ?",
                      id, hash);
}

base::Status Store::delete_user(Context ctx, std::string_view id, bool keep_admin) {
  // The user's apps and their keys go with the user.
  struct Forget {
    KeyCache& keys;
    // Runs as delete_user returns, after transaction() has come back, whether it succeeded, failed
    // or threw. The cached keys are thus dropped once the deletion is settled, not while it is
    // still pending.
    ~Forget() { keys.forget_all(); }
  } forget{*keys_};
  return transaction(ctx, [&](Session& s) -> base::Status {
    // Must come before any delete, as it counts the administrators that are still there.
    if (keep_admin) {
      auto kept = keep_an_admin(s, dialect_, id);
      if (!kept.ok()) return kept;
    }
    // The list is read in full first and each app then goes through delete_app_rows on the same
    // session, so the apps and the user go in one transaction.
    auto apps = s.query("SELECT id FROM apps WHERE owner_id = ? ORDER BY created_at, id", {id});
    if (!apps.ok()) return std::move(apps).error();
    for (size_t i = 0; i < apps->size(); ++i) {
      auto st = delete_app_rows(s, apps->text(i, 0));
      if (!st.ok()) return st;
    }
    auto r = s.exec("DELETE FROM sessions WHERE user_id = ?", {id});
    if (!r.ok()) return std::move(r).error();
    // done() ignores the count, so deleting an id that does not exist succeeds, unlike
    // set_user_role, which answers not_found().
    return done(s.exec("DELETE FROM users WHERE id = ?", {id}));
  });
}

base::Status Store::create_session(Context ctx, std::string_view token_hash,
                                   std::string_view user_id, int64_t expires_at) {
  // One reading of the clock serves both as the creation time and as the limit for the clean-up
  // below.
  const int64_t t = now();
  auto r = exec(ctx,
                "INSERT INTO sessions (token_hash, user_id, created_at, expires_at) "
                "VALUES (?, ?, ?, ?)",
                {token_hash, user_id, t, expires_at});
  if (!r.ok()) return std::move(r).error();
  // Each sign-in also clears out expired sessions, of all users and not just this one.
  return done(exec(ctx, "DELETE FROM sessions WHERE expires_at < ?", {t}));
}

// An unknown token, an expired session and a session without a user all end as not_found(). The
// expiry test is strict: at time 1000 a session with expires_at 1000 is already refused, whether
// or not create_session has removed its row.
base::Result<User> Store::session_user(Context ctx, std::string_view token_hash) {
  return one_user(query(ctx,
                        "SELECT " + cols_of("u", kUserCols) +
                            " FROM sessions s JOIN users u ON u.id = s.user_id "
                            "WHERE s.token_hash = ? AND s.expires_at > ?",
                        {token_hash, now()}));
}

base::Status Store::delete_session(Context ctx, std::string_view token_hash) {
  return done(exec(ctx, "DELETE FROM sessions WHERE token_hash = ?", {token_hash}));
}

// Counts one more attempt for `bucket` and returns the number in the current window, this one
// included, so a new bucket gives 1. The window starts at its first attempt and is not extended by
// later ones.
base::Result<int64_t> Store::attempt(Context ctx, std::string_view bucket, int64_t window_ms) {
  const int64_t t = now();
  const int64_t stale = t - window_ms;
  // With window_ms 60000 and t 100000, stale is 40000. A row with window_start 30000 and count 7
  // restarts as count 1 at 100000; one with window_start 50000 becomes count 8 and keeps its
  // start. Both CASE tests see the old window_start, because SQL evaluates every SET expression
  // against the row before the update.
  auto r = exec(ctx,
                "INSERT INTO login_limits (bucket, window_start, count) VALUES (?, ?, 1) "
                "ON CONFLICT (bucket) DO UPDATE SET "
                "count = CASE WHEN login_limits.window_start < ? THEN 1 "
                "ELSE login_limits.count + 1 END, "
                "window_start = CASE WHEN login_limits.window_start < ? THEN ? "
                "ELSE login_limits.window_start END",
                {bucket, t, stale, stale, t});
  if (!r.ok()) return std::move(r).error();
  auto rows = query(ctx, "SELECT count FROM login_limits WHERE bucket = ?", {bucket});
  if (!rows.ok()) return std::move(rows).error();
  if (rows->empty()) return not_found();
  return rows->integer(0, 0);
}

base::Status Store::clear_attempts(Context ctx, std::string_view bucket) {
  return done(exec(ctx, "DELETE FROM login_limits WHERE bucket = ?", {bucket}));
}

// Compares the first prefix.size() characters: "ab_" clears "ab_1" but not "abc1", which LIKE
// would match too. An empty prefix matches every bucket.
base::Status Store::clear_attempts_with_prefix(Context ctx, std::string_view prefix) {
  // substr rather than LIKE: a bucket name may hold "_" or "%".
  return done(exec(ctx, "DELETE FROM login_limits WHERE substr(bucket, 1, ?) = ?",
                   {static_cast<int64_t>(prefix.size()), prefix}));
}

base::Result<std::string> Store::setting(Context ctx, std::string_view key) {
  auto rows = query(ctx, "SELECT value FROM settings WHERE key = ?", {key});
  if (!rows.ok()) return std::move(rows).error();
  // A missing key reads as an empty string, so callers cannot tell it from a setting stored empty.
  if (rows->empty()) return std::string();
  return rows->text(0, 0);
}

// Stores `value` only if the key has none yet and returns what the table holds afterwards. Callers
// racing with different values therefore agree on the first one stored, and must use the result
// rather than their own argument.
base::Result<std::string> Store::setting_once(Context ctx, std::string_view key,
                                              std::string_view value) {
  auto put = exec(ctx, "INSERT INTO settings (key, value) VALUES (?, ?) ON CONFLICT (key) DO NOTHING",
                  {key, value});
  if (!put.ok()) return std::move(put).error();
  return setting(ctx, key);
}

// Returns up to two "enc:" values from accounts and up to two from apps, so four at most and none
// when neither table has one. Each LIMIT sits in its own subquery because SQLite accepts no LIMIT
// on a single arm of a UNION ALL.
base::Result<std::vector<std::string>> Store::sealed_samples(Context ctx) {
  auto rows = query(ctx,
                    "SELECT v FROM (SELECT credentials AS v FROM accounts WHERE credentials LIKE "
                    "'enc:%' LIMIT 2) a UNION ALL SELECT v FROM (SELECT webhook_secret AS v FROM "
                    "apps WHERE webhook_secret LIKE 'enc:%' LIMIT 2) b");
  if (!rows.ok()) return std::move(rows).error();
  std::vector<std::string> out;
  for (size_t i = 0; i < rows->size(); ++i) out.push_back(rows->text(i, 0));
  return out;
}

base::Status Store::set_setting(Context ctx, std::string_view key, std::string_view value) {
  return done(exec(ctx,
                   "INSERT INTO settings (key, value) VALUES (?, ?) "
                   "ON CONFLICT (key) DO UPDATE SET value = excluded.value",
                   {key, value}));
}

base::Status Store::audit(Context ctx, std::string_view user_id, std::string_view actor_email,
                          std::string_view action, std::string_view target) {
  return done(exec(ctx,
                   "INSERT INTO audit (user_id, actor_email, action, target, created_at) "
                   "VALUES (?, ?, ?, ?, ?)",
                   {user_id, actor_email, action, target, now()}));
}

base::Result<std::vector<AuditEntry>> Store::list_audit(Context ctx, std::string_view user_id,
                                                        int64_t limit) {
  const std::string cols = "SELECT actor_email, action, target, created_at FROM audit";
  // An empty user_id lists the trail of all users. Ordering by seq rather than created_at keeps a
  // definite order among entries written at the same time.
  auto rows = user_id.empty()
                  ? query(ctx, cols + " ORDER BY seq DESC LIMIT ?", {limit})
                  : query(ctx, cols + " WHERE user_id = ? ORDER BY seq DESC LIMIT ?",
                          {user_id, limit});
  if (!rows.ok()) return std::move(rows).error();
  std::vector<AuditEntry> out(rows->size());
  for (size_t i = 0; i < rows->size(); ++i) {
    out[i].actor_email = rows->text(i, 0);
    out[i].action = rows->text(i, 1);
    out[i].target = rows->text(i, 2);
    out[i].created_at = rows->integer(i, 3);
  }
  return out;
}

}  // namespace jovix::store
