// One table of store tests, run on SQLite (a file in a temporary folder) and
// on PostgreSQL (a schema of its own on the server JOVIX_TEST_DATABASE_URL
// names, see store/test_database.h; skipped without it).
#include "jovix/internal/store/store.h"
#include "jovix/internal/store/test_database.h"

#include "jovix/internal/secret/secret.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace jovix::store {
namespace {

// Base time in milliseconds. The tests set the clock to kStart plus an offset and write the
// expected times the same way, so a check such as kStart + 5000 is exact and does not depend on
// how fast the test runs.
constexpr int64_t kStart = 1'700'000'000'000;
// Atomic because the racing tests call the store, which is given fake_now as its clock, from
// several threads. Tests move it by plain assignment or +=, and they do so while no worker threads
// are running.
std::atomic<int64_t> g_now{kStart};
// Handed to Store::open as a plain function pointer, which can carry no state of its own. That is
// why the time lives in a global and not in the fixture.
int64_t fake_now() { return g_now.load(); }

// Unwraps a result inside an expression. An error is recorded as a non-fatal failure and a
// default-made T comes back, so the test runs on with an empty value; tests that index into a list
// therefore assert its size first. The value is moved out, so large lists are not copied.
template <typename T>
T must(base::Result<T> r, const char* what = "") {
  if (!r.ok()) {
    ADD_FAILURE() << what << ": " << r.error().full();
    return T{};
  }
  return std::move(r).value();
}

// The counterpart of must for calls that yield no value: it records the error text and lets the
// test continue, so one failed step does not hide the results of the later ones.
void must_ok(const base::Status& st, const char* what = "") {
  if (!st.ok()) ADD_FAILURE() << what << ": " << st.error().full();
}

// Gives each test a store on a database of its own, on the dialect named by the test parameter.
// Tests may therefore count whole tables and expect exact numbers, as no rows of another test are
// in them.
class StoreTest : public ::testing::TestWithParam<std::string> {
 protected:
  // Puts the clock back first, since g_now is shared by the whole process and an earlier test may
  // have left it a year ahead. test_database fills url_ for the dialect. A skip or fatal failure
  // raised inside that helper only leaves the helper, so both are checked here before the store is
  // opened.
  void SetUp() override {
    g_now = kStart;
    ASSERT_NO_FATAL_FAILURE(testing::test_database(GetParam(), dir_.path() / "jovix.db", url_));
    if (IsSkipped()) return;
    auto s = Store::open({}, url_, &fake_now);
    ASSERT_TRUE(s.ok()) << s.error().full();
    st_ = std::move(*s);
  }

  // Closes the store while the folder still exists. This also runs after a skipped SetUp, where
  // st_ is null and reset does nothing.
  void TearDown() override { st_.reset(); }

  // Stores an app and returns it with the fields create_app filled in, such as created_at. The
  // name takes the four characters after the "app_" prefix of the random id, so two apps can be
  // told apart. An empty webhook makes an app whose events claim_events passes over and only
  // claim_app_events hands out.
  App make_app(const std::string& owner, const std::string& webhook = "https://hook.example/x",
               bool disabled = false) {
    App a;
    a.id = secret::id("app_");
    a.owner_id = owner;
    a.name = "app " + a.id.substr(4, 4);
    a.webhook_url = webhook;
    a.disabled = disabled;
    must_ok(st_->create_app({}, a), "create_app");
    return a;
  }

  // Stores a bot and returns it as upsert_account left it. For a channel and external id that are
  // already stored, the returned id is the one of the existing row and not the one generated here,
  // so callers must use the returned account.
  Account make_account(const std::string& app_id, const std::string& external,
                       const std::string& channel = "telegram", const std::string& owner = "u1") {
    Account a;
    a.id = secret::id("acc_");
    a.app_id = app_id;
    a.owner = owner;
    a.channel = channel;
    a.external_id = external;
    a.credentials = "creds-" + external;
    auto prev = st_->upsert_account({}, a);
    EXPECT_TRUE(prev.ok()) << prev.error().full();
    return a;
  }

  // Stores one event and requires that it was really added; a dedupe key already in use would give
  // false and fail the test. The returned event carries the seq, created_at and next_attempt_at
  // set by the store, which later calls such as mark_retry and settle_events need.
  Event add(const std::string& app_id, const std::string& seq_key,
            const std::string& dedupe = "") {
    Event e;
    e.id = secret::id("evt_");
    e.app_id = app_id;
    e.type = "message.received";
    e.seq_key = seq_key;
    e.dedupe_key = dedupe;
    e.payload = "{\"id\":\"" + e.id + "\"}";
    EXPECT_TRUE(must(st_->add_event({}, e), "add_event"));
    return e;
  }

  // Keeps the order of the events, so comparing the result with a list of ids checks the order of
  // a batch as well as its content.
  std::vector<std::string> ids(const std::vector<Event>& events) {
    std::vector<std::string> out;
    for (const Event& e : events) out.push_back(e.id);
    return out;
  }

  // Finds the status by walking the owner's event list, as an outside reader would see it. An id
  // that is not among the first 1000 rows gives an empty string, which equals no real status.
  std::string status_of(const std::string& owner, const std::string& id) {
    for (const EventRow& r : must(st_->list_owner_events({}, owner, "", "", 1000))) {
      if (r.id == id) return r.status;
    }
    return "";
  }

  // The text is pasted behind FROM, so a caller can add a condition, as in count("events WHERE
  // status = 'pending'"). A failed query returns -1, which no expected count can equal.
  int64_t count(const std::string& table) {
    auto rows = st_->query({}, "SELECT COUNT(*) FROM " + table);
    EXPECT_TRUE(rows.ok()) << rows.error().full();
    return rows.ok() ? rows->integer(0, 0) : -1;
  }

  // Declared before st_, so it is destroyed after it: members go in reverse order, and the store
  // must let go of its files before the folder is removed.
  mirvane::testing::TempDir dir_;
  std::string url_;
  std::unique_ptr<Store> st_;
};

// ---- Frame ------------------------------------------------------------------------

TEST(StoreFrame, PlaceholderRewriteAndSqliteUri) {
  struct Rewrite {
    const char* dialect;
    const char* in;
    const char* out;
  };
  // The thirteen marks in a row check that numbering goes on past one digit: the tenth becomes
  // $10, not $1 followed by a 0. The SQLite row must come back unchanged, because SQLite takes the
  // plain question marks.
  const Rewrite rewrites[] = {
      {"postgres", "UPDATE t SET a = ?, b = ? WHERE c = ?", "UPDATE t SET a = $1, b = $2 WHERE c = $3"},
      {"postgres", "SELECT 1", "SELECT 1"},
      {"postgres", "?????????????", "$1$2$3$4$5$6$7$8$9$10$11$12$13"},
      {"sqlite", "UPDATE t SET a = ?, b = ? WHERE c = ?", "UPDATE t SET a = ?, b = ? WHERE c = ?"},
  };
  for (const Rewrite& r : rewrites) EXPECT_EQ(rewrite_placeholders(r.dialect, r.in), r.out);

  const std::string settings =
      "_pragma=busy_timeout(10000)&_pragma=journal_mode(WAL)&_pragma=foreign_keys(1)";
  struct Uri {
    const char* in;
    std::string out;
  };
  // The settings are joined with "?" when the name has no query yet and with "&" when it has one,
  // as in file:x.db?mode=rwc. "file:" is put in front only where it is missing. A capital P in the
  // scheme makes the text an ordinary file name, so it gets the prefix too.
  const Uri uris[] = {
      {"jovix.db", "file:jovix.db?" + settings},
      {"/var/lib/jovix/db.sqlite", "file:/var/lib/jovix/db.sqlite?" + settings},
      {"file:x.db", "file:x.db?" + settings},
      {"file:x.db?mode=rwc", "file:x.db?mode=rwc&" + settings},
      {"Postgres://host/db", "file:Postgres://host/db?" + settings},
  };
  for (const Uri& u : uris) EXPECT_EQ(sqlite_uri(u.in), u.out);
}

TEST(StoreFrame, OnlyTheExactPostgresSchemesSelectPostgres) {
  // Port 1 on loopback refuses: a PostgreSQL URL fails at the first
  // migration statement with the client's connection error; the same text
  // with a capital letter is an SQLite file name in a folder that does not
  // exist.
  struct Case {
    const char* url;
    bool postgres;
  };
  for (const Case& c : {Case{"postgres://jovix@127.0.0.1:1/db", true},
                        Case{"postgresql://jovix@127.0.0.1:1/db", true},
                        Case{"Postgres://jovix@127.0.0.1:1/db", false},
                        Case{"POSTGRESQL://jovix@127.0.0.1:1/db", false}}) {
    // No clock is passed here, so the store runs on its default one; the case fails during opening
    // and no time is compared.
    auto s = Store::open({}, c.url);
    ASSERT_FALSE(s.ok()) << c.url;
    const std::string text = s.error().full();
    if (c.postgres) {
      EXPECT_TRUE(text.starts_with("migrate: ")) << text;
      EXPECT_NE(text.find("127.0.0.1"), std::string::npos) << text;
      // The message holds the error first and then, after a line break, the statement that was
      // being run. Finding the users table there shows that the failure came at that statement of
      // the migration.
      EXPECT_NE(text.find("\nCREATE TABLE IF NOT EXISTS users"), std::string::npos) << text;
    } else {
      // Compared as a whole: the SQLite case must carry neither the "migrate: " prefix nor a
      // statement, which tells it apart from the PostgreSQL branch above.
      EXPECT_EQ(text, "unable to open database file") << c.url;
    }
  }
}

TEST(StoreFrame, SqliteConnectionCarriesItsSettings) {
  mirvane::testing::TempDir dir;
  auto s = Store::open({}, (dir.path() / "j.db").string());
  ASSERT_TRUE(s.ok()) << s.error().full();
  EXPECT_EQ((*s)->dialect(), "sqlite");
  // Each setting is read back through the open store, so this checks what the connection really
  // runs with and not just the text of the URI. SQLite reports the journal mode in lower case,
  // hence "wal" although the URI asks for WAL.
  struct Pragma {
    const char* sql;
    const char* want;
  };
  for (const Pragma& p : {Pragma{"PRAGMA busy_timeout", "10000"},
                          Pragma{"PRAGMA journal_mode", "wal"},
                          Pragma{"PRAGMA foreign_keys", "1"}}) {
    auto rows = (*s)->query({}, p.sql);
    ASSERT_TRUE(rows.ok()) << rows.error().full();
    EXPECT_EQ(rows->text(0, 0), p.want) << p.sql;
  }
}

TEST(StoreFrame, FailingMigrationNamesTheErrorAndStatement) {
  mirvane::testing::TempDir dir;
  const std::string path = (dir.path() / "j.db").string();
  {
    // The inner block ends the life of this first store, so the second open below starts from the
    // changed file with a new connection and runs the migration again.
    auto s = Store::open({}, path);
    ASSERT_TRUE(s.ok());
    // The index is swapped for a table of the same name. IF NOT EXISTS passes over an index that
    // is already there, but not over a table holding its name, so exactly this statement fails at
    // the next open and the rest of the schema stays in order.
    ASSERT_TRUE((*s)->exec({}, "DROP INDEX idx_media_expires").ok());
    ASSERT_TRUE((*s)->exec({}, "CREATE TABLE idx_media_expires (x INTEGER)").ok());
  }
  auto s = Store::open({}, path);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().full(),
            "migrate: there is already a table named idx_media_expires\n"
            "CREATE INDEX IF NOT EXISTS idx_media_expires ON media (expires_at)");
}

// The permission bits of a file; -1 when it is missing.
int mode_of(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  // The mask drops the file type and keeps the permission bits together with the set-id and sticky
  // bits. A file with one of those extra bits set would therefore not compare equal to 0600.
  return static_cast<int>(st.st_mode & 07777);
}

