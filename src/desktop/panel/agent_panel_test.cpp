/*
 * Drives a panel over a fixture's state and checks its chat tabs, its visit history, its sidebar
 * sections and what it writes back. The tests add threads to the state, call the panel as a window
 * would and read the outcome from the panel or straight from the stored preferences. The fixture's
 * records carry the rest: saves tells whether a call stored something, acts lists what was sent.
 * Steps within a test build on each other, so moving one changes the values expected after it.
 */
#include "desktop/panel/agent_panel.h"

#include "core/model/desktop_core/chat_tabs.h"
#include "desktop/panel/panel_fixture.h"

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

using testing::PanelFixture;
using Tabs = std::vector<std::optional<uint64_t>>;

// Four threads without a folder, with the fixture playing the window's part. The panel asks for a
// project switch through a request, so the handler has to carry out SetProject, or opening a
// thread of another folder would not bring up that folder's tabs.
struct TabsFixture : PanelFixture {
  TabsFixture() {
    for (uint64_t id : {1, 2, 3, 4}) add_thread(id);
    panel.requests.connect([this](const AgentPanelRequest& r) {
      if (r.kind == AgentPanelRequestKind::SetProject) panel.open_project_folder(r.path);
    });
  }
  // Tabs 1..n, the last active.
  void open(std::initializer_list<uint64_t> ids) {
    for (uint64_t id : ids) panel.open_thread(id);
  }
  Tabs tabs() { return panel.chat_tab_set_mut().tabs; }
  uint64_t active() { return panel.chat_tab_set_mut().active; }
};

TEST(AgentPanelTabs, ClosingPicksTheNeighbourAndReopensInReverse) {
  TabsFixture f;
  f.open({1, 2, 3});
  EXPECT_EQ(f.tabs(), (Tabs{1, 2, 3}));
  EXPECT_EQ(f.active(), 2u);
  f.panel.close_chat_tab(2);  // the active last tab: its left neighbour
  EXPECT_EQ(f.tabs(), (Tabs{1, 2}));
  EXPECT_EQ(f.panel.selected_thread(), 2u);
  f.panel.close_chat_tab(0);  // left of the active: it stays active
  EXPECT_EQ(f.tabs(), (Tabs{2}));
  EXPECT_EQ(f.panel.selected_thread(), 2u);
  // The newest closed thread stands last: 3 was closed first, then 1.
  EXPECT_EQ(f.panel.closed_tabs(), (std::vector<uint64_t>{3, 1}));
  f.panel.close_chat_tab(0);  // the last tab leaves one empty tab
  EXPECT_EQ(f.tabs(), (Tabs{std::nullopt}));
  EXPECT_EQ(f.panel.selected_thread(), std::nullopt);
  // Closing the lone empty tab leaves it in place and adds nothing to the closed list, which holds
  // thread ids only.
  f.panel.close_chat_tab(0);
  EXPECT_EQ(f.tabs(), (Tabs{std::nullopt}));
  EXPECT_EQ(f.panel.closed_tabs(), (std::vector<uint64_t>{3, 1, 2}));

  // A thread gone from the state is skipped on reopening.
  std::erase_if(f.state.store.threads, [](const core::Thread& t) { return t.id == 1; });
  // The closed list is {3, 1, 2} and is taken from the end. The first call puts 2 into the empty
  // tab; the second passes over 1, whose record is gone, and brings back 3. Two calls therefore
  // use up three entries.
  f.panel.reopen_closed_chat_tab();
  f.panel.reopen_closed_chat_tab();
  EXPECT_EQ(f.tabs(), (Tabs{2, 3}));
  EXPECT_EQ(f.panel.selected_thread(), 3u);
  EXPECT_TRUE(f.panel.closed_tabs().empty());
  f.panel.reopen_closed_chat_tab();  // an empty stack changes nothing
  EXPECT_EQ(f.tabs(), (Tabs{2, 3}));
  EXPECT_GT(f.saves, 0);
}

