/*
 * Checks the load of the stored state against a database file in a home made for each case. Cases
 * about stored rows write them through one handle, load through a second and compare the result
 * with what went in. Opening through db_open_and_load also starts the process's writer, so the
 * fixture stops it around each case; cases that call db_load_stored_state or
 * db_migrate_agent_isolation directly do without it. Problems the loader survives are checked by
 * capturing standard error.
 */
#include "core/model/db/stored_state.h"
#include "core/links/agents/home_isolated.h"

#include "base/codec/codec.h"
#include "base/files.h"
#include "core/model/db/db_test_support.h"
#include "core/model/db/settings.h"
#include "core/model/db/settings_keys.h"
#include "core/model/db/task_store.h"
#include "core/model/db/thread_db.h"
#include "core/model/db/writer.h"
#include "core/model/paths.h"
#include "core/model/ssh_records/servers.h"
#include "temp_home.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

using base::codec::Value;
using mirvane::testing::TempHome;
using ::testing::HasSubstr;

// Without `machine` the thread counts as this device's own. With it, the load may drop the thread,
// and the migration leaves its session ids alone.
Thread make_thread(uint64_t id, std::optional<std::string> machine = std::nullopt) {
  Thread t;
  t.id = id;
  t.title = "t";
  t.agent = "codex";
  t.access = AccessLevel::full;
  t.machine = std::move(machine);
  t.items.push_back(AssistantItem{"hello"});
  return t;
}

class StoredStateTest : public ::testing::Test {
 protected:
  // The load starts the process's writer: none of an earlier case's home
  // may be running, and this one's ends with the case.
  StoredStateTest() { db_writer_stop(); }
  // The body runs before the members are destroyed, so the writer has stopped by the time home_
  // goes.
  ~StoredStateTest() override { db_writer_stop(); }
  // Each call opens another connection to the same file, so a case can check what was stored and
  // not what an earlier handle holds.
  AppDb open() {
    auto db = db_open_connection(app_db_path());
    EXPECT_TRUE(db.ok());
    return std::move(db).value();
  }
  TempHome home_;
};

TEST_F(StoredStateTest, NewHomeLoadsDefaultsRecordsTheMigrationAndStartsTheWriter) {
  StoredState s = db_open_and_load(agent_home_isolated);
  ASSERT_TRUE(s.app_db);
  EXPECT_EQ(s.prefs, prefs_defaults());
  EXPECT_EQ(s.prefs.access, AccessLevel::full);
  EXPECT_TRUE(s.threads.empty() && s.workspaces.empty() && s.bots.empty() && s.tasks.empty());
  // An empty task table stamps as 0 rows and newest time 0, which differs from the {-1, -1} the
  // loader sets when the stamp cannot be read.
  EXPECT_EQ(s.tasks_stamp, (std::pair<int64_t, int64_t>{0, 0}));
  // With no threads to change, the migration skips its save and still records the version, so the
  // next start returns at once.
  EXPECT_EQ(db_settings_get_text(*s.app_db, "agent_isolation_version"), "1");
  // The writer runs and took the loader's thread stamps.
  std::vector<Thread> list = {make_thread(5)};
  EXPECT_TRUE(db_queue_thread_save(list));
  // The save is only queued above; without the flush the read below could come before the write.
  db_writer_flush();
  AppDb check = open();
  EXPECT_EQ(db_load_threads(check), list);
}

// SQLite cannot open a folder as a database, so the open fails. The loader then skips the load,
// the migration and the writer, and the preferences stay as prefs_default set them.
TEST_F(StoredStateTest, UnopenableDatabaseGivesDefaultsAndNoHandle) {
  std::filesystem::create_directories(app_db_path());  // a folder in its place
  ::testing::internal::CaptureStderr();
  StoredState s = db_open_and_load(agent_home_isolated);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, HasSubstr("mirvane: cannot open the database: "));
  EXPECT_FALSE(s.app_db);
  EXPECT_EQ(s.prefs, prefs_defaults());
}

