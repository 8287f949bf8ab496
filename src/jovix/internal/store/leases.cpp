// Pods, their heartbeats and the account leases through which several
// processes share the polling of the bots; the console's bots and cluster
// views.
#include "jovix/internal/store/scan.h"

namespace jovix::store {

namespace {

base::Status done(base::Result<int64_t> r) {
  if (!r.ok()) return std::move(r).error();
  return {};
}

}  // namespace

base::Status Store::heartbeat(Context ctx, std::string_view pod_id) {
  return done(exec(ctx,
                   "INSERT INTO pods (id, heartbeat_at) VALUES (?, ?) ON CONFLICT (id) "
                   "DO UPDATE SET heartbeat_at = excluded.heartbeat_at",
                   {pod_id, now()}));
}

base::Result<int64_t> Store::live_pods(Context ctx, int64_t window) {
  auto rows = query(ctx, "SELECT COUNT(*) FROM pods WHERE heartbeat_at > ?",
                    {saturating_add(now(), -window)});
  if (!rows.ok()) return std::move(rows).error();
  return rows->integer(0, 0);
}

base::Status Store::remove_pod(Context ctx, std::string_view pod_id) {
  return done(exec(ctx, "DELETE FROM pods WHERE id = ?", {pod_id}));
}

base::Result<bool> Store::acquire_lease(Context ctx, std::string_view account_id,
                                        std::string_view holder, int64_t ttl) {
  const int64_t t = now();
  auto ins = exec(ctx,
                  "INSERT INTO leases (account_id, holder, expires_at) VALUES (?, ?, 0) "
                  "ON CONFLICT (account_id) DO NOTHING",
                  {account_id, holder});
  if (!ins.ok()) return std::move(ins).error();
  auto r = exec(ctx,
                "UPDATE leases SET holder = ?, expires_at = ? "
                "WHERE account_id = ? AND (holder = ? OR expires_at < ?)",
                {holder, saturating_add(t, ttl), account_id, holder, t});
  if (!r.ok()) return std::move(r).error();
  return *r == 1;
}

base::Status Store::release_lease(Context ctx, std::string_view account_id,
                                  std::string_view holder) {
  return done(exec(ctx, "UPDATE leases SET expires_at = 0 WHERE account_id = ? AND holder = ?",
                   {account_id, holder}));
}

base::Status Store::release_all_leases(Context ctx) {
  return done(exec(ctx, "UPDATE leases SET expires_at = 0"));
}

base::Status Store::release_leases_of(Context ctx, std::string_view holder) {
  return done(exec(ctx, "UPDATE leases SET expires_at = 0 WHERE holder = ?", {holder}));
}

base::Result<std::vector<std::string>> Store::free_accounts(Context ctx, int64_t limit) {
  auto rows = query(ctx,
                    "SELECT a.id FROM accounts a JOIN apps p ON p.id = a.app_id "
                    "LEFT JOIN leases l ON l.account_id = a.id "
                    "WHERE a.status = 'active' AND p.disabled = 0 "
                    "AND (l.account_id IS NULL OR l.expires_at < ?) ORDER BY a.id LIMIT ?",
                    {now(), limit});
  if (!rows.ok()) return std::move(rows).error();
  std::vector<std::string> out;
  for (size_t i = 0; i < rows->size(); ++i) out.push_back(rows->text(i, 0));
  return out;
}

base::Result<std::vector<BotRow>> Store::list_owner_bots(Context ctx, std::string_view owner_id,
                                                         std::string_view app_id,
                                                         std::string_view status,
                                                         int64_t limit) {
  std::string sql = "SELECT " + cols_of("a", kAccountCols) +
                    ", p.name, COALESCE(l.holder, ''), COALESCE(l.expires_at, 0), p.disabled "
                    "FROM accounts a JOIN apps p ON p.id = a.app_id "
                    "LEFT JOIN leases l ON l.account_id = a.id WHERE p.owner_id = ?";
  Args args{owner_id};
  if (!app_id.empty()) {
    sql += " AND a.app_id = ?";
    args.emplace_back(app_id);
  }
  if (!status.empty()) {
    sql += " AND a.status = ?";
    args.emplace_back(status);
  }
  sql += " ORDER BY a.created_at DESC, a.id DESC LIMIT ?";
  args.emplace_back(limit);
  auto rows = query(ctx, sql, args);
  if (!rows.ok()) return std::move(rows).error();
  std::vector<BotRow> out(rows->size());
  for (size_t i = 0; i < rows->size(); ++i) {
    scan_account(*rows, i, 0, out[i]);
    out[i].app_name = rows->text(i, 11);
    out[i].holder = rows->text(i, 12);
    out[i].lease_expires = rows->integer(i, 13);
    out[i].app_disabled = rows->integer(i, 14) != 0;
  }
  return out;
}

base::Result<std::vector<PodRow>> Store::list_pods(Context ctx, int64_t window) {
  const int64_t t = now();
  auto rows = query(ctx,
                    "SELECT d.id, d.heartbeat_at, (SELECT COUNT(*) FROM leases l "
                    "WHERE l.holder = d.id AND l.expires_at > ?) FROM pods d "
                    "WHERE d.heartbeat_at > ? ORDER BY d.id",
                    {t, saturating_add(t, -window)});
  if (!rows.ok()) return std::move(rows).error();
  std::vector<PodRow> out(rows->size());
  for (size_t i = 0; i < rows->size(); ++i) {
    out[i].id = rows->text(i, 0);
    out[i].heartbeat_at = rows->integer(i, 1);
    out[i].holding = rows->integer(i, 2);
  }
  return out;
}

base::Result<ClusterCounts> Store::cluster_stats(Context ctx) {
  auto rows = query(ctx,
                    "SELECT (SELECT COUNT(*) FROM accounts WHERE status = 'active'), "
                    "(SELECT COUNT(*) FROM accounts WHERE status = 'expired'), "
                    "(SELECT COUNT(*) FROM events WHERE status = 'pending'), "
                    "(SELECT COUNT(*) FROM events WHERE status = 'failed'), "
                    "(SELECT COUNT(*) FROM apps), (SELECT COUNT(*) FROM users)");
  if (!rows.ok()) return std::move(rows).error();
  ClusterCounts c;
  c.active_accounts = rows->integer(0, 0);
  c.expired_accounts = rows->integer(0, 1);
  c.pending_events = rows->integer(0, 2);
  c.failed_events = rows->integer(0, 3);
  c.apps = rows->integer(0, 4);
  c.users = rows->integer(0, 5);
  return c;
}

}  // namespace jovix::store