// The database and the WAL and shared-memory files beside it hold password
// hashes, messages and media: only their owner reads them, whether the
// database is new or was left readable by an earlier version.
TEST(StoreFrame, DatabaseFilesAreOnlyTheOwners) {
  // Fixes the process umask at 022 for the test and puts the old one back at the end, on early
  // returns from a failed assertion too. Under a stricter umask such as 077 new files would come
  // out as 0600 by themselves, and the test would not show that the store sets the mode.
  struct Umask {
    mode_t old = ::umask(022);
    ~Umask() { ::umask(old); }
  } umask_022;
  struct Case {
    const char* what;
    bool earlier_files;  // the three files exist 0644 before the open
    bool uri;            // given as a file: URI
  };
  for (const Case& c : {Case{"new file", false, false}, Case{"new file as a URI", false, true},
                        Case{"files left 0644", true, false}}) {
    mirvane::testing::TempDir dir;
    const std::string path = (dir.path() / "jovix.db").string();
    if (c.earlier_files) {
      {
        auto s = Store::open({}, path);
        ASSERT_TRUE(s.ok()) << s.error().full();
      }
      // Closing the last SQLite connection can remove the -wal and -shm files, so O_CREAT makes
      // them again where they are gone. The mode given to open counts only for a file it creates
      // and is cut by the umask; fchmod sets 0644 on the files that were already there as well.
      for (const char* suffix : {"", "-wal", "-shm"}) {
        const std::string f = path + suffix;
        const int fd = ::open(f.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << f;
        ASSERT_EQ(::fchmod(fd, 0644), 0);
        ::close(fd);
      }
    }
    // The URI case brings a query of its own, so the store has to find the plain path inside it to
    // set the modes of the right files.
    auto s = Store::open({}, c.uri ? "file:" + path + "?mode=rwc" : path);
    ASSERT_TRUE(s.ok()) << c.what << ": " << s.error().full();
    // A write makes sure the WAL and shared-memory files exist when they are checked. The store
    // stays open until the end of the pass for the same reason; a missing file would show up as -1
    // in mode_of.
    store::App app;
    app.id = "app_mode";
    app.name = "mode";
    ASSERT_TRUE((*s)->create_app({}, app).ok()) << c.what;
    for (const char* suffix : {"", "-wal", "-shm"}) {
      EXPECT_EQ(mode_of(path + suffix), 0600) << c.what << ": jovix.db" << suffix;
    }
  }
}

// SQLite creates a missing file but not missing folders, so the open cannot succeed. Only a
// non-empty error is asked for here; the exact text is checked with the capitalised schemes above.
TEST(StoreFrame, UnopenableFileFailsTheFirstMigrationStatement) {
  auto s = Store::open({}, "/nonexistent-folder/for/jovix.db");
  ASSERT_FALSE(s.ok());
  EXPECT_FALSE(s.error().full().empty());
}

TEST_P(StoreTest, SchemaHasEveryTableAndIndexAndReopensUnchanged) {
  // The catalogue is read differently by dialect. sqlite_sequence is left out because SQLite makes
  // that table itself for AUTOINCREMENT columns, and the idx_ pattern leaves out the indexes the
  // database adds for primary keys and unique constraints. Adding a table or a named index to the
  // schema means raising 15 or 10 here.
  const std::string tables_sql =
      GetParam() == "postgres"
          ? "SELECT COUNT(*) FROM pg_tables WHERE schemaname = current_schema()"
          : "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name <> 'sqlite_sequence'";
  const std::string indexes_sql =
      GetParam() == "postgres"
          ? "SELECT COUNT(*) FROM pg_indexes WHERE schemaname = current_schema() "
            "AND indexname LIKE 'idx_%'"
          : "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%'";
  EXPECT_EQ(must(st_->query({}, tables_sql)).integer(0, 0), 15);
  EXPECT_EQ(must(st_->query({}, indexes_sql)).integer(0, 0), 10);

  App app = make_app("usr_1");
  Account acc = make_account(app.id, "111");
  add(app.id, acc.id + ":c1", "telegram:111:1");
  // The store is closed before the loop, and again at the end of each pass, so every open runs the
  // migration against a schema and rows that already exist. The rows read back show that no
  // statement rebuilds or empties a table.
  st_.reset();
  for (int i = 0; i < 2; ++i) {
    auto s = Store::open({}, url_, &fake_now);
    ASSERT_TRUE(s.ok()) << s.error().full();
    st_ = std::move(*s);
    EXPECT_EQ(must(st_->query({}, tables_sql)).integer(0, 0), 15);
    EXPECT_EQ(must(st_->get_app({}, app.id)).name, app.name);
    EXPECT_EQ(must(st_->get_account({}, acc.id)).credentials, acc.credentials);
    EXPECT_EQ(count("events"), 1);
    st_.reset();
  }
  auto s = Store::open({}, url_, &fake_now);
  ASSERT_TRUE(s.ok());
  st_ = std::move(*s);
}

// ---- Accounts and chats -------------------------------------------------------------

TEST_P(StoreTest, UpsertAccountMovesABotAndReportsThePreviousRow) {
  // A bot is known by its channel and external id. Connecting it again under another app updates
  // its one row: id and created_at stay, while app, owner and credentials are replaced.
  // upsert_account returns the row as it stood before the change, so the caller learns whom the
  // bot was taken from.
  App a = make_app("usr_1");
  App b = make_app("usr_2");
  Account first = make_account(a.id, "bot-1", "wechat", "alice");
  EXPECT_EQ(first.status, "active");
  EXPECT_EQ(first.created_at, kStart);
  // A cursor and a status that differ from those of a new account are set first, so the checks
  // below can see both being reset: the upsert must clear the cursor and turn "expired" back into
  // "active".
  must_ok(st_->set_sync_cursor({}, first.id, "cursor-9"));
  must_ok(st_->set_account_status({}, first.id, "expired"));

  g_now = kStart + 5000;
  Account again;
  // This new id does not survive. The upsert finds the existing row and writes its id and
  // created_at back into the argument, as the checks on again.id and again.created_at show.
  again.id = secret::id("acc_");
  again.app_id = b.id;
  again.owner = "bob";
  again.channel = "wechat";
  again.external_id = "bot-1";
  again.credentials = "new-creds";
  auto prev = must(st_->upsert_account({}, again));
  ASSERT_TRUE(prev.has_value());
  EXPECT_EQ(prev->app_id, a.id);
  EXPECT_EQ(prev->owner, "alice");
  EXPECT_EQ(prev->status, "expired");
  EXPECT_EQ(again.id, first.id);
  EXPECT_EQ(again.created_at, kStart);
  EXPECT_EQ(again.updated_at, kStart + 5000);

  Account stored = must(st_->get_account({}, first.id));
  EXPECT_EQ(stored.app_id, b.id);
  EXPECT_EQ(stored.owner, "bob");
  EXPECT_EQ(stored.credentials, "new-creds");
  EXPECT_EQ(stored.status, "active");
  EXPECT_EQ(stored.sync_cursor, "");
  EXPECT_EQ(stored.created_at, kStart);
  EXPECT_EQ(stored.updated_at, kStart + 5000);

  // The same bot again to the same app and owner: the previous row is the
  // same app and owner.
  Account same = again;
  auto prev2 = must(st_->upsert_account({}, same));
  ASSERT_TRUE(prev2.has_value());
  EXPECT_EQ(prev2->app_id, b.id);
  EXPECT_EQ(prev2->owner, "bob");

  // Same external id on another channel is another bot.
  Account tg = make_account(a.id, "bot-1", "telegram");
  EXPECT_NE(tg.id, first.id);
  EXPECT_EQ(count("accounts"), 2);
}

// Lists come newest first, so the clock moves a millisecond between the accounts of app a to give
// them a fixed order. The random ids could not provide one.
TEST_P(StoreTest, AccountReadsListsAndDeletes) {
  App a = make_app("usr_1");
  App b = make_app("usr_1");
  App off = make_app("usr_1", "", true);
  Account a1 = make_account(a.id, "1", "telegram", "alice");
  g_now = kStart + 1;
  Account a2 = make_account(a.id, "2", "telegram", "bob");
  g_now = kStart + 2;
  Account a3 = make_account(a.id, "3", "wechat", "alice");
  Account b1 = make_account(b.id, "4");
  Account off1 = make_account(off.id, "5");
  must_ok(st_->set_account_status({}, a2.id, "expired"));

  EXPECT_EQ(must(st_->get_app_account({}, a.id, a1.id)).external_id, "1");
  EXPECT_TRUE(is_not_found(st_->get_app_account({}, b.id, a1.id).error()));
  EXPECT_TRUE(is_not_found(st_->get_account({}, "acc_missing").error()));

  struct ListCase {
    std::string app, owner;
    std::vector<std::string> want;
  };
  // An empty owner lists the accounts of all owners in the app, while a named one filters. An
  // unknown owner or app gives an empty list and not an error.
  for (const ListCase& c : {ListCase{a.id, "", {a3.id, a2.id, a1.id}},
                            ListCase{a.id, "alice", {a3.id, a1.id}},
                            ListCase{a.id, "nobody", {}}, ListCase{"app_none", "", {}}}) {
    std::vector<std::string> got;
    for (const Account& x : must(st_->list_accounts({}, c.app, c.owner))) got.push_back(x.id);
    EXPECT_EQ(got, c.want) << c.owner;
  }

  // Of the five accounts, a2 is left out for its expired status and off1 because its app is
  // disabled. The ids are random, so the expected list is sorted to match the order the store
  // returns.
  std::vector<std::string> active = {a1.id, a3.id, b1.id};
  std::sort(active.begin(), active.end());
  EXPECT_EQ(must(st_->active_account_ids({})), active);
  (void)off1;

  // The message time is kept apart from the edit time: last_message_at moves to kStart + 77 while
  // updated_at stays at kStart, so traffic does not look like a change to the account.
  g_now = kStart + 77;
  must_ok(st_->set_last_message({}, a1.id));
  Account got = must(st_->get_account({}, a1.id));
  EXPECT_EQ(got.last_message_at, kStart + 77);
  EXPECT_EQ(got.updated_at, kStart);

  // Chat tokens.
  EXPECT_EQ(must(st_->chat_token({}, a1.id, "chat-x")), "");
  // Three writes leave two rows, because the token of a chat is replaced when account and chat are
  // the same. A chat without a token reads as an empty string and not as an error.
  must_ok(st_->set_chat_token({}, a1.id, "chat-x", "tok-1"));
  must_ok(st_->set_chat_token({}, a1.id, "chat-x", "tok-2"));
  must_ok(st_->set_chat_token({}, a1.id, "chat-y", "tok-3"));
  EXPECT_EQ(must(st_->chat_token({}, a1.id, "chat-x")), "tok-2");
  EXPECT_EQ(count("chats"), 2);

  // Deleting through another app deletes nothing.
  EXPECT_TRUE(is_not_found(st_->delete_account({}, b.id, a1.id).error()));
  EXPECT_EQ(must(st_->get_account({}, a1.id)).id, a1.id);
  EXPECT_EQ(count("chats"), 2);

  // A delete takes the chats, lease and links along; events and media stay.
  EXPECT_TRUE(must(st_->acquire_lease({}, a1.id, "pod-1", 30000)));
  // One row is made in each table that refers to the account, so the counts after the delete tell
  // which of them went along. The event names the account only inside its sequence key, and the
  // media item through account_id.
  LinkRecord link{"lnk_1", a.id, a1.id, "d", "", 0, 0, kStart + 60000};
  must_ok(st_->put_link({}, link));
  add(a.id, a1.id + ":chat-x");
  Media m;
  m.id = "med_1";
  m.app_id = a.id;
  m.account_id = a1.id;
  m.data = "x";
  m.expires_at = kStart + 60000;
  must_ok(st_->put_media({}, m));
  must_ok(st_->delete_account({}, a.id, a1.id));
  EXPECT_TRUE(is_not_found(st_->get_account({}, a1.id).error()));
  EXPECT_EQ(count("chats"), 0);
  EXPECT_EQ(count("leases"), 0);
  EXPECT_EQ(count("links"), 0);
  EXPECT_EQ(count("events"), 1);
  EXPECT_EQ(count("media"), 1);
  EXPECT_TRUE(is_not_found(st_->delete_account({}, a.id, a1.id).error()));
}

// The length is passed explicitly: "before" is 6 bytes, the NUL 1 and "after" 5, together 12.
// Built from the bare literal, the string would end at "before" and test nothing. PostgreSQL text
// cannot hold a NUL, so there the write must fail and leave no token; SQLite must give back all 12
// bytes.
TEST_P(StoreTest, TextWithANulByteIsKeptWholeOrRefusedNeverCut) {
  const std::string token("before\0after", 12);
  auto st = st_->set_chat_token({}, "acc_1", "chat", token);
  if (GetParam() == "postgres") {
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(must(st_->chat_token({}, "acc_1", "chat")), "");
  } else {
    ASSERT_TRUE(st.ok()) << st.error().full();
    EXPECT_EQ(must(st_->chat_token({}, "acc_1", "chat")), token);
  }
}

// Eight threads connect the same channel and external id at once, each with its own id and owner.
// At least one must succeed and one row must remain; whether a late call updates that row or is
// refused is left open, so ok may be anything from 1 to 8.
TEST_P(StoreTest, ConcurrentConnectsOfOneNewBotLeaveOneRow) {
  App a = make_app("usr_1");
  constexpr int kThreads = 8;
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // The loop index is captured by value because the loop changes it while the threads run. The
    // other names are captured by reference, which holds because the threads are joined before
    // those names go out of scope.
    threads.emplace_back([&, i] {
      Account x;
      x.id = secret::id("acc_");
      x.app_id = a.id;
      x.owner = "o" + std::to_string(i);
      x.channel = "telegram";
      x.external_id = "shared-bot";
      if (st_->upsert_account({}, x).ok()) ++ok;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_GE(ok.load(), 1);
  EXPECT_EQ(count("accounts"), 1);
}

// ---- Apps and API keys ----------------------------------------------------------------

TEST_P(StoreTest, AppsAreOwnedListedUpdatedAndCounted) {
  App a = make_app("usr_1");
  // The ten milliseconds put b after a. The two listings run in opposite directions: list_app_ids
  // gives the older app first and list_owned_apps the newer one.
  g_now = kStart + 10;
  App b = make_app("usr_1", "");
  make_app("usr_2");
  EXPECT_EQ(a.created_at, kStart);

  App got = must(st_->get_app({}, a.id));
  EXPECT_EQ(got.owner_id, "usr_1");
  EXPECT_EQ(got.webhook_url, "https://hook.example/x");
  EXPECT_FALSE(got.disabled);
  EXPECT_TRUE(is_not_found(st_->get_owned_app({}, "usr_2", a.id).error()));
  EXPECT_EQ(must(st_->get_owned_app({}, "usr_1", a.id)).id, a.id);
  EXPECT_EQ(must(st_->list_app_ids({}, "usr_1")), (std::vector<std::string>{a.id, b.id}));

  // The app is changed in four places but only three may reach the database. The owner is part of
  // the struct passed to update_app and is still not written, so an update cannot hand an app to
  // someone else.
  got.name = "renamed";
  got.disabled = true;
  got.webhook_secret = "enc:v1:abc";
  got.owner_id = "usr_9";  // never changes
  must_ok(st_->update_app({}, got));
  App after = must(st_->get_app({}, a.id));
  EXPECT_EQ(after.name, "renamed");
  EXPECT_TRUE(after.disabled);
  EXPECT_EQ(after.webhook_secret, "enc:v1:abc");
  EXPECT_EQ(after.owner_id, "usr_1");
  App ghost;
  ghost.id = "app_ghost";
  EXPECT_TRUE(is_not_found(st_->update_app({}, ghost).error()));

  // Sets up counts that differ from the plain number of rows. Two keys with one revoked make 1
  // active key. Two accounts make 2. Two events with one marked failed make 1 pending and 1
  // failed.
  Account acc = make_account(a.id, "1");
  make_account(a.id, "2");
  APIKey k1{"key_1", a.id, "one", "jovix_ab", 0, 0, 0};
  APIKey k2{"key_2", a.id, "two", "jovix_cd", 0, 0, 0};
  must_ok(st_->create_api_key({}, k1, "hash1"));
  must_ok(st_->create_api_key({}, k2, "hash2"));
  must_ok(st_->revoke_api_key({}, "key_2"));
  Event e1 = add(a.id, acc.id + ":c");
  add(a.id, acc.id + ":d");
  // A next attempt time of 0 means there will be no further attempt and the event becomes
  // "failed". A time above 0 keeps it pending until then.
  must_ok(st_->mark_retry({}, e1.seq, 0, "gone"));

  auto list = must(st_->list_owned_apps({}, "usr_1"));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id, b.id);  // newest first
  EXPECT_EQ(list[1].id, a.id);
  EXPECT_EQ(list[1].name, "renamed");
  EXPECT_EQ(list[1].active_keys, 1);
  EXPECT_EQ(list[1].accounts, 2);
  EXPECT_EQ(list[1].pending_events, 1);
  EXPECT_EQ(list[1].failed_events, 1);
  // An app with no keys, accounts or events must still appear in the list, with zeros. A query
  // that joined those tables without keeping unmatched apps would lose it.
  EXPECT_EQ(list[0].active_keys + list[0].accounts + list[0].pending_events, 0);
}

// The store is given a hash made with secret::hash_key and the first 12 characters as the prefix
// for display. The plain key stays with the test, which hashes it again for every lookup.
TEST_P(StoreTest, ApiKeysAuthenticateUntilRevoked) {
  App a = make_app("usr_1");
  const std::string plain_old = secret::new_api_key();
  const std::string plain_new = secret::new_api_key();
  APIKey old_key{"key_old", a.id, "old", plain_old.substr(0, 12), 0, 0, 0};
  must_ok(st_->create_api_key({}, old_key, secret::hash_key(plain_old)));
  EXPECT_EQ(old_key.created_at, kStart);
  // 365 days of 86'400'000 ms each. The old key must still authenticate after a year, so age alone
  // does not end a key.
  g_now = kStart + 365LL * 86'400'000;
  APIKey new_key{"key_new", a.id, "new", plain_new.substr(0, 12), 0, 0, 0};
  must_ok(st_->create_api_key({}, new_key, secret::hash_key(plain_new)));
  // The same hash twice is refused by the database.
  APIKey dup{"key_dup", a.id, "dup", "x", 0, 0, 0};
  EXPECT_FALSE(st_->create_api_key({}, dup, secret::hash_key(plain_new)).ok());

  KeyOwner owner = must(st_->app_by_key_hash({}, secret::hash_key(plain_old)));
  EXPECT_EQ(owner.app.id, a.id);
  EXPECT_EQ(owner.key_id, "key_old");
  // 0 stands for a key that has not been used. The lookup itself does not record a use;
  // touch_api_key does, and the next lookup of the same hash must already show the new time.
  EXPECT_EQ(owner.last_used_at, 0);
  must_ok(st_->touch_api_key({}, "key_old"));
  EXPECT_EQ(must(st_->app_by_key_hash({}, secret::hash_key(plain_old))).last_used_at, g_now.load());

  // A disabled app is still found; the caller refuses it.
  App dis = a;
  // The lookup reports the disabled flag and does not turn it into "not found", so the caller can
  // tell a disabled app from a wrong key.
  dis.disabled = true;
  must_ok(st_->update_app({}, dis));
  EXPECT_TRUE(must(st_->app_by_key_hash({}, secret::hash_key(plain_new))).app.disabled);
  EXPECT_TRUE(is_not_found(st_->app_by_key_hash({}, secret::hash_key("jovix_wrong")).error()));

  // Revoking the new key: it is listed after the older active key, and
  // keeps its first revocation time.
  const int64_t revoked_at = g_now;
  must_ok(st_->revoke_api_key({}, "key_new"));
  // A second later the key is revoked again. The call succeeds but the stored time stays the first
  // one, so repeating a revocation does not falsify when the key stopped working. An unknown key
  // id is accepted in the same way.
  g_now += 1000;
  must_ok(st_->revoke_api_key({}, "key_new"));
  must_ok(st_->revoke_api_key({}, "key_unknown"));
  EXPECT_EQ(must(st_->get_api_key({}, "key_new")).revoked_at, revoked_at);
  EXPECT_TRUE(is_not_found(st_->get_api_key({}, "key_unknown").error()));
  EXPECT_TRUE(is_not_found(st_->app_by_key_hash({}, secret::hash_key(plain_new)).error()));
  EXPECT_EQ(must(st_->count_active_keys({}, a.id)), 1);
  auto keys = must(st_->list_api_keys({}, a.id));
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].id, "key_old");
  EXPECT_EQ(keys[1].id, "key_new");
  EXPECT_EQ(keys[0].prefix, plain_old.substr(0, 12));
}

