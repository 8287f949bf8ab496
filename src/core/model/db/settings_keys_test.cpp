/*
 * Exercises the settings keys against a real SQLite file in a temporary home. Raw SQL plants rows
 * that the normal writers would not produce, and the readers are then checked for the value or the
 * default they give. Other tests write through one handle and read through another, so that what
 * they compare has been through the file. Statement counts show when a save really wrote and when
 * it skipped.
 */
#include "core/model/db/settings_keys.h"

#include "core/model/db/db_test_support.h"
#include "core/model/db/settings.h"
#include "core/model/paths.h"
#include "core/model/terminal_model/workspace_store.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace mirvane::core {
namespace {

using mirvane::testing::TempHome;
using base::codec::Value;

// Every test gets its own fixture and so its own temporary home. Handles opened in one test share
// a single database file, because they all use app_db_path().
class SettingsKeys : public ::testing::Test {
 protected:
  AppDb open() {
    auto db = db_open_connection(app_db_path());
    EXPECT_TRUE(db.ok());
    return std::move(db).value();
  }
  // Goes straight to the table, past the JSON encoding and the per-handle record of known text, so
  // a row can hold text of the wrong type. The assertions need a void function, and a failed one
  // returns from this helper but does not end the calling test.
  void put_raw(AppDb& db, std::string_view key, std::string_view text) {
    auto stmt = db.conn.prepare("INSERT OR REPLACE INTO settings (key, value) VALUES (?1, ?2)");
    ASSERT_TRUE(stmt.ok() && stmt->bind(1, key).ok() && stmt->bind(2, text).ok());
    ASSERT_TRUE(stmt->exec().ok());
  }
  TempHome home_;
};

// Covers the first start: no rows, so the read leaves the defaults alone, and the first save must
// still create a row for every key, including those whose value is none or empty.
TEST_F(SettingsKeys, EmptyDatabaseGivesDefaultsAndTheFirstSaveWritesAllKeys) {
  AppDb db = open();
  Prefs p = prefs_defaults();
  db_read_prefs(db, p);
  EXPECT_EQ(p.access, AccessLevel::full);
  EXPECT_EQ(p.enabled_agents, (std::vector<std::string>{"codex", "claude"}));
  EXPECT_EQ(p.sidebar_tabs, SidebarTabs{});
  EXPECT_EQ(p.sidebar_layout, SidebarLayout::Bottom);
  EXPECT_TRUE(p.sidebar_usage);
  EXPECT_EQ(p.typography, (Typography{std::nullopt, 14}));
  EXPECT_EQ(p.project_sort, ProjectSort::Added);
  EXPECT_FALSE(p.agent);
  EXPECT_TRUE(p.favorites.empty() && p.agent_args.empty() && p.windows.empty());

  // The log starts after the read, so it counts the statements of the save alone.
  testing::StatementLog log(db);
  db_write_pref_keys(db, p, {}, {}, {});
  // One insert per key is expected, 28 in all, although the values equal the defaults: a default
  // is stored like any other value.
  EXPECT_EQ(log.count_prefix("INSERT INTO settings"), kPrefKeys.size());
  for (auto key : kPrefKeys) EXPECT_TRUE(db_settings_get_text(db, key)) << key;
  EXPECT_EQ(db_settings_get_text(db, "agent"), "null");
  EXPECT_EQ(db_settings_get_text(db, "sidebar_tabs"),
            "{\"projects\":true,\"chats\":true,\"bots\":true,\"terminal\":true}");
  EXPECT_EQ(db_settings_get_text(db, "typography"), "{\"family\":null,\"size\":14}");
  EXPECT_EQ(db_settings_get_text(db, "sidebar_layout"), "\"bottom\"");

  // A second save of the same preferences writes nothing.
  log.clear();
  // The handle now knows the text of all 28 rows, each new text is the same, and so no insert may
  // reach the file.
  db_write_pref_keys(db, p, {}, {}, {});
  EXPECT_EQ(log.count_prefix("INSERT INTO settings"), 0u);
}

// Sets the fields to values that differ from the defaults, so a key that was forgotten in the
// reader or the writer shows up as a difference after the reload.
TEST_F(SettingsKeys, PreferencesRoundTrip) {
  Prefs p = prefs_defaults();
  p.agent = "claude";
  p.access = AccessLevel::edit;
  p.favorites = {{"claude", "opus"}};
  p.projects = {"/src/a", "/src/b"};
  p.last_project = "/src/a";
  p.tab = "chats";
  p.sidebar_tabs.bots = false;
  p.sidebar_layout = SidebarLayout::List;
  p.sidebar_usage = false;
  p.typography = {"Iosevka", 16};
  p.tabs = {TabSet{std::filesystem::path("/src/a"), std::nullopt, {7, std::nullopt}, 1}};
  p.language = "ja";
  p.flat_project_threads = true;
  p.project_sort = ProjectSort::Recent;
  p.agent_args = {{"codex", {"--search"}}};
  // Empty on purpose: the default names two agents, so this tells a stored empty list from a
  // missing row.
  p.enabled_agents = {};
  p.remote_enabled_agents = {{"peer:0123456789abcdef", {"claude"}}};
  p.remote_dirs = {{"ssh:box", "/home/u"}};
  p.active_workspace = "w1";
  p.windows = {"main"};
  p.workspace_themes = {{"w1", "dark"}};
  Workspace ws;
  ws.id = "w1";
  ws.title = "One";
  Bot bot{.id = "b1", .device = "ssh:box"};
  bot.others = Value::object();
  // Stands for a member written by a later build; it must come through the save without being
  // understood.
  bot.others.set("later_field", Value(uint64_t{3}));
  {
    // The inner scope closes the writing handle first, so the values below can only come from the
    // file.
    AppDb db = open();
    db_write_pref_keys(db, p, {ws}, {bot}, {});
  }
  AppDb db = open();
  Prefs back = prefs_defaults();
  db_read_prefs(db, back);
  EXPECT_EQ(back, p);  // a stored empty enabled_agents stays empty
  EXPECT_EQ(db_settings_get_json<std::vector<Workspace>>(db, "workspaces"),
            std::vector<Workspace>{ws});
  auto bots = db_settings_get_json<std::vector<Value>>(db, "bots");
  ASSERT_TRUE(bots);
  ASSERT_EQ(bots->size(), 1u);
  EXPECT_EQ((*bots)[0], stored_value(bot));
  ASSERT_NE((*bots)[0].find("later_field"), nullptr);  // members this build does not know survive
  EXPECT_EQ(*(*bots)[0].find("later_field"), Value(uint64_t{3}));
  EXPECT_EQ(bot_from_stored((*bots)[0])->device, "ssh:box");
}

// Each case plants one stored text and checks one field. A partial object fills in the rest from
// defaults: {"chats":false} reads as true, false, true, true. A value out of range spoils the
// whole row: size 300 also drops the family "Mono", while 255 is accepted. Arrays are read by
// position, and one with an element too many is refused.
TEST_F(SettingsKeys, StoredShapesAndTheirReadings) {
  struct Case {
    const char* key;
    const char* stored;
    std::function<void(const Prefs&)> check;
  } cases[] = {
      {"sidebar_tabs", R"({"projects":false,"chats":false,"bots":false,"terminal":false})",
       [](const Prefs& p) { EXPECT_EQ(p.sidebar_tabs, (SidebarTabs{true, false, false, false})); }},
      {"sidebar_tabs", R"({"chats":false})",
       [](const Prefs& p) { EXPECT_EQ(p.sidebar_tabs, (SidebarTabs{true, false, true, true})); }},
      {"sidebar_tabs", "[true,false,true,false]",
       [](const Prefs& p) { EXPECT_EQ(p.sidebar_tabs, (SidebarTabs{true, false, true, false})); }},
      {"sidebar_layout", "\"top\"",
       [](const Prefs& p) { EXPECT_EQ(p.sidebar_layout, SidebarLayout::Bottom); }},
      {"sidebar_layout", "\"left\"",
       [](const Prefs& p) { EXPECT_EQ(p.sidebar_layout, SidebarLayout::Left); }},
      {"project_sort", "\"size\"",
       [](const Prefs& p) { EXPECT_EQ(p.project_sort, ProjectSort::Added); }},
      {"typography", R"({"family":"Mono","size":300})",
       [](const Prefs& p) { EXPECT_EQ(p.typography, (Typography{std::nullopt, 14})); }},
      {"typography", R"({"family":"Mono","size":255})",
       [](const Prefs& p) { EXPECT_EQ(p.typography, (Typography{"Mono", 255})); }},
      // Missing keys take their defaults, in both forms.
      {"typography", R"({"size":16})",
       [](const Prefs& p) { EXPECT_EQ(p.typography, (Typography{std::nullopt, 16})); }},
      {"typography", R"({"family":"Mono"})",
       [](const Prefs& p) { EXPECT_EQ(p.typography, (Typography{"Mono", 14})); }},
      {"typography", "{}", [](const Prefs& p) { EXPECT_EQ(p.typography, (Typography{std::nullopt, 14})); }},
      {"typography", R"(["Mono"])",
       [](const Prefs& p) { EXPECT_EQ(p.typography, (Typography{"Mono", 14})); }},
      {"typography", R"(["Mono",12])",
       [](const Prefs& p) { EXPECT_EQ(p.typography, (Typography{"Mono", 12})); }},
      {"typography", R"(["Mono",12,1])",
       [](const Prefs& p) { EXPECT_EQ(p.typography, (Typography{std::nullopt, 14})); }},
      {"typography", "null", [](const Prefs& p) { EXPECT_EQ(p.typography, (Typography{std::nullopt, 14})); }},
      {"enabled_agents", "[]", [](const Prefs& p) { EXPECT_TRUE(p.enabled_agents.empty()); }},
      {"enabled_agents", "5",
       [](const Prefs& p) {
         // A number where a list is expected does not decode, so both default agents remain.
         EXPECT_EQ(p.enabled_agents, (std::vector<std::string>{"codex", "claude"}));
       }},
      {"favorites", R"([["a","b","c"]])", [](const Prefs& p) { EXPECT_TRUE(p.favorites.empty()); }},
      {"access", "null", [](const Prefs& p) { EXPECT_EQ(p.access, AccessLevel::full); }},
  };
  // The cases share one file, but each opens a new handle and starts from fresh defaults, so
  // nothing carries over in memory.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " = " + c.stored);
    AppDb db = open();
    put_raw(db, c.key, c.stored);
    Prefs p = prefs_defaults();
    db_read_prefs(db, p);
    c.check(p);
    // Puts the row back to a text that reads as the default for these keys, so a later case for
    // another key is not affected by this one.
    put_raw(db, c.key, "null");
  }
}

