/*
 * Checks the sidebar's rows mostly through a panel fixture: a test fills the mirrored state, then
 * compares the ordered row ids, which show order, caps and sections at once. Clicks go through the
 * panel's activate_sidebar_row, so the list state changes as it does for a user, and the rows are
 * rebuilt on every query. The status and pulse tests call their functions directly, without a
 * panel.
 */
#include "desktop/panel/sidebar_rows.h"

#include "desktop/panel/panel_fixture.h"

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

namespace fs = std::filesystem;
using Ids = std::vector<std::string>;

// Starts with one workspace, "ws", set on the panel, and only the first section switch on; tests
// turn on what else they need. State is edited in place, and the next rows() call picks up the
// change.
struct SidebarFixture : testing::PanelFixture {
  SidebarFixture() {
    add_workspace("ws");
    state.store.prefs.sidebar_tabs = core::SidebarTabs{true, false, false, false};
    panel.set_workspace("ws", std::nullopt);
  }
  // A thread with one reply (an untouched thread is listed nowhere).
  core::Thread& thread(uint64_t id, std::optional<fs::path> project, uint64_t updated = 100) {
    core::Thread& t = add_thread(id, std::move(project));
    // One item is enough to make the thread nonempty, and so eligible.
    t.items.push_back(core::ChatItem(core::AssistantItem{"hi"}));
    t.updated_at = updated;
    return t;
  }
  // The workspace added by the constructor; a reference to the stored object, so edits reach the
  // next build.
  core::Workspace& ws() { return state.store.workspaces.front(); }
  std::vector<SidebarRow> rows(bool terminal = false) { return panel.sidebar_rows(terminal); }
  Ids ids(bool terminal = false) {
    Ids out;
    for (const auto& r : rows(terminal)) out.push_back(r.id);
    return out;
  }
  // The pointer leads into rows_, which the next row() or click() replaces. Read what is needed
  // first, or fetch the row again; null means no such row.
  const SidebarRow* row(const std::string& id) {
    rows_ = rows();
    for (const auto& r : rows_)
      if (r.id == id) return &r;
    return nullptr;
  }
  // Finds the row in a fresh build, so a click on an id that isn't listed fails the test instead
  // of acting on an old row.
  void click(const std::string& id) {
    const SidebarRow* r = row(id);
    ASSERT_NE(r, nullptr) << id;
    panel.activate_sidebar_row(*r, false);
  }
  // Keeps the last build alive for the pointer row() hands out; a local vector would leave it
  // dangling on return.
  std::vector<SidebarRow> rows_;
};

// How many rows of a group show, and what its More row says.
struct CapCase {
  const char* name;
  int kind;  // 0 a project group, 1 the chats, 2 the flat list
  int threads;
  std::size_t shown;
  // Null when the group fits its cap and no More row may appear.
  const char* more_id;
  const char* more_text;
};

TEST(SidebarRows, GroupsShowUpToTheirCapThenAMoreRowThatLiftsIt) {
  // Each kind is tried at or just under the point where rows get hidden and again beyond it, since
  // a More row must be missing at exactly the cap: 30 flat threads show whole, 31 show 30 and
  // "More (1)".
  const CapCase cases[] = {
      {"project of 3", 0, 3, 3, nullptr, nullptr},
      {"project of 4", 0, 4, 3, "more-project-/p", "More (1)"},
      {"chats of 8", 1, 8, 8, nullptr, nullptr},
      {"chats of 20", 1, 20, 8, "more-chats", "More (12)"},
      {"flat of 30", 2, 30, 30, nullptr, nullptr},
      {"flat of 31", 2, 31, 30, "more-flat-threads", "More (1)"},
  };
  for (const CapCase& c : cases) {
    SCOPED_TRACE(c.name);
    SidebarFixture f;
    f.state.store.prefs.sidebar_tabs.chats = true;
    if (c.kind == 1) f.panel.set_sidebar_tab(SidebarSection::Chats);
    // Switches the same "/p" threads between project groups and the flat list, which has its own
    // cap and More row.
    f.state.store.prefs.flat_project_threads = c.kind == 2;
    // Ids double as times, so no two threads tie and the id tie-break plays no part.
    for (int i = 1; i <= c.threads; ++i)
      f.thread(static_cast<uint64_t>(i), c.kind == 1 ? std::nullopt : std::optional<fs::path>("/p"),
               static_cast<uint64_t>(i));
    // A project starts folded and lists no threads until it is clicked.
    if (c.kind == 0) f.click("project-/p");
    auto count_threads = [&] {
      std::size_t n = 0;
      for (const auto& r : f.rows()) n += r.kind == SidebarRowKind::Thread;
      return n;
    };
    EXPECT_EQ(count_threads(), c.shown);
    if (!c.more_id) {
      for (const auto& r : f.rows()) EXPECT_NE(r.kind, SidebarRowKind::MoreThreads);
      continue;
    }
    const SidebarRow* more = f.row(c.more_id);
    ASSERT_NE(more, nullptr);
    // Read before the click below, which rebuilds rows_ and leaves `more` dangling.
    EXPECT_EQ(more->text, c.more_text);
    f.click(c.more_id);
    // After the More click the group shows whole, and its More row is gone on the next build.
    EXPECT_EQ(count_threads(), static_cast<std::size_t>(c.threads));
    EXPECT_EQ(f.row(c.more_id), nullptr);
  }
}