// A key just looked up answers the next lookup without the database; a
// change to the key, its app or the app's owner still shows at once.
TEST_P(StoreTest, KeyLookupsSeeChangesToTheKeyAndItsAppAtOnce) {
  struct Case {
    const char* name;
    std::function<void(Store&, App&)> change;
    bool found;
    bool disabled;
  };
  // Each case is one way in which the answer to a lookup can change. The change is a function on
  // the store, and it works out the key id from the app as "key_" plus the app id, matching the
  // key made in the loop.
  const std::vector<Case> cases = {
      {"app disabled",
       [](Store& st, App& a) {
         a.disabled = true;
         must_ok(st.update_app({}, a));
       },
       true, true},
      {"app enabled again",
       [](Store& st, App& a) {
         a.disabled = false;
         must_ok(st.update_app({}, a));
       },
       true, false},
      {"key revoked", [](Store& st, App& a) { must_ok(st.revoke_api_key({}, "key_" + a.id)); }, false, false},
      {"app deleted", [](Store& st, App& a) { must_ok(st.delete_app({}, a.id)); }, false, false},
      {"owner deleted", [](Store& st, App& a) { must_ok(st.delete_user({}, a.owner_id)); }, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The owner is named after the first three letters of the case, so "owner deleted" works on
    // "usr_own" and does not touch the apps of the other cases. Just one case starts with a
    // disabled app, as it is the one that enables it again.
    App a = make_app("usr_" + std::string(c.name).substr(0, 3), "https://hook.example/x",
                     std::string_view(c.name) == "app enabled again");
    const std::string plain = secret::new_api_key();
    APIKey key{"key_" + a.id, a.id, "k", plain.substr(0, 12), 0, 0, 0};
    must_ok(st_->create_api_key({}, key, secret::hash_key(plain)));
    // Two lookups before the change give the store the chance to answer from memory. Without them,
    // the lookup after the change would go to the database anyway and could not show a stale
    // answer.
    KeyOwner first = must(st_->app_by_key_hash({}, secret::hash_key(plain)));
    EXPECT_EQ(must(st_->app_by_key_hash({}, secret::hash_key(plain))).key_id, first.key_id);
    c.change(*st_, a);
    auto after = st_->app_by_key_hash({}, secret::hash_key(plain));
    ASSERT_EQ(after.ok(), c.found) << (after.ok() ? "found" : after.error().full());
    if (c.found) {
      EXPECT_EQ(after->app.disabled, c.disabled);
    } else {
      EXPECT_TRUE(is_not_found(after.error()));
    }
  }
}

TEST_P(StoreTest, DeleteAppRemovesEverythingOfTheAppAndNothingElse) {
  App a = make_app("usr_1");
  App keep = make_app("usr_1");
  // Both apps get the same set of rows, so each table holds two before the delete. One left
  // afterwards shows two things at once: the rows of the deleted app are gone and those of the
  // other are untouched.
  for (const App* app : {&a, &keep}) {
    // The external id contains the app id. With one shared id the second call would move the first
    // app's bot instead of making another.
    Account acc = make_account(app->id, "bot-" + app->id);
    APIKey k{secret::id("key_"), app->id, "k", "p", 0, 0, 0};
    must_ok(st_->create_api_key({}, k, secret::hash_key(k.id)));
    must_ok(st_->set_chat_token({}, acc.id, "c", "t"));
    EXPECT_TRUE(must(st_->acquire_lease({}, acc.id, "pod", 1000)));
    add(app->id, acc.id + ":c");
    Media m;
    m.id = secret::id("med_");
    m.app_id = app->id;
    m.data = "blob";
    m.expires_at = kStart + 1000;
    must_ok(st_->put_media({}, m));
    LoginSession s{secret::id("login_"), app->id, "o", "wechat", "qr", "", "wait", "", 0,
                   kStart + 300000};
    must_ok(st_->put_login({}, s));
    LinkRecord l{secret::id("lnk_"), app->id, acc.id, "", "", 0, 0, kStart + 1000};
    must_ok(st_->put_link({}, l));
  }
  must_ok(st_->delete_app({}, a.id));
  // Deleting an app that does not exist is not an error, unlike delete_account, which reports "not
  // found".
  must_ok(st_->delete_app({}, "app_unknown"));
  EXPECT_TRUE(is_not_found(st_->get_app({}, a.id).error()));
  for (const char* t : {"api_keys", "accounts", "chats", "leases", "events", "media",
                        "login_sessions", "links", "apps"}) {
    EXPECT_EQ(count(t), 1) << t;
  }
  EXPECT_EQ(must(st_->get_app({}, keep.id)).id, keep.id);
}

// A trigger that refuses deletes from `table`, so that a multi-statement
// delete fails part-way.
void refuse_deletes(Store& st, const std::string& table) {
  // The word "refused" ends up in the database's error text, and tests search for it to be sure
  // the failure came from this trigger. Both triggers act row by row, so a delete that matches no
  // row still succeeds.
  if (st.dialect() == "postgres") {
    ASSERT_TRUE(st.exec({}, "CREATE OR REPLACE FUNCTION refuse() RETURNS trigger AS $$ "
                            "BEGIN RAISE EXCEPTION 'refused'; END $$ LANGUAGE plpgsql")
                    .ok());
    auto r = st.exec({}, "CREATE TRIGGER refuse_" + table + " BEFORE DELETE ON " + table +
                             " FOR EACH ROW EXECUTE FUNCTION refuse()");
    ASSERT_TRUE(r.ok()) << r.error().full();
  } else {
    // RAISE(ABORT) undoes the current statement but leaves the transaction open. Rows removed by
    // earlier statements come back only if the store rolls the transaction back, which is what the
    // callers of this helper check.
    auto r = st.exec({}, "CREATE TRIGGER refuse_" + table + " BEFORE DELETE ON " + table +
                             " BEGIN SELECT RAISE(ABORT, 'refused'); END");
    ASSERT_TRUE(r.ok()) << r.error().full();
  }
}

// Undoes refuse_deletes.
void allow_deletes(Store& st, const std::string& table) {
  // PostgreSQL wants the table named in DROP TRIGGER, as trigger names belong to a table there; in
  // SQLite the name alone is enough.
  auto r = st.exec({}, "DROP TRIGGER refuse_" + table +
                           (st.dialect() == "postgres" ? " ON " + table : std::string()));
  ASSERT_TRUE(r.ok()) << r.error().full();
}

TEST_P(StoreTest, DeletesThatFailPartWayChangeNothing) {
  App app = make_app("usr_1");
  Account acc = make_account(app.id, "1");
  APIKey k{"key_1", app.id, "k", "p", 0, 0, 0};
  must_ok(st_->create_api_key({}, k, "h1"));
  must_ok(st_->set_chat_token({}, acc.id, "c", "t"));
  LinkRecord l{"lnk_1", app.id, acc.id, "", "", 0, 0, kStart + 1000};
  must_ok(st_->put_link({}, l));
  // The app and its account have one row in each of the five tables counted below, including one
  // link. Both deletes have to pass through the links table and are stopped there.
  refuse_deletes(*st_, "links");

  auto st = st_->delete_account({}, app.id, acc.id);
  ASSERT_FALSE(st.ok());
  EXPECT_NE(st.error().full().find("refused"), std::string::npos) << st.error().full();
  st = st_->delete_app({}, app.id);
  ASSERT_FALSE(st.ok());
  EXPECT_NE(st.error().full().find("refused"), std::string::npos) << st.error().full();
  for (const char* t : {"apps", "api_keys", "accounts", "chats", "links"}) {
    EXPECT_EQ(count(t), 1) << t;
  }
  // The store goes on working after the rolled-back transactions.
  EXPECT_EQ(must(st_->chat_token({}, acc.id, "c")), "t");
  EXPECT_TRUE(is_not_found(st_->delete_account({}, app.id, "acc_none").error()));
}

TEST_P(StoreTest, StoppedTokenAbortsARunningStatement) {
  // This token is stopped before the call. The error must be the cancellation and not "not found",
  // although the app does not exist, so the token takes precedence over the lookup.
  std::stop_source stopped;
  stopped.request_stop();
  auto before = st_->get_app(stopped.get_token(), "app_x");
  ASSERT_FALSE(before.ok());
  EXPECT_EQ(before.error().full(), "context canceled");

  std::stop_source stop;
  // The wait lets the statement begin, so the stop meets a running query and not one still to be
  // started.
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop.request_stop();
  });
  // Runs until it is stopped, however long that takes.
  const std::string endless =
      GetParam() == "postgres"
          ? "SELECT pg_sleep(600)"
          : "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT COUNT(*) FROM n";
  auto r = st_->query(stop.get_token(), endless);
  // Joined before the assertions, because a failed ASSERT returns at once, and destroying a thread
  // that has not been joined ends the process.
  stopper.join();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().full(), "context canceled");
  // The lookup after the cancelled statement gets its ordinary answer. A connection left
  // interrupted or inside a broken transaction would return some other error here.
  EXPECT_TRUE(is_not_found(st_->get_app({}, "app_x").error()));
}