TEST_F(SettingsKeys, AgentIsolationVersion) {
  AppDb db = open();
  EXPECT_EQ(db_agent_isolation_version(db), 0u);
  // A negative number and a quoted one both fail to decode as an unsigned 32-bit number and read
  // as 0. Since the stored 2 is followed by 1, the result must follow the row downwards too.
  for (auto [stored, want] : std::vector<std::pair<const char*, uint32_t>>{
           {"0", 0}, {"-1", 0}, {"\"1\"", 0}, {"2", 2}, {"1", 1}}) {
    put_raw(db, "agent_isolation_version", stored);
    EXPECT_EQ(db_agent_isolation_version(db), want) << stored;
  }
}

// These calls take no handle, so each step below depends on what the previous one left in the
// file. The order of the assertions therefore matters.
TEST_F(SettingsKeys, OwnHandleUsers) {
  EXPECT_FALSE(db_read_language());
  {
    AppDb db = open();
    put_raw(db, "language", "\"zh-CN\"");
  }
  EXPECT_EQ(db_read_language(), "zh-CN");

  // agents.args_set: an empty list for an agent without an entry changes
  // nothing; a list sets it; an empty list removes it.
  ASSERT_TRUE(db_write_agent_args_for("claude", {}).ok());
  // Removing an entry that never existed must not leave an empty entry for claude behind.
  EXPECT_TRUE(db_read_agent_args().empty());
  ASSERT_TRUE(db_write_agent_args_for("claude", {"--verbose"}).ok());
  ASSERT_TRUE(db_write_agent_args_for("codex", {"-c", "x=1"}).ok());
  EXPECT_EQ(db_read_agent_args_for("claude"), std::vector<std::string>{"--verbose"});
  ASSERT_TRUE(db_write_agent_args_for("claude", {}).ok());
  EXPECT_TRUE(db_read_agent_args_for("claude").empty());
  // Only codex is left: an empty list removes the key itself and does not store an empty list
  // under it.
  EXPECT_EQ(db_read_agent_args().size(), 1u);

  EXPECT_TRUE(db_read_keybindings().empty());
  ASSERT_TRUE(db_write_keybindings({{"new-tab", "ctrl+t"}}).ok());
  // A keystroke text that is not UTF-8 is refused and the stored map stays.
  EXPECT_FALSE(db_write_keybindings({{"new-tab", "ctrl+\xff"}}).ok());
  EXPECT_FALSE(db_write_agent_args_for("codex", {"--x=\xff"}).ok());
  // The refused write was for codex, so its earlier arguments must still be there in full.
  EXPECT_EQ(db_read_agent_args_for("codex"), (std::vector<std::string>{"-c", "x=1"}));
  EXPECT_EQ(db_read_keybindings().at("new-tab"), "ctrl+t");

  // With nothing saved yet, load gives a store equal to a newly made one; after the save it must
  // equal the changed store.
  EXPECT_EQ(TerminalWorkspaceStore::load(), TerminalWorkspaceStore{});
  TerminalWorkspaceStore store;
  store.workspace_mut().add_page("build", std::nullopt);
  ASSERT_TRUE(store.save().ok());
  EXPECT_EQ(TerminalWorkspaceStore::load(), store);

  EXPECT_EQ(import_marker_key("laptop", "thread", "42"), "ssh_import/laptop/thread/42");
}

