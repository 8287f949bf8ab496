// The gateway's store: all state in one relational database, an SQLite file
// for one process or PostgreSQL shared by several pods.
//
// Every operation is synchronous and blocks its caller: call it off an I/O
// thread. A Store is safe to use from many threads at once. With SQLite one
// connection serves the whole process, one statement at a time; with
// PostgreSQL each call takes a connection from a pool.
//
// Every operation takes a cancellation token first; a token that is stopped
// aborts the statement with the error "context canceled". Database errors are
// returned as the database worded them. Single-row reads that find no row
// return not_found(); list reads return an empty list.
#pragma once

#include "base/result.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <stop_token>
#include <vector>

namespace jovix::store {

namespace base = mirvane::base;

using Context = std::stop_token;

// ---- Clock -----------------------------------------------------------------

// A clock: the current time in Unix milliseconds.
using Clock = int64_t (*)();

// The system clock.
int64_t system_now();

// ---- Sentinel errors ---------------------------------------------------------

// "not found": a single-row read found nothing, or an update or delete that
// must hit a row hit none.
const base::Error& not_found();
bool is_not_found(const base::Error& e);
// "already exists": a unique value (a user's e-mail) is taken.
const base::Error& already_exists();
bool is_already_exists(const base::Error& e);
// "last administrator": a change refused because it would leave no user
// with the role "admin".
const base::Error& last_admin();
bool is_last_admin(const base::Error& e);

// ---- Records -----------------------------------------------------------------

struct User {
  std::string id;  // "usr_..."
  std::string email;
  std::string password_hash;
  std::string role;  // "admin" or "member"
  int64_t created_at = 0;
  int64_t last_login_at = 0;  // filled only by list_users
};

struct AuditEntry {
  std::string actor_email;
  std::string action;
  std::string target;
  int64_t created_at = 0;
};

struct Account {
  std::string id;           // "acc_..."
  std::string app_id;
  std::string owner;        // the app's own label of the person
  std::string channel;      // "wechat" or "telegram"
  std::string external_id;  // the bot's identity on the channel
  std::string credentials;  // sealed
  std::string status;       // "active" or "expired"
  std::string sync_cursor;
  int64_t last_message_at = 0;
  int64_t created_at = 0;
  int64_t updated_at = 0;
};

struct App {
  std::string id;  // "app_...", the sidecar's app is "app_local"
  std::string owner_id;
  std::string name;
  std::string webhook_url;     // empty: no webhook delivery
  std::string webhook_secret;  // sealed
  bool disabled = false;
  int64_t created_at = 0;
};

struct AppSummary : App {
  int64_t active_keys = 0;
  int64_t accounts = 0;
  int64_t pending_events = 0;
  int64_t failed_events = 0;
};

struct APIKey {
  std::string id;  // "key_..."
  std::string app_id;
  std::string name;
  std::string prefix;  // the first characters of the key, for recognition
  int64_t created_at = 0;
  int64_t last_used_at = 0;
  int64_t revoked_at = 0;  // 0 = active
};

// The app behind a presented key.
struct KeyOwner {
  App app;
  std::string key_id;
  int64_t last_used_at = 0;
};

// One row of the outbox.
struct Event {
  int64_t seq = 0;  // assigned by the database, grows with every insert
  std::string id;   // "evt_..."
  std::string app_id;
  std::string type;
  std::string seq_key;
  std::string dedupe_key;  // empty: none
  std::string payload;     // the payload's JSON text
  int64_t attempts = 0;
  int64_t next_attempt_at = 0;
  int64_t created_at = 0;
};

struct EventRow : Event {
  std::string app_name;
  std::string status;  // "pending", "delivered" or "failed"
  std::string last_error;
  int64_t delivered_at = 0;
};

struct Media {
  std::string id;  // "med_..."
  std::string app_id;
  std::string account_id;  // empty for uploads
  std::string content_type;
  std::string filename;
  int64_t size = 0;
  std::string data;  // the bytes
  int64_t expires_at = 0;
};

struct LoginSession {
  std::string id;  // "login_..."
  std::string app_id;
  std::string owner;
  std::string channel;  // "wechat"
  std::string qrcode;
  std::string qrcode_img;
  std::string status;  // "wait", "scaned", "confirmed" or "expired"
  std::string account_id;  // set on confirmation
  int64_t created_at = 0;
  int64_t expires_at = 0;
};

struct LinkRecord {
  std::string token;  // "lnk_..."
  std::string app_id;
  std::string account_id;
  std::string data;     // the app's opaque text
  std::string chat_id;  // empty until claimed
  int64_t used_at = 0;  // 0 until claimed
  int64_t created_at = 0;
  int64_t expires_at = 0;
};

struct BotRow : Account {
  std::string app_name;
  std::string holder;  // pod id; empty without a lease row
  int64_t lease_expires = 0;
  bool app_disabled = false;  // its app is disabled: the bot is not polled
};

struct PodRow {
  std::string id;
  int64_t heartbeat_at = 0;
  int64_t holding = 0;  // live leases held
};

struct ClusterCounts {
  int64_t active_accounts = 0;
  int64_t expired_accounts = 0;
  int64_t pending_events = 0;
  int64_t failed_events = 0;
  int64_t apps = 0;
  int64_t users = 0;
};

// ---- Statement helpers ---------------------------------------------------------

// One bound argument: NULL, a 64-bit integer, a text or a byte string.
struct Arg {
  enum class Kind { null, integer, text, blob };
  Kind kind = Kind::null;
  int64_t integer = 0;
  std::string bytes;