// ---- The outbox ----------------------------------------------------------------------

TEST_P(StoreTest, EventsOfOneChatGoOutOneAtATimeInOrder) {
  // The part of seq_key that matters is equality: events with the same key form one queue and go
  // out in seq order, while different keys do not wait for each other. Here e1, e2 and e3 share a
  // queue and `other` has its own.
  App app = make_app("usr_1", "");
  const std::string chat = "acc_1:chat-1";
  Event e1 = add(app.id, chat);
  Event e2 = add(app.id, chat);
  Event e3 = add(app.id, chat);
  Event other = add(app.id, "acc_1:chat-2");
  EXPECT_LT(e1.seq, e2.seq);
  EXPECT_EQ(e1.next_attempt_at, kStart);
  EXPECT_EQ(e1.created_at, kStart);

  // Both chats in one batch, in seq order; the second of chat 1 waits.
  auto batch = must(st_->claim_app_events({}, app.id, "sse_a", kStart + 60000, 32));
  EXPECT_EQ(ids(batch), (std::vector<std::string>{e1.id, other.id}));
  EXPECT_EQ(batch[0].payload, e1.payload);
  EXPECT_EQ(batch[0].seq_key, chat);
  // While e1 is claimed by another consumer, nothing of chat 1 is claimable.
  EXPECT_TRUE(must(st_->claim_app_events({}, app.id, "sse_b", kStart + 60001, 32)).empty());

  // Scheduled for a later retry, e1 still holds e2 back.
  EXPECT_TRUE(must(st_->nack_app_event({}, app.id, e1.id, 5000, "busy")));
  EXPECT_TRUE(must(st_->claim_app_events({}, app.id, "sse_b", kStart + 60002, 32)).empty());
  // The nack at kStart asked for 5000 ms, so e1 is due at kStart + 5000. One millisecond earlier
  // the whole chat is still silent; at the exact time e1 is handed out, and not the younger e2.
  g_now = kStart + 4999;
  EXPECT_TRUE(must(st_->claim_app_events({}, app.id, "sse_b", kStart + 60003, 32)).empty());
  g_now = kStart + 5000;
  EXPECT_EQ(ids(must(st_->claim_app_events({}, app.id, "sse_b", kStart + 60004, 32))),
            (std::vector<std::string>{e1.id}));
  // By now e1 has been claimed twice and refused once, and attempts is 1. The count goes up when
  // an attempt ends, not when the event is claimed.
  auto rows = must(st_->list_owner_events({}, "usr_1", app.id, "", 10));
  for (const EventRow& r : rows) {
    if (r.id == e1.id) {
      EXPECT_EQ(r.attempts, 1);
      EXPECT_EQ(r.next_attempt_at, kStart + 5000);
      EXPECT_EQ(r.last_error, "busy");
    }
  }

  // Delivered, e1 lets e2 out; failed, e2 lets e3 out.
  EXPECT_TRUE(must(st_->ack_app_event({}, app.id, e1.id)));
  EXPECT_EQ(ids(must(st_->claim_app_events({}, app.id, "sse_b", kStart + 60005, 32))),
            (std::vector<std::string>{e2.id}));
  // A final failure ends the wait just as a delivery does. Otherwise one event that cannot be
  // delivered would block its chat for good.
  must_ok(st_->mark_retry({}, e2.seq, 0, "no"));
  EXPECT_EQ(ids(must(st_->claim_app_events({}, app.id, "sse_b", kStart + 60006, 32))),
            (std::vector<std::string>{e3.id}));
  EXPECT_EQ(status_of("usr_1", e2.id), "failed");
}

TEST_P(StoreTest, ClaimDeadlinePassingMakesTheEventClaimableAgain) {
  App app = make_app("usr_1", "");
  Event e = add(app.id, "k");
  EXPECT_EQ(must(st_->claim_app_events({}, app.id, "sse_a", kStart + 1000, 32)).size(), 1u);
  g_now = kStart + 1000;  // claimed_until is not yet in the past
  EXPECT_TRUE(must(st_->claim_app_events({}, app.id, "sse_b", kStart + 2000, 32)).empty());
  // The deadline was kStart + 1000. At that very millisecond the claim still holds, and from
  // kStart + 1001 another consumer can take the event. A consumer that disappears thus delays its
  // events only until its deadline.
  g_now = kStart + 1001;
  EXPECT_EQ(ids(must(st_->claim_app_events({}, app.id, "sse_b", kStart + 3000, 32))),
            (std::vector<std::string>{e.id}));
  // Releasing a claimer's claims makes them claimable at once.
  must_ok(st_->release_claimed_events({}, "sse_b"));
  EXPECT_EQ(ids(must(st_->claim_app_events({}, app.id, "sse_c", kStart + 4000, 32))),
            (std::vector<std::string>{e.id}));
  must_ok(st_->release_claimed_events({}, "sse_b"));  // not sse_c's claim
  EXPECT_TRUE(must(st_->claim_app_events({}, app.id, "sse_d", kStart + 5000, 32)).empty());
  // Drops the claims of every claimer, here the one of sse_c, without needing its name.
  must_ok(st_->release_all_event_claims({}));
  EXPECT_EQ(ids(must(st_->claim_app_events({}, app.id, "sse_d", kStart + 6000, 32))),
            (std::vector<std::string>{e.id}));
  // The limit bounds a batch.
  for (int i = 0; i < 5; ++i) add(app.id, "key-" + std::to_string(i));
  // Five new events with five keys are free, and the limit of 3 cuts the batch. The earlier event
  // plays no part, since sse_d holds it until kStart + 6000.
  EXPECT_EQ(must(st_->claim_app_events({}, app.id, "sse_e", kStart + 7000, 3)).size(), 3u);
}

TEST_P(StoreTest, AnEarlierPendingEventHoldsBackOnlyItsOwnApp) {
  App old_app = make_app("usr_1", "");
  App new_app = make_app("usr_1", "");
  const std::string key = "acc_moved";
  // Both events carry the same sequence key, and this one is older. Ordering by key alone would
  // make the new app wait for the old app, which may not be reading its events at all.
  Event gone = add(old_app.id, key);  // "account.disconnected" to the previous app
  Event connected = add(new_app.id, key);
  EXPECT_EQ(ids(must(st_->claim_app_events({}, new_app.id, "sse_n", kStart + 1000, 32))),
            (std::vector<std::string>{connected.id}));
  EXPECT_EQ(ids(must(st_->claim_app_events({}, old_app.id, "sse_o", kStart + 1000, 32))),
            (std::vector<std::string>{gone.id}));
}

TEST_P(StoreTest, DelivererClaimsOnlyEnabledAppsWithAWebhook) {
  App hook = make_app("usr_1", "https://h.example/in");
  App pull = make_app("usr_1", "");
  App off = make_app("usr_1", "https://h.example/off", true);
  // Five events go in, in the order h1, pull's, off's, h2, h3. The claim gives h1 and h2: pull has
  // no webhook, off is disabled, and h3 shares the key "a" with h1 and waits behind it.
  Event h1 = add(hook.id, "a");
  add(pull.id, "b");
  add(off.id, "c");
  Event h2 = add(hook.id, "d");
  Event h3 = add(hook.id, "a");
  auto batch = must(st_->claim_events({}, "worker-1", kStart + 40000, 10));
  EXPECT_EQ(ids(batch), (std::vector<std::string>{h1.id, h2.id}));
  EXPECT_EQ(batch[0].app_id, hook.id);
  // Another worker sees nothing left.
  EXPECT_TRUE(must(st_->claim_events({}, "worker-2", kStart + 40000, 10)).empty());
  // A retry schedules the event and holds back h3; delivery frees it.
  must_ok(st_->mark_retry({}, h1.seq, kStart + 5000, std::string(600, 'x')));
  EXPECT_TRUE(must(st_->claim_events({}, "worker-2", kStart + 40001, 10)).empty());
  g_now = kStart + 5000;
  EXPECT_EQ(ids(must(st_->claim_events({}, "worker-2", kStart + 40002, 10))),
            (std::vector<std::string>{h1.id}));
  must_ok(st_->mark_delivered({}, h1.seq));
  EXPECT_EQ(ids(must(st_->claim_events({}, "worker-2", kStart + 40003, 10))),
            (std::vector<std::string>{h3.id}));
  // Two attempts were made, the retry and the delivery. Delivering also clears the error text the
  // retry had left, and delivered_at is the clock at the time of the mark.
  for (const EventRow& r : must(st_->list_owner_events({}, "usr_1", hook.id, "delivered", 10))) {
    EXPECT_EQ(r.id, h1.id);
    EXPECT_EQ(r.attempts, 2);
    EXPECT_EQ(r.last_error, "");
    EXPECT_EQ(r.delivered_at, kStart + 5000);
  }
}