TEST(SidebarRows, FiveProjectsShowThenMoreProjects) {
  for (int folders : {5, 7}) {
    SCOPED_TRACE(folders);
    SidebarFixture f;
    // Saved in descending order, so the expected ids also prove that the default sort keeps the
    // saved order; sorting by name or path would put /p1 first.
    for (int i = folders; i >= 1; --i) f.ws().projects.push_back("/p" + std::to_string(i));
    Ids want{"projects-section", "project-/p7", "project-/p6", "project-/p5", "project-/p4", "project-/p3"};
    if (folders == 5) want = {"projects-section", "project-/p5", "project-/p4", "project-/p3", "project-/p2",
                              "project-/p1"};
    else want.push_back("show-more-projects");
    EXPECT_EQ(f.ids(), want);
    // Five folders are exactly the cap: nothing is hidden and there is no row to click.
    if (folders == 5) continue;
    EXPECT_EQ(f.row("show-more-projects")->text, "More projects (2)");
    f.click("show-more-projects");
    // The header and all seven projects.
    EXPECT_EQ(f.ids().size(), 8u);
    EXPECT_EQ(f.row("show-more-projects"), nullptr);
  }
}

TEST(SidebarRows, ProjectRowsCountFoldAndHighlight) {
  SidebarFixture f;
  // All three share the default time, so the id tie-break sets the order expected below.
  for (uint64_t id : {1, 2, 3}) f.thread(id, "/api");
  f.state.running.insert(2);
  const SidebarRow* p = f.row("project-/api");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->count, 3u);
  EXPECT_TRUE(p->running);
  EXPECT_FALSE(p->expanded);
  f.click("project-/api");
  // Fetched again because the click replaced the rows p pointed into.
  p = f.row("project-/api");
  EXPECT_TRUE(p->expanded);
  // The count drops to 0 once the three threads are listed under the row.
  EXPECT_EQ(p->count, 0u);
  EXPECT_EQ(f.ids(), (Ids{"projects-section", "project-/api", "project-thread:1", "project-thread:2",
                          "project-thread:3"}));
  f.click("project-/api");
  EXPECT_EQ(f.ids(), (Ids{"projects-section", "project-/api"}));

  // The active folder's row lights up while no thread is selected and the
  // terminal is not shown; the same folder written with a trailing "/".
  f.panel.open_project_folder(fs::path("/api/"));
  // The row comes from the threads' "/api" while the panel's folder is "/api/", so this holds only
  // if the two spellings compare as one folder.
  EXPECT_TRUE(f.row("project-/api")->highlighted);
  f.panel.open_thread(1);
  EXPECT_FALSE(f.row("project-/api")->highlighted);
}