  Arg(std::nullptr_t) {}
  Arg(int64_t v) : kind(Kind::integer), integer(v) {}
  Arg(int v) : kind(Kind::integer), integer(v) {}
  Arg(std::string_view v) : kind(Kind::text), bytes(v) {}
  Arg(const std::string& v) : kind(Kind::text), bytes(v) {}
  Arg(const char* v) : kind(Kind::text), bytes(v) {}
  static Arg blob(std::string_view v) {
    Arg a(v);
    a.kind = Kind::blob;
    return a;
  }
  // NULL for the empty text, the text otherwise.
  static Arg text_or_null(std::string_view v) { return v.empty() ? Arg(nullptr) : Arg(v); }
};
using Args = std::vector<Arg>;

// A read's rows, all read into memory. Cells are NULL or their text form
// (integers in decimal); blob() decodes a byte-string column.
class Rows {
 public:
  struct Cell {
    bool null = true;
    std::string text;
  };
  using Row = std::vector<Cell>;

  Rows() = default;
  Rows(std::vector<Row> rows, bool hex_blobs) : rows_(std::move(rows)), hex_blobs_(hex_blobs) {}

  size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }

  // Column `col` of row `row`: a NULL reads as "" and 0.
  const std::string& text(size_t row, size_t col) const;
  int64_t integer(size_t row, size_t col) const;
  std::string blob(size_t row, size_t col) const;

 private:
  std::vector<Row> rows_;
  bool hex_blobs_ = false;
};

// What a sequence of statements runs on: the store itself, or a transaction.
class Session {
 public:
  virtual ~Session() = default;
  // Runs a statement written with "?" placeholders; the number of rows it
  // changed.
  virtual base::Result<int64_t> exec(std::string_view sql, const Args& args) = 0;
  virtual base::Result<Rows> query(std::string_view sql, const Args& args) = 0;
};

class Backend;

// What a commit waits for. durable: the change is on disk. lazy: the change
// is in the database's own log, so it survives a crash of this process, but
// a power loss may take it back (whole, never in part) until the next
// durable commit. For changes that are made again when lost: claims,
// acknowledgements and delivery outcomes, whose loss only means an event is
// offered once more.
enum class Commit { durable, lazy };

// The placeholder rewrite: "sqlite" leaves the statement as it is,
// "postgres" replaces each "?" by "$1", "$2", ... in order of appearance.
std::string rewrite_placeholders(std::string_view dialect, std::string_view sql);