// The desktop's reads of the service's settings (the run-in-background
// choice, the terminal layouts) open the file as it is: reading an app home
// without a database reads the defaults and makes no file; once stored, the
// values read back.
TEST_F(SettingsKeys, DesktopReadsOfAnAbsentDatabaseMakeNoFileAndReadStoredValues) {
  EXPECT_TRUE(db_read_run_in_background());
  EXPECT_EQ(TerminalWorkspaceStore::load(), TerminalWorkspaceStore{});
  // Must come after both reads and before the first write, as it proves that reading did not
  // create the file.
  EXPECT_FALSE(std::filesystem::exists(app_db_path()));

  // False is the opposite of the default, so reading it back later proves that the stored row was
  // used.
  ASSERT_TRUE(db_write_run_in_background(false).ok());
  TerminalWorkspaceStore store;
  store.workspace_mut().add_page("build", std::nullopt);
  ASSERT_TRUE(store.save().ok());
  EXPECT_FALSE(db_read_run_in_background());
  EXPECT_EQ(TerminalWorkspaceStore::load(), store);
  // A value that does not read as the setting's type reads as the default.
  {
    AppDb db = open();
    put_raw(db, "run_in_background", "\"no\"");
  }
  // The row now holds the string "no" and not a boolean, so the default true comes back although
  // false was stored before.
  EXPECT_TRUE(db_read_run_in_background());
}

}  // namespace
}  // namespace mirvane::core
