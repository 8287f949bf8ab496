/*
 * Tests the panel's workspace operations and the loading of threads that live on other devices.
 * Calls go to a real panel over the fixture's in-memory state, while callbacks such as
 * push_workspace, load_thread and raise_window_showing are replaced by recorders. The checks then
 * compare three things: the stored records, what the panel reports as active or selected, and what
 * was handed to the callbacks.
 */
#include "desktop/panel/agent_panel.h"

#include "core/model/desktop_core/chat_tabs.h"
#include "desktop/panel/panel_fixture.h"

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

using testing::PanelFixture;
using Tabs = std::vector<std::optional<uint64_t>>;

// Starts on workspace a, which is local, with b living on dev1. Records given to push_workspace
// are copied into `pushed`, so a test can see which ones would be sent to a device and in what
// order.
struct WorkspacesFixture : PanelFixture {
  WorkspacesFixture() {
    add_workspace("a");
    add_workspace("b");
    state.store.workspaces[1].device = "dev1";
    panel.set_workspace("a", std::nullopt);
    panel.push_workspace = [this](const core::Workspace& ws) { pushed.push_back(ws); };
  }
  std::vector<core::Workspace> pushed;
};

TEST(AgentPanelWorkspaces, CreateAppendsStoresAndSendsADevicesRecordThere) {
  WorkspacesFixture f;
  // Counted from here, so saves made during set-up do not matter; the two creates must add exactly
  // one each.
  const int saves = f.saves;
  const std::string here = f.panel.create_workspace("Home", "\U0001F3E0", std::nullopt);
  const std::string there = f.panel.create_workspace("Lab", std::nullopt, std::make_pair("dev2", "Lab box"));
  ASSERT_EQ(f.state.store.workspaces.size(), 4u);
  // a and b take places 0 and 1, so the new workspaces land at 2 and 3 in the order of creation.
  EXPECT_EQ(f.state.store.workspaces[2].id, here);
  EXPECT_EQ(here.rfind("ws_", 0), 0u);
  EXPECT_EQ(f.state.store.workspaces[2].icon, "\U0001F3E0");
  EXPECT_EQ(f.state.store.workspaces[3].device, "dev2");
  EXPECT_EQ(f.state.store.workspaces[3].device_name, "Lab box");
  // Only the device's workspace goes to its device; neither is shown yet.
  ASSERT_EQ(f.pushed.size(), 1u);
  EXPECT_EQ(f.pushed[0].id, there);
  EXPECT_EQ(f.panel.active_workspace(), "a");
  EXPECT_EQ(f.saves, saves + 2);

  // This workspace lives on dev2, so the edit is pushed again; the local one edited afterwards
  // leaves the count at 2.
  f.panel.update_workspace(there, "Lab 2", std::nullopt);
  EXPECT_EQ(f.state.store.workspaces[3].title, "Lab 2");
  ASSERT_EQ(f.pushed.size(), 2u);
  f.panel.update_workspace(here, "Home 2", std::nullopt);
  // An update replaces the icon as well as the title: passing none clears the one set at creation.
  EXPECT_EQ(f.state.store.workspaces[2].icon, std::nullopt);
  EXPECT_EQ(f.pushed.size(), 2u);
}

TEST(AgentPanelWorkspaces, SwitchTakesTheDeviceTabsAndSelection) {
  WorkspacesFixture f;
  f.add_thread(1).workspace = "a";
  f.add_thread(2).workspace = "b";
  f.state.store.threads[1].machine = "dev1";
  // Opening the thread puts it into a's tabs, which the return to a relies on.
  f.panel.open_thread(1);
  // b's tabs were left on thread 2.
  core::TabSet b = core::chat_tabs_new(std::nullopt, "b");
  // The first tab is empty and the second active, so selecting thread 2 shows that the active
  // index is honoured and not just the first tab.
  b.tabs = {std::nullopt, 2};
  b.active = 1;
  f.state.store.prefs.tabs.push_back(b);

  f.panel.switch_workspace("b");
  EXPECT_EQ(f.panel.active_workspace(), "b");
  EXPECT_EQ(f.panel.active_device(), "dev1");
  EXPECT_EQ(f.state.store.prefs.machine, "dev1");
  EXPECT_EQ(f.state.store.prefs.active_workspace, "b");
  EXPECT_EQ(f.panel.selected_thread(), 2u);

  // Back on a, whose tab holds thread 1; an unknown id changes nothing.
  f.panel.switch_workspace("a");
  EXPECT_EQ(f.panel.selected_thread(), 1u);
  EXPECT_EQ(f.panel.active_device(), std::nullopt);
  f.panel.switch_workspace("nope");
  EXPECT_EQ(f.panel.active_workspace(), "a");

  // Thread 1 moved to b meanwhile: a shows an empty new tab.
  f.state.store.threads[0].workspace = "b";
  f.state.store.threads[0].machine = "dev1";
  // a is already active, yet switching to it again must notice that its tab's thread now belongs
  // elsewhere.
  f.panel.switch_workspace("a");
  EXPECT_EQ(f.panel.selected_thread(), std::nullopt);
  EXPECT_EQ(f.panel.chat_tab_entries().tabs, (Tabs{1, std::nullopt}));

  // A workspace another window shows is raised there; this one stays.
  std::vector<std::string> raised;
  f.panel.raise_window_showing = [&](const std::string& id) {
    raised.push_back(id);
    return true;
  };
  f.panel.switch_workspace("b");
  EXPECT_EQ(raised, (std::vector<std::string>{"b"}));
  EXPECT_EQ(f.panel.active_workspace(), "a");
  // The shown workspace skips that check.
  f.panel.switch_workspace("a");
  // Still one entry: for the workspace already shown the callback is not asked, though it would
  // have answered true.
  EXPECT_EQ(raised.size(), 1u);
}

}  // namespace
}  // namespace mirvane::desktop