// The SQLite connection text made from a database value that is not a
// PostgreSQL URL: "file:" in front unless present, then the connection
// settings as URI parameters after "?" (or "&" when a query is present).
std::string sqlite_uri(std::string_view value);

// ---- The store -----------------------------------------------------------------

class KeyCache;

class Store {
 public:
  // Opens the database and creates any missing table and index. A value
  // beginning "postgres://" or "postgresql://" is a PostgreSQL URL, anything
  // else an SQLite file path or "file:" URI. Errors: the open error as is, or
  // "migrate: <database error>\n<failing statement>". `clock` (none: the
  // system clock) is the store's clock.
  static base::Result<std::unique_ptr<Store>> open(Context ctx, std::string_view url, Clock clock = nullptr);

  // The store's clock. Every time the store writes or compares comes from
  // it, and so should every time another part computes to compare with a
  // stored one.
  int64_t now() const { return clock_(); }

  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Closes the database; later calls fail.
  base::Status close();
  // "sqlite" or "postgres".
  const std::string& dialect() const { return dialect_; }

  // The statement helpers every row operation goes through.
  base::Result<int64_t> exec(Context ctx, std::string_view sql, const Args& args = {},
                             Commit commit = Commit::durable);
  base::Result<Rows> query(Context ctx, std::string_view sql, const Args& args = {},
                           Commit commit = Commit::durable);
  // Runs `body` in one transaction that takes the write lock at its start
  // (SQLite BEGIN IMMEDIATE); commits when it succeeds, rolls back otherwise.
  base::Status transaction(Context ctx, const std::function<base::Status(Session&)>& body,
                           Commit commit = Commit::durable);

  // ---- Console users ----
  // Sets created_at to now and inserts; already_exists() (and nothing
  // written) when the e-mail is taken. The e-mail is stored as given.
  base::Status create_user(Context ctx, User& user);
  // Looks the lower-cased address up.
  base::Result<User> user_by_email(Context ctx, std::string_view email);
  base::Result<User> get_user(Context ctx, std::string_view id);
  // Every user, administrators first, each group by e-mail; last_login_at is
  // the newest stored session's creation (0 without one).
  base::Result<std::vector<User>> list_users(Context ctx);
  base::Result<int64_t> count_admins(Context ctx);
  // not_found() for an unknown id. With `keep_admin`, demoting the last
  // administrator is refused with last_admin(); the count and the change are
  // one locking transaction.
  base::Status set_user_role(Context ctx, std::string_view id, std::string_view role,
                             bool keep_admin = false);
  // Writes the hash and ends every session of the user, in one transaction;
  // not_found() for an unknown id.
  base::Status set_user_password(Context ctx, std::string_view id, std::string_view hash);
  // Writes the hash, makes the user an administrator and ends every session
  // of the user, all in one transaction; not_found() for an unknown id.
  base::Status reset_admin(Context ctx, std::string_view id, std::string_view hash);
  // Deletes the user's apps (oldest first, each with everything of it), the
  // user's sessions and the user in one transaction; an unknown id is no
  // error. With `keep_admin`, deleting the last administrator is refused
  // with last_admin().
  base::Status delete_user(Context ctx, std::string_view id, bool keep_admin = false);

  // ---- Console sessions ----
  // Inserts the session created now, then deletes every expired session.
  base::Status create_session(Context ctx, std::string_view token_hash, std::string_view user_id,
                              int64_t expires_at);
  // The user of the unexpired session with this hash; not_found() otherwise.
  base::Result<User> session_user(Context ctx, std::string_view token_hash);
  base::Status delete_session(Context ctx, std::string_view token_hash);

  // ---- Attempt counters (fixed windows per bucket) ----
  // Counts one attempt and returns the bucket's count in its window: a
  // bucket whose window started more than `window_ms` ago restarts at 1.
  base::Result<int64_t> attempt(Context ctx, std::string_view bucket, int64_t window_ms);
  base::Status clear_attempts(Context ctx, std::string_view bucket);
  // Removes every bucket whose name begins with `prefix`.
  base::Status clear_attempts_with_prefix(Context ctx, std::string_view prefix);