// Records of other devices are not loaded; their thread rows were stamped,
// so the first save removes them from this device's file.
TEST_F(StoredStateTest, KeepsOnlyThisDevicesRecords) {
  // The two servers differ in their flag alone: the load drops the thread on core-box and keeps
  // the one on plain-box.
  ssh_servers_put("core-box", true);
  ssh_servers_put("plain-box", false);
  {
    AppDb db = open();
    std::vector<Thread> all = {make_thread(1), make_thread(2, "peer:0123456789abcdef"),
                               make_thread(3, "ssh:core-box"), make_thread(4, "ssh:plain-box")};
    ASSERT_TRUE(db_save_threads(db, all).ok());
    Workspace here, there;
    here.id = "here";
    there.id = "there";
    there.device = "ssh:core-box";
    ASSERT_TRUE(db_settings_set_json(db, "workspaces", std::vector<Workspace>{here, there}).ok());
    ASSERT_TRUE(db_settings_set_json(db, "bots", std::vector<Bot>{Bot{.id = "b1"}, Bot{.id = "b2", .device = "d"}})
                    .ok());
    ASSERT_TRUE(db_settings_set_json(db, "groups", std::vector<Group>{Group{.id = "g", .device = "d"}}).ok());
    ScheduledTask here_task, there_task;
    here_task.id = "t1";
    there_task.id = "t2";
    there_task.device = "ssh:x";
    ASSERT_TRUE(db_save_scheduled_tasks(db, {here_task, there_task}).ok());
  }
  AppDb db = open();
  StoredState s = prefs_default();
  db_load_stored_state(db, s);
  ASSERT_EQ(s.threads.size(), 2u);
  // The sum holds in whichever order the two threads load.
  EXPECT_EQ(s.threads[0].id + s.threads[1].id, 1u + 4u);
  ASSERT_EQ(s.workspaces.size(), 1u);
  EXPECT_EQ(s.workspaces[0].id, "here");
  ASSERT_EQ(s.bots.size(), 1u);
  EXPECT_TRUE(s.groups.empty());
  ASSERT_EQ(s.tasks.size(), 1u);
  // The stamp counts the rows of the table, not the loaded list: t2 is filtered out of `tasks` but
  // still counts.
  EXPECT_EQ(s.tasks_stamp.first, 2);

  ASSERT_TRUE(db_save_threads(db, s.threads).ok());
  AppDb check = open();
  EXPECT_EQ(db_load_threads(check).size(), 2u);
}

// A `bots` or `groups` row that is no list reads as empty; its text is kept
// aside first, so the save that follows cannot lose it.
TEST_F(StoredStateTest, UnreadableBotAndGroupRowsAreKeptAside) {
  // The list breaks off after its first record, so the row fails to parse as a whole and not even
  // that record is recovered.
  const std::string bad_bots = R"([{"id":"bot_1","name":"Ada"},)";
  {
    AppDb db = open();
    ASSERT_TRUE(db_settings_set_text(db, "bots", bad_bots));
    // This text is valid JSON but an object where a list is expected, the other way for a whole
    // row to be refused.
    ASSERT_TRUE(db_settings_set_text(db, "groups", R"({"id":"grp_1"})"));
  }
  AppDb db = open();
  StoredState s = prefs_default();
  ::testing::internal::CaptureStderr();
  db_load_stored_state(db, s);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(s.bots.empty());
  EXPECT_TRUE(s.groups.empty());
  std::filesystem::path dir = app_db_path();
  // Appending with += extends the file name itself, which gives a folder beside the database; the
  // / operator would look for one beneath the database file.
  dir += "-unreadable";
  EXPECT_EQ(base::read_file(dir / "settings-bots.txt").value(), bad_bots);
  EXPECT_EQ(base::read_file(dir / "settings-groups.txt").value(), R"({"id":"grp_1"})");
  EXPECT_THAT(err, HasSubstr("mirvane: the `bots` setting cannot be read ("));
  EXPECT_THAT(err, HasSubstr("kept aside in " + (dir / "settings-bots.txt").string()));
}

// A bot or group in a list that does not read is left out of the load; the
// row's text is kept aside first, so the save that follows (which writes
// the records that did read, with the members a later build stored) loses
// nothing.
TEST_F(StoredStateTest, ABotOrGroupThatDoesNotReadIsKeptAside) {
  Bot ada{.id = "bot_1", .name = "Ada", .avatar = "a", .agent = "claude", .access = AccessLevel::edit, .created_at = 5};
  const std::string later = R"("later":[1])";
  std::string ada_text = base::codec::to_json(ada).value();
  // The last character is the closing brace, so inserting at size() - 1 puts the extra member
  // inside the object: {...} becomes {...,"later":[1]}.
  ada_text.insert(ada_text.size() - 1, "," + later);
  // The second record lacks `avatar`, so the row parses as a list but only its first record reads
  // as a Bot.
  const std::string bots_text = "[" + ada_text + R"(,{"id":"bot_2","name":"Bo"}])";
  const std::string groups_text = R"([{"id":"grp_1","name":"G","bots":[]}])";
  {
    AppDb db = open();
    ASSERT_TRUE(db_settings_set_text(db, "bots", bots_text));
    ASSERT_TRUE(db_settings_set_text(db, "groups", groups_text));
  }
  AppDb db = open();
  StoredState s = prefs_default();
  ::testing::internal::CaptureStderr();
  db_load_stored_state(db, s);
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(s.bots.size(), 1u);
  EXPECT_EQ(s.bots[0].id, "bot_1");
  EXPECT_TRUE(s.groups.empty());
  std::filesystem::path dir = app_db_path();
  dir += "-unreadable";
  // The kept file holds the row's full text, including the record that did load.
  EXPECT_EQ(base::read_file(dir / "settings-bots.txt").value(), bots_text);
  EXPECT_EQ(base::read_file(dir / "settings-groups.txt").value(), groups_text);
  EXPECT_THAT(err, HasSubstr("mirvane: the `bots` setting cannot be read (missing field `avatar`"));
  EXPECT_THAT(err, HasSubstr("mirvane: the `groups` setting cannot be read (missing field `created_at`"));

  db_write_pref_keys(db, s.prefs, s.workspaces, s.bots, s.groups);
  // The row now holds the one bot that loaded, with the unknown `later` member still in its place.
  // The second record is gone from the row and remains only in the kept file.
  EXPECT_EQ(db_settings_get_text(db, "bots"), "[" + ada_text + "]");
}

