/*
 * Exercises the terminal workspace store against a real database under a temporary home. The
 * fixture plants and reads the settings row through connections of its own, so a test can store
 * text the codec would not write and can see exactly what a load or an update left behind.
 * Expected layouts are compared as encoded text, which pins key names, key order and omitted
 * fields as well as values.
 */
#include "core/terminal_model/workspace_store.h"

#include "core/db/settings.h"
#include "core/paths.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <thread>

namespace mirvane::core {
namespace {

namespace codec = base::codec;
using P = std::filesystem::path;

// googletest builds a new fixture object for each test, so each one gets its own TempHome. The
// cases inside one test share a database.
class TerminalStore : public ::testing::Test {
 protected:
  // A failed ASSERT here leaves put_raw only; the calling test goes on.
  void put_raw(std::string_view text) {
    auto db = db_open_connection(app_db_path());
    ASSERT_TRUE(db.ok());
    // Replacing matters because one test plants several texts in turn under the same key.
    auto stmt = db->conn.prepare("INSERT OR REPLACE INTO settings (key, value) VALUES (?1, ?2)");
    ASSERT_TRUE(stmt.ok() && stmt->bind(1, "terminal_workspace").ok() && stmt->bind(2, text).ok());
    ASSERT_TRUE(stmt->exec().ok());
  }
  std::optional<std::string> raw(std::string_view key = "terminal_workspace") {
    auto db = db_open_connection(app_db_path());
    EXPECT_TRUE(db.ok());
    return db_settings_get_text(*db, key);
  }
  mirvane::testing::TempHome home_;
};

TEST_F(TerminalStore, StoredFormKeysOrderAndOmissions) {
  TerminalWorkspaceStore store;
  EXPECT_EQ(codec::to_json(store).value(), R"({"version":2,"workspaces":{}})");

  TerminalTab tab;
  tab.id = "t1";
  tab.root = PaneNode::split("s1", SplitAxis::vertical, 0.05f, PaneNode::leaf("a", P("/w"), "vim"), PaneNode::leaf("b"));
  tab.focused_pane = "b";
  // Each number tests one bound of the clamp: width 2.0 drops to 0.96, height 0.15 rises to 0.22
  // and y -0.3 rises to 0. The pane must then end within 1, so x 0.5 becomes 1 - 0.96, which in
  // single precision prints as 0.04000002.
  tab.floating_panes.push_back({"f", std::nullopt, std::nullopt, 0.5f, -0.3f, 2.0f, 0.15f, false});
  floating_pane_clamp_rect(tab.floating_panes[0]);
  TerminalTab plain = TerminalTab::make(std::nullopt);
  // Fixed ids make the expected text predictable. The focus must change along with the root's id,
  // since it names a pane of this tab.
  plain.id = "t2";
  plain.root.id = "c";
  plain.focused_pane = "c";
  plain.title = "logs";
  TerminalPage page{"p1", "Build", std::nullopt, P("/w"), {tab, plain}, 1};
  store.workspaces["local"] = {{page}, "p1"};
  // Added last but expected first, as the workspaces are written in key order. Having no active
  // page, it is written with "pages" alone.
  store.workspaces["empty"] = {};
  EXPECT_EQ(codec::to_json(store).value(),
            R"({"version":2,"workspaces":{"empty":{"pages":[]},"local":{"pages":[{"id":"p1","name":"Build",)"
            R"("cwd":"/w","tabs":[{"id":"t1","root":{"kind":"split","id":"s1","axis":"vertical","ratio":0.05,)"
            R"("first":{"kind":"leaf","id":"a","cwd":"/w","title":"vim"},"second":{"kind":"leaf","id":"b"}},)"
            R"("focused_pane":"b","floating_panes":[{"id":"f","x":0.04000002,"y":0.0,"width":0.96,"height":0.22,)"
            R"("minimized":false}]},{"id":"t2","title":"logs","root":{"kind":"leaf","id":"c"},"focused_pane":"c"}],)"
            R"("active_tab":1}],"active_page":"p1"}}})");

  ASSERT_TRUE(store.save().ok());
  EXPECT_EQ(TerminalWorkspaceStore::load(), store);

  PaneNode bad = PaneNode::leaf("x");
  // JSON has no way to write infinity, so encoding must fail rather than store text that cannot be
  // read.
  tab.floating_panes[0].x = std::numeric_limits<float>::infinity();
  EXPECT_FALSE(codec::to_json(tab).ok());  // a saved layout always reads back
  // The pane's x is still infinite, yet the path error is the one reported: "root" is written
  // before "floating_panes".
  tab.root = PaneNode::leaf("a", P("/w\xff"));
  EXPECT_EQ(codec::to_json(tab).error().full(), "path contains invalid UTF-8 characters");
}

TEST_F(TerminalStore, ReadingRules) {
  struct Case {
    std::string text;
    std::string loaded;  // the store as load() gives it, re-encoded
  };
  const std::string empty = R"({"version":2,"workspaces":{}})";
  // Version 1 comes back as 1, so loading does not raise it. In the last case the focus "gone"
  // becomes the first leaf "a", the page "x" becomes "p", and the zoomed pane "b" stays because
  // that leaf exists.
  const std::vector<Case> cases = {
      {"", empty},
      {"not json", empty},
      {R"({"workspaces":{}})", empty},
      {R"({"version":1,"workspaces":{}})", R"({"version":1,"workspaces":{}})"},
      {R"({"version":2,"workspaces":{}} x)", empty},
      {R"({"version":2,"version":2})", empty},
      // A tab without "focused_pane": the whole document is unreadable.
      {R"({"workspaces":{"local":{"pages":[{"id":"p","name":"n","tabs":[{"id":"t","root":{"kind":"leaf","id":"a"}}]}]}}})",
       empty},
      {R"({"workspaces":{"local":{"pages":[{"id":"p","name":"n","active_tab":-1}]}}})", empty},
      {R"({"workspaces":{"local":{"pages":[{"id":"p","name":"n","tabs":[{"id":"t","root":{"kind":"pane","id":"a"},"focused_pane":"a"}]}]}}})",
       empty},
      // "kind" last reads as "kind" first; focus and active page repaired;
      // ratio kept outside its clamp; unknown keys ignored; nulls are none.
      {R"({"workspaces":{"w":{"pages":[{"id":"p","name":"n","custom_name":null,"cwd":null,"extra":1,"tabs":[{"id":"t",)"
       R"("title":null,"root":{"id":"s","axis":"horizontal","ratio":0.95,"first":{"id":"a","kind":"leaf"},)"
       R"("second":{"id":"b","kind":"leaf"},"kind":"split"},"focused_pane":"gone","zoomed_pane":"b"}]}],"active_page":"x"}}})",
       R"({"version":2,"workspaces":{"w":{"pages":[{"id":"p","name":"n","tabs":[{"id":"t","root":{"kind":"split","id":"s",)"
       R"("axis":"horizontal","ratio":0.95,"first":{"kind":"leaf","id":"a"},"second":{"kind":"leaf","id":"b"}},)"
       R"("focused_pane":"a","zoomed_pane":"b"}],"active_tab":0}],"active_page":"p"}}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // An empty text stands for an absent row. That case has to come first, since later cases leave
    // their row in the same database.
    if (!c.text.empty()) put_raw(c.text);
    EXPECT_EQ(codec::to_json(TerminalWorkspaceStore::load()).value(), c.loaded);
    if (!c.text.empty()) {
      EXPECT_EQ(raw(), c.text);  // load never writes
    }
  }
  // No id and an empty id share one key, which is why the tests below reach the same layout
  // through std::nullopt and "local".
  EXPECT_EQ(terminal_workspace_key(std::nullopt), "local");
  EXPECT_EQ(terminal_workspace_key(""), "local");
  EXPECT_EQ(terminal_workspace_key("w1"), "w1");
}

TEST_F(TerminalStore, UpdateWritesOnlyChangesAndKeepsAnUnreadableLayoutAside) {
  // A callback that returns false cancels the write: not even the default store is saved.
  ASSERT_TRUE(TerminalWorkspaceStore::update([](TerminalWorkspaceStore&) { return false; }).ok());
  EXPECT_FALSE(raw());

  put_raw("{broken");
  std::string page_id;
  // The callback still gets a usable store although the stored text is broken; that text is moved
  // to a key of its own, not lost.
  ASSERT_TRUE(TerminalWorkspaceStore::update([&](TerminalWorkspaceStore& s) {
                page_id = s.workspace_mut().add_page("one", std::nullopt);
                return true;
              }).ok());
  EXPECT_EQ(raw("terminal_workspace.unreadable"), "{broken");
  const auto loaded = TerminalWorkspaceStore::load();
  ASSERT_TRUE(loaded.workspace(std::nullopt));
  // The first page added to a workspace becomes its active page.
  EXPECT_EQ(loaded.workspace(std::nullopt)->active_page, page_id);
}

// Two writers at once: every change survives, because each read-change-write
// holds the write lock from its read to its write.
TEST_F(TerminalStore, ConcurrentUpdatesLoseNothing) {
  // Two writers adding 15 pages each must leave 30; a lost update would show as a smaller count.
  constexpr int kEach = 15;
  // The database exists first: two connections creating a fresh file at
  // once is another matter (the switch to write-ahead logging).
  ASSERT_TRUE(TerminalWorkspaceStore::update([](TerminalWorkspaceStore&) { return false; }).ok());
  auto writer = [](const char* name) {
    for (int i = 0; i < kEach; ++i) {
      auto st = TerminalWorkspaceStore::update([&](TerminalWorkspaceStore& s) {
        s.workspace_mut().add_page(name, std::nullopt);
        return true;
      });
      // The condition keeps error() from being called on a successful status.
      EXPECT_TRUE(st.ok()) << (st.ok() ? "" : st.error().full());
    }
  };
  std::thread a(writer, "a"), b(writer, "b");
  // Both threads must be done before the load, or the count could be taken too early.
  a.join();
  b.join();
  const auto store = TerminalWorkspaceStore::load();
  ASSERT_TRUE(store.workspace("local"));
  EXPECT_EQ(store.workspace("local")->pages.size(), size_t{2 * kEach});
}

}  // namespace
}  // namespace mirvane::core