TEST(AgentPanelTabs, MiddleCloseOthersRightNewAndCycle) {
  TabsFixture f;
  f.open({1, 2, 3});
  f.panel.select_chat_tab(1);
  f.panel.close_chat_tab(1);  // the active middle tab: the one after it
  EXPECT_EQ(f.tabs(), (Tabs{1, 3}));
  EXPECT_EQ(f.panel.selected_thread(), 3u);

  f.panel.new_chat_tab();
  f.panel.new_chat_tab();  // a second request keeps the one empty tab
  EXPECT_EQ(f.tabs(), (Tabs{1, 3, std::nullopt}));
  EXPECT_EQ(f.active(), 2u);
  EXPECT_EQ(f.panel.selected_thread(), std::nullopt);
  f.panel.open_thread(4);  // fills the empty active tab
  EXPECT_EQ(f.tabs(), (Tabs{1, 3, 4}));

  f.panel.select_chat_tab(0);
  f.panel.open_thread(2);  // right after the active tab
  EXPECT_EQ(f.tabs(), (Tabs{1, 2, 3, 4}));
  EXPECT_EQ(f.active(), 1u);

  // From index 1 of four tabs the first step reaches 0 and the second 3, which holds thread 4.
  f.panel.cycle_chat_tabs(-1);
  f.panel.cycle_chat_tabs(-1);  // wraps round
  EXPECT_EQ(f.panel.selected_thread(), 4u);
  f.panel.select_chat_tab(9);  // out of range: still the active tab
  EXPECT_EQ(f.panel.selected_thread(), 4u);

  f.panel.select_chat_tab(1);
  f.panel.close_chat_tabs_to_right(1);
  EXPECT_EQ(f.tabs(), (Tabs{1, 2}));
  f.panel.close_chat_tabs_to_right(1);  // nothing right of the last tab
  EXPECT_EQ(f.tabs(), (Tabs{1, 2}));
  // Tab 1 was active and is closed here, so the selection has to move to the tab that is kept.
  f.panel.close_other_chat_tabs(0);
  EXPECT_EQ(f.tabs(), (Tabs{1}));
  EXPECT_EQ(f.panel.selected_thread(), 1u);
  // Oldest first: 2 from the middle close, 3 and 4 from closing to the right, 2 again from closing
  // the others. Opening thread 2 in between did not take it off the list, so an id can stand there
  // twice.
  EXPECT_EQ(f.panel.closed_tabs(), (std::vector<uint64_t>{2, 3, 4, 2}));
}

TEST(AgentPanelTabs, EachFolderHasItsOwnSetAndMembersNeverOpen) {
  TabsFixture f;
  f.add_thread(10, "/work/api-server");
  // This member has a record in the state, unlike id 99 below, so the two refused opens cover
  // different cases.
  f.add_thread(11).member_of = 10;
  std::vector<std::optional<std::filesystem::path>> asked;
  // Runs beside the fixture's handler and only notes the path of each request.
  f.panel.requests.connect([&](const AgentPanelRequest& r) { asked.push_back(r.path); });
  f.open({1, 10});
  // Thread 1 has no folder, so its request carries no path; thread 10's names its folder, and the
  // fixture's handler then switches to it.
  EXPECT_EQ(asked, (std::vector<std::optional<std::filesystem::path>>{std::nullopt, "/work/api-server"}));
  EXPECT_EQ(f.panel.folder(), std::filesystem::path("/work/api-server"));
  EXPECT_EQ(f.tabs(), (Tabs{10}));
  // Brings back the tab set of the folderless chats but leaves the selection alone:
  // selected_thread is still 10 at the end of the test, after both refused opens.
  f.panel.open_project_folder(std::nullopt);
  EXPECT_EQ(f.tabs(), (Tabs{1}));
  f.panel.open_thread(11);
  f.panel.open_thread(99);
  EXPECT_EQ(f.panel.selected_thread(), 10u);
  EXPECT_EQ(f.panel.history(), (std::vector<uint64_t>{1, 10}));
}