  // ---- Settings ----
  // The stored value, "" for a key never written.
  base::Result<std::string> setting(Context ctx, std::string_view key);
  base::Status set_setting(Context ctx, std::string_view key, std::string_view value);
  // Stores `value` under `key` unless the key holds one already; the value
  // the key holds afterwards (the first writer's when several race).
  base::Result<std::string> setting_once(Context ctx, std::string_view key,
                                         std::string_view value);
  // A few of the sealed values the store holds (bot credentials, webhook
  // secrets), for a test of the key before anything is written with it.
  base::Result<std::vector<std::string>> sealed_samples(Context ctx);

  // ---- Audit trail ----
  base::Status audit(Context ctx, std::string_view user_id, std::string_view actor_email,
                     std::string_view action, std::string_view target);
  // Newest first; all users' rows when `user_id` is empty.
  base::Result<std::vector<AuditEntry>> list_audit(Context ctx, std::string_view user_id,
                                                   int64_t limit);

  // ---- Accounts and chats ----
  // Connects a bot: the row of the same channel and external id, in any
  // app, moves to this app, owner and credentials, becomes active and its
  // cursor restarts; otherwise a new row is inserted. `account` takes the
  // stored id, status and times. The result is the previous row, if any.
  base::Result<std::optional<Account>> upsert_account(Context ctx, Account& account);
  base::Result<Account> get_account(Context ctx, std::string_view id);
  base::Result<Account> get_app_account(Context ctx, std::string_view app_id,
                                        std::string_view id);
  // The app's accounts (only the owner's unless `owner` is empty), newest first.
  base::Result<std::vector<Account>> list_accounts(Context ctx, std::string_view app_id,
                                                   std::string_view owner);
  // Active accounts of enabled apps, ascending id.
  base::Result<std::vector<std::string>> active_account_ids(Context ctx);
  base::Status set_sync_cursor(Context ctx, std::string_view id, std::string_view cursor);
  base::Status set_account_status(Context ctx, std::string_view id, std::string_view status);
  // Deletes the account with its chats, lease and start links in one
  // transaction; not_found() unless the account exists in that app. Its
  // events and media stay.
  base::Status delete_account(Context ctx, std::string_view app_id, std::string_view id);
  base::Status set_chat_token(Context ctx, std::string_view account_id, std::string_view chat_id,
                              std::string_view token);
  // The stored token, "" when the chat has none.
  base::Result<std::string> chat_token(Context ctx, std::string_view account_id,
                                       std::string_view chat_id);
  // last_message_at = now (updated_at unchanged).
  base::Status set_last_message(Context ctx, std::string_view account_id);

  // ---- Apps ----
  // Sets created_at to now and inserts.
  base::Status create_app(Context ctx, App& app);
  base::Result<App> get_app(Context ctx, std::string_view id);
  base::Result<App> get_owned_app(Context ctx, std::string_view owner_id, std::string_view id);
  // The owner's apps, newest first, with their counts.
  base::Result<std::vector<AppSummary>> list_owned_apps(Context ctx, std::string_view owner_id);
  // The owner's app ids, oldest first.
  base::Result<std::vector<std::string>> list_app_ids(Context ctx, std::string_view owner_id);
  // Writes name, webhook URL and secret, disabled; not_found() for an unknown id.
  base::Status update_app(Context ctx, const App& app);
  // Deletes the app with its keys, accounts, chats, leases, events, media,
  // login sessions and links in one transaction. An unknown id is no error.
  base::Status delete_app(Context ctx, std::string_view id);

