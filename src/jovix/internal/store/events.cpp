// The ordered outbox: events that share an app and a sequence key are handed
// out one at a time, oldest first. Claims, acknowledgements and retries are
// each one conditional statement, so concurrent consumers (also other pods
// on the same PostgreSQL database) skip each other's rows. A queued event
// is committed durably; what happens to it afterwards is committed lazily
// (see Commit): delivery is at least once, so losing such a change to a
// power cut only means the event is offered again.
#include "jovix/internal/store/scan.h"

#include <algorithm>
#include <optional>

namespace jovix::store {

namespace {

constexpr size_t kErrorLimit = 500;

// The heads of the outbox: the oldest pending event of every app and
// sequence key, the only ones a claim may hand out (an earlier pending event
// holds its successors back whether it is due, claimed or neither). Read
// from the partial index of pending events, so finished events cost nothing.
// On SQLite by skipping from one sequence key of an app to the next and
// taking the oldest of each: the work grows with the chats that wait, not
// with the events waiting in them (a burst in one chat would otherwise be
// read whole at every claim). PostgreSQL plans that recursive walk poorly
// (a claim took longer than delivering its batch) and groups the pending
// events quickly, so it groups them. `apps` selects the apps (rows `p` of
// apps) looked at; `app_id` is true when it names one app by a parameter.
std::string heads_sql(bool postgres, const char* apps, bool app_id) {
  if (postgres)
    return std::string("SELECT MIN(seq) AS head FROM events WHERE status = 'pending' ") +
           (app_id ? "AND app_id = ? " : "") + "GROUP BY app_id, seq_key";
  return std::string(
             "WITH RECURSIVE k(app_id, seq_key) AS (SELECT p.id, (SELECT MIN(x.seq_key) FROM events x "
             "WHERE x.status = 'pending' AND x.app_id = p.id) FROM apps p WHERE ") +
         apps +
         " UNION ALL SELECT k.app_id, (SELECT n.seq_key FROM events n WHERE n.status = 'pending' "
         "AND n.app_id = k.app_id AND n.seq_key > k.seq_key ORDER BY n.seq_key LIMIT 1) FROM k "
         "WHERE k.seq_key IS NOT NULL) "
         "SELECT (SELECT MIN(m.seq) FROM events m WHERE m.status = 'pending' AND m.app_id = k.app_id "
         "AND m.seq_key = k.seq_key) AS head FROM k WHERE k.seq_key IS NOT NULL";
}

// Sets the claim on the rows `candidates` selects (a query of "seq"
// values) that are still pending and unclaimed when the update reaches
// them, so concurrent claimers skip each other's rows. On PostgreSQL the
// rows are first locked in seq order, skipping rows another claimer holds:
// an update that locks them in plan order can wait on a second claimer that
// waits on it, and one of the two is then cancelled as a deadlock.
std::string claim_sql(bool postgres, const std::string& candidates, const char* extra = "") {
  const std::string sql = "UPDATE events SET claimed_by = ?, claimed_until = ? WHERE seq IN (";
  const std::string still_free = ") AND status = 'pending' AND claimed_until < ? ";
  if (!postgres) return sql + candidates + still_free + extra;
  return sql + "SELECT seq FROM events WHERE seq IN (" + candidates + still_free + extra +
         " ORDER BY seq FOR UPDATE SKIP LOCKED)";
}

constexpr const char* kDeliveredSql =
    "UPDATE events SET status = 'delivered', delivered_at = ?, "
    "attempts = attempts + 1, claimed_until = 0, last_error = '' WHERE seq = ?";
constexpr const char* kRetrySql =
    "UPDATE events SET status = ?, attempts = attempts + 1, next_attempt_at = ?, "
    "claimed_until = 0, last_error = ? WHERE seq = ?";

constexpr const char* kPutBackSql =
    "UPDATE events SET next_attempt_at = ?, claimed_until = 0, last_error = ? "
    "WHERE seq = ? AND status = 'pending'";

Args retry_args(int64_t seq, int64_t next_attempt_at, std::string_view error) {
  return {next_attempt_at == 0 ? "failed" : "pending", next_attempt_at,
          cut_utf8(error, kErrorLimit), seq};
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

namespace {

// The deliverer's candidates: each app's heads numbered oldest first; the
// claim takes the lowest numbers, up to the app's room. Appends the
// arguments after `args`.
std::string deliverer_candidates(bool postgres, Args& args, int64_t t, int64_t limit, int64_t per_app,
                                 const std::map<std::string, int64_t>& room) {
  args.emplace_back(t);
  args.emplace_back(t);
  std::string cap = "?";
  if (!room.empty()) {
    cap = "CASE c.app_id";
    for (const auto& [app, n] : room) {
      cap += " WHEN ? THEN CAST(? AS BIGINT)";
      args.emplace_back(app);
      args.emplace_back(n);
    }
    cap += " ELSE CAST(? AS BIGINT) END";
  }
  args.emplace_back(per_app);
  args.emplace_back(limit);
  return "SELECT c.seq FROM (SELECT e.seq, e.app_id, "
         "ROW_NUMBER() OVER (PARTITION BY e.app_id ORDER BY e.seq) AS turn FROM (" +
         heads_sql(postgres, "p.disabled = 0 AND p.webhook_url <> ''", false) +
         ") h JOIN events e ON e.seq = h.head JOIN apps p ON p.id = e.app_id "
         "WHERE e.next_attempt_at <= ? AND e.claimed_until < ? AND p.disabled = 0 "
         "AND p.webhook_url <> '') c WHERE c.turn <= " +
         cap + " ORDER BY c.turn, c.seq LIMIT ?";
}

// The claimed rows, ascending by seq.
base::Result<std::vector<Event>> claimed(base::Result<Rows> rows) {
  if (!rows.ok()) return std::move(rows).error();
  std::vector<Event> out = events_of(*rows);
  std::sort(out.begin(), out.end(), [](const Event& a, const Event& b) { return a.seq < b.seq; });
  return out;
}

// The deliverer's claim as one statement that returns the claimed rows.
struct Statement {
  std::string sql;
  Args args;
};
Statement deliverer_claim(bool postgres, std::string_view claimer, int64_t until, int64_t limit,
                          int64_t per_app, const std::map<std::string, int64_t>& room, int64_t t) {
  Statement st{"", {claimer, until}};
  const std::string candidates = deliverer_candidates(postgres, st.args, t, limit, per_app, room);
  st.args.emplace_back(t);
  st.sql = claim_sql(postgres, candidates) + " RETURNING " + kEventCols;
  return st;
}

base::Status settle_on(Session& s, const std::vector<Store::Outcome>& outcomes, int64_t t) {
  for (const Store::Outcome& o : outcomes) {
    auto r = o.error.empty() ? s.exec(kDeliveredSql, {t, o.seq})
             : !o.charged
                 ? s.exec(kPutBackSql, {o.next_attempt_at, cut_utf8(o.error, kErrorLimit), o.seq})
                 : s.exec(kRetrySql, retry_args(o.seq, o.next_attempt_at, o.error));
    if (!r.ok()) return std::move(r).error();
  }
  return {};
}

}  // namespace

base::Result<std::vector<Event>> Store::claim_events(Context ctx, std::string_view claimer,
                                                     int64_t until, int64_t limit, int64_t per_app,
                                                     const std::map<std::string, int64_t>& room) {
  const Statement claim =
      deliverer_claim(dialect_ == "postgres", claimer, until, limit, per_app, room, now());
  return claimed(query(ctx, claim.sql, claim.args, Commit::lazy));
}

base::Result<std::vector<Event>> Store::settle_and_claim(
    Context ctx, const std::vector<Outcome>& outcomes, std::string_view claimer, int64_t until,
    int64_t limit, int64_t per_app, const std::map<std::string, int64_t>& room) {
  const Statement claim =
      deliverer_claim(dialect_ == "postgres", claimer, until, limit, per_app, room, now());
  std::optional<base::Result<Rows>> rows;
  auto st = transaction(ctx, [&](Session& s) -> base::Status {
    if (auto settled = settle_on(s, outcomes, now()); !settled.ok()) return settled;
    rows.emplace(s.query(claim.sql, claim.args));
    if (!rows->ok()) return rows->error();
    return {};
  }, Commit::lazy);
  if (!st.ok()) return std::move(st).error();
  return claimed(std::move(*rows));
}

base::Result<std::vector<Event>> Store::claim_app_events(Context ctx, std::string_view app_id,
                                                         std::string_view claimer, int64_t until,
                                                         int64_t limit) {
  const int64_t t = now();
  const std::string candidates = "SELECT e.seq FROM (" + heads_sql(dialect_ == "postgres", "p.id = ?", true) +
                                 ") h JOIN events e ON e.seq = h.head "
                                 "WHERE e.next_attempt_at <= ? AND e.claimed_until < ? "
                                 "ORDER BY e.seq LIMIT ?";
  const std::string claim = claim_sql(dialect_ == "postgres", candidates, "AND app_id = ?");
  return claimed(query(ctx, claim + " RETURNING " + kEventCols,
                       {claimer, until, app_id, t, t, limit, t, app_id}, Commit::lazy));
}

base::Status Store::mark_delivered(Context ctx, int64_t seq) {
  return done(exec(ctx, kDeliveredSql, {now(), seq}, Commit::lazy));
}

base::Status Store::mark_retry(Context ctx, int64_t seq, int64_t next_attempt_at,
                               std::string_view error) {
  return done(exec(ctx, kRetrySql, retry_args(seq, next_attempt_at, error), Commit::lazy));
}

base::Status Store::settle_events(Context ctx, const std::vector<Outcome>& outcomes) {
  if (outcomes.empty()) return {};
  return transaction(ctx, [&](Session& s) { return settle_on(s, outcomes, now()); }, Commit::lazy);
}

base::Result<bool> Store::ack_app_event(Context ctx, std::string_view app_id,
                                        std::string_view id) {
  auto r = exec(ctx,
                "UPDATE events SET status = 'delivered', delivered_at = ?, attempts = attempts + 1, "
                "claimed_until = 0, last_error = '' "
                "WHERE id = ? AND app_id = ? AND status = 'pending'",
                {now(), id, app_id}, Commit::lazy);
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
                {due, cut_utf8(error, kErrorLimit), id, app_id}, Commit::lazy);
  if (!r.ok()) return std::move(r).error();
  if (*r == 1) return true;
  // Not put back: an event of another status, or none at all.
  auto rows = query(ctx, "SELECT 1 FROM events WHERE id = ? AND app_id = ?", {id, app_id});
  if (!rows.ok()) return std::move(rows).error();
  if (rows->empty()) return not_found();
  return false;
}

base::Status Store::release_claimed_events(Context ctx, std::string_view claimer) {
  return done(exec(ctx,
                   "UPDATE events SET claimed_until = 0 "
                   "WHERE status = 'pending' AND claimed_by = ? AND claimed_until <> 0",
                   {claimer}, Commit::lazy));
}

base::Status Store::release_all_event_claims(Context ctx) {
  return done(exec(ctx,
                   "UPDATE events SET claimed_until = 0 "
                   "WHERE status = 'pending' AND claimed_until <> 0",
                   {}, Commit::lazy));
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