TEST(AgentPanelTabs, EntriesWithoutASetAndRenameTexts) {
  TabsFixture f;
  // Nothing has been opened yet, and the entries still show one empty tab at index 0.
  EXPECT_EQ(f.panel.chat_tab_entries(), (ChatTabEntries{{std::nullopt}, 0}));
  f.open({1, 2});
  f.panel.select_chat_tab(0);
  EXPECT_EQ(f.panel.chat_tab_entries(), (ChatTabEntries{{1, 2}, 0}));

  EXPECT_EQ(chat_tab_rename_text("  Plan the release \n"), "Plan the release");
  EXPECT_EQ(chat_tab_rename_text(" \t "), std::nullopt);
  const std::string long_title(130, 'x');
  EXPECT_EQ(chat_tab_rename_text(long_title), std::string(120, 'x'));
  std::string wide;
  // The character takes three bytes in UTF-8, so 125 of them are 375 bytes. The expected 360 bytes
  // show that the limit of 120 counts characters, and that no character is cut in half.
  for (int i = 0; i < 125; ++i) wide += "\u540d";
  auto cut = chat_tab_rename_text(wide);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->size(), 120u * 3);
  // The text has 121 characters. Cutting it to 120 leaves 119 letters and a space, so the end must
  // be trimmed after the cut as well.
  EXPECT_EQ(chat_tab_rename_text(std::string(119, 'a') + " b"), std::string(119, 'a'));
}

TEST(AgentPanelHistory, BackForwardAndNewVisitsDropTheForwardPart) {
  TabsFixture f;
  f.open({1, 2, 3});
  EXPECT_TRUE(f.panel.can_go_back());
  EXPECT_FALSE(f.panel.can_go_forward());
  // Going back moves the cursor from 2 to 1 to 0; the entries themselves stay, which is what makes
  // going forward possible.
  f.panel.history_back();
  f.panel.history_back();
  EXPECT_EQ(f.panel.selected_thread(), 1u);
  EXPECT_EQ(f.panel.history_cursor(), 0u);
  f.panel.history_back();  // at the start: nothing
  EXPECT_EQ(f.panel.history_cursor(), 0u);
  f.panel.history_forward();
  EXPECT_EQ(f.panel.selected_thread(), 2u);
  f.panel.open_thread(2);  // the entry at the cursor: no new entry
  EXPECT_EQ(f.panel.history(), (std::vector<uint64_t>{1, 2, 3}));
  // The cursor is at 1, so the entry for 3 ahead of it is dropped before 4 is added: {1, 2, 3}
  // becomes {1, 2, 4}.
  f.panel.open_thread(4);
  EXPECT_EQ(f.panel.history(), (std::vector<uint64_t>{1, 2, 4}));
  EXPECT_EQ(f.panel.history_cursor(), 2u);
  // The cursor is already at the newest entry, so this changes nothing.
  f.panel.history_forward();
  EXPECT_EQ(f.panel.selected_thread(), 4u);
}

TEST(AgentPanelHistory, RemovedThreadsLeaveHistoryTabsAndSelection) {
  TabsFixture f;
  // The history keeps repeated visits: {1, 2, 3, 2}, with the cursor at 3.
  f.open({1, 2, 3, 2});
  f.panel.history_back();  // at 3
  // The record leaves the state before the panel is told, here and below, so threads_removed has
  // to work from the ids without a record to look up.
  std::erase_if(f.state.store.threads, [](const core::Thread& t) { return t.id == 2; });
  // Both visits to 2 go. One of them lay before the cursor, so the cursor drops from 2 to 1 and
  // still points at thread 3.
  f.panel.threads_removed({2});
  EXPECT_EQ(f.panel.history(), (std::vector<uint64_t>{1, 3}));
  EXPECT_EQ(f.panel.history_cursor(), 1u);
  EXPECT_EQ(f.tabs(), (Tabs{1, 3}));
  EXPECT_EQ(f.panel.selected_thread(), 3u);
  // The selected thread goes: the active tab's thread is shown instead.
  std::erase_if(f.state.store.threads, [](const core::Thread& t) { return t.id == 3; });
  // The entry at the cursor was the last one, so the cursor has to drop from 1 to 0 to stay inside
  // the history.
  f.panel.threads_removed({3});
  EXPECT_EQ(f.panel.history(), (std::vector<uint64_t>{1}));
  EXPECT_EQ(f.panel.history_cursor(), 0u);
  EXPECT_EQ(f.tabs(), (Tabs{1}));
  EXPECT_EQ(f.panel.selected_thread(), 1u);
}