TEST_P(StoreTest, DelivererClaimsGiveEveryAppATurnAndEachAtMostItsRoom) {
  App busy = make_app("usr_1", "https://busy.example/in");
  App quiet = make_app("usr_1", "https://quiet.example/in");
  // The busy app has seven waiting events, all older than the three of the quiet one. A claim that
  // simply took the lowest seq values would return four of the busy app's and none of the quiet
  // one's.
  std::vector<Event> b;
  for (int i = 0; i < 6; ++i) b.push_back(add(busy.id, "chat-" + std::to_string(i)));
  Event blocked = add(busy.id, "chat-0");  // behind b[0] in its chat
  std::vector<Event> q;
  for (int i = 0; i < 3; ++i) q.push_back(add(quiet.id, "chat-" + std::to_string(i)));
  // The older backlog does not fill the claim: the apps alternate.
  EXPECT_EQ(ids(must(st_->claim_events({}, "w", kStart + 40000, 4))),
            (std::vector<std::string>{b[0].id, b[1].id, q[0].id, q[1].id}));
  // Room 0 leaves an app out whatever it has waiting; the others get at
  // most their room, or `per_app`.
  EXPECT_TRUE(must(st_->claim_events({}, "w", kStart + 40001, 10, 5, {{busy.id, 0}, {quiet.id, 0}}))
                  .empty());
  // The map holds the room of named apps, and the argument before it is the room of the others.
  // Quiet is shut out with 0 and busy, not named, may have 2: b[2] and b[3], well below the limit
  // of 10.
  EXPECT_EQ(ids(must(st_->claim_events({}, "w", kStart + 40002, 10, 2, {{quiet.id, 0}}))),
            (std::vector<std::string>{b[2].id, b[3].id}));
  // Now busy has room for 1 and gets b[4], leaving b[5] behind. Quiet falls back to 5 but has just
  // q[2] left, as its other two are still claimed.
  EXPECT_EQ(ids(must(st_->claim_events({}, "w", kStart + 40003, 10, 5, {{busy.id, 1}}))),
            (std::vector<std::string>{b[4].id, q[2].id}));
  // An outcome is the seq, an error text and a retry time. An empty error means delivered, an
  // error with a time means a retry then, and an error with 0 means failed. Settling b[0] as
  // delivered frees `blocked`, so it joins b[5] in the last claim.
  must_ok(st_->settle_events({}, {{b[0].seq, "", 0}}));
  EXPECT_EQ(ids(must(st_->claim_events({}, "w", kStart + 40004, 10))),
            (std::vector<std::string>{b[5].id, blocked.id}));
}

TEST_P(StoreTest, SettlingRecordsEveryOutcomeAsTheSingleMarksDo) {
  App app = make_app("usr_1", "https://h.example/in");
  Event ok = add(app.id, "a");
  Event again = add(app.id, "b");
  Event lost = add(app.id, "c");
  Event next = add(app.id, "a");  // behind `ok` in its chat
  // Four events are stored but three can be claimed, as `next` has the same key as `ok`. That
  // leaves one event that can come out only if the settling takes effect before the claim.
  ASSERT_EQ(must(st_->claim_events({}, "w", kStart + 40000, 10)).size(), 3u);
  g_now = kStart + 700;
  // Settled first: the claim in the same transaction finds the chat freed.
  EXPECT_EQ(ids(must(st_->settle_and_claim(
                {}, {{ok.seq, "", 0},
                     {again.seq, "HTTP 500: " + std::string(600, 'x'), kStart + 5700},
                     {lost.seq, "HTTP 410: gone", 0}},
                "w", kStart + 40001, 10, 10, {}))),
            (std::vector<std::string>{next.id}));
  std::map<std::string, EventRow> rows;
  for (EventRow& r : must(st_->list_owner_events({}, "usr_1", app.id, "", 10))) rows[r.id] = r;
  EXPECT_EQ(rows[ok.id].status, "delivered");
  EXPECT_EQ(rows[ok.id].delivered_at, kStart + 700);
  EXPECT_EQ(rows[again.id].status, "pending");
  EXPECT_EQ(rows[again.id].next_attempt_at, kStart + 5700);
  // The stored text is cut to 500 bytes: "HTTP 500: " takes 10 of them, which leaves 490 of the
  // 600 letters.
  EXPECT_EQ(rows[again.id].last_error, "HTTP 500: " + std::string(490, 'x'));
  EXPECT_EQ(rows[lost.id].status, "failed");
  EXPECT_EQ(rows[lost.id].last_error, "HTTP 410: gone");
  for (const Event* e : {&ok, &again, &lost}) EXPECT_EQ(rows[e->id].attempts, 1) << e->id;
  // Every claim ended: the retried event comes back when due.
  g_now = kStart + 5700;
  // Only the retried event is free at this time. `next` is pending too, but worker w holds it
  // until kStart + 40001.
  EXPECT_EQ(ids(must(st_->claim_events({}, "w2", kStart + 40001, 10))),
            (std::vector<std::string>{again.id}));
}

TEST_P(StoreTest, DedupeKeysMakeReplaysHarmless) {
  App app = make_app("usr_1", "");
  Event first = add(app.id, "k", "telegram:42:1001");
  // The replay has a new id and another payload; the dedupe key alone matches the stored event.
  // add_event reports this with false and not with an error, so a sender may repeat a message
  // without handling a failure.
  Event replay;
  replay.id = secret::id("evt_");
  replay.app_id = app.id;
  replay.type = "message.received";
  replay.seq_key = "k";
  replay.dedupe_key = "telegram:42:1001";
  replay.payload = "{}";
  EXPECT_FALSE(must(st_->add_event({}, replay)));
  // No dedupe key: both are stored.
  add(app.id, "k");
  add(app.id, "k");
  EXPECT_EQ(count("events"), 3);
  // An empty dedupe key is stored as NULL. A unique constraint lets any number of NULLs stand side
  // by side, whereas two empty strings would clash.
  EXPECT_EQ(count("events WHERE dedupe_key IS NULL"), 2);
  // The same id twice is an error.
  Event clash = first;
  // The dedupe key is cleared so that the repeated id is the only conflict left. That must be an
  // error, because it is not a replay that can be passed over.
  clash.dedupe_key = "";
  EXPECT_FALSE(st_->add_event({}, clash).ok());
  auto claimed = must(st_->claim_app_events({}, app.id, "s", kStart + 1, 32));
  ASSERT_FALSE(claimed.empty());
  EXPECT_EQ(claimed[0].dedupe_key, "telegram:42:1001");
}

TEST_P(StoreTest, AcknowledgementsAndRetries) {
  App app = make_app("usr_1", "");
  App other_owner = make_app("usr_2", "");
  Event e = add(app.id, "a");
  Event failed = add(app.id, "b");
  Event theirs = add(other_owner.id, "c");
  must_ok(st_->mark_retry({}, failed.seq, 0, "gave up"));

  struct Ack {
    std::string app, id;
    bool want;
    bool not_found;
  };
  // Acknowledging twice gives true both times, so a consumer may repeat an ack whose answer it
  // lost. A failed event gives false, as it is finished in another way. An unknown id and an event
  // of another app give the same "not found", which does not reveal that the event exists.
  for (const Ack& c : {Ack{app.id, e.id, true, false}, Ack{app.id, e.id, true, false},
                       Ack{app.id, failed.id, false, false}, Ack{app.id, "evt_unknown", false, true},
                       Ack{other_owner.id, e.id, false, true}}) {
    auto r = st_->ack_app_event({}, c.app, c.id);
    if (c.not_found) {
      ASSERT_FALSE(r.ok()) << c.id;
      EXPECT_TRUE(is_not_found(r.error())) << r.error().full();
    } else {
      ASSERT_TRUE(r.ok()) << r.error().full();
      EXPECT_EQ(*r, c.want) << c.id;
    }
  }
  // Negative acknowledgements never fail an event; finished ones refuse.
  Event n = add(app.id, "n");
  // A delay of -1 is accepted and leaves the event pending, and it can be refused again at once
  // without a new claim in between.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(must(st_->nack_app_event({}, app.id, n.id, -1, "e")));
  EXPECT_FALSE(must(st_->nack_app_event({}, app.id, e.id, 0, "e")));
  auto unknown = st_->nack_app_event({}, app.id, "evt_unknown", 0, "e");
  ASSERT_FALSE(unknown.ok());
  EXPECT_TRUE(is_not_found(unknown.error()));
  // Adding this delay to the current time would overflow a 64-bit integer. The sum has to stop at
  // INT64_MAX, as checked below; a wrapped, negative time would make the event due immediately.
  // With the three refusals before it, this is attempt 4.
  EXPECT_TRUE(must(st_->nack_app_event({}, app.id, n.id, INT64_MAX, "far")));
  for (const EventRow& r : must(st_->list_owner_events({}, "usr_1", "", "pending", 10))) {
    if (r.id == n.id) {
      EXPECT_EQ(r.attempts, 4);
      EXPECT_EQ(r.next_attempt_at, INT64_MAX);
    }
  }

  // Console retry: not of a delivered event, not of another owner's.
  EXPECT_TRUE(is_not_found(st_->retry_event({}, "usr_1", e.id).error()));
  EXPECT_TRUE(is_not_found(st_->retry_event({}, "usr_1", theirs.id).error()));
  g_now = kStart + 10;
  // Starts the failed event afresh: pending, 0 attempts and due now, at kStart + 10. The last
  // error stays, so the reason for the earlier failure can still be read.
  must_ok(st_->retry_event({}, "usr_1", failed.id));
  auto rows = must(st_->list_owner_events({}, "usr_1", app.id, "pending", 100));
  // Proves that the loop met the event. Without it the checks inside would pass unnoticed if the
  // event were absent from the pending list.
  bool seen = false;
  for (const EventRow& r : rows) {
    if (r.id != failed.id) continue;
    seen = true;
    EXPECT_EQ(r.attempts, 0);
    EXPECT_EQ(r.next_attempt_at, kStart + 10);
    EXPECT_EQ(r.last_error, "gave up");
    EXPECT_EQ(r.app_name, app.name);
  }
  EXPECT_TRUE(seen);
}

TEST_P(StoreTest, ErrorTextsAreCutAt500BytesOnACharacterBoundary) {
  App app = make_app("usr_1", "");
  Event a = add(app.id, "a");
  Event b = add(app.id, "b");
  must_ok(st_->mark_retry({}, a.seq, kStart + 1, std::string(700, 'e')));
  // 499 ASCII bytes and a three-byte character across the limit.
  must_ok(st_->mark_retry({}, b.seq, kStart + 1, std::string(499, 'e') + "\xE4\xBD\xA0" + "tail"));
  std::map<std::string, std::string> errors;
  for (const EventRow& r : must(st_->list_owner_events({}, "usr_1", "", "", 10))) {
    errors[r.id] = r.last_error;
  }
  EXPECT_EQ(errors[a.id], std::string(500, 'e'));
  // The text is 499 + 3 + 4 = 506 bytes. A cut at 500 would keep the first byte of the three-byte
  // character and leave invalid UTF-8, which PostgreSQL refuses in a UTF-8 database. The cut
  // therefore moves back to 499.
  EXPECT_EQ(errors[b.id], std::string(499, 'e'));
}

TEST_P(StoreTest, StatsListsAndPruning) {
  App app = make_app("usr_1", "");
  App app2 = make_app("usr_1", "");
  // Four events in two apps of one owner: in the first app one gets delivered, one fails and one
  // stays pending; the second app has one pending. The figures below follow from this.
  Event d = add(app.id, "a");
  Event f = add(app.id, "b");
  add(app.id, "c");
  Event p2 = add(app2.id, "d");
  EXPECT_TRUE(must(st_->ack_app_event({}, app.id, d.id)));
  must_ok(st_->mark_retry({}, f.seq, 0, "x"));
  EXPECT_EQ(must(st_->event_stats({}, app.id)),
            (std::map<std::string, int64_t>{{"delivered", 1}, {"failed", 1}, {"pending", 1}}));
  EXPECT_TRUE(must(st_->event_stats({}, "app_none")).empty());

  struct ListCase {
    std::string app, status;
    int64_t limit;
    size_t want;
  };
  // An empty app covers the owner's apps together and an empty status covers every status. So
  // "pending" without an app finds 2, one from each app, and the last case shows the limit cutting
  // 4 rows to 2.
  for (const ListCase& c : {ListCase{"", "", 100, 4}, ListCase{app.id, "", 100, 3},
                            ListCase{"", "pending", 100, 2}, ListCase{app.id, "failed", 100, 1},
                            ListCase{"", "", 2, 2}}) {
    EXPECT_EQ(must(st_->list_owner_events({}, "usr_1", c.app, c.status, c.limit)).size(), c.want)
        << c.app << " " << c.status;
  }
  auto newest = must(st_->list_owner_events({}, "usr_1", "", "", 1));
  ASSERT_EQ(newest.size(), 1u);
  EXPECT_EQ(newest[0].id, p2.id);
  // Pages of two, each after the last row of the one before, cover every
  // event once, newest first.
  std::vector<std::string> paged;
  // 0 means from the newest row. Afterwards `before` is the seq of the last row seen, and the next
  // page holds lower ones. Four events make pages of 2, 2 and 0; the empty third page ends the
  // loop, since a full page cannot tell whether more follow.
  int64_t before = 0;
  for (;;) {
    auto page = must(st_->list_owner_events({}, "usr_1", "", "", 2, before));
    for (const EventRow& r : page) paged.push_back(r.id);
    if (page.size() < 2) break;
    before = page.back().seq;
  }
  std::vector<std::string> all;
  for (const EventRow& r : must(st_->list_owner_events({}, "usr_1", "", "", 100))) all.push_back(r.id);
  EXPECT_EQ(paged, all);
  EXPECT_EQ(all.size(), 4u);
  EXPECT_TRUE(must(st_->list_owner_events({}, "usr_2", "", "", 100)).empty());

  // Finished rows go after the cutoff; pending rows stay however old.
  must_ok(st_->prune_events({}, kStart));
  // The cutoff itself is not included. All four events carry the time kStart, so a cutoff of
  // kStart removes nothing, and kStart + 1 removes the delivered and the failed one.
  EXPECT_EQ(count("events"), 4);
  must_ok(st_->prune_events({}, kStart + 1));
  EXPECT_EQ(count("events"), 2);
  EXPECT_EQ(count("events WHERE status = 'pending'"), 2);
}