TEST(SidebarRows, GroupedOrderUsesDecimalTextFlatAndChatsNumbers) {
  SidebarFixture f;
  f.state.store.prefs.sidebar_tabs.chats = true;
  f.state.store.prefs.sidebar_layout = core::SidebarLayout::List;
  // 9 and 10 tie at 50, and their text order differs from their numeric order; 11 is newer and
  // leads either way.
  f.thread(9, "/p", 50);
  f.thread(10, "/p", 50);
  f.thread(11, "/p", 60);
  // 29 and 100 tie as well: numbers put 29 first, text would put 100 first.
  f.thread(29, std::nullopt, 50);
  f.thread(100, std::nullopt, 50);
  f.click("project-/p");
  EXPECT_EQ(f.ids(), (Ids{"projects-section", "project-/p", "project-thread:11", "project-thread:10",
                          "project-thread:9", "chats-section", "thread:29", "thread:100"}));
  f.state.store.prefs.flat_project_threads = true;
  // The same project threads now come out as 11, 9, 10, because the flat list breaks ties by
  // number. The project row is gone although it was expanded.
  EXPECT_EQ(f.ids(), (Ids{"projects-section", "thread:11", "thread:9", "thread:10", "chats-section", "thread:29",
                          "thread:100"}));
  // A folder on the row tells project threads from chats, which have none.
  for (const auto& r : f.rows())
    if (r.kind == SidebarRowKind::Thread && r.folder) {
      EXPECT_TRUE(r.flat);
    }
}

TEST(SidebarRows, ProjectSortNameAndRecentlyActive) {
  SidebarFixture f;
  // Mixed case and two folders named "api" test lowercasing and the path tie-break together; plain
  // byte order would put Beta before alpha.
  f.ws().projects = {"/x/Beta", "/y/alpha", "/z/api", "/a/api", "/empty", "/pref"};
  f.state.store.prefs.projects = {"/pref"};
  f.state.store.prefs.project_sort = core::ProjectSort::Name;
  // Six folders are one over the cap, and the last would be hidden without this.
  f.panel.show_more_projects();
  EXPECT_EQ(f.ids(), (Ids{"projects-section", "project-/y/alpha", "project-/a/api", "project-/z/api",
                          "project-/x/Beta", "project-/empty", "project-/pref"}));
  f.thread(1, "/z/api", 10);
  f.thread(2, "/x/Beta", 20);
  // The keys become 20 for Beta, 10 for /z/api, 1 for /pref and 0 for the other three, which then
  // follow by path.
  f.state.store.prefs.project_sort = core::ProjectSort::Recent;
  // Threads first, then the preference's folder, then the rest by path.
  EXPECT_EQ(f.ids(), (Ids{"projects-section", "project-/x/Beta", "project-/z/api", "project-/pref",
                          "project-/a/api", "project-/empty", "project-/y/alpha"}));
}

TEST(SidebarRows, RemovedPickedArchivedAndUntouched) {
  SidebarFixture f;
  f.state.store.prefs.sidebar_tabs.chats = true;
  f.state.store.prefs.sidebar_layout = core::SidebarLayout::List;
  f.thread(1, "/gone", 10);
  f.thread(2, "/gone", 5).settled = true;
  f.thread(3, "/kept", 7);
  f.thread(4, std::nullopt, 8).settled = true;
  f.add_thread(5, "/new");  // no items: untouched
  // Written with a trailing slash, unlike the threads' "/gone", so removal must not depend on the
  // spelling.
  f.ws().removed_projects = {"/gone/"};
  EXPECT_EQ(f.ids(), (Ids{"projects-section", "project-/kept", "chats-section", "chats-empty", "archived"}));
  const SidebarRow* archived = f.row("archived");
  // Thread 2 counts although its folder is removed: removal hides the project and its live
  // threads, not the archived ones. Thread 4 is an archived chat.
  EXPECT_EQ(archived->count, 2u);
  f.click("archived");
  EXPECT_EQ(f.ids(), (Ids{"projects-section", "project-/kept", "chats-section", "chats-empty", "archived",
                          "thread:4", "thread:2"}));
  f.state.store.prefs.flat_project_threads = true;
  // Thread 1 is missing here too, as the flat list leaves out removed folders by its own check.
  // The Archived group stays open across the switch.
  EXPECT_EQ(f.ids(), (Ids{"projects-section", "thread:3", "chats-section", "chats-empty", "archived",
                          "thread:4", "thread:2"}));

  // A picked folder outside the workspace's list: just it, expanded.
  f.state.store.prefs.flat_project_threads = false;
  f.panel.pick_project(fs::path("/elsewhere"));
  // The pick drops thread 2 from Archived because its folder differs; thread 4 has no folder and
  // stays with the chats.
  EXPECT_EQ(f.ids(), (Ids{"projects-section", "project-/elsewhere", "chats-section", "chats-empty", "archived",
                          "thread:4"}));
  EXPECT_TRUE(f.row("project-/elsewhere")->expanded);
}