TEST(AgentPanelSections, EffectiveTabFallsBackToTheFirstEnabled) {
  // The four switches stand for Projects, Chats, Bots and Terminal in that order, which is also
  // the order of the fallback. hostable is a second condition on Bots: when only Bots is on and
  // cannot be hosted, no section is left and Projects is shown although its switch is off.
  struct Case {
    core::SidebarTabs tabs;
    std::optional<std::string> stored;
    bool hostable;
    SidebarSection shown;
  };
  const Case cases[] = {
      {{true, true, true, true}, "chats", true, SidebarSection::Chats},
      {{true, true, true, true}, "terminal", true, SidebarSection::Terminal},
      {{true, true, true, true}, "nonsense", true, SidebarSection::Projects},
      {{true, true, true, true}, std::nullopt, true, SidebarSection::Projects},
      {{false, false, false, false}, "chats", true, SidebarSection::Projects},
      {{false, true, true, true}, "projects", true, SidebarSection::Chats},
      {{false, false, true, true}, "bots", false, SidebarSection::Terminal},
      {{false, false, true, false}, "bots", false, SidebarSection::Projects},
      {{false, false, true, false}, "bots", true, SidebarSection::Bots},
  };
  for (const auto& c : cases) {
    // A fresh panel for each case keeps the stored tab and the hostable flag of one case out of
    // the next.
    PanelFixture f;
    f.state.store.prefs.sidebar_tabs = c.tabs;
    f.state.store.prefs.tab = c.stored;
    f.panel.set_bots_hostable(c.hostable);
    SCOPED_TRACE(c.stored.value_or("-"));
    EXPECT_EQ(f.panel.effective_sidebar_tab(), c.shown);
  }
  // A pick is stored as the section shown in its place; the section
  // already picked stores nothing.
  PanelFixture f;
  f.state.store.prefs.sidebar_tabs = {true, false, true, true};
  f.state.store.prefs.tab = "projects";
  f.panel.set_sidebar_tab(SidebarSection::Chats);
  EXPECT_EQ(f.panel.effective_sidebar_tab(), SidebarSection::Projects);
  EXPECT_EQ(f.saves, 0);
  f.panel.set_sidebar_tab(SidebarSection::Terminal);
  EXPECT_EQ(f.panel.effective_sidebar_tab(), SidebarSection::Terminal);
  EXPECT_EQ(f.state.store.prefs.tab, "terminal");
  EXPECT_EQ(f.saves, 1);
  f.panel.set_sidebar_tab(SidebarSection::Terminal);
  EXPECT_EQ(f.saves, 1);
  // Chats is switched off, so this pick resolves to Projects. The same pick saved nothing above
  // because "projects" was stored already; now "terminal" is stored, so there is a change to save.
  f.panel.set_sidebar_tab(SidebarSection::Chats);
  EXPECT_EQ(f.state.store.prefs.tab, "projects");
  EXPECT_EQ(f.saves, 2);
}

TEST(AgentPanelSidebar, SectionsSwitchOnAndOffButNeverAllOff) {
  PanelFixture f;
  f.state.store.prefs.sidebar_tabs = {false, true, false, true};
  f.state.store.prefs.tab = "terminal";
  // While bots cannot be hosted, the effective tab passes over Bots even with its switch on, so
  // the flag is set before the switches are tried.
  f.panel.set_bots_hostable(true);
  // Hiding the section shown moves the tab to the next one shown.
  f.panel.set_sidebar_section(SidebarSection::Terminal, false);
  EXPECT_EQ(f.state.store.prefs.sidebar_tabs, (core::SidebarTabs{false, true, false, false}));
  EXPECT_EQ(f.panel.effective_sidebar_tab(), SidebarSection::Chats);
  EXPECT_EQ(f.state.store.prefs.tab, "chats");
  // One save covers both changes, the switch and the tab that moved with it.
  EXPECT_EQ(f.saves, 1);
  // The last one on stays on, whatever asks.
  f.panel.set_sidebar_section(SidebarSection::Chats, false);
  EXPECT_EQ(f.state.store.prefs.sidebar_tabs, (core::SidebarTabs{false, true, false, false}));
  EXPECT_EQ(f.saves, 1);
  // No change stores nothing; a section switched on is stored.
  f.panel.set_sidebar_section(SidebarSection::Chats, true);
  EXPECT_EQ(f.saves, 1);
  // Switching a section on leaves the shown tab where it is, in contrast to hiding the one shown.
  f.panel.set_sidebar_section(SidebarSection::Bots, true);
  EXPECT_EQ(f.state.store.prefs.sidebar_tabs, (core::SidebarTabs{false, true, true, false}));
  EXPECT_TRUE(f.panel.section_visible(SidebarSection::Bots));
  EXPECT_EQ(f.panel.effective_sidebar_tab(), SidebarSection::Chats);
  EXPECT_EQ(f.saves, 2);
}