TEST_P(StoreTest, RacingClaimersNeverShareAnEventOrASequenceKey) {
  App app = make_app("usr_1", "https://h.example/x");
  constexpr int kKeys = 10;
  constexpr int kPerKey = 5;
  // The keys take turns while inserting, so the five events of a key are spread over the sequence.
  // Ten heads can be in flight at first, and each further event of a key becomes free only when
  // the one before it is delivered.
  for (int i = 0; i < kPerKey; ++i) {
    for (int k = 0; k < kKeys; ++k) add(app.id, "chat-" + std::to_string(k));
  }
  // Claimers race until every event is delivered. Each delivers what it
  // claimed; an event claimed twice, or two events of one key in flight at
  // once, is a fault.
  std::mutex mu;
  std::map<std::string, int> delivered;   // event id -> times
  std::set<std::string> in_flight_keys;
  std::atomic<bool> fault{false};
  std::atomic<int> done{0};
  constexpr int kThreads = 6;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // The limit of 1000 rounds ends the test with a failure instead of a hang if some event can
      // never be claimed. Empty batches are normal here, while other threads hold the heads.
      for (int round = 0; round < 1000 && done.load() < kKeys * kPerKey; ++round) {
        // t is below 100, so no two calls use the same deadline: thread 3 in round 2 gets kStart +
        // 1'000'203. The clock stands still during the test, so no claim runs out and a second
        // claim of an event cannot be excused by an expired one.
        const int64_t until = kStart + 1'000'000 + round * 100 + t;
        // Even threads claim as webhook workers and odd ones as consumers of the app. The app has
        // a webhook, so both kinds compete for the same events and must respect each other's
        // claims.
        auto batch = (t % 2 == 0)
                         ? st_->claim_events({}, "worker-" + std::to_string(t), until, 4)
                         : st_->claim_app_events({}, app.id, "sse_" + std::to_string(t), until, 4);
        if (!batch.ok()) {
          ADD_FAILURE() << batch.error().full();
          fault = true;
          return;
        }
        {
          std::lock_guard lock(mu);
          for (const Event& e : *batch) {
            // insert returns false in its second part when the key is already present, which means
            // another event of that chat has been claimed and not yet delivered.
            if (!in_flight_keys.insert(e.seq_key).second) fault = true;
            if (++delivered[e.id] > 1) fault = true;
          }
        }
        for (const Event& e : *batch) {
          {
            std::lock_guard lock(mu);
            // The key is taken out before the event is marked. Marking frees the next event of the
            // chat, and another thread could claim it before this one got round to the erase,
            // which would look like a fault.
            in_flight_keys.erase(e.seq_key);
          }
          base::Status st = (t % 2 == 0) ? st_->mark_delivered({}, e.seq)
                                         : base::Status{};
          if (t % 2 == 1) {
            auto r = st_->ack_app_event({}, app.id, e.id);
            // The event was claimed by this thread and is still pending, so its acknowledgement
            // must be true and not merely free of errors.
            if (!r.ok() || !*r) fault = true;
          }
          if (!st.ok()) fault = true;
          ++done;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_FALSE(fault.load());
  EXPECT_EQ(done.load(), kKeys * kPerKey);
  EXPECT_EQ(count("events WHERE status = 'delivered'"), kKeys * kPerKey);
}

// Claimers of both kinds contesting the same heads again and again: each
// takes what it can and lets it go. Every claim must succeed (on PostgreSQL
// two updates that lock overlapping rows in different orders are cancelled
// as a deadlock) and no event is ever held by two claimers.
TEST_P(StoreTest, ClaimersContestingTheSameHeadsNeverFail) {
  App app = make_app("usr_1", "https://h.example/x");
  // Each event has a key of its own, so all 200 can be claimed at the same time. Eight threads ask
  // for up to 120 each, far more than there are, which makes their claims overlap in nearly every
  // round.
  for (int k = 0; k < 200; ++k) add(app.id, "chat-" + std::to_string(k));
  std::mutex mu;
  std::set<std::string> held;
  std::atomic<int> faults{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      const std::string claimer = "claimer-" + std::to_string(t);
      for (int round = 0; round < 40; ++round) {
        const int64_t until = kStart + 1'000'000 + round * 100 + t;
        auto batch = (t % 2 == 0) ? st_->claim_events({}, claimer, until, 120)
                                  : st_->claim_app_events({}, app.id, claimer, until, 120);
        if (!batch.ok()) {
          ADD_FAILURE() << batch.error().full();
          ++faults;
          return;
        }
        {
          std::lock_guard lock(mu);
          for (const Event& e : *batch) {
            if (!held.insert(e.id).second) ++faults;
          }
        }
        {
          // The ids leave `held` before the claims are released below. In the other order a second
          // claimer could take an event while its id was still listed, and the test would count a
          // fault that did not happen.
          std::lock_guard lock(mu);
          for (const Event& e : *batch) held.erase(e.id);
        }
        if (base::Status st = st_->release_claimed_events({}, claimer); !st.ok()) ++faults;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(faults.load(), 0);
  // Claiming and releasing leave the status alone, so after 320 rounds the same 200 events are
  // still pending.
  EXPECT_EQ(count("events WHERE status = 'pending'"), 200);
}

TEST_P(StoreTest, ManyThreadsShareTheConnections) {
  // More threads than the test server accepts connections (20): callers
  // wait for a free connection instead of failing.
  App app = make_app("usr_1", "");
  constexpr int kThreads = 48;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each pass makes a write and a read, so both kinds of calls wait for connections. The final
      // count of 48 * 5 = 240 events shows that no write was lost.
      for (int i = 0; i < 5; ++i) {
        Event e;
        e.id = secret::id("evt_");
        e.app_id = app.id;
        e.type = "message.received";
        e.seq_key = "chat-" + std::to_string(t);
        e.payload = "{}";
        auto r = st_->add_event({}, e);
        if (!r.ok()) {
          ADD_FAILURE() << r.error().full();
          ++failures;
        }
        if (!st_->event_stats({}, app.id).ok()) ++failures;
      }
      // A slow statement holds its connection while the others want theirs.
      if (GetParam() == "postgres" && !st_->query({}, "SELECT pg_sleep(0.3)").ok()) ++failures;
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(count("events"), kThreads * 5);
}

// ---- Pods and leases ------------------------------------------------------------------

TEST_P(StoreTest, LeasesGoToOneHolderAtATime) {
  App app = make_app("usr_1");
  Account acc = make_account(app.id, "1");
  struct Step {
    const char* holder;
    int64_t at;
    bool want;
  };
  // A takes it with 30 s; B cannot; A renews; ...
  for (const Step& s : {Step{"pod-a", kStart, true}, Step{"pod-b", kStart + 1, false},
                        Step{"pod-a", kStart + 2, true}, Step{"pod-b", kStart + 30002, false},
                        Step{"pod-b", kStart + 30003, true}, Step{"pod-a", kStart + 30004, false}}) {
    g_now = s.at;
    EXPECT_EQ(must(st_->acquire_lease({}, acc.id, s.holder, 30000)), s.want) << s.holder << s.at;
  }
  // Release by a non-holder changes nothing; by the holder frees it at once.
  must_ok(st_->release_lease({}, acc.id, "pod-a"));
  // Still refused, since pod-b kept its lease when pod-a tried to release it. After pod-b's own
  // release below, the same call succeeds with no time passing.
  EXPECT_FALSE(must(st_->acquire_lease({}, acc.id, "pod-a", 30000)));
  must_ok(st_->release_lease({}, acc.id, "pod-b"));
  EXPECT_TRUE(must(st_->acquire_lease({}, acc.id, "pod-a", 30000)));
  must_ok(st_->release_all_leases({}));
  EXPECT_TRUE(must(st_->acquire_lease({}, acc.id, "pod-c", 30000)));
  EXPECT_EQ(count("leases"), 1);
  // One holder's leases end together; another holder's stay.
  Account other = make_account(app.id, "2");
  // A second account with a different holder shows how far release_leases_of reaches: pod-e can
  // take the account pod-c held, but not the one pod-d holds.
  EXPECT_TRUE(must(st_->acquire_lease({}, other.id, "pod-d", 30000)));
  must_ok(st_->release_leases_of({}, "pod-c"));
  EXPECT_TRUE(must(st_->acquire_lease({}, acc.id, "pod-e", 30000)));
  EXPECT_FALSE(must(st_->acquire_lease({}, other.id, "pod-e", 30000)));
}

TEST_P(StoreTest, FreeAccountsAndPodViews) {
  App app = make_app("usr_1");
  App off = make_app("usr_1", "", true);
  Account no_lease = make_account(app.id, "1");
  Account lapsed = make_account(app.id, "2");
  Account live = make_account(app.id, "3");
  Account expired = make_account(app.id, "4");
  make_account(off.id, "5");
  must_ok(st_->set_account_status({}, expired.id, "expired"));
  // This lease ends at kStart + 1000 and the other at kStart + 60000. With the clock at kStart +
  // 2000 the first has run out, and its account counts as free although the lease was not
  // released.
  EXPECT_TRUE(must(st_->acquire_lease({}, lapsed.id, "pod-a", 1000)));
  EXPECT_TRUE(must(st_->acquire_lease({}, live.id, "pod-b", 60000)));
  g_now = kStart + 2000;
  // Two of the five accounts are free. The others are held by pod-b, marked as expired, or part of
  // a disabled app.
  std::vector<std::string> want = {no_lease.id, lapsed.id};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(must(st_->free_accounts({}, 100)), want);
  EXPECT_EQ(must(st_->free_accounts({}, 1)).size(), 1u);

  must_ok(st_->heartbeat({}, "pod-b"));
  g_now = kStart + 3000;
  must_ok(st_->heartbeat({}, "pod-a"));
  must_ok(st_->heartbeat({}, "pod-c"));
  g_now = kStart + 10000;
  EXPECT_EQ(must(st_->live_pods({}, 60000)), 3);
  // At kStart + 10000 the last heartbeat of pod-b is 8000 ms old and those of pod-a and pod-c 7000
  // ms. A window of 7500 ms therefore counts 2 pods, and one of 60000 ms all 3.
  EXPECT_EQ(must(st_->live_pods({}, 7500)), 2);
  auto pods = must(st_->list_pods({}, 60000));
  ASSERT_EQ(pods.size(), 3u);
  EXPECT_EQ(pods[0].id, "pod-a");
  EXPECT_EQ(pods[0].holding, 0);  // its lease lapsed
  EXPECT_EQ(pods[1].id, "pod-b");
  EXPECT_EQ(pods[1].holding, 1);
  EXPECT_EQ(pods[1].heartbeat_at, kStart + 2000);
  must_ok(st_->remove_pod({}, "pod-c"));
  EXPECT_EQ(must(st_->live_pods({}, 60000)), 2);

  // The owner's view is wider than that of the pods: it also lists the expired bot and the one in
  // the disabled app, which makes 5. Asking for active bots of the first app leaves 3.
  auto bots = must(st_->list_owner_bots({}, "usr_1", "", "", 1000));
  EXPECT_EQ(bots.size(), 5u);
  auto mine = must(st_->list_owner_bots({}, "usr_1", app.id, "active", 1000));
  ASSERT_EQ(mine.size(), 3u);
  for (const BotRow& b : mine) {
    EXPECT_EQ(b.app_name, app.name);
    if (b.id == live.id) {
      EXPECT_EQ(b.holder, "pod-b");
      EXPECT_EQ(b.lease_expires, kStart + 60000);
    }
    if (b.id == no_lease.id) {
      // A bot without a lease must still be listed, with an empty holder and an end time of 0.
      EXPECT_EQ(b.holder, "");
      EXPECT_EQ(b.lease_expires, 0);
    }
  }
  EXPECT_EQ(must(st_->list_owner_bots({}, "usr_1", "", "", 2)).size(), 2u);
  EXPECT_TRUE(must(st_->list_owner_bots({}, "usr_2", "", "", 10)).empty());

  add(app.id, "x");
  Event f = add(app.id, "y");
  must_ok(st_->mark_retry({}, f.seq, 0, "x"));
  ClusterCounts c = must(st_->cluster_stats({}));
  // The bot of the disabled app counts as active, because its own status is: three from the first
  // app and this one make 4. The number of users is 0, as "usr_1" is just the owner text on the
  // apps and no user row was created.
  EXPECT_EQ(c.active_accounts, 4);
  EXPECT_EQ(c.expired_accounts, 1);
  EXPECT_EQ(c.pending_events, 1);
  EXPECT_EQ(c.failed_events, 1);
  EXPECT_EQ(c.apps, 2);
  EXPECT_EQ(c.users, 0);
}

TEST_P(StoreTest, RacingPodsTakeEachFreeLeaseOnce) {
  App app = make_app("usr_1");
  std::vector<std::string> accounts;
  for (int i = 0; i < 10; ++i) accounts.push_back(make_account(app.id, std::to_string(i)).id);
  constexpr int kPods = 6;
  // Sized before the threads start, so the outer vector does not move, and each thread writes to
  // its own entry. That is why no lock is needed.
  std::vector<std::vector<std::string>> held(kPods);
  std::vector<std::thread> threads;
  for (int p = 0; p < kPods; ++p) {
    threads.emplace_back([&, p] {
      for (const std::string& a : accounts) {
        auto r = st_->acquire_lease({}, a, "pod-" + std::to_string(p), 60000);
        if (!r.ok()) ADD_FAILURE() << r.error().full();
        else if (*r) held[p].push_back(a);
      }
    });
  }
  for (auto& t : threads) t.join();
  std::map<std::string, int> holders;
  for (const auto& h : held) {
    for (const auto& a : h) ++holders[a];
  }
  // Equal sizes mean that no account was left without a holder, and the loop below checks that
  // none has two. Both are needed: a lease refused to everyone would pass the second check alone.
  EXPECT_EQ(holders.size(), accounts.size());
  for (const auto& [a, n] : holders) EXPECT_EQ(n, 1) << a;
}

// ---- Media, logins and links ---------------------------------------------------------

TEST_P(StoreTest, MediaIsServedUntilItExpires) {
  App app = make_app("usr_1");
  App other = make_app("usr_1");
  std::string bytes;
  // Every byte value appears once, followed by two NULs and 0xff, 259 bytes in all. Text handling
  // anywhere on the way would cut the data at the first NUL or change bytes that are not valid
  // UTF-8.
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  bytes += std::string("\0\0\xff", 3);
  Media m;
  m.id = secret::id("med_");
  m.app_id = app.id;
  m.content_type = "image/png";
  m.filename = "a.png";
  m.data = bytes;
  m.expires_at = kStart + 1000;
  must_ok(st_->put_media({}, m));
  // put_media writes the size back into its argument from the length of the data; the test did not
  // set it.
  EXPECT_EQ(m.size, 259);
  Media got = must(st_->get_media({}, app.id, m.id));
  EXPECT_EQ(got.data, bytes);
  EXPECT_EQ(got.size, 259);
  EXPECT_EQ(got.content_type, "image/png");
  EXPECT_EQ(got.filename, "a.png");
  EXPECT_EQ(got.expires_at, kStart + 1000);
  EXPECT_TRUE(is_not_found(st_->get_media({}, other.id, m.id).error()));
  g_now = kStart + 1000;  // expired, not yet pruned
  EXPECT_TRUE(is_not_found(st_->get_media({}, app.id, m.id).error()));
  // The two bounds differ by a millisecond: at kStart + 1000 the item is no longer served, but its
  // row goes only when the expiry lies before the current time, at kStart + 1001.
  must_ok(st_->prune_media({}));
  EXPECT_EQ(count("media"), 1);  // expires_at is not earlier than now yet
  g_now = kStart + 1001;
  must_ok(st_->prune_media({}));
  EXPECT_EQ(count("media"), 0);
}

TEST_P(StoreTest, LoginSessionsFinishOnce) {
  App app = make_app("usr_1");
  LoginSession s{secret::id("login_"), app.id, "alice", "wechat", "qr-1", "data:img", "wait", "",
                 0, kStart + 300000};
  must_ok(st_->put_login({}, s));
  EXPECT_EQ(s.created_at, kStart);
  EXPECT_TRUE(is_not_found(st_->get_login({}, "app_other", s.id).error()));
  must_ok(st_->set_login_status({}, s.id, "scaned"));
  EXPECT_EQ(must(st_->get_login({}, app.id, s.id)).status, "scaned");

  // Concurrent completions: exactly one wins and its account id stays.
  constexpr int kThreads = 8;
  std::atomic<int> wins{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      // The result is true for the call that finished the session and false, without an error, for
      // those that came later. The thread number in the account id lets the checks below see
      // whether a later call overwrote it.
      auto r = st_->finish_login({}, s.id, "confirmed", "acc_" + std::to_string(i));
      if (r.ok() && *r) ++wins;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wins.load(), 1);
  LoginSession done = must(st_->get_login({}, app.id, s.id));
  EXPECT_EQ(done.status, "confirmed");
  EXPECT_FALSE(must(st_->finish_login({}, s.id, "expired", "")));
  // A late status report is accepted without an error but changes nothing once the session is
  // finished. A delayed scan message thus cannot reopen a confirmed login.
  must_ok(st_->set_login_status({}, s.id, "scaned"));
  LoginSession after = must(st_->get_login({}, app.id, s.id));
  EXPECT_EQ(after.status, "confirmed");
  EXPECT_EQ(after.account_id, done.account_id);
  EXPECT_EQ(after.qrcode_img, "data:img");

  // Kept an hour after expiry.
  g_now = kStart + 300000 + 3600000;
  // The session expired at kStart + 300000 and one hour is 3600000 ms. Exactly at the end of that
  // hour the row is kept, and a millisecond later it is removed.
  must_ok(st_->prune_logins({}));
  EXPECT_EQ(count("login_sessions"), 1);
  g_now += 1;
  must_ok(st_->prune_logins({}));
  EXPECT_EQ(count("login_sessions"), 0);
}

TEST_P(StoreTest, StartLinksBelongToTheFirstChat) {
  App app = make_app("usr_1");
  Account bot = make_account(app.id, "bot");
  Account other_bot = make_account(app.id, "bot2");
  // This link is given "ignored" and 5 where the other links have an empty string and 0. put_link
  // replaces what a new link may not bring along: created_at comes back as kStart, and chat-1 can
  // still claim the link below.
  LinkRecord link{"lnk_a", app.id, bot.id, "payload-1", "ignored", 5, 0, kStart + 60000};
  must_ok(st_->put_link({}, link));
  EXPECT_EQ(link.created_at, kStart);
  LinkRecord late{"lnk_late", app.id, bot.id, "late", "", 0, 0, kStart + 60000};
  must_ok(st_->put_link({}, late));

  struct Open {
    int64_t at;
    std::string account, token, chat;
    std::string want;  // "" = not found
  };
  // The steps share the stored links, so their order matters: the second binds lnk_a to chat-1 and
  // the later ones depend on it. Expiry limits the first use only. At kStart + 90000 the bound
  // link still opens for its chat, while lnk_late, unused until then, does not. The first step
  // also shows that a failed claim binds nothing.
  for (const Open& o : {
           Open{kStart, other_bot.id, "lnk_a", "chat-1", ""},  // made for another bot
           Open{kStart, bot.id, "lnk_a", "chat-1", "payload-1"},
           Open{kStart + 1, bot.id, "lnk_a", "chat-2", ""},          // claimed by chat 1
           Open{kStart + 2, bot.id, "lnk_a", "chat-1", "payload-1"},  // again
           Open{kStart + 90000, bot.id, "lnk_a", "chat-1", "payload-1"},  // after expiry
           Open{kStart + 90000, bot.id, "lnk_late", "chat-1", ""},  // first use after expiry
           Open{kStart, bot.id, "lnk_none", "chat-1", ""},
       }) {
    g_now = o.at;
    auto r = st_->claim_link({}, app.id, o.account, o.token, o.chat);
    if (o.want.empty()) {
      ASSERT_FALSE(r.ok()) << o.token << " " << o.chat;
      EXPECT_TRUE(is_not_found(r.error())) << r.error().full();
    } else {
      ASSERT_TRUE(r.ok()) << o.token << " " << o.chat << ": " << r.error().full();
      EXPECT_EQ(*r, o.want);
    }
  }
  // Pruned a day after expiry.
  g_now = kStart + 60000 + 86400000;
  // Both links expired at kStart + 60000, and a day is 86400000 ms. At exactly one day both rows
  // remain; a millisecond later both go, the claimed and the unclaimed one.
  must_ok(st_->prune_links({}));
  EXPECT_EQ(count("links"), 2);
  g_now += 1;
  must_ok(st_->prune_links({}));
  EXPECT_EQ(count("links"), 0);
}

TEST_P(StoreTest, RacingChatsClaimALinkOnce) {
  App app = make_app("usr_1");
  Account bot = make_account(app.id, "bot");
  LinkRecord link{"lnk_race", app.id, bot.id, "d", "", 0, 0, kStart + 60000};
  must_ok(st_->put_link({}, link));
  constexpr int kThreads = 8;
  std::atomic<int> wins{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      // Each thread comes as a different chat. The seven losers must get "not found"; a database
      // error, such as one for a lock conflict, would fail the test.
      auto r = st_->claim_link({}, app.id, bot.id, "lnk_race", "chat-" + std::to_string(i));
      if (r.ok()) ++wins;
      else if (!is_not_found(r.error())) ADD_FAILURE() << r.error().full();
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wins.load(), 1);
}

// ---- Console users, sessions, attempts, settings and audit ----

User make_user(Store& st, const std::string& email, const std::string& role) {
  // The hash is just "hash-" and the email, so a test can tell whose hash it reads back.
  // create_user takes the user by reference and receives 0 for both times.
  User u{secret::id("usr_"), email, "hash-" + email, role, 0, 0};
  must_ok(st.create_user({}, u), "create_user");
  return u;
}

TEST_P(StoreTest, UsersAreUniqueByEmailAndListedAdministratorsFirst) {
  User admin = make_user(*st_, "zed@example.com", "admin");
  g_now += 10;
  User member = make_user(*st_, "ann@example.com", "member");
  g_now += 10;
  User other = make_user(*st_, "bob@example.com", "member");

  // The same email with another id, hash and role. The error must be recognisable as "already
  // exists", and the hash read back afterwards shows that the stored user was not overwritten.
  User dup{secret::id("usr_"), "ann@example.com", "other-hash", "admin", 0, 0};
  auto st = st_->create_user({}, dup);
  ASSERT_FALSE(st.ok());
  EXPECT_TRUE(is_already_exists(st.error())) << st.error().full();
  EXPECT_EQ(count("users"), 3);
  EXPECT_EQ(must(st_->user_by_email({}, "ann@example.com")).password_hash, "hash-ann@example.com");

  // The lookup ignores the case of letters, so a user can sign in with an address typed
  // differently from the stored one.
  User found = must(st_->user_by_email({}, "ANN@Example.COM"));
  EXPECT_EQ(found.id, member.id);
  EXPECT_EQ(found.role, "member");
  EXPECT_EQ(found.created_at, kStart + 10);
  EXPECT_TRUE(is_not_found(st_->user_by_email({}, "nobody@example.com").error()));
  EXPECT_EQ(must(st_->get_user({}, admin.id)).email, "zed@example.com");
  EXPECT_TRUE(is_not_found(st_->get_user({}, "usr_none").error()));

  must_ok(st_->create_session({}, "tok-a", member.id, kStart + 100000));
  g_now += 50;
  must_ok(st_->create_session({}, "tok-b", member.id, kStart + 100000));
  auto users = must(st_->list_users({}));
  ASSERT_EQ(users.size(), 3u);
  EXPECT_EQ(users[0].id, admin.id);
  EXPECT_EQ(users[1].id, member.id);
  EXPECT_EQ(users[2].id, other.id);
  EXPECT_EQ(users[0].last_login_at, 0);
  // The last login comes from creating a session. The clock had moved 10 + 10 by the first one and
  // 50 more by the second, so the later of the two gives kStart + 70. A user without a session
  // shows 0.
  EXPECT_EQ(users[1].last_login_at, kStart + 70);
  EXPECT_EQ(must(st_->count_admins({})), 1);

  must_ok(st_->set_user_role({}, other.id, "admin"));
  EXPECT_EQ(must(st_->count_admins({})), 2);
  EXPECT_TRUE(is_not_found(st_->set_user_role({}, "usr_none", "admin").error()));
  EXPECT_TRUE(is_not_found(st_->set_user_password({}, "usr_none", "h").error()));
}

TEST_P(StoreTest, SessionsEndOnExpiryLogoutPasswordChangeAndDeletion) {
  User u = make_user(*st_, "u@example.com", "member");
  User v = make_user(*st_, "v@example.com", "member");
  must_ok(st_->create_session({}, "short", u.id, kStart + 1000));
  must_ok(st_->create_session({}, "long", u.id, kStart + 100000));
  must_ok(st_->create_session({}, "other", v.id, kStart + 100000));
  EXPECT_EQ(must(st_->session_user({}, "short")).id, u.id);
  EXPECT_TRUE(is_not_found(st_->session_user({}, "unknown").error()));

  g_now = kStart + 1000;  // expires_at must be later than now
  EXPECT_TRUE(is_not_found(st_->session_user({}, "short").error()));
  // The expired session is refused by the lookup but its row is still there. Refusal depends on
  // the time, not on the sweep having run.
  EXPECT_EQ(count("sessions"), 3);
  g_now = kStart + 1001;  // the next sign-in sweeps expired rows of every user
  // The count stays at 3 because one row is added and "short" is removed. The sign-in is by
  // another user than the one whose row is swept.
  must_ok(st_->create_session({}, "again", v.id, kStart + 100000));
  EXPECT_EQ(count("sessions"), 3);

  // A role change keeps the sessions and takes effect in them at once, since the user is read anew
  // with each lookup. A new password, by contrast, ends the sessions of that user and leaves those
  // of others alone.
  must_ok(st_->set_user_role({}, u.id, "admin"));
  EXPECT_EQ(must(st_->session_user({}, "long")).role, "admin");
  must_ok(st_->set_user_password({}, u.id, "new-hash"));
  EXPECT_TRUE(is_not_found(st_->session_user({}, "long").error()));
  EXPECT_EQ(must(st_->get_user({}, u.id)).password_hash, "new-hash");
  EXPECT_EQ(must(st_->session_user({}, "other")).id, v.id);

  must_ok(st_->delete_session({}, "other"));
  EXPECT_TRUE(is_not_found(st_->session_user({}, "other").error()));
  EXPECT_EQ(must(st_->session_user({}, "again")).id, v.id);
  must_ok(st_->delete_user({}, v.id));
  EXPECT_TRUE(is_not_found(st_->session_user({}, "again").error()));
  EXPECT_EQ(count("sessions"), 0);
  // Deleting an unknown user passes without an error, as with delete_app.
  must_ok(st_->delete_user({}, "usr_none"));
}

TEST_P(StoreTest, AnAdminResetIsOneTransaction) {
  User u = make_user(*st_, "u@example.com", "member");
  must_ok(st_->create_session({}, "s1", u.id, kStart + 100000));
  EXPECT_TRUE(is_not_found(st_->reset_admin({}, "usr_none", "h").error()));

  // A failure at its last step (ending the sessions) leaves the user as it was.
  refuse_deletes(*st_, "sessions");
  // The role and the password have to come back as well, not just the session. If they were kept,
  // the user would be an administrator with a new password while the old sessions went on.
  EXPECT_FALSE(st_->reset_admin({}, u.id, "new-hash").ok());
  User kept = must(st_->get_user({}, u.id));
  EXPECT_EQ(kept.role, "member");
  EXPECT_EQ(kept.password_hash, u.password_hash);
  EXPECT_EQ(must(st_->session_user({}, "s1")).id, u.id);

  // The same call succeeds once the trigger is gone, so the failed attempt left nothing behind
  // that would block it.
  allow_deletes(*st_, "sessions");
  must_ok(st_->reset_admin({}, u.id, "new-hash"));
  User reset = must(st_->get_user({}, u.id));
  EXPECT_EQ(reset.role, "admin");
  EXPECT_EQ(reset.password_hash, "new-hash");
  EXPECT_TRUE(is_not_found(st_->session_user({}, "s1").error()));
}

TEST_P(StoreTest, AttemptCountersUseFixedWindowsFromTheirFirstAttempt) {
  constexpr int64_t kWindow = 900'000;
  struct Step {
    int64_t at;  // offset from kStart
    const char* bucket;
    int64_t want;
  };
  // The window of login:a opens with its first attempt at +0 and is not extended by later ones. At
  // +900'000 the attempt still counts as the 7th, and at +900'001 counting restarts at 1. login:b
  // opened at +6, so its attempt at +900'003 falls inside its own window and is the 2nd.
  const Step steps[] = {
      {0, "login:a", 1},           {1, "login:a", 2},          {2, "login:a", 3},
      {3, "login:a", 4},           {4, "login:a", 5},          {5, "login:a", 6},
      {6, "login:b", 1},           {kWindow, "login:a", 7},    // the window's last ms
      {kWindow + 1, "login:a", 1},  // 15 min + 1 ms after its start: a new window
      {kWindow + 2, "login:a", 2},  {kWindow + 3, "login:b", 2},
  };
  for (const Step& s : steps) {
    g_now = kStart + s.at;
    EXPECT_EQ(must(st_->attempt({}, s.bucket, kWindow)), s.want) << s.bucket << " at +" << s.at;
  }
  // Clearing one bucket restarts it at 1, while login:b goes on to 3, as its window runs until
  // +900'006.
  must_ok(st_->clear_attempts({}, "login:a"));
  EXPECT_EQ(must(st_->attempt({}, "login:a", kWindow)), 1);
  EXPECT_EQ(must(st_->attempt({}, "login:b", kWindow)), 3);
}

TEST_P(StoreTest, SettingsAndTheAuditTrail) {
  // A setting that was never written reads as an empty string and not as an error, so the caller
  // has to supply the default. Writing it twice keeps one row with the later value.
  EXPECT_EQ(must(st_->setting({}, "signup_enabled")), "");
  must_ok(st_->set_setting({}, "signup_enabled", "true"));
  must_ok(st_->set_setting({}, "signup_enabled", "false"));
  EXPECT_EQ(must(st_->setting({}, "signup_enabled")), "false");
  EXPECT_EQ(count("settings"), 1);

  must_ok(st_->audit({}, "usr_a", "a@example.com", "app.created", "app_1"));
  g_now += 5;
  must_ok(st_->audit({}, "usr_b", "b@example.com", "user.deleted", "usr_c"));
  g_now += 5;
  must_ok(st_->audit({}, "usr_a", "a@example.com", "app.deleted", "app_1"));
  // The entries come newest first. Filtering by actor gives the two of usr_a; an empty actor takes
  // everyone's, and the limit of 2 then drops the oldest of the three.
  auto mine = must(st_->list_audit({}, "usr_a", 100));
  ASSERT_EQ(mine.size(), 2u);
  EXPECT_EQ(mine[0].action, "app.deleted");
  EXPECT_EQ(mine[0].created_at, kStart + 10);
  EXPECT_EQ(mine[1].action, "app.created");
  EXPECT_EQ(mine[1].actor_email, "a@example.com");
  EXPECT_EQ(mine[1].target, "app_1");
  auto all = must(st_->list_audit({}, "", 2));
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].action, "app.deleted");
  EXPECT_EQ(all[1].action, "user.deleted");
}

TEST_P(StoreTest, DeletingAUserDeletesTheirAppsWhollyOrNothing) {
  User u = make_user(*st_, "u@example.com", "member");
  User keep = make_user(*st_, "k@example.com", "member");
  App first = make_app(u.id);
  g_now += 1;
  App second = make_app(u.id);
  App kept = make_app(keep.id);
  // The three apps get the same rows, so after the user is deleted one row per table must remain,
  // the one of the kept app.
  for (const App* app : {&first, &second, &kept}) {
    Account acc = make_account(app->id, "bot-" + app->id);
    APIKey k{secret::id("key_"), app->id, "k", "p", 0, 0, 0};
    must_ok(st_->create_api_key({}, k, secret::hash_key(k.id)));
    add(app->id, acc.id + ":c");
  }
  must_ok(st_->create_session({}, "tok-u", u.id, kStart + 100000));

  // A failure part-way (the second app's links refuse to go) keeps everything.
  LinkRecord l{"lnk_x", second.id, "acc_x", "", "", 0, 0, kStart + 1000};
  must_ok(st_->put_link({}, l));
  // The trigger fires only for rows that exist, and the one link belongs to the second app.
  // Deleting the first app meets no resistance, so the intact count of 3 apps shows that this work
  // is undone too.
  refuse_deletes(*st_, "links");
  auto st = st_->delete_user({}, u.id);
  ASSERT_FALSE(st.ok());
  EXPECT_NE(st.error().full().find("refused"), std::string::npos) << st.error().full();
  EXPECT_EQ(count("apps"), 3);
  EXPECT_EQ(count("users"), 2);
  EXPECT_EQ(must(st_->session_user({}, "tok-u")).id, u.id);

  allow_deletes(*st_, "links");
  must_ok(st_->delete_user({}, u.id));
  EXPECT_TRUE(is_not_found(st_->get_user({}, u.id).error()));
  for (const char* t : {"apps", "api_keys", "accounts", "events"}) EXPECT_EQ(count(t), 1) << t;
  EXPECT_EQ(count("links"), 0);
  EXPECT_EQ(count("sessions"), 0);
  EXPECT_EQ(must(st_->get_app({}, kept.id)).owner_id, keep.id);
}

TEST_P(StoreTest, TheLastAdministratorStaysWhateverTheRace) {
  // Each round two administrators demote or delete each other at the same
  // moment: exactly one of the two changes may win.
  for (int round = 0; round < 6; ++round) {
    // The round number in the addresses keeps them unique. The table holds no other administrator
    // at this point, so these two are the whole set the rule protects.
    User a = make_user(*st_, "a" + std::to_string(round) + "@example.com", "admin");
    User b = make_user(*st_, "b" + std::to_string(round) + "@example.com", "admin");
    // Even rounds demote and odd rounds delete. Both go through the same rule, and each has to
    // hold when two calls run at once.
    const bool deleting = round % 2 == 1;
    std::atomic<int> won{0}, refused{0};
    // The last argument, true, asks the store to refuse a change that would leave no
    // administrator. Checking the count in a separate call first would not do: both threads could
    // see 2 and both go ahead. An error other than this refusal fails the test.
    auto act = [&](const User& target) {
      auto st = deleting ? st_->delete_user({}, target.id, true)
                         : st_->set_user_role({}, target.id, "member", true);
      if (st.ok()) ++won;
      else if (is_last_admin(st.error())) ++refused;
      else ADD_FAILURE() << st.error().full();
    };
    // std::thread copies the user into each thread, while act itself uses references to the
    // counters and the store, which outlive the two joins below.
    std::thread t1(act, a), t2(act, b);
    t1.join();
    t2.join();
    EXPECT_EQ(won.load(), 1) << "round " << round;
    EXPECT_EQ(refused.load(), 1) << "round " << round;
    ASSERT_EQ(must(st_->count_admins({})), 1) << "round " << round;
    // Clear the survivor for the next round.
    auto users = must(st_->list_users({}));
    // Called without the guard, so it can delete the remaining administrator. After a round of
    // demotions it also removes the user who is now a member.
    for (const User& u : users) must_ok(st_->delete_user({}, u.id));
  }
  User only = make_user(*st_, "only@example.com", "admin");
  User m = make_user(*st_, "m@example.com", "member");
  EXPECT_TRUE(is_last_admin(st_->set_user_role({}, only.id, "member", true).error()));
  EXPECT_TRUE(is_last_admin(st_->delete_user({}, only.id, true).error()));
  must_ok(st_->set_user_role({}, only.id, "admin", true));  // staying admin is no demotion
  // The guard concerns administrators only: a member may be set to member again or deleted even
  // though there is just one administrator.
  must_ok(st_->set_user_role({}, m.id, "member", true));
  must_ok(st_->delete_user({}, m.id, true));
  EXPECT_EQ(must(st_->count_admins({})), 1);
}

TEST_P(StoreTest, RacingKeyIssuersNeverExceedTheActiveKeyLimit) {
  App app = make_app("usr_1");
  constexpr int kThreads = 8;
  std::atomic<int> created{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      APIKey k{secret::id("key_"), app.id, "k" + std::to_string(i), "p", 0, 0, 0};
      // Counts the active keys and inserts in one call, with a limit of 2. It gives true when the
      // key was stored and false, without an error, when the limit was reached. With eight
      // threads, separate steps could let several of them count fewer than 2 and all insert.
      auto r = st_->create_api_key_within({}, k, secret::hash_key(k.id), 2);
      if (!r.ok()) ADD_FAILURE() << r.error().full();
      else if (*r) ++created;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(created.load(), 2);
  EXPECT_EQ(must(st_->count_active_keys({}, app.id)), 2);

  auto keys = must(st_->list_api_keys({}, app.id));
  // Revoked keys do not count towards the limit: of the two keys one is revoked, which makes room
  // for "key_after" while both earlier rows stay.
  must_ok(st_->revoke_api_key({}, keys[0].id));
  APIKey k{"key_after", app.id, "after", "p", 0, 0, 0};
  EXPECT_TRUE(must(st_->create_api_key_within({}, k, "hash-after", 2)));
  EXPECT_GT(k.created_at, 0);
  // An unknown app is reported as "not found", which keeps it apart from the false that means the
  // limit is reached.
  APIKey unknown{"key_u", "app_none", "", "p", 0, 0, 0};
  EXPECT_TRUE(is_not_found(st_->create_api_key_within({}, unknown, "hash-u", 2).error()));
}

// The two words are the values GetParam returns, so the comparisons with "postgres" in the tests
// depend on their spelling. They also end the test names, where GoogleTest accepts letters, digits
// and underscores, and so a filter can pick one dialect.
INSTANTIATE_TEST_SUITE_P(Dialects, StoreTest, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace jovix::store