TEST(SidebarRows, SectionsByLayoutTabAndWorkspace) {
  SidebarFixture f;
  auto& tabs = f.state.store.prefs.sidebar_tabs;
  // The list layout with every section off still shows Projects.
  tabs = core::SidebarTabs{false, false, false, false};
  f.state.store.prefs.sidebar_layout = core::SidebarLayout::List;
  EXPECT_EQ(f.ids(), (Ids{"projects-section", "projects-empty"}));
  // A folded section lists nothing; folding twice restores it.
  f.click("projects-section");
  EXPECT_EQ(f.ids(), (Ids{"projects-section"}));
  // Fetched with rows() because the flag doesn't show in the ids; the section header is the first
  // row.
  EXPECT_TRUE(f.rows().front().collapsed);
  f.click("projects-section");
  EXPECT_EQ(f.ids(), (Ids{"projects-section", "projects-empty"}));

  tabs = core::SidebarTabs{true, true, false, true};
  // The only thread is an archived chat, so Chats reads as empty while the Archived row appears.
  f.thread(1, std::nullopt).settled = true;
  EXPECT_EQ(f.ids(true), (Ids{"projects-section", "projects-empty", "chats-section", "chats-empty",
                              "terminal-section", "archived"}));
  // Without a terminal workspace there is no Terminal section.
  EXPECT_EQ(f.ids(false).size(), 5u);

  // Left layout on the terminal tab: nothing, not even Archived; headers
  // there do not fold.
  f.state.store.prefs.sidebar_layout = core::SidebarLayout::Left;
  f.panel.set_sidebar_tab(SidebarSection::Terminal);
  // Outside the list layout the terminal has no header, and with neither Projects nor Chats shown
  // the archived chat is dropped as well.
  EXPECT_TRUE(f.ids(true).empty());
  f.panel.set_sidebar_tab(SidebarSection::Chats);
  EXPECT_EQ(f.ids(), (Ids{"chats-section", "chats-empty", "archived"}));
  // The header isn't foldable in this layout, so the click must leave the rows as they were.
  f.click("chats-section");
  EXPECT_EQ(f.ids(), (Ids{"chats-section", "chats-empty", "archived"}));

  // No workspace: no thread anywhere.
  f.panel.set_workspace(std::nullopt, std::nullopt);
  // Without a workspace no thread is eligible, so the Archived row goes too; the section header
  // depends on the tab alone.
  EXPECT_EQ(f.ids(), (Ids{"chats-section", "chats-empty"}));
}