TEST_F(StoredStateTest, AgentIsolationMigration) {
  auto isolated = [](std::string_view agent) { return agent == "claude"; };
  Thread local = make_thread(1);
  local.native_ids = {{"claude", "s1"}, {"gemini", "s2"}};
  local.seen = {{"claude", 3}, {"gemini", 4}};
  // Its id belongs to an agent the predicate calls isolated, so only the `machine` check can spare
  // it.
  Thread remote = make_thread(2, "ssh:plain");
  remote.native_ids = {{"claude", "s3"}};

  // The migration runs when the version reads as 0. An absent row, a negative number and a quoted
  // "1" all end up there, as none gives an unsigned number; any other version, such as 2, stops
  // it.
  struct Case {
    const char* stored_version;  // nullptr: absent
    bool migrates;
  } cases[] = {{nullptr, true}, {"0", true}, {"-1", true}, {"\"1\"", true}, {"1", false},
               {"2", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored_version ? c.stored_version : "absent");
    AppDb db = open();
    // An earlier round leaves version 1 behind, which would make the next migration return early,
    // so each round starts with no settings at all.
    ASSERT_TRUE(db.conn.exec_batch("DELETE FROM settings").ok());
    if (c.stored_version) {
      ASSERT_TRUE(db_settings_set_text(db, "agent_isolation_version", c.stored_version));
    }
    std::vector<Thread> threads = {local, remote};
    db_migrate_agent_isolation(db, threads, isolated);
    if (c.migrates) {
      EXPECT_EQ(threads[0].native_ids, (std::map<std::string, std::string>{{"gemini", "s2"}}));
      EXPECT_EQ(threads[0].seen, (std::map<std::string, uint64_t>{{"gemini", 4}}));
      EXPECT_EQ(threads[1].native_ids, remote.native_ids);  // runs elsewhere
      EXPECT_EQ(db_settings_get_text(db, "agent_isolation_version"), "1");
      AppDb check = open();
      auto stored = db_load_threads(check);
      // The migration saves the whole list, remote thread included. Rounds share the database, but
      // they save the same ids 1 and 2, so the count stays at 2.
      ASSERT_EQ(stored.size(), 2u);
    } else {
      // The early return comes before the predicate is asked, so even the "claude" id stays.
      EXPECT_EQ(threads[0], local);
    }
  }
}

TEST_F(StoredStateTest, FailedMigrationSaveLeavesTheVersionUnset) {
  AppDb db = open();
  // The trigger refuses inserts into `threads` alone. Settings can still be written, so a missing
  // version afterwards shows that the migration returned before recording it, not that the whole
  // database was refusing writes.
  ASSERT_TRUE(db.conn
                  .exec_batch("CREATE TRIGGER refuse BEFORE INSERT ON threads "
                              "BEGIN SELECT RAISE(ABORT, 'refused'); END")
                  .ok());
  Thread t = make_thread(1);
  t.native_ids = {{"claude", "s1"}};
  std::vector<Thread> threads = {t};
  ::testing::internal::CaptureStderr();
  // Each agent counts as isolated here, so the thread surely changes and the save is attempted.
  db_migrate_agent_isolation(db, threads, [](std::string_view) { return true; });
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, HasSubstr(
                       "mirvane: could not save migrated threads for agent isolation: refused"));
  EXPECT_FALSE(db_settings_get_text(db, "agent_isolation_version"));
  EXPECT_TRUE(threads[0].native_ids.empty());  // migrated in memory all the same
}

}  // namespace
}  // namespace mirvane::core
