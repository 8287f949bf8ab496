/*
 * Runs the menu items against a real panel over a fixture state and checks what changes in the
 * store, the tabs and the selection, and what is sent out. The fixture stands in for the window:
 * it records prompts and requests, and answers a confirmation only when told to. Destructive items
 * are therefore tested twice, once dismissed and once confirmed. Two tests also call the panel
 * directly, for workspaces the menu cannot name and for work on another device.
 */
#include "desktop/panel/sidebar_menus.h"

#include "core/model/desktop_core/chat_tabs.h"
#include "desktop/panel/panel_fixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace mirvane::desktop {
namespace {

using testing::PanelFixture;
using A = SidebarMenuAction;
using Tabs = std::vector<std::optional<uint64_t>>;

std::vector<A> actions(const std::vector<SidebarMenuItem>& items) {
  std::vector<A> out;
  for (const auto& i : items) out.push_back(i.action);
  return out;
}

// A panel whose window answers every question it is asked: the asked
// prompts are kept, the confirmations run only when `answer` says so.
struct MenuFixture : PanelFixture {
  MenuFixture() {
    add_workspace("ws");
    panel.set_workspace("ws", std::nullopt);
    // The callback runs at once, inside the call that asked, so a test can check the outcome on
    // the next line. With answer false it is dropped, which acts as a dismissal.
    panel.confirm = [this](const ConfirmPrompt& prompt, std::function<void()> confirmed) {
      prompts.push_back(prompt);
      if (answer) confirmed();
    };
    // Opens the requested folder as the window would, so the panel's folder follows a SetProject
    // request. Other kinds are only recorded.
    panel.requests.connect([this](const AgentPanelRequest& r) {
      requests.push_back(r);
      if (r.kind == AgentPanelRequestKind::SetProject) panel.open_project_folder(r.path);
    });
  }
  core::Workspace& ws() { return state.store.workspaces.front(); }
  bool answer = false;
  std::vector<ConfirmPrompt> prompts;
  std::vector<AgentPanelRequest> requests;
};

TEST(SidebarMenus, ItemsInOrderWithOneSeparatorBetweenGroups) {
  const auto project = project_menu_items();
  EXPECT_EQ(actions(project), (std::vector<A>{A::NewThread, A::OpenInEditor, A::EditProject, A::Separator,
                                               A::RemoveProject}));
  EXPECT_EQ(project.back().label, "Remove Project\u2026");
  EXPECT_EQ(project.front().label, "New Thread");

  // The flag changes the middle item alone; the length and the separators stay the same.
  struct Case {
    bool settled;
    A toggle;
    const char* label;
  };
  for (const Case& c : {Case{false, A::Archive, "Archive"}, Case{true, A::Unarchive, "Unarchive"}}) {
    const auto items = thread_menu_items(c.settled);
    EXPECT_EQ(actions(items), (std::vector<A>{A::OpenInNewTab, A::Separator, c.toggle, A::Separator,
                                               A::DeleteThread}));
    EXPECT_EQ(items[2].label, c.label);
    EXPECT_EQ(items.back().label, "Delete\u2026");
    EXPECT_TRUE(items[1].label.empty());
  }
}

TEST(SidebarMenus, ArchivingLeavesEveryTabSetAndMovesTheSelection) {
  MenuFixture f;
  for (uint64_t id : {1, 2, 3}) f.add_thread(id);
  f.panel.open_thread(1);
  f.panel.open_thread(2);
  // The thread also shows in another folder's set.
  f.state.store.prefs.tabs.push_back(core::chat_tabs_new(std::filesystem::path("/src/other"), "ws"));
  // This set is not the one on show, so it proves that archiving reaches every stored set.
  f.state.store.prefs.tabs.back().tabs = {2, 3};
  ASSERT_EQ(f.panel.selected_thread(), 2u);
  const int saves = f.saves;

  run_thread_menu_item(f.panel, A::Archive, 2);
  EXPECT_TRUE(mirror_thread(f.state, 2)->settled);
  EXPECT_EQ(f.panel.chat_tab_set_mut().tabs, (Tabs{1}));
  EXPECT_EQ(f.state.store.prefs.tabs.back().tabs, (Tabs{3}));
  // Thread 2 was selected and lost its tab, so the selection falls to the tab that is now active.
  EXPECT_EQ(f.panel.selected_thread(), 1u);
  EXPECT_GT(f.saves, saves);

  // Unarchiving clears the mark and adds no tab.
  run_thread_menu_item(f.panel, A::Unarchive, 2);
  EXPECT_FALSE(mirror_thread(f.state, 2)->settled);
  EXPECT_EQ(f.panel.chat_tab_set_mut().tabs, (Tabs{1}));
  EXPECT_EQ(f.panel.selected_thread(), 1u);

  // Archiving a thread not selected keeps the selection.
  run_thread_menu_item(f.panel, A::Archive, 3);
  EXPECT_EQ(f.panel.selected_thread(), 1u);
  // Closing the last thread of a set leaves one blank tab, not an empty list.
  EXPECT_EQ(f.state.store.prefs.tabs.back().tabs, (Tabs{std::nullopt}));
}

TEST(SidebarMenus, DeletingAsksFirstAndSendsOnlyAfterDelete) {
  MenuFixture f;
  f.add_thread(7);
  f.add_thread(8, std::filesystem::path("/src/api"));
  // A member thread, used at the end to show that its deletion is never offered.
  f.add_thread(9).member_of = 7;

  run_thread_menu_item(f.panel, A::DeleteThread, 7);
  ASSERT_EQ(f.prompts.size(), 1u);
  EXPECT_EQ(f.prompts[0].title, "Delete \u201cthread 7\u201d?");
  // Thread 7 has no project, machine, bot or group, so the prompt must warn that its folder goes
  // too. Thread 8 has a project and gets the shorter text.
  EXPECT_NE(f.prompts[0].body.find("with its folder"), std::string::npos);
  EXPECT_EQ(f.prompts[0].confirm, "Delete");
  EXPECT_TRUE(f.acts.empty());  // dismissed

  f.answer = true;
  run_thread_menu_item(f.panel, A::DeleteThread, 8);
  ASSERT_EQ(f.prompts.size(), 2u);
  EXPECT_EQ(f.prompts[1].body, "The conversation is removed for good. To hide it but keep it, archive it instead.");
  ASSERT_EQ(f.acts.size(), 1u);
  // The expected message is an object with one key, RemoveThread, holding the array [8, true].
  base::codec::Value pair = base::codec::Value::array();
  pair.push_back(base::codec::Value(uint64_t{8}));
  pair.push_back(base::codec::Value(true));
  base::codec::Value expected = base::codec::Value::object();
  expected.set("RemoveThread", std::move(pair));
  EXPECT_EQ(f.acts[0], expected);
  // Nothing changes here before the service reports the removal.
  EXPECT_NE(mirror_thread(f.state, 8), nullptr);

  // Group members and unknown ids are not asked about.
  run_thread_menu_item(f.panel, A::DeleteThread, 9);
  run_thread_menu_item(f.panel, A::DeleteThread, 99);
  EXPECT_EQ(f.prompts.size(), 2u);
}

TEST(SidebarMenus, AnAnswerAfterThePanelIsGoneDoesNothing) {
  MirrorState state;
  core::Thread t;
  t.id = 1;
  state.store.threads.push_back(t);
  // Keeps the confirmation beyond the panel's scope, as happens when a question is still open
  // while its panel closes.
  std::function<void()> later;
  int sent = 0;
  {
    AgentPanel panel([&] { return &state; });
    panel.act_discarding = [&](base::codec::Value) { ++sent; };
    panel.confirm = [&](const ConfirmPrompt&, std::function<void()> confirmed) { later = std::move(confirmed); };
    panel.confirm_delete_thread(1);
  }
  // Shows that a question really was asked; otherwise a count of zero sends would prove nothing.
  ASSERT_TRUE(later);
  later();
  EXPECT_EQ(sent, 0);
}

TEST(SidebarMenus, RemovingAProjectOfThisComputer) {
  MenuFixture f;
  const std::filesystem::path api("/src/api"), web("/src/web");
  f.ws().projects = {api, web};
  // The folder is listed twice here, so the later check also shows that every matching entry goes.
  f.state.store.prefs.projects = {api, web, api};
  f.panel.new_thread_in_folder(api);
  ASSERT_EQ(f.panel.folder(), api);
  f.panel.pick_project(api);

  // "Cancel" keeps the project.
  run_project_menu_item(f.panel, A::RemoveProject, api);
  ASSERT_EQ(f.prompts.size(), 1u);
  EXPECT_EQ(f.prompts[0].title, "Remove \u201capi\u201d?");
  EXPECT_EQ(f.prompts[0].confirm, "Remove");
  EXPECT_EQ(f.ws().projects.size(), 2u);

  f.answer = true;
  // Drops the request sent while setting up, so that requests[0] below comes from the removal.
  f.requests.clear();
  // The trailing slash shows that folders are matched as paths and not by spelling.
  run_project_menu_item(f.panel, A::RemoveProject, std::filesystem::path("/src/api/"));
  EXPECT_EQ(f.ws().projects, (std::vector<std::filesystem::path>{web}));
  EXPECT_EQ(f.ws().removed_projects.size(), 1u);
  EXPECT_EQ(f.state.store.prefs.projects, (std::vector<std::filesystem::path>{web}));
  EXPECT_FALSE(f.panel.sidebar_list().picked_project);
  EXPECT_TRUE(f.panel.sidebar_list().expanded_projects.empty());
  // The panel leaves the folder it showed.
  ASSERT_FALSE(f.requests.empty());
  EXPECT_EQ(f.requests[0].kind, AgentPanelRequestKind::SetProject);
  // A SetProject request without a path means that no project is shown any more.
  EXPECT_FALSE(f.requests[0].path);
  EXPECT_FALSE(f.panel.folder());

  // An unknown workspace changes nothing.
  const int saves = f.saves;
  // Both calls return before save(), so the save count must not move.
  f.panel.remove_project_from_workspace(std::string("gone"), web);
  f.panel.remove_project_from_workspace(std::nullopt, web);
  EXPECT_EQ(f.ws().projects.size(), 1u);
  EXPECT_EQ(f.saves, saves);
}

TEST(SidebarMenus, RemovingAProjectOfAnotherDevicePushesTheWorkspace) {
  MenuFixture f;
  // The device stored on the workspace selects the remote branch, although the panel itself was
  // set up without a device.
  f.ws().device = "box";
  const std::filesystem::path api("/home/u/api"), web("/home/u/web");
  f.ws().projects = {api, web};
  std::vector<core::Workspace> pushed;
  // Stores a copy per push, so each entry keeps the project list as it was at that moment.
  f.panel.push_workspace = [&](const core::Workspace& w) { pushed.push_back(w); };
  f.state.store.prefs.remote_dirs["box"] = web;
  f.state.store.prefs.projects = {api};

  f.panel.remove_project_from_workspace(std::string("ws"), api);
  EXPECT_EQ(f.state.store.prefs.remote_dirs.at("box"), web);  // another folder is remembered
  EXPECT_EQ(f.state.store.prefs.projects.size(), 1u);          // this computer's list is not the device's
  f.panel.remove_project_from_workspace(std::string("ws"), web);
  EXPECT_FALSE(f.state.store.prefs.remote_dirs.count("box"));
  // One push per removal; the second has no projects because both folders are gone by then.
  ASSERT_EQ(pushed.size(), 2u);
  EXPECT_TRUE(pushed[1].projects.empty());
}

TEST(SidebarMenus, NewThreadOpenInEditorAndEdit) {
  MenuFixture f;
  const std::filesystem::path api("/src/api");
  f.add_thread(1, api);
  f.panel.open_thread(1);
  // Starts on the other section, so the switch to Projects below must come from the menu item.
  f.panel.set_sidebar_tab(SidebarSection::Chats);

  run_project_menu_item(f.panel, A::NewThread, api);
  EXPECT_EQ(f.panel.folder(), api);
  EXPECT_EQ(f.panel.effective_sidebar_tab(), SidebarSection::Projects);
  // The new thread is a blank tab after thread 1's. It has no id yet, which is why nothing is
  // selected.
  EXPECT_EQ(f.panel.chat_tab_set_mut().tabs, (Tabs{1, std::nullopt}));
  EXPECT_FALSE(f.panel.selected_thread());

  f.requests.clear();
  run_project_menu_item(f.panel, A::OpenInEditor, api);
  run_project_menu_item(f.panel, A::EditProject, api);
  // Each of the two items sends exactly one request and leaves the opening to whoever listens.
  ASSERT_EQ(f.requests.size(), 2u);
  EXPECT_EQ(f.requests[0].kind, AgentPanelRequestKind::OpenFolderInEditor);
  EXPECT_EQ(f.requests[0].path, api);
  EXPECT_EQ(f.requests[1].kind, AgentPanelRequestKind::OpenProjectDialog);
  EXPECT_EQ(f.requests[1].path, api);

  // On another device the folder joins the workspace and is that device's
  // folder; the local folder stays.
  f.panel.set_workspace("ws", "box");
  const std::filesystem::path there("/home/u/site");
  f.panel.new_thread_in_folder(there);
  EXPECT_EQ(f.state.store.prefs.remote_dirs.at("box"), there);
  EXPECT_EQ(f.ws().projects.front(), there);
  EXPECT_EQ(f.panel.folder(), api);
  // Without a folder, the device's remembered entry is erased, not set to an empty path.
  f.panel.new_thread_in_folder(std::nullopt);
  EXPECT_FALSE(f.state.store.prefs.remote_dirs.count("box"));
}

}  // namespace
}  // namespace mirvane::desktop