TEST(SidebarRows, ThreadRowStatus) {
  using core::ChatItem;
  // One row per status rule. The flags fill the mirror state and the stopping argument, and
  // `items` is the transcript in order, oldest first.
  struct Case {
    const char* name;
    std::vector<ChatItem> items;
    bool running;
    bool stopping;
    bool queue_failed;
    bool unread;
    ThreadRowStatus want;
  };
  const ChatItem reply(core::AssistantItem{"ok"});
  const ChatItem end(core::TurnEnd{});
  const ChatItem error(core::ErrorItem{"boom"});
  const ChatItem plan(core::PlanItem{});
  core::ApprovalItem asked;
  asked.request_id = "r";
  // Copied from `asked`, so the decision is the one difference between the two approvals.
  core::ApprovalItem answered = asked;
  answered.decision = "allow";
  // Several cases set competing signals to fix the precedence: stopping beats running, and the
  // failed error case is unread as well yet must not show Unread.
  const Case cases[] = {
      {"running after a turn end", {reply, end}, true, false, false, false, ThreadRowStatus::Running},
      {"open approval", {end, ChatItem(asked)}, true, false, false, false, ThreadRowStatus::Attention},
      {"answered approval", {end, ChatItem(answered)}, true, false, false, false, ThreadRowStatus::Running},
      {"approval of an earlier turn", {ChatItem(asked), end}, true, false, false, false, ThreadRowStatus::Running},
      {"stopping", {reply}, true, true, false, false, ThreadRowStatus::Attention},
      {"error then plan and end", {error, plan, end}, false, false, false, true, ThreadRowStatus::Failed},
      {"error then reply", {error, reply}, false, false, false, false, ThreadRowStatus::Idle},
      {"failed prompt", {reply, end}, false, false, true, false, ThreadRowStatus::Failed},
      {"unread", {reply}, false, false, false, true, ThreadRowStatus::Unread},
      {"idle", {reply}, false, false, false, false, ThreadRowStatus::Idle},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A bare state will do: thread_row_status reads the running, pending and unread entries for
    // the id and takes the thread itself as an argument, so nothing has to be in the store.
    MirrorState s;
    core::Thread t;
    t.id = 1;
    t.items = c.items;
    if (c.running) s.running.insert(1);
    if (c.unread) s.unread.insert(1);
    if (c.queue_failed) {
      core::PendingPrompt p;
      p.state.state = core::PromptState::Failed{"no agent"};
      // Becomes the front of the queue of thread 1, the one entry whose failure counts.
      s.pending[1].push_back(p);
    }
    EXPECT_EQ(thread_row_status(s, t, c.stopping), c.want);
  }
}

TEST(SidebarRows, RunningPulseSwingsBetweenFaintAndFull) {
  // The sine is 0 at both ends of the cycle, giving 0.35 + 0.65 / 2 = 0.675, so the pulse repeats
  // without a jump. The quarter points reach the two extremes.
  EXPECT_NEAR(running_pulse_opacity(0.0), 0.675, 1e-9);
  EXPECT_NEAR(running_pulse_opacity(0.25), 1.0, 1e-9);
  EXPECT_NEAR(running_pulse_opacity(0.75), 0.35, 1e-9);
  EXPECT_NEAR(running_pulse_opacity(1.0), 0.675, 1e-9);
}

TEST(SidebarRows, VisibleProjectsAndOpenInTab) {
  SidebarFixture f;
  f.ws().projects = {"/saved-b", "/saved-a"};
  f.ws().removed_projects = {"/removed"};
  f.thread(1, "/active", 50);
  f.thread(2, "/saved-a", 40);
  // Newer than the live threads of the expected folders, yet its folder must not appear: settled
  // threads add no folder. The removed folder and the bot's folder are also newer and stay out.
  f.thread(3, "/archived-only", 90).settled = true;
  f.thread(4, "/removed", 99);
  core::Thread& bot = f.thread(5, "/bot-folder", 99);
  bot.bot = "b1";
  // Ordered by latest live thread: 50, 40, then /saved-b with none. The saved order alone would
  // put /saved-b first.
  EXPECT_EQ(visible_projects(f.state, "ws"),
            (std::vector<fs::path>{"/active", "/saved-a", "/saved-b"}));
  EXPECT_TRUE(visible_projects(f.state, "nope").empty());

  // A thread of the shown folder goes into its tab; one of another folder
  // switches the folder first.
  f.panel.requests.connect([&](const AgentPanelRequest& r) {
    // The panel asks for a folder change through a request, and the test answers it by opening
    // that folder; without this handler the folder check at the end would not be met.
    if (r.kind == AgentPanelRequestKind::SetProject) f.panel.open_project_folder(r.path);
  });
  f.panel.open_project_folder(fs::path("/active"));
  f.panel.open_thread_in_tab(1);
  // Opening the same thread again must reuse its tab, hence the single entry below.
  f.panel.open_thread_in_tab(1);
  EXPECT_EQ(f.panel.chat_tab_set_mut().tabs, (std::vector<std::optional<uint64_t>>{1}));
  f.panel.open_thread_in_tab(2);
  EXPECT_EQ(f.panel.folder(), fs::path("/saved-a"));
  // Just thread 2: the tab of thread 1 is not in the set shown after the switch to /saved-a.
  EXPECT_EQ(f.panel.chat_tab_set_mut().tabs, (std::vector<std::optional<uint64_t>>{2}));
}

}  // namespace
}  // namespace mirvane::desktop
