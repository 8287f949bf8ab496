#include "core/model/terminal_model/workspace_store.h"

#include "core/model/db/settings.h"
#include "core/model/paths.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <thread>

namespace mirvane::core {
namespace {

namespace codec = base::codec;
using P = std::filesystem::path;

class TerminalStore : public ::testing::Test {
 protected:
  void put_raw(std::string_view text) {
    auto db = db_open_connection(app_db_path());
    ASSERT_TRUE(db.ok());
    auto stmt = db->conn.prepare("INSERT OR REPLACE INTO settings (key, value) VALUES (?1, ?2)");
    ASSERT_TRUE(stmt.ok() && stmt->bind(1, "terminal_workspace").ok() && stmt->bind(2, text).ok());
    ASSERT_TRUE(stmt->exec().ok());
  }
  std::optional<std::string> raw(std::string_view key = "terminal_workspace") {
    auto db = db_open_connection(app_db_path());
    EXPECT_TRUE(db.ok());
    return db_settings_get_text(*db, key);
  }
  std::vector<std::string> aside_rows() {
    auto db = db_open_connection(app_db_path());
    EXPECT_TRUE(db.ok());
    auto stmt = db->conn.prepare("SELECT value FROM settings WHERE key LIKE 'terminal_workspace.bad-%'");
    EXPECT_TRUE(stmt.ok());
    std::vector<std::string> out;
    for (auto row = stmt->step(); row.ok() && *row; row = stmt->step()) out.emplace_back(stmt->column_text(0));
    return out;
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
  tab.floating_panes.push_back({"f", std::nullopt, std::nullopt, 0.5f, -0.3f, 2.0f, 0.15f, false});
  floating_pane_clamp_rect(tab.floating_panes[0]);
  TerminalTab plain = TerminalTab::make(std::nullopt);
  plain.id = "t2";
  plain.root.id = "c";
  plain.focused_pane = "c";
  plain.title = "logs";
  TerminalPage page{"p1", "Build", std::nullopt, P("/w"), {tab, plain}, 1};
  store.workspaces["local"] = {{page}, "p1"};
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

  // A ratio that is not finite is written 0.5.
  tab.root.ratio = std::nanf("");
  EXPECT_NE(codec::to_json(tab)->find(R"("ratio":0.5,)"), std::string::npos);
  tab.floating_panes[0].x = std::numeric_limits<float>::infinity();
  EXPECT_FALSE(codec::to_json(tab).ok());  // a saved layout always reads back
  tab.root = PaneNode::leaf("a", P("/w\xff"));
  EXPECT_EQ(codec::to_json(tab).error().full(), "path contains invalid UTF-8 characters");
}

TEST_F(TerminalStore, ReadingRules) {
  struct Case {
    std::string text;
    std::string loaded;  // the store as load() gives it, re-encoded
  };
  const std::string empty = R"({"version":2,"workspaces":{}})";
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
  // Nesting: 128 arrays and objects (the document itself counting as one)
  // read; 129 make the document unreadable.
  const auto nested = [](int depth) {
    return R"({"version":1,"workspaces":{},"deep":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
  };
  const std::vector<Case> depth_cases = {
      {nested(128), R"({"version":1,"workspaces":{}})"},
      {nested(129), empty},
  };
  for (const auto& c : depth_cases) {
    SCOPED_TRACE(c.text.size());
    put_raw(c.text);
    EXPECT_EQ(codec::to_json(TerminalWorkspaceStore::load()).value(), c.loaded);
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    if (!c.text.empty()) put_raw(c.text);
    EXPECT_EQ(codec::to_json(TerminalWorkspaceStore::load()).value(), c.loaded);
    if (!c.text.empty()) {
      EXPECT_EQ(raw(), c.text);  // load never writes
    }
  }
  EXPECT_EQ(terminal_workspace_key(std::nullopt), "local");
  EXPECT_EQ(terminal_workspace_key(""), "local");
  EXPECT_EQ(terminal_workspace_key("w1"), "w1");
}

TEST_F(TerminalStore, UpdateWritesOnlyChangesAndKeepsAnUnreadableLayoutAside) {
  ASSERT_TRUE(TerminalWorkspaceStore::update([](TerminalWorkspaceStore&) { return false; }).ok());
  EXPECT_FALSE(raw());

  put_raw("{broken");
  std::string page_id;
  ASSERT_TRUE(TerminalWorkspaceStore::update([&](TerminalWorkspaceStore& s) {
                page_id = s.workspace_mut().add_page("one", std::nullopt);
                return true;
              }).ok());
  EXPECT_EQ(aside_rows(), std::vector<std::string>{"{broken"});
  const auto loaded = TerminalWorkspaceStore::load();
  ASSERT_TRUE(loaded.workspace(std::nullopt));
  EXPECT_EQ(loaded.workspace(std::nullopt)->active_page, page_id);
}

// Two writers at once: every change survives, because each read-change-write
// holds the write lock from its read to its write.
TEST_F(TerminalStore, ConcurrentUpdatesLoseNothing) {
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
      EXPECT_TRUE(st.ok()) << (st.ok() ? "" : st.error().full());
    }
  };
  std::thread a(writer, "a"), b(writer, "b");
  a.join();
  b.join();
  const auto store = TerminalWorkspaceStore::load();
  ASSERT_TRUE(store.workspace("local"));
  EXPECT_EQ(store.workspace("local")->pages.size(), size_t{2 * kEach});
}

// Two holders of one stored layout, each changing its own copy: whichever
// saves last keeps the other's changes.
TEST_F(TerminalStore, HolderSavesMergeOtherWritersChanges) {
  {
    TerminalLayoutHolder seed = TerminalLayoutHolder::load();
    seed.store().workspace_mut().add_page("shared", std::nullopt);
    seed.store().workspace_mut("w2").add_page("other", std::nullopt);
    ASSERT_TRUE(seed.save().ok());
  }
  TerminalLayoutHolder window = TerminalLayoutHolder::load();
  TerminalLayoutHolder term = TerminalLayoutHolder::load();
  const std::string shared = window.store().workspace_mut().pages[0].id;

  // The window renames the shared page and opens a tab in it; the command
  // line adds a page (its pane runs an agent) and splits the shared tab.
  WorkspaceTerminals& wl = window.store().workspace_mut();
  ASSERT_TRUE(wl.rename_page(shared, "Renamed"));
  wl.page(shared)->add_tab();
  WorkspaceTerminals& tl = term.store().workspace_mut();
  const std::string agent_page = tl.add_page("agent", std::nullopt);
  const auto split = tl.page(shared)->tabs[0].split_focused_pane(SplitAxis::vertical, std::nullopt);
  ASSERT_TRUE(split);
  term.store().workspace_mut("w2").pages.clear();  // and closes w2's only page

  ASSERT_TRUE(term.save().ok());
  ASSERT_TRUE(window.save().ok());

  const auto stored = TerminalWorkspaceStore::load();
  EXPECT_EQ(stored, window.store());  // the saver holds what it wrote
  const WorkspaceTerminals& local = *stored.workspace("local");
  ASSERT_EQ(local.pages.size(), 2u);
  EXPECT_EQ(local.pages[0].name, "Renamed");
  EXPECT_EQ(local.pages[1].id, agent_page);
  // A page both sides changed merges its tabs: the split (theirs) and the
  // new tab (ours) both survive.
  ASSERT_EQ(local.pages[0].tabs.size(), 2u);
  EXPECT_TRUE(local.pages[0].tabs[0].root.contains_leaf(*split));
  EXPECT_EQ(local.active_page, window.store().workspace("local")->active_page);
  ASSERT_TRUE(stored.workspace("w2"));
  EXPECT_TRUE(stored.workspace("w2")->pages.empty());

  // A page deleted by one side and changed by the other stays; deleted
  // and untouched, it goes.
  TerminalLayoutHolder a = TerminalLayoutHolder::load();
  TerminalLayoutHolder b = TerminalLayoutHolder::load();
  a.store().workspace_mut().remove_page(shared);
  a.store().workspace_mut().remove_page(agent_page);
  b.store().workspace_mut().page(agent_page)->add_tab();
  ASSERT_TRUE(b.save().ok());
  ASSERT_TRUE(a.save().ok());
  const auto after = TerminalWorkspaceStore::load();
  ASSERT_EQ(after.workspace("local")->pages.size(), 1u);
  EXPECT_EQ(after.workspace("local")->pages[0].id, agent_page);
}

TEST_F(TerminalStore, HolderKeepsAnUnreadableRowAside) {
  put_raw("{not a layout");
  TerminalLayoutHolder h = TerminalLayoutHolder::load();
  EXPECT_TRUE(h.store().workspaces.empty());
  h.store().workspace_mut().add_page("x", std::nullopt);
  ASSERT_TRUE(h.save().ok());
  EXPECT_EQ(aside_rows(), std::vector<std::string>{"{not a layout"});
  EXPECT_EQ(TerminalWorkspaceStore::load(), h.store());
}

// Two processes saving one row through holders, each adding its own pages:
// every page survives.
TEST_F(TerminalStore, TwoProcessesSavingLoseNothing) {
  constexpr int kEach = 10;
  ASSERT_TRUE(TerminalWorkspaceStore::update([](TerminalWorkspaceStore&) { return false; }).ok());
  std::vector<pid_t> children;
  for (const char* name : {"a", "b"}) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      TerminalLayoutHolder h = TerminalLayoutHolder::load();
      bool ok = true;
      for (int i = 0; i < kEach; ++i) {
        h.store().workspace_mut().add_page(name, std::nullopt);
        ok = h.save().ok() && ok;
      }
      ::_exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const auto store = TerminalWorkspaceStore::load();
  ASSERT_TRUE(store.workspace("local"));
  EXPECT_EQ(store.workspace("local")->pages.size(), size_t{2 * kEach});
}

}  // namespace
}  // namespace mirvane::core
