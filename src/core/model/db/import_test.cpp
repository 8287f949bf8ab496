/*
 * Checks bulk import against a real database: a replaced thread, a replaced workspace list, and an
 * import that fails at its last step. Each test stores earlier content, imports over it, then
 * reads back through a second handle, so it sees what was committed and not just what the writing
 * handle holds.
 */
#include "core/model/db/import.h"

#include "core/model/db/db_test_support.h"
#include "core/model/db/settings.h"
#include "core/model/db/settings_keys.h"
#include "core/model/db/thread_db.h"
#include "temp_home.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

using mirvane::testing::TempDir;

// Item texts are the prefix plus the index, so make_thread(4, 3, "new") holds new0, new1 and new2
// and cannot be confused with old content.
Thread make_thread(uint64_t id, size_t items, const char* prefix) {
  Thread t;
  t.id = id;
  t.title = prefix;
  t.agent = "codex";
  t.access = AccessLevel::full;
  for (size_t i = 0; i < items; ++i) t.items.push_back(AssistantItem{fmt::format("{}{}", prefix, i)});
  return t;
}

Workspace ws(const char* id, const char* title) {
  Workspace w;
  w.id = id;
  w.title = title;
  return w;
}

using Import = testing::DbFixture;

TEST_F(Import, ThreadReplacesAllItsRowsAndRecordsTheMarker) {
  AppDb db = open();
  // Thread 4 starts with more items than the import brings, so leftover rows would show. Thread 5
  // must survive, which the count of two checks.
  std::vector<Thread> before = {make_thread(4, 5, "old"), make_thread(5, 1, "other")};
  ASSERT_TRUE(db_save_threads(db, before).ok());
  Thread incoming = make_thread(4, 3, "new");
  const std::string key = import_marker_key("laptop", "thread", "4");
  const std::string tagged = "{\"thread\":" + *incoming.serialize() + "}";
  ASSERT_TRUE(db_import_bulk(db, key, tagged, &incoming, nullptr).ok());

  AppDb check = open();
  auto loaded = db_load_threads(check);
  ASSERT_EQ(loaded.size(), 2u);
  // The load order is not assumed, so thread 4 is picked by id.
  const Thread& got = loaded[0].id == 4 ? loaded[0] : loaded[1];
  EXPECT_EQ(got, incoming);  // exactly the three new items
  EXPECT_EQ(db_settings_get_json<std::string>(check, key), tagged);
}

TEST_F(Import, WorkspaceListReplacesTheSetting) {
  AppDb db = open();
  ASSERT_TRUE(
      db_settings_set_json(db, "workspaces", std::vector<Workspace>{ws("a", "A"), ws("b", "B")})
          .ok());
  std::vector<Workspace> list = {ws("a", "A"), ws("b", "B imported")};
  const std::string key = import_marker_key("laptop", "workspace", "b");
  ASSERT_TRUE(db_import_bulk(db, key, "{\"workspace\":{}}", nullptr, &list).ok());
  AppDb check = open();
  EXPECT_EQ(db_settings_get_json<std::vector<Workspace>>(check, "workspaces"), list);
  // Compares the raw stored text, which shows the marker's second layer of JSON quoting.
  EXPECT_EQ(db_settings_get_text(check, key), "\"{\\\"workspace\\\":{}}\"");
}

TEST_F(Import, FailedImportLeavesEverythingAsItWas) {
  AppDb db = open();
  std::vector<Thread> before = {make_thread(4, 5, "old")};
  ASSERT_TRUE(db_save_threads(db, before).ok());
  ASSERT_TRUE(db_settings_set_json(db, "workspaces", std::vector<Workspace>{ws("a", "A")}).ok());
  // The marker write, the last step, fails.
  ASSERT_TRUE(db.conn
                  .exec_batch("CREATE TRIGGER refuse BEFORE INSERT ON settings WHEN "
                              "NEW.key LIKE 'ssh_import/%' BEGIN SELECT RAISE(ABORT, 'no'); END")
                  .ok());
  // The trigger lets the `workspaces` key through, so the thread and the list have already been
  // written when the marker is refused. Finding the old five items and workspace A afterwards
  // therefore proves a rollback.
  Thread incoming = make_thread(4, 2, "new");
  std::vector<Workspace> list = {ws("z", "Z")};
  // The key has to start with ssh_import/ or the trigger would not fire and the import would
  // succeed.
  EXPECT_FALSE(db_import_bulk(db, "ssh_import/x/thread/4", "t", &incoming, &list).ok());
  AppDb check = open();
  auto loaded = db_load_threads(check);
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0], before[0]);
  EXPECT_EQ(db_settings_get_json<std::vector<Workspace>>(check, "workspaces"),
            std::vector<Workspace>{ws("a", "A")});
}

}  // namespace
}  // namespace mirvane::core