  // ---- API keys ----
  // Sets created_at to now and inserts the record with the key's hash.
  base::Status create_api_key(Context ctx, APIKey& key, std::string_view key_hash);
  // As create_api_key, unless the app already has `max_active` unrevoked
  // keys: then nothing is written and the result is false. The count and the
  // insert are one locking transaction, so racing issuers never exceed the
  // limit. not_found() for an unknown app.
  base::Result<bool> create_api_key_within(Context ctx, APIKey& key, std::string_view key_hash,
                                           int64_t max_active);
  // Unrevoked keys first, each group newest first.
  base::Result<std::vector<APIKey>> list_api_keys(Context ctx, std::string_view app_id);
  base::Result<int64_t> count_active_keys(Context ctx, std::string_view app_id);
  base::Result<APIKey> get_api_key(Context ctx, std::string_view id);
  // Revokes once: a revoked key keeps its first time; an unknown id is no error.
  base::Status revoke_api_key(Context ctx, std::string_view id);
  // The unrevoked key with this hash and its app (disabled apps included).
  // Answers are remembered for a moment (key_cache.h): a change to keys or
  // apps made through this store shows at once, one made by another process
  // within a second.
  base::Result<KeyOwner> app_by_key_hash(Context ctx, std::string_view key_hash);
  base::Status touch_api_key(Context ctx, std::string_view id);

  // ---- Events (the ordered outbox) ----
  // Inserts a pending event due now; sets its next_attempt_at and
  // created_at. False when another event has the same dedupe key.
  base::Result<bool> add_event(Context ctx, Event& event);
  // The deliverer's claim: due, unclaimed pending events of enabled apps with
  // a webhook URL that no earlier pending event of the same app and
  // sequence key holds back, at most `limit`, and at most `per_app` of one
  // app, or its entry in `room` when it has one (0 leaves the app out).
  // Apps take turns: every app's oldest candidate comes before any app's
  // second, so one app's backlog never crowds the others out of a claim.
  // Returned ascending by seq. The pair (claimer, until) names the claim: a
  // claimer passes a new until each time.
  base::Result<std::vector<Event>> claim_events(Context ctx, std::string_view claimer,
                                                int64_t until, int64_t limit,
                                                int64_t per_app = INT64_MAX,
                                                const std::map<std::string, int64_t>& room = {});
  base::Status mark_delivered(Context ctx, int64_t seq);
  // next_attempt_at 0 gives up: the event fails.
  base::Status mark_retry(Context ctx, int64_t seq, int64_t next_attempt_at,
                          std::string_view error);
  // What became of one try of an event.
  struct Outcome {
    int64_t seq = 0;
    std::string error;            // empty: delivered
    int64_t next_attempt_at = 0;  // with an error: the next try; 0 gives up
    // False for a try that never reached the receiver through no fault of
    // its own: the event stays pending, its claim ends and its count of
    // tries is left as it was.
    bool charged = true;
  };
  // Records several tries in one transaction, each as mark_delivered (no
  // error) or mark_retry would; on failure none is recorded.
  base::Status settle_events(Context ctx, const std::vector<Outcome>& outcomes);
  // settle_events and then claim_events in one transaction: the deliverer's
  // step, one commit for both. On failure nothing is recorded or claimed.
  base::Result<std::vector<Event>> settle_and_claim(Context ctx,
                                                    const std::vector<Outcome>& outcomes,
                                                    std::string_view claimer, int64_t until,
                                                    int64_t limit, int64_t per_app,
                                                    const std::map<std::string, int64_t>& room);
  // The event stream's claim: as claim_events for one app, whatever its
  // webhook settings.
  base::Result<std::vector<Event>> claim_app_events(Context ctx, std::string_view app_id,
                                                    std::string_view claimer, int64_t until,
                                                    int64_t limit);
  // True when the event is (now or already) delivered, false when it
  // failed; not_found() for an unknown id.
  base::Result<bool> ack_app_event(Context ctx, std::string_view app_id, std::string_view id);
  // Puts a pending event back, due after `delay_ms`; false for a finished
  // event, not_found() for an unknown id (as ack_app_event).
  base::Result<bool> nack_app_event(Context ctx, std::string_view app_id, std::string_view id,
                                    int64_t delay_ms, std::string_view error);
  // Ends the claims of one claimer on pending events.
  base::Status release_claimed_events(Context ctx, std::string_view claimer);
  // Ends every claim on pending events: for a process that owns its
  // database, at start, so that what a previous run held is resent at once.
  base::Status release_all_event_claims(Context ctx);
  // The app's events counted by status; absent statuses have no entry.
  base::Result<std::map<std::string, int64_t>> event_stats(Context ctx, std::string_view app_id);
  // Events of the owner's apps, newest first, optionally of one app and one
  // status; with `before_seq` above 0 only those older than that event (the
  // next page after a page whose last row had that seq).
  base::Result<std::vector<EventRow>> list_owner_events(Context ctx, std::string_view owner_id,
                                                        std::string_view app_id,
                                                        std::string_view status, int64_t limit,
                                                        int64_t before_seq = 0);
  // Makes an undelivered event of the owner's pending again with no
  // attempts; not_found() otherwise.
  base::Status retry_event(Context ctx, std::string_view owner_id, std::string_view id);
  // Deletes finished events created before `cutoff`.
  base::Status prune_events(Context ctx, int64_t cutoff);