TEST(AgentPanelWrites, TabsLiveInTheStateShareItAndAdoptSetsWithoutWorkspace) {
  PanelFixture f;
  for (uint64_t id : {1, 2, 3}) f.add_thread(id);
  // The set is made with neither workspace nor folder. The first open under "ws" takes it over and
  // writes the workspace into it, which is why one set is expected and not a second beside it.
  core::TabSet stored = core::chat_tabs_new(std::nullopt, std::nullopt);
  stored.tabs = {3};
  f.state.store.prefs.tabs = {stored};
  f.panel.set_workspace("ws", std::nullopt);
  f.panel.open_thread(1);
  ASSERT_EQ(f.state.store.prefs.tabs.size(), 1u);
  EXPECT_EQ(f.state.store.prefs.tabs[0].workspace, "ws");
  EXPECT_EQ(f.state.store.prefs.tabs[0].tabs, (Tabs{3, 1}));
  f.panel.new_chat_tab();
  EXPECT_EQ(f.state.store.prefs.tabs[0].tabs, (Tabs{3, 1, std::nullopt}));
  EXPECT_GT(f.saves, 0);

  // A second window's panel on the same state sees the set and keeps it.
  AgentPanel other([&] { return static_cast<const MirrorState*>(&f.state); });
  // Both panels now read and write the same state, so nothing is copied between them: the tab
  // picked here is the active index that the first panel reports at the end.
  other.set_state_writer([&] { return &f.state; });
  other.set_workspace("ws", std::nullopt);
  EXPECT_EQ(other.chat_tab_entries().tabs, (Tabs{3, 1, std::nullopt}));
  other.select_chat_tab(0);
  EXPECT_EQ(other.selected_thread(), 3u);
  EXPECT_EQ(f.panel.chat_tab_entries().active, 0u);
}

TEST(AgentPanelWrites, OpeningReadsAndRenamingStoresTheTitle) {
  PanelFixture f;
  f.add_thread(1);
  f.add_thread(2);
  f.state.unread = {1, 2};
  f.panel.open_thread(1);
  // Thread 1 is read by now, so the second open sends nothing and acts holds a single Read with
  // the thread's id.
  f.panel.open_thread(1);
  EXPECT_EQ(f.state.unread, (std::unordered_set<uint64_t>{2}));
  ASSERT_EQ(f.acts.size(), 1u);
  const base::codec::Value* read = f.acts[0].find("Read");
  ASSERT_TRUE(read && read->is_u64());
  EXPECT_EQ(read->as_u64(), 1u);

  // Opening threads may have saved already, so the renames are counted from this value.
  const int saves = f.saves;
  f.panel.rename_thread(2, "Renamed");
  EXPECT_EQ(mirror_thread(f.state, 2)->title, "Renamed");
  EXPECT_EQ(f.saves, saves + 1);
  f.panel.rename_thread(2, "Renamed");  // no change, no save
  // An unknown id is ignored: no record is made and nothing is saved.
  f.panel.rename_thread(99, "Nothing");
  EXPECT_EQ(f.saves, saves + 1);

  // Without a writer nothing is written or sent.
  AgentPanel reader([&] { return static_cast<const MirrorState*>(&f.state); });
  // Adds to the same list as the fixture's panel, so a sent act would show up as a second entry.
  // Thread 2 is still unread, which gives the open below something it could send.
  reader.act_discarding = [&](base::codec::Value v) { f.acts.push_back(std::move(v)); };
  reader.open_thread(2);
  reader.rename_thread(2, "Other");
  EXPECT_EQ(f.acts.size(), 1u);
  EXPECT_EQ(mirror_thread(f.state, 2)->title, "Renamed");
}