namespace mirvane::desktop {
namespace {

// Transcripts of other devices' threads: who is marked loading and what
// is sent.
TEST(AgentPanelRemoteThreads, LoadRequests) {
  // The five flags from `remote` to `force` set up the thread and the call; `sent` and
  // `loading_after` are the expected outcome.
  struct Case {
    const char* name;
    bool remote;
    bool unloaded;
    bool loading;
    bool failed;
    bool force;
    bool sent;
    bool loading_after;
  };
  // A local thread or one already loading is never requested. A failed or already loaded one is
  // requested only with `force`, and only an unloaded one gets marked as loading: "loaded, opened"
  // sends a request but leaves the mark off.
  const Case cases[] = {
      {"this device", false, false, false, false, true, false, false},
      {"unloaded", true, true, false, false, false, true, true},
      {"already loading", true, true, true, false, true, false, true},
      {"failed, redrawn", true, true, false, true, false, false, false},
      {"failed, opened", true, true, false, true, true, true, true},
      {"loaded, opened", true, false, false, false, true, true, false},
      {"loaded, redrawn", true, false, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::PanelFixture f;
    core::Thread& t = f.add_thread(5);
    if (c.remote) t.machine = "dev1";
    std::unordered_set<uint64_t> unloaded;
    if (c.unloaded) unloaded.insert(5);
    if (c.loading) f.state.loading_remote.insert(5);
    if (c.failed) f.state.load_errors[5] = "offline";
    std::vector<uint64_t> sent;
    f.panel.set_unloaded_reader([&] { return &unloaded; });
    f.panel.load_thread = [&](uint64_t id) { sent.push_back(id); };
    f.panel.request_remote_thread(5, c.force);
    EXPECT_EQ(sent.size(), c.sent ? 1u : 0u);
    EXPECT_EQ(f.state.loading_remote.count(5) > 0, c.loading_after);
    // A new request drops the old error: "failed, opened" starts with "offline" stored and must
    // end without it.
    if (c.sent && c.unloaded) {
      EXPECT_EQ(f.state.load_errors.count(5), 0u);
    }
  }
}

// Thread 1 is not in the unloaded set itself, but its members 2 and 3 are. That is enough to send
// one request for the chat without force, and the loading marks go to the two members.
TEST(AgentPanelRemoteThreads, AGroupChatLoadsItsMembersOnceAndOpeningForces) {
  testing::PanelFixture f;
  f.add_thread(1).machine = "dev1";
  f.state.store.threads.back().group = testing::chat_of("g", std::nullopt);
  f.add_thread(2).member_of = 1;
  f.add_thread(3).member_of = 1;
  f.add_thread(4).machine = "dev1";
  std::unordered_set<uint64_t> unloaded{2, 3, 4};
  std::vector<uint64_t> sent;
  f.panel.set_unloaded_reader([&] { return &unloaded; });
  f.panel.load_thread = [&](uint64_t id) { sent.push_back(id); };
  f.panel.request_remote_thread(1, false);
  EXPECT_EQ(sent, (std::vector<uint64_t>{1}));
  EXPECT_EQ(f.state.loading_remote, (std::unordered_set<uint64_t>{2, 3}));
  // Opening a thread asks with force.
  f.panel.open_thread(4);
  EXPECT_EQ(sent, (std::vector<uint64_t>{1, 4}));
  EXPECT_TRUE(f.state.loading_remote.count(4));
}

// A thread of another device that holds no items yet is listed.
TEST(AgentPanelRemoteThreads, UnloadedThreadsAreListed) {
  testing::PanelFixture f;
  f.add_workspace("ws");
  f.state.store.prefs.sidebar_tabs = core::SidebarTabs{false, true, false, false};
  f.panel.set_workspace("ws", std::nullopt);
  f.add_thread(8);
  // Builds the rows afresh on each call, so the second check sees the reader installed in between.
  auto listed = [&] {
    for (const auto& r : f.panel.sidebar_rows(false))
      if (r.id == "thread:8") return true;
    return false;
  };
  EXPECT_FALSE(listed());
  std::unordered_set<uint64_t> unloaded{8};
  f.panel.set_unloaded_reader([&] { return &unloaded; });
  EXPECT_TRUE(listed());
}

}  // namespace
}  // namespace mirvane::desktop
