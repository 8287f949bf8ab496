// Apps (the client applications) and their API keys.
#include "jovix/internal/store/key_cache.h"
#include "jovix/internal/store/scan.h"

namespace jovix::store {

namespace {

// Only row 0 is read, which suits callers that filter by id; no row at all becomes not_found.
base::Result<App> one_app(base::Result<Rows> rows) {
  if (!rows.ok()) return std::move(rows).error();
  if (rows->empty()) return not_found();
  App a;
  scan_app(*rows, 0, 0, a);
  return a;
}

// The indexes are positions in kKeyCols, the list both callers select, so the two must change
// together.
void scan_key(const Rows& rows, size_t r, APIKey& k) {
  k.id = rows.text(r, 0);
  k.app_id = rows.text(r, 1);
  k.name = rows.text(r, 2);
  k.prefix = rows.text(r, 3);
  k.created_at = rows.integer(r, 4);
  k.last_used_at = rows.integer(r, 5);
  k.revoked_at = rows.integer(r, 6);
}

// Drops the row count, so a statement that matched no row still succeeds. Methods that report a
// missing row check the count themselves.
base::Status done(base::Result<int64_t> r) {
  if (!r.ok()) return std::move(r).error();
  return {};
}

}  // namespace

base::Status Store::create_app(Context ctx, App& app) {
  app.created_at = now();
  return done(exec(ctx,
                   "INSERT INTO apps (id, owner_id, name, webhook_url, webhook_secret, disabled, "
                   "created_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
                   {app.id, app.owner_id, app.name, app.webhook_url, app.webhook_secret,
                    bool_int(app.disabled), app.created_at}));
}

base::Result<App> Store::get_app(Context ctx, std::string_view id) {
  return one_app(query(ctx, std::string("SELECT ") + kAppCols + " FROM apps WHERE id = ?", {id}));
}

// An app of another owner gives the same not_found as an id that does not exist.
base::Result<App> Store::get_owned_app(Context ctx, std::string_view owner_id,
                                       std::string_view id) {
  return one_app(query(
      ctx, std::string("SELECT ") + kAppCols + " FROM apps WHERE id = ? AND owner_id = ?",
      {id, owner_id}));
}

base::Result<std::vector<AppSummary>> Store::list_owned_apps(Context ctx,
                                                             std::string_view owner_id) {
  // The counts are subqueries because joins would multiply rows: 2 keys and 3 accounts would both
  // count as 6.
  auto rows = query(
      ctx,
      "SELECT " + cols_of("p", kAppCols) +
          ", (SELECT COUNT(*) FROM api_keys k WHERE k.app_id = p.id AND k.revoked_at = 0)"
          ", (SELECT COUNT(*) FROM accounts a WHERE a.app_id = p.id)"
          ", (SELECT COUNT(*) FROM events e WHERE e.app_id = p.id AND e.status = 'pending')"
          ", (SELECT COUNT(*) FROM events e WHERE e.app_id = p.id AND e.status = 'failed')"
          " FROM apps p WHERE p.owner_id = ? ORDER BY p.created_at DESC, p.id DESC",
      {owner_id});
  if (!rows.ok()) return std::move(rows).error();
  std::vector<AppSummary> out(rows->size());
  for (size_t i = 0; i < rows->size(); ++i) {
    scan_app(*rows, i, 0, out[i]);
    // The app's columns fill 0 to 6, so the counts start at 7, in the order of the subqueries.
    out[i].active_keys = rows->integer(i, 7);
    out[i].accounts = rows->integer(i, 8);
    out[i].pending_events = rows->integer(i, 9);
    out[i].failed_events = rows->integer(i, 10);
  }
  return out;
}

// Oldest first, the reverse of list_owned_apps; id settles equal creation times.
base::Result<std::vector<std::string>> Store::list_app_ids(Context ctx,
                                                           std::string_view owner_id) {
  auto rows =
      query(ctx, "SELECT id FROM apps WHERE owner_id = ? ORDER BY created_at, id", {owner_id});
  if (!rows.ok()) return std::move(rows).error();
  std::vector<std::string> out;
  for (size_t i = 0; i < rows->size(); ++i) out.push_back(rows->text(i, 0));
  return out;
}

base::Status Store::update_app(Context ctx, const App& app) {
  auto r = exec(ctx,
                "UPDATE apps SET name = ?, webhook_url = ?, webhook_secret = ?, disabled = ? "
                "WHERE id = ?",
                {app.name, app.webhook_url, app.webhook_secret, bool_int(app.disabled), app.id});
  // Runs after the write, because a lookup between an earlier forget and the write could cache the
  // old row again. It also comes before the result check, so a write that reports an error still
  // empties the cache.
  keys_->forget_all();
  if (!r.ok()) return std::move(r).error();
  if (*r == 0) return not_found();
  return {};
}

// Chats and leases are found through accounts, so they must be deleted before the accounts they
// hang on. Stops at the first error and relies on the caller's transaction to undo the earlier
// deletes. An unknown id deletes nothing and succeeds.
base::Status delete_app_rows(Session& s, std::string_view id) {
  for (const char* sql : {
           "DELETE FROM api_keys WHERE app_id = ?",
           "DELETE FROM chats WHERE account_id IN (SELECT id FROM accounts WHERE app_id = ?)",
           "DELETE FROM leases WHERE account_id IN (SELECT id FROM accounts WHERE app_id = ?)",
           "DELETE FROM accounts WHERE app_id = ?",
           "DELETE FROM events WHERE app_id = ?",
           "DELETE FROM media WHERE app_id = ?",
           "DELETE FROM login_sessions WHERE app_id = ?",
           "DELETE FROM links WHERE app_id = ?",
           "DELETE FROM apps WHERE id = ?",
       }) {
    auto r = s.exec(sql, {id});
    if (!r.ok()) return std::move(r).error();
  }
  return {};
}

base::Status Store::delete_app(Context ctx, std::string_view id) {
  auto st = transaction(ctx, [&](Session& s) { return delete_app_rows(s, id); });
  // Waits for the transaction to end, since a lookup during it can still read the old rows.
  keys_->forget_all();
  return st;
}

// No forget is needed here: lookups that find nothing are not remembered, so no cached answer can
// hide the new key.
base::Status Store::create_api_key(Context ctx, APIKey& key, std::string_view key_hash) {
  key.created_at = now();
  key.last_used_at = 0;
  key.revoked_at = 0;
  return done(exec(ctx,
                   "INSERT INTO api_keys (id, app_id, name, key_hash, key_prefix, created_at) "
                   "VALUES (?, ?, ?, ?, ?, ?)",
                   {key.id, key.app_id, key.name, key_hash, key.prefix, key.created_at}));
}

// Gives true when the key was stored, false when the app already has max_active unrevoked keys,
// and not_found when the app does not exist.
base::Result<bool> Store::create_api_key_within(Context ctx, APIKey& key,
                                               std::string_view key_hash, int64_t max_active) {
  bool created = false;
  const std::string lock = dialect_ == "postgres" ? " FOR UPDATE" : "";
  base::Status st = transaction(ctx, [&](Session& s) -> base::Status {
    // The app's row is the lock that orders concurrent issuers of its keys
    // (SQLite's transaction holds the write lock from its start already).
    auto app = s.query("SELECT id FROM apps WHERE id = ?" + lock, {key.app_id});
    if (!app.ok()) return std::move(app).error();
    if (app->empty()) return not_found();
    auto n = s.query("SELECT COUNT(*) FROM api_keys WHERE app_id = ? AND revoked_at = 0",
                     {key.app_id});
    if (!n.ok()) return std::move(n).error();
    // With max_active 3, a count of 2 lets the third key in and a count of 3 returns here. This
    // success without an insert leaves created false and the caller's key unchanged.
    if (n->integer(0, 0) >= max_active) return {};
    key.created_at = now();
    key.last_used_at = 0;
    key.revoked_at = 0;
    auto r = s.exec(
        "INSERT INTO api_keys (id, app_id, name, key_hash, key_prefix, created_at) "
        "VALUES (?, ?, ?, ?, ?, ?)",
        {key.id, key.app_id, key.name, key_hash, key.prefix, key.created_at});
    if (!r.ok()) return std::move(r).error();
    created = true;
    return {};
  });
  if (!st.ok()) return std::move(st).error();
  return created;
}

base::Result<std::vector<APIKey>> Store::list_api_keys(Context ctx, std::string_view app_id) {
  // Active keys come first, each group newest first: active keys created at 10 and 30 and a
  // revoked one created at 20 come out as 30, 10, 20.
  auto rows = query(ctx,
                    std::string("SELECT ") + kKeyCols +
                        " FROM api_keys WHERE app_id = ? ORDER BY "
                        "CASE WHEN revoked_at = 0 THEN 0 ELSE 1 END, created_at DESC, id DESC",
                    {app_id});
  if (!rows.ok()) return std::move(rows).error();
  std::vector<APIKey> out(rows->size());
  for (size_t i = 0; i < rows->size(); ++i) scan_key(*rows, i, out[i]);
  return out;
}

base::Result<int64_t> Store::count_active_keys(Context ctx, std::string_view app_id) {
  auto rows =
      query(ctx, "SELECT COUNT(*) FROM api_keys WHERE app_id = ? AND revoked_at = 0", {app_id});
  if (!rows.ok()) return std::move(rows).error();
  return rows->integer(0, 0);
}

// Finds revoked keys too, unlike app_by_key_hash.
base::Result<APIKey> Store::get_api_key(Context ctx, std::string_view id) {
  auto rows = query(ctx, std::string("SELECT ") + kKeyCols + " FROM api_keys WHERE id = ?", {id});
  if (!rows.ok()) return std::move(rows).error();
  if (rows->empty()) return not_found();
  APIKey k;
  scan_key(*rows, 0, k);
  return k;
}

// The revoked_at = 0 condition keeps the first revocation time. A repeated call or an unknown id
// changes nothing and succeeds.
base::Status Store::revoke_api_key(Context ctx, std::string_view id) {
  auto r = exec(ctx, "UPDATE api_keys SET revoked_at = ? WHERE id = ? AND revoked_at = 0", {now(), id});
  keys_->forget_all();
  return done(std::move(r));
}

base::Result<KeyOwner> Store::app_by_key_hash(Context ctx, std::string_view key_hash) {
  if (auto known = keys_->find(key_hash)) return std::move(*known);
  // Must come before the query. If the ticket is 7 and a revocation moves the counter to 8 during
  // the read, remember() ignores the answer, though this caller still receives it.
  const KeyCache::Ticket ticket = keys_->ticket();
  auto rows = query(ctx,
                    "SELECT " + cols_of("p", kAppCols) +
                        ", k.id, k.last_used_at FROM api_keys k JOIN apps p ON p.id = k.app_id "
                        "WHERE k.key_hash = ? AND k.revoked_at = 0",
                    {key_hash});
  if (!rows.ok()) return std::move(rows).error();
  if (rows->empty()) return not_found();
  KeyOwner out;
  scan_app(*rows, 0, 0, out.app);
  out.key_id = rows->text(0, 7);
  out.last_used_at = rows->integer(0, 8);
  keys_->remember(ticket, key_hash, out);
  return out;
}

base::Status Store::touch_api_key(Context ctx, std::string_view id) {
  const int64_t at = now();
  auto r = exec(ctx, "UPDATE api_keys SET last_used_at = ? WHERE id = ?", {at, id});
  // Adjusts the cached time in place, since forgetting everything on each use would defeat the
  // cache. After a failed write the cached time stays as it was.
  if (r.ok()) keys_->touched(id, at);
  return done(std::move(r));
}

}  // namespace jovix::store