TEST(AgentPanelSections, ActivityFollowsRunningAndUnreadThreadsOfTheWorkspace) {
  PanelFixture f;
  f.add_workspace("ws");
  f.add_workspace("other");
  // The threads cover what counts and what does not: 1 in a project, 2 a plain chat, 3 in another
  // workspace, 4 settled, 5 a bot's chat, 6 a group chat.
  f.add_thread(1, "/p");
  f.add_thread(2);
  f.add_thread(3, "/p").workspace = "other";
  f.add_thread(4).settled = true;
  core::Bot bot;
  bot.id = "b1";
  bot.name = "Bee";
  bot.agent = "claude";
  bot.workspace = "ws";
  f.add_bot(bot);
  f.add_thread(5).bot = "b1";
  // back() is thread 5, added just above. This line has to stay ahead of the next add_thread, or
  // the chat state would land on another thread.
  f.state.store.threads.back().group = testing::chat_of(std::nullopt, std::nullopt);
  f.add_thread(6).group = testing::chat_of("g1", std::nullopt);
  f.panel.set_workspace("ws", std::nullopt);

  using A = SectionActivity;
  // Lists Projects, Chats, Bots and Terminal in that order; in each pair the first flag stands for
  // running and the second for unread.
  auto all = [&] {
    return std::vector<A>{f.panel.sidebar_section_activity(SidebarSection::Projects),
                          f.panel.sidebar_section_activity(SidebarSection::Chats),
                          f.panel.sidebar_section_activity(SidebarSection::Bots),
                          f.panel.sidebar_section_activity(SidebarSection::Terminal)};
  };
  EXPECT_EQ(all(), (std::vector<A>{{}, {}, {}, {}}));
  f.state.running.insert(3);  // another workspace's
  f.state.unread.insert(4);   // settled
  EXPECT_EQ(all(), (std::vector<A>{{}, {}, {}, {}}));
  f.state.running.insert(1);
  f.state.unread.insert(2);
  f.state.unread.insert(6);
  EXPECT_EQ(all(), (std::vector<A>{{true, false}, {false, true}, {false, true}, {}}));
  // A queued thread counts as running although 5 is not in the running set. The unread flag comes
  // from thread 6, so the section combines the marks of several threads.
  f.state.group_queued.insert(5);
  EXPECT_EQ(f.panel.sidebar_section_activity(SidebarSection::Bots), (A{true, true}));
  // The running, unread and queued sets keep their entries; losing the device is enough to blank
  // the sections.
  f.panel.set_device_connected(false);
  EXPECT_EQ(all(), (std::vector<A>{{}, {}, {}, {}}));
}

TEST(AgentPanelSections, EachSectionListsItsThreadsOfTheWorkspace) {
  PanelFixture f;
  f.add_workspace("ws");
  f.add_workspace("other");
  f.add_thread(1, "/p");
  f.add_thread(2);
  f.add_thread(3).bot = "b";
  f.add_thread(4).group = testing::chat_of("g", std::nullopt);
  // Thread 5 belongs to group chat 4 and thread 6 to another workspace, so neither id turns up in
  // the lists below.
  f.add_thread(5).member_of = 4;
  f.add_thread(6, "/p").workspace = "other";
  for (auto& t : f.state.store.threads) t.items.push_back(core::ChatItem(core::AssistantItem{"hi"}));
  f.panel.toggle_project_expanded("/p");
  using Ids = std::vector<uint64_t>;
  // Picks the section first because sidebar_rows follows the chosen tab. Rows of other kinds are
  // left out, and the ids keep the order of the rows.
  auto listed = [&](SidebarSection s) {
    f.panel.set_sidebar_tab(s);
    Ids ids;
    for (const auto& r : f.panel.sidebar_rows(true))
      if (r.kind == SidebarRowKind::Thread || r.kind == SidebarRowKind::Bot) ids.push_back(r.thread);
    return ids;
  };
  EXPECT_EQ(listed(SidebarSection::Projects), Ids{});  // no workspace: none
  f.panel.set_workspace("ws", std::nullopt);
  EXPECT_EQ(listed(SidebarSection::Projects), (Ids{1}));
  EXPECT_EQ(listed(SidebarSection::Chats), (Ids{2}));
  // The group chat; thread 3 names a bot without a record and no chat.
  EXPECT_EQ(listed(SidebarSection::Bots), (Ids{4}));
  EXPECT_EQ(listed(SidebarSection::Terminal), Ids{});

  EXPECT_EQ(f.panel.workspace_theme(), std::nullopt);
  // The other workspace's pair comes first, so taking the first entry instead of matching the id
  // would fail the next check.
  f.state.store.prefs.workspace_themes = {{"other", "nord"}, {"ws", "solarized-light"}};
  EXPECT_EQ(f.panel.workspace_theme(), "solarized-light");
}

}  // namespace
}  // namespace mirvane::desktop