  // ---- Pods and leases ----
  base::Status heartbeat(Context ctx, std::string_view pod_id);
  // Pods whose heartbeat is later than now - window.
  base::Result<int64_t> live_pods(Context ctx, int64_t window);
  base::Status remove_pod(Context ctx, std::string_view pod_id);
  // Takes or renews the account's lease for `ttl` ms; false when another
  // holder's lease is live.
  base::Result<bool> acquire_lease(Context ctx, std::string_view account_id,
                                   std::string_view holder, int64_t ttl);
  base::Status release_lease(Context ctx, std::string_view account_id, std::string_view holder);
  base::Status release_all_leases(Context ctx);
  // Ends every lease `holder` has: a pod restarting under its own id takes
  // its accounts back at once.
  base::Status release_leases_of(Context ctx, std::string_view holder);
  // Active accounts of enabled apps without a live lease, ascending id.
  base::Result<std::vector<std::string>> free_accounts(Context ctx, int64_t limit);

  // ---- Console views ----
  base::Result<std::vector<BotRow>> list_owner_bots(Context ctx, std::string_view owner_id,
                                                    std::string_view app_id,
                                                    std::string_view status, int64_t limit);
  base::Result<std::vector<PodRow>> list_pods(Context ctx, int64_t window);
  base::Result<ClusterCounts> cluster_stats(Context ctx);

  // ---- Media ----
  // Sets size from the data and inserts with created_at = now.
  base::Status put_media(Context ctx, Media& media);
  // The app's unexpired blob; not_found() otherwise.
  base::Result<Media> get_media(Context ctx, std::string_view app_id, std::string_view id);
  base::Status prune_media(Context ctx);

  // ---- Login sessions ----
  base::Status put_login(Context ctx, LoginSession& session);
  base::Result<LoginSession> get_login(Context ctx, std::string_view app_id, std::string_view id);
  // Changes the status while the session waits ("wait" or "scaned").
  base::Status set_login_status(Context ctx, std::string_view id, std::string_view status);
  // Finishes a waiting session; true for exactly one of concurrent callers.
  base::Result<bool> finish_login(Context ctx, std::string_view id, std::string_view status,
                                  std::string_view account_id);
  // Deletes sessions an hour after their expiry.
  base::Status prune_logins(Context ctx);

  // ---- Start links ----
  base::Status put_link(Context ctx, LinkRecord& link);
  // The first chat to open an unexpired link claims it; that chat gets the
  // link's data then and later, any other open not_found().
  base::Result<std::string> claim_link(Context ctx, std::string_view app_id,
                                       std::string_view account_id, std::string_view token,
                                       std::string_view chat_id);
  // Deletes links a day after their expiry.
  base::Status prune_links(Context ctx);

 private:
  Store(std::string dialect, std::unique_ptr<Backend> backend, Clock clock);
  base::Status migrate(Context ctx);

  std::string dialect_;
  std::unique_ptr<Backend> backend_;
  Clock clock_;
  std::unique_ptr<KeyCache> keys_;
};

}  // namespace jovix::store
