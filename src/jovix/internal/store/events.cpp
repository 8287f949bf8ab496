// The ordered outbox: events that share an app and a sequence key are handed
// out one at a time, oldest first. Claims, acknowledgements and retries are
// each one conditional statement, so concurrent consumers (also other pods
// on the same PostgreSQL database) skip each other's rows.
#include "jovix/internal/store/scan.h"

namespace jovix::store {

namespace {

constexpr size_t kErrorLimit = 500;

// The candidate test of a claim: due, unclaimed pending rows that no earlier
// pending row of the same app and sequence key holds back. `join` and
// `extra` add conditions on `e` (the candidate) and tables joined to it.
std::string claim_sql(const char* join, const char* extra) {
  return std::string(
             "UPDATE events SET claimed_by = ?, claimed_until = ? WHERE seq IN ("
             "SELECT e.seq FROM events e ") +
         join +
         " WHERE e.status = 'pending' AND e.next_attempt_at <= ? AND e.claimed_until < ? " +
         extra +
         " AND NOT EXISTS (SELECT 1 FROM events b WHERE b.seq_key = e.seq_key "
         "AND b.app_id = e.app_id AND b.status = 'pending' AND b.seq < e.seq) "
         "ORDER BY e.seq LIMIT ?) AND status = 'pending' AND claimed_until < ?";
}

std::vector<Event> events_of(const Rows& rows) {
  std::vector<Event> out(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) scan_event(rows, i, 0, out[i]);
  return out;
}

base::Status done(base::Result<int64_t> r) {
  if (!r.ok()) return std::move(r).error();
  return {};
}

}  // namespace

base::Result<bool> Store::add_event(Context ctx, Event& event) {
  const int64_t t = now();
  event.next_attempt_at = t;
  event.created_at = t;
  auto rows = query(ctx,
                    "INSERT INTO events (id, app_id, type, seq_key, dedupe_key, payload, status, "
                    "next_attempt_at, created_at) VALUES (?, ?, ?, ?, ?, ?, 'pending', ?, ?) "
                    "ON CONFLICT (dedupe_key) DO NOTHING RETURNING seq",
                    {event.id, event.app_id, event.type, event.seq_key,
                     Arg::text_or_null(event.dedupe_key), event.payload, t, t});
  if (!rows.ok()) return std::move(rows).error();
  if (rows->empty()) return false;
  event.seq = rows->integer(0, 0);
  return true;
}

base::Result<std::vector<Event>> Store::claim_events(Context ctx, std::string_view claimer,
                                                     int64_t until, int64_t limit) {
  const int64_t t = now();
  auto r = exec(ctx, claim_sql("JOIN apps p ON p.id = e.app_id", "AND p.disabled = 0 AND p.webhook_url <> ''"),
                {claimer, until, t, t, limit, t});
  if (!r.ok()) return std::move(r).error();
  auto rows = query(ctx,
                    std::string("SELECT ") + kEventCols +
                        " FROM events WHERE claimed_by = ? AND claimed_until = ? "
                        "AND status = 'pending' ORDER BY seq",
                    {claimer, until});
  if (!rows.ok()) return std::move(rows).error();
  return events_of(*rows);
}

base::Result<std::vector<Event>> Store::claim_app_events(Context ctx, std::string_view app_id,
                                                         std::string_view claimer, int64_t until,
                                                         int64_t limit) {
  const int64_t t = now();
  auto r = exec(ctx, claim_sql("", "AND e.app_id = ?") + " AND app_id = ?",
                {claimer, until, t, t, app_id, limit, t, app_id});
  if (!r.ok()) return std::move(r).error();
  auto rows = query(ctx,
                    std::string("SELECT ") + kEventCols +
                        " FROM events WHERE app_id = ? AND claimed_by = ? AND claimed_until = ? "
                        "AND status = 'pending' ORDER BY seq",
                    {app_id, claimer, until});
  if (!rows.ok()) return std::move(rows).error();
  return events_of(*rows);
}

base::Status Store::mark_delivered(Context ctx, int64_t seq) {
  return done(exec(ctx,
                   "UPDATE events SET status = 'delivered', delivered_at = ?, "
                   "attempts = attempts + 1, claimed_until = 0, last_error = '' WHERE seq = ?",
                   {now(), seq}));
}

base::Status Store::mark_retry(Context ctx, int64_t seq, int64_t next_attempt_at,
                               std::string_view error) {
  const bool give_up = next_attempt_at == 0;
  return done(exec(ctx,
                   "UPDATE events SET status = ?, attempts = attempts + 1, next_attempt_at = ?, "
                   "claimed_until = 0, last_error = ? WHERE seq = ?",
                   {give_up ? "failed" : "pending", next_attempt_at,
                    cut_utf8(error, kErrorLimit), seq}));
}

base::Result<bool> Store::ack_app_event(Context ctx, std::string_view app_id,
                                        std::string_view id) {
  auto r = exec(ctx,
                "UPDATE events SET status = 'delivered', delivered_at = ?, attempts = attempts + 1, "
                "claimed_until = 0, last_error = '' "
                "WHERE id = ? AND app_id = ? AND status = 'pending'",
                {now(), id, app_id});
  if (!r.ok()) return std::move(r).error();
  if (*r == 1) return true;
  auto rows = query(ctx, "SELECT status FROM events WHERE id = ? AND app_id = ?", {id, app_id});
  if (!rows.ok()) return std::move(rows).error();
  if (rows->empty()) return not_found();
  return rows->text(0, 0) == "delivered";
}

base::Result<bool> Store::nack_app_event(Context ctx, std::string_view app_id,
                                         std::string_view id, int64_t delay_ms,
                                         std::string_view error) {
  const int64_t t = now();
  const int64_t due = delay_ms > 0 ? saturating_add(t, delay_ms) : t;
  auto r = exec(ctx,
                "UPDATE events SET attempts = attempts + 1, next_attempt_at = ?, "
                "claimed_until = 0, last_error = ? "
                "WHERE id = ? AND app_id = ? AND status = 'pending'",
                {due, cut_utf8(error, kErrorLimit), id, app_id});
  if (!r.ok()) return std::move(r).error();
  return *r == 1;
}

base::Status Store::release_claimed_events(Context ctx, std::string_view claimer) {
  return done(exec(ctx,
                   "UPDATE events SET claimed_until = 0 "
                   "WHERE status = 'pending' AND claimed_by = ? AND claimed_until <> 0",
                   {claimer}));
}

base::Status Store::release_all_event_claims(Context ctx) {
  return done(exec(ctx,
                   "UPDATE events SET claimed_until = 0 "
                   "WHERE status = 'pending' AND claimed_until <> 0"));
}

base::Result<std::map<std::string, int64_t>> Store::event_stats(Context ctx,
                                                                std::string_view app_id) {
  auto rows =
      query(ctx, "SELECT status, COUNT(*) FROM events WHERE app_id = ? GROUP BY status", {app_id});
  if (!rows.ok()) return std::move(rows).error();
  std::map<std::string, int64_t> out;
  for (size_t i = 0; i < rows->size(); ++i) out[rows->text(i, 0)] = rows->integer(i, 1);
  return out;
}

base::Result<std::vector<EventRow>> Store::list_owner_events(Context ctx,
                                                             std::string_view owner_id,
                                                             std::string_view app_id,
                                                             std::string_view status,
                                                             int64_t limit, int64_t before_seq) {
  std::string sql = "SELECT " + cols_of("e", kEventCols) +
                    ", p.name, e.status, e.last_error, e.delivered_at "
                    "FROM events e JOIN apps p ON p.id = e.app_id WHERE p.owner_id = ?";
  Args args{owner_id};
  if (!app_id.empty()) {
    sql += " AND e.app_id = ?";
    args.emplace_back(app_id);
  }
  if (!status.empty()) {
    sql += " AND e.status = ?";
    args.emplace_back(status);
  }
  if (before_seq > 0) {
    sql += " AND e.seq < ?";
    args.emplace_back(before_seq);
  }
  sql += " ORDER BY e.seq DESC LIMIT ?";
  args.emplace_back(limit);
  auto rows = query(ctx, sql, args);
  if (!rows.ok()) return std::move(rows).error();
  std::vector<EventRow> out(rows->size());
  for (size_t i = 0; i < rows->size(); ++i) {
    scan_event(*rows, i, 0, out[i]);
    out[i].app_name = rows->text(i, 10);
    out[i].status = rows->text(i, 11);
    out[i].last_error = rows->text(i, 12);
    out[i].delivered_at = rows->integer(i, 13);
  }
  return out;
}

base::Status Store::retry_event(Context ctx, std::string_view owner_id, std::string_view id) {
  auto r = exec(ctx,
                "UPDATE events SET status = 'pending', attempts = 0, next_attempt_at = ?, "
                "claimed_until = 0 WHERE id = ? AND status <> 'delivered' "
                "AND app_id IN (SELECT id FROM apps WHERE owner_id = ?)",
                {now(), id, owner_id});
  if (!r.ok()) return std::move(r).error();
  if (*r == 0) return not_found();
  return {};
}

base::Status Store::prune_events(Context ctx, int64_t cutoff) {
  return done(
      exec(ctx, "DELETE FROM events WHERE status <> 'pending' AND created_at < ?", {cutoff}));
}

}  // namespace jovix::store
