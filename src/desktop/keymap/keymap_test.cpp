/*
 * Tests the key map over the real shortcut table: the defaults, the pruning of stored overrides,
 * changes with a recording saver, and a round trip through a database file. Expected keys are
 * written in this platform's form, so a change to the table or to the rewriting rules shows up
 * here. The tests with a saver depend on the order of their steps, because each change builds on
 * the overrides left by the one before.
 */
#include "desktop/keymap/keymap.h"

#include "base/codec/parse.h"
#include "core/model/db/app_db.h"
#include "core/model/db/existing_settings.h"
#include "desktop/keymap/key_text.h"
#include "desktop/keymap/shortcuts.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <set>

namespace mirvane::desktop {
namespace {

TEST(Keymap, TableAndDefaults) {
  ASSERT_EQ(shortcuts().size(), kShortcutCount);
  std::set<std::string_view> ids;
  for (const auto& row : shortcuts()) {
    // Ids have to be unique, since lookup by id returns the first match and overrides are stored
    // under the id.
    EXPECT_TRUE(ids.insert(row.id).second) << row.id;
    for (auto k : row.default_keys) EXPECT_TRUE(parse_keystroke_text(k)) << row.id << " " << k;
  }
  Keymap keymap(std::nullopt);
  // The table holds "ctrl-tab", "cmd-shift-]" and "cmd-alt-right"; only the last two are
  // rewritten.
  EXPECT_EQ(keymap.effective_keys("next-tab"),
            (std::vector<std::string>{"ctrl-tab", "ctrl-shift-]", "ctrl-alt-right"}));
  EXPECT_EQ(keymap.effective_keys("toggle-terminal"), (std::vector<std::string>{"ctrl-j", "ctrl-`"}));
  EXPECT_EQ(keymap.effective_keys("terminal-paste"), (std::vector<std::string>{"ctrl-shift-v"}));
  EXPECT_TRUE(keymap.effective_keys("no-such-row").empty());
  // The defaults never conflict, and every key becomes one binding.
  EXPECT_TRUE(keymap.find_key_conflicts().empty());
  size_t keys = 0;
  for (const auto& row : shortcuts()) keys += row.default_keys.size();
  const auto bindings = keymap.bindings();
  ASSERT_EQ(bindings.size(), keys);
  EXPECT_EQ(bindings.front().keys, "ctrl-t");
  EXPECT_EQ(bindings.front().action, "mirvane::NewTab");
  EXPECT_EQ(bindings.front().context, "Workspace");
  EXPECT_EQ(keymap.overrides_json(), "{}");
}

TEST(Keymap, StoredOverridesArePruned) {
  // In the first case "gone" is no row, "meta" is no modifier and the key for "quit" is empty, so
  // one override survives. In the second, the number 3 discards the valid member beside it too.
  struct Case {
    const char* stored;
    const char* kept;  // the overrides' JSON after loading
  } cases[] = {
      {R"({"new-tab":"ctrl-y","gone":"ctrl-u","close-tab":"meta-k","quit":""})", R"({"new-tab":"ctrl-y"})"},
      {R"({"new-tab":"ctrl-y","close-tab":3})", "{}"},
      {"[1,2]", "{}"},
      {"not json", "{}"},
  };
  for (const auto& c : cases) {
    Keymap keymap(std::string_view(c.stored));
    EXPECT_EQ(keymap.overrides_json(), c.kept) << c.stored;
  }
  Keymap keymap(std::string_view(R"({"new-tab":"ctrl-y"})"));
  EXPECT_TRUE(keymap.has_key_override("new-tab"));
  EXPECT_FALSE(keymap.has_key_override("close-tab"));
  EXPECT_EQ(keymap.effective_keys("new-tab"), (std::vector<std::string>{"ctrl-y"}));
}

TEST(Keymap, OverridesConflictsAndSaves) {
  std::vector<std::string> saved;
  int changes = 0;
  Keymap keymap(std::nullopt, [&](const std::string& json) {
    saved.push_back(json);
    return base::ok_status();
  });
  keymap.set_on_change([&] { ++changes; });

  // Recording a single default removes the override; a multi-default row
  // keeps whatever was recorded.
  ASSERT_TRUE(keymap.set_key_override("new-tab", std::string("ctrl-t")).ok());
  // "ctrl-t" is the rewritten form of the row's one default, "cmd-t", so nothing is stored, though
  // the change is still saved and announced.
  EXPECT_FALSE(keymap.has_key_override("new-tab"));
  ASSERT_TRUE(keymap.set_key_override("next-tab", std::string("ctrl-tab")).ok());
  // The row has three defaults, so the recorded key is stored even though it equals one of them,
  // and the other two go out of force.
  EXPECT_EQ(keymap.effective_keys("next-tab"), (std::vector<std::string>{"ctrl-tab"}));
  ASSERT_TRUE(keymap.set_key_override("new-tab", std::string("cmd-t")).ok());
  EXPECT_TRUE(keymap.has_key_override("new-tab"));
  // "cmd" recorded is the Super key held, not this platform's Ctrl.
  EXPECT_EQ(keymap.effective_keys("new-tab"), (std::vector<std::string>{"super-t"}));

  // Same key, same context: both rows name each other; another context is
  // no conflict.
  ASSERT_TRUE(keymap.set_key_override("new-tab", std::string("ctrl-w")).ok());
  auto conflicts = keymap.find_key_conflicts();
  // Only new-tab and close-tab share "ctrl-w" in the Workspace context; the next-tab override
  // clashes with nothing.
  EXPECT_EQ(conflicts.size(), 2u);
  EXPECT_EQ(conflicts["new-tab"], "Close tab");
  EXPECT_EQ(conflicts["close-tab"], "New tab");
  // Removing the override gives new-tab its default "ctrl-t" back, which terminal-copy then takes
  // in the Terminal context.
  ASSERT_TRUE(keymap.set_key_override("new-tab", std::nullopt).ok());
  ASSERT_TRUE(keymap.set_key_override("terminal-copy", std::string("ctrl-t")).ok());
  EXPECT_TRUE(keymap.find_key_conflicts().empty());

  ASSERT_TRUE(keymap.reset_key_overrides().ok());
  EXPECT_EQ(saved.back(), "{}");
  // Six calls that set or remove an override and one reset make seven, including the first call,
  // which left the map empty.
  EXPECT_EQ(changes, 7);
  EXPECT_EQ(saved.size(), 7u);
  // Index 1 is the save made after next-tab was recorded; index 0 holds the empty object from the
  // call before it.
  auto parsed = base::codec::parse(saved[1]);
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed->find("next-tab")->as_string(), "ctrl-tab");
}

TEST(Keymap, SettingInTheRealDatabase) {
  testing::TempHome home;
  const auto db = home.home() / "mirvane.db";
  // No database: nothing read, and a save fails without creating one; the
  // change stays for this run.
  EXPECT_EQ(core::existing_setting_read(db, "keybindings"), std::nullopt);
  // The saver looks up the path on each call, so this one key map can fail to save now and succeed
  // once the database exists.
  Keymap keymap(core::existing_setting_read(db, "keybindings"), [&](const std::string& json) {
    return core::existing_setting_write(db, "keybindings", json);
  });
  EXPECT_FALSE(keymap.set_key_override("search", std::string("ctrl-shift-p")).ok());
  EXPECT_FALSE(std::filesystem::exists(db));
  EXPECT_EQ(keymap.effective_keys("search"), (std::vector<std::string>{"ctrl-shift-p"}));

  // The service's database: the row is written and read back.
  ASSERT_TRUE(core::db_open_connection(db).ok());
  // Saving writes every override, so this call also stores the "search" change whose own save
  // failed above.
  ASSERT_TRUE(keymap.set_key_override("usage", std::string("alt-u")).ok());
  auto stored = core::existing_setting_read(db, "keybindings");
  ASSERT_TRUE(stored);
  // Braces are needed: with parentheses the line would declare a function taking a parameter named
  // stored.
  Keymap again{std::string_view(*stored)};
  EXPECT_EQ(again.effective_keys("search"), (std::vector<std::string>{"ctrl-shift-p"}));
  EXPECT_EQ(again.effective_keys("usage"), (std::vector<std::string>{"alt-u"}));
}

}  // namespace
}  // namespace mirvane::desktop
