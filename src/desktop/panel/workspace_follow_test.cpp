/*
 * Checks which device and folder belong to a thread, and how a window's follow state moves as
 * threads are selected. The tests build threads directly in the fixture's state, covering
 * projects, worktrees, bot and group chats, members and other devices, then ask the panel or feed
 * its selection through follow_selection. Two table tests separate the query by thread id, which
 * leaves the disk alone, from the query for the selected thread, which may create folders. The
 * last test covers the window title and how a request's path is resolved against the folders in
 * effect.
 */
#include "desktop/panel/workspace_follow.h"

#include "core/model/threads/thread_files.h"
#include "desktop/panel/panel_fixture.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <fstream>

namespace mirvane::desktop {
namespace {

namespace fs = std::filesystem;
using testing::PanelFixture;

// Plays the window's part: it answers SetProject requests by opening the folder in the panel, and
// passes each selection into one lasting `follow` state. The flags select() returns are therefore
// relative to the previous select, not to a fresh window.
struct FollowFixture : PanelFixture {
  FollowFixture() {
    panel.requests.connect([this](const AgentPanelRequest& r) {
      if (r.kind == AgentPanelRequestKind::SetProject) panel.open_project_folder(r.path);
    });
  }
  FollowChange select(uint64_t id) {
    panel.open_thread(id);
    return follow_selection(follow, panel_selection(panel));
  }
  WorkspaceFollow follow;
};

// Each thread below differs in where its folder must come from: its own project, a worktree, a
// chat's named folder, the bot's folder, the parent chat or the panel's current folder. The
// expected device must come out as well, even when the folder is unknown.
TEST(ThreadFolder, DeviceAndFolderOfEachKindOfThread) {
  mirvane::testing::TempHome home;
  FollowFixture f;
  const fs::path repo = home.root() / "repo";
  const fs::path checkout = home.root() / "wt";
  core::Worktree wt;
  wt.repo = repo;
  wt.path = checkout;
  wt.branch = "mirvane/x";
  core::Bot bot;
  bot.id = "helper";
  bot.name = "Helper";
  bot.agent = "claude";
  f.add_bot(bot);
  // With no `folder` the chat has to fall back to the folder of its bot on `machine`; a named
  // folder wins over that.
  auto chat = [&](uint64_t id, std::optional<std::string> machine, std::optional<std::string> folder) {
    core::Thread& t = f.add_thread(id);
    t.bot = "helper";
    t.machine = std::move(machine);
    t.group = testing::chat_of(std::nullopt, std::move(folder));
    return id;
  };
  // A member gets no bot or folder here, so unless a case adds a project its folder can only be
  // found through `parent`.
  auto member = [&](uint64_t id, uint64_t parent, std::optional<std::string> machine) -> core::Thread& {
    core::Thread& t = f.add_thread(id);
    t.member_of = parent;
    t.machine = std::move(machine);
    return t;
  };
  // The project lies inside the worktree's repo, so the part below the repo is carried over:
  // repo/src becomes wt/src.
  f.add_thread(1, repo / "src").worktree = wt;
  f.add_thread(2, repo);
  f.add_thread(3).machine = "laptop";
  f.add_thread(4, repo / "src").machine = "laptop";
  // add_thread appends, so back() is thread 4; it now has both a device and a worktree, and the
  // mapping must apply there too.
  f.state.store.threads.back().worktree = wt;
  f.add_thread(5);  // a local chat of no project
  chat(10, std::nullopt, std::nullopt);
  chat(11, "laptop", std::nullopt);
  chat(12, "desk", std::nullopt);
  chat(13, "laptop", "/srv/own");
  f.add_thread(14, "/srv/p").machine = "laptop";
  f.state.store.threads.back().group = testing::chat_of("g1", std::nullopt);
  member(20, 10, std::nullopt);
  member(21, 99, std::nullopt);  // its parent was removed
  member(22, 99, std::nullopt).project = repo;
  member(23, 13, "laptop");
  member(24, 11, "laptop");
  member(25, 14, "laptop");
  member(26, 10, std::nullopt).project = repo / "src";
  f.state.store.threads.back().worktree = wt;

  // The bot's folder on the laptop is known, on the desk it is still
  // being looked up.
  f.panel.store_bot_folder(PanelTaskKey("laptop", "helper"), fs::path("/home/u/.mirvane/bots/helper"));
  // The runner and post drop the work they are given, so a lookup can start but never finish. Had
  // it run, the "/x" below could turn up as desk's folder instead of an empty answer.
  PanelJobs waiting;
  waiting.runner = [](std::function<void()>) {};
  waiting.post = [](std::function<void()>) {};
  waiting.bot_folder = [](const std::string&, const std::string&) -> base::Result<fs::path> { return fs::path("/x"); };
  f.panel.set_jobs(std::move(waiting));
  EXPECT_EQ(f.panel.device_bot_folder("desk", "helper"), std::nullopt);

  // The expected bot folder is taken from the core function, so the table does not depend on how
  // that path is laid out.
  const core::Thread* local_chat = mirror_thread(f.state, 10);
  ASSERT_NE(local_chat, nullptr);
  const std::optional<fs::path> bot_dir = core::thread_work_dir(*local_chat);
  ASSERT_TRUE(bot_dir);
  // This is the folder thread 5 falls back to, having no project, bot or group.
  f.panel.open_project_folder(home.root() / "current");

  // `want` holds the device first, empty for this computer, then the folder. A device with an
  // empty folder means the place is known but the path is not, as for thread 12.
  struct Case {
    const char* name;
    uint64_t thread;
    WorkFolder want;
  } cases[] = {
      {"a project thread mapped into its worktree", 1, {std::nullopt, checkout / "src"}},
      {"a project thread without a worktree", 2, {std::nullopt, repo}},
      {"another device's chat of no project", 3, {"laptop", std::nullopt}},
      {"another device's worktree thread", 4, {"laptop", checkout / "src"}},
      {"a local chat of no project: the current folder", 5, {std::nullopt, home.root() / "current"}},
      {"a local bot chat", 10, {std::nullopt, bot_dir}},
      {"another device's bot chat: its cached folder", 11, {"laptop", fs::path("/home/u/.mirvane/bots/helper")}},
      {"a bot folder still being looked up", 12, {"desk", std::nullopt}},
      {"a chat naming its own folder", 13, {"laptop", fs::path("/srv/own")}},
      {"another device's group chat with a project", 14, {"laptop", fs::path("/srv/p")}},
      {"a local member: its chat's folder", 20, {std::nullopt, bot_dir}},
      {"a member whose chat is gone", 21, {std::nullopt, std::nullopt}},
      {"a member whose chat is gone, with a project", 22, {std::nullopt, repo}},
      {"a remote member: the chat's own folder", 23, {"laptop", fs::path("/srv/own")}},
      {"a remote member: its bot's cached folder", 24, {"laptop", fs::path("/home/u/.mirvane/bots/helper")}},
      {"a remote member: the chat's project", 25, {"laptop", fs::path("/srv/p")}},
      {"a member's own project in its worktree", 26, {std::nullopt, checkout / "src"}},
  };
  // The overload taking an id needs no selected thread, so the cases do not influence each other
  // through the selection.
  for (const Case& c : cases) {
    const WorkFolder got = f.panel.thread_work_folder(c.thread);
    EXPECT_EQ(got.device, c.want.device) << c.name;
    EXPECT_EQ(got.folder, c.want.folder) << c.name;
  }
  // Asking made nothing on disk.
  EXPECT_FALSE(fs::exists(*bot_dir));
  // The worktree was never created, so the wt/src answers for threads 1, 4 and 26 came from
  // mapping paths alone.
  EXPECT_FALSE(fs::exists(checkout));

  // A conversation not created yet works where a new one would.
  EXPECT_EQ(f.panel.thread_work_folder(777), (WorkFolder{std::nullopt, home.root() / "current"}));
  // Once the active workspace lives on the laptop, a conversation not yet created takes that
  // device's entry in remote_dirs and no longer the folder open on this computer.
  f.add_workspace("remote-ws");
  f.state.store.workspaces.back().device = "laptop";
  f.state.store.prefs.remote_dirs["laptop"] = "/home/u/site";
  f.panel.set_workspace("remote-ws", "laptop");
  EXPECT_EQ(f.panel.thread_work_folder(777), (WorkFolder{"laptop", fs::path("/home/u/site")}));
}

// The folder the window follows for the selected thread: only this
// computer's threads give one; a bot's or group chat's folder is made when
// missing (a chat's own folder is taken as named), a worktree's mapped
// project must exist, and a cloud bot's chat has none here.
TEST(ThreadWorkFolder, TheSelectedLocalThreadsFolderMadeOrCheckedAndNoneForACloudBot) {
  mirvane::testing::TempHome home;
  FollowFixture f;
  const fs::path repo = home.root() / "repo";
  const fs::path checkout = home.root() / "wt";
  // Only this worktree's src is created; thread 6 maps to it, while thread 7's worktree stays
  // missing.
  fs::create_directories(checkout / "src");
  core::Worktree wt;
  wt.repo = repo;
  wt.path = checkout;
  // The copy differs in its path alone, so threads 6 and 7 differ only in whether the mapped
  // folder exists.
  core::Worktree gone = wt;
  gone.path = home.root() / "gone";
  core::Bot local_bot;
  local_bot.id = "helper";
  local_bot.name = "Helper";
  local_bot.agent = "claude";
  f.add_bot(local_bot);
  // Copied from the local bot so that the cloud entry is what makes thread 2 come out differently
  // from thread 1.
  core::Bot cloud_bot = local_bot;
  cloud_bot.id = "sky";
  cloud_bot.name = "Sky";
  cloud_bot.cloud = core::CloudAgent{"anthropic", "agent-1", "https://cloud.example"};
  f.add_bot(cloud_bot);
  auto chat = [&](uint64_t id, std::optional<std::string> bot, std::optional<std::string> group,
                  std::optional<std::string> folder) {
    core::Thread& t = f.add_thread(id);
    t.bot = std::move(bot);
    t.group = testing::chat_of(std::move(group), std::move(folder));
  };
  chat(1, "helper", std::nullopt, std::nullopt);
  chat(2, "sky", std::nullopt, std::nullopt);
  chat(3, std::nullopt, "g1", std::nullopt);
  chat(4, std::nullopt, std::nullopt, (home.root() / "own").string());
  chat(5, "helper", std::nullopt, std::nullopt);
  // Thread 5 matches thread 1 except for the device, which must be enough to leave it without a
  // folder here.
  f.state.store.threads.back().machine = "laptop";
  f.add_thread(6, repo / "src").worktree = wt;
  f.add_thread(7, repo / "src").worktree = gone;
  f.add_thread(8, repo);
  // The checkout does exist on this disk, so the empty answer for thread 10 comes from its device
  // and not from a missing folder.
  f.add_thread(10, checkout).machine = "laptop";

  // Names the folder a thread would use without creating it, which lets the test look at the disk
  // before and after asking the panel.
  auto dir_of = [&](uint64_t id) {
    const core::Thread* t = mirror_thread(f.state, id);
    return t ? core::thread_work_dir(*t) : std::nullopt;
  };
  const std::optional<fs::path> bot_dir = dir_of(1), group_dir = dir_of(3);
  ASSERT_TRUE(bot_dir && group_dir);
  // Both folders must be missing at this point, or finding them after the loop would not show that
  // the panel made them.
  ASSERT_FALSE(fs::exists(*bot_dir));
  ASSERT_FALSE(fs::exists(*group_dir));

  struct Case {
    const char* name;
    uint64_t thread;
    std::optional<fs::path> want;
  } cases[] = {
      {"a local bot's chat: its folder", 1, bot_dir},
      {"a cloud bot's chat", 2, std::nullopt},
      {"a group chat: the group's folder", 3, group_dir},
      {"a chat naming its own folder, taken as named", 4, home.root() / "own"},
      {"another device's bot chat", 5, std::nullopt},
      {"a project in its worktree", 6, checkout / "src"},
      {"a worktree that is not on disk", 7, std::nullopt},
      {"a project thread without a worktree", 8, std::nullopt},
      {"another device's project thread", 10, std::nullopt},
  };
  // The overload without an id reads the selection, so each thread is opened first. The ASSERT
  // stops the test if opening failed, since the answer would then belong to the previous thread.
  for (const Case& c : cases) {
    f.panel.open_thread(c.thread);
    ASSERT_EQ(f.panel.selected_thread(), c.thread) << c.name;
    EXPECT_EQ(f.panel.thread_work_folder(), c.want) << c.name;
  }
  // Asking made the bot's and the group's folders, nothing for the cloud
  // bot, and left a chat's own folder alone.
  EXPECT_TRUE(fs::is_directory(*bot_dir));
  EXPECT_TRUE(fs::is_directory(*group_dir));
  // The core function still names a path for the cloud bot's chat; the panel must neither return
  // it nor create it.
  EXPECT_FALSE(fs::exists(*dir_of(2)));
  EXPECT_FALSE(fs::exists(home.root() / "own"));

  // The window following a cloud bot's chat keeps the project's folder.
  f.select(6);
  // Starting from a worktree thread gives the follow state a folder that the cloud chat then has
  // to clear. With work_folder empty, shown_folder falls back to the project's folder.
  EXPECT_EQ(f.follow.work_folder, checkout / "src");
  const FollowChange change = f.select(2);
  EXPECT_TRUE(change.folder);
  EXPECT_EQ(f.follow.work_folder, std::nullopt);
  EXPECT_EQ(f.follow.selected_bot, "sky");
  EXPECT_TRUE(f.follow.bot_conversation);
}

// One follow state goes through a chain of selections, so the order of the select calls matters:
// each expected flag is the difference from the step before.
TEST(WorkspaceFollow, SelectionChangesOnlyWhatDiffers) {
  mirvane::testing::TempHome home;
  FollowFixture f;
  const fs::path repo = home.root() / "repo";
  // The worktree must be on disk, because the panel gives no work folder for a missing one.
  fs::create_directories(home.root() / "wt");
  core::Worktree wt;
  wt.repo = repo;
  wt.path = home.root() / "wt";
  f.add_thread(1, repo).worktree = wt;
  f.add_thread(2, repo).worktree = [&] {
    core::Worktree w = wt;
    // Appending "" adds a trailing separator, so thread 2 names the same directory as thread 1
    // with a different spelling.
    w.path = home.root() / "wt" / "";
    return w;
  }();
  f.add_thread(3).machine = "laptop";  // a plain chat on another device
  f.add_thread(4, repo);
  core::Bot bot;
  bot.id = "b";
  bot.name = "B";
  bot.agent = "claude";
  f.add_bot(bot);
  for (uint64_t id : {5, 6}) {
    f.add_thread(id).bot = "b";
    f.state.store.threads.back().group = testing::chat_of(std::nullopt, std::nullopt);
  }

  FollowChange c = f.select(1);
  EXPECT_TRUE(c.folder);
  EXPECT_EQ(f.follow.work_folder, home.root() / "wt");
  EXPECT_EQ(shown_folder(f.follow, repo), home.root() / "wt");
  // Feeding in the same selection again reports nothing, as the first call already stored it.
  EXPECT_EQ(follow_selection(f.follow, panel_selection(f.panel)), FollowChange{});
  // The same folder with a trailing separator is no change.
  EXPECT_EQ(f.select(2), FollowChange{});

  c = f.select(3);
  EXPECT_EQ(f.follow.remote_chat_thread, 3u);
  // Thread 3 has no project, so the location carries the device with an empty folder.
  EXPECT_EQ(f.follow.remote_location, RemoteLocation("laptop", std::nullopt));
  EXPECT_TRUE(c.folder && c.side_panels);
  c = f.select(4);
  EXPECT_EQ(f.follow.remote_chat_thread, std::nullopt);
  EXPECT_EQ(f.follow.remote_location, std::nullopt);
  EXPECT_TRUE(c.side_panels);
  // Neither thread 3 nor thread 4 gives a work folder, so only the device and the remote chat
  // changed: the side panels are due, the file tree is not.
  EXPECT_FALSE(c.folder);
  EXPECT_EQ(shown_folder(f.follow, repo), repo);

  c = f.select(5);
  EXPECT_TRUE(c.bot);
  EXPECT_EQ(f.follow.selected_bot, "b");
  EXPECT_TRUE(f.follow.bot_conversation);
  c = f.select(6);  // another chat of the same bot
  // The selected bot and the kind of conversation are both equal to the stored ones, so moving
  // from thread 5 to 6 does not close the sub-pages.
  EXPECT_FALSE(c.bot);
}

// The base is filled in step by step, each step adding a source that outranks the one before:
// project folder, work folder, remote location, then the request's own device.
TEST(WorkspaceFollow, WindowTitleAndRequestLocations) {
  EXPECT_EQ(workspace_window_title("api-server", "Mirvane"), "api-server \u2014 Mirvane");
  EXPECT_EQ(workspace_window_title(std::nullopt, "Mirvane"), "Mirvane");
  EXPECT_EQ(workspace_window_title("", "Mirvane"), "Mirvane");

  AgentPanelRequest show(AgentPanelRequestKind::ShowFile);
  show.path = "src/main.cpp";
  RequestBase base;
  // With no folder to join, the relative path comes back as it was.
  EXPECT_EQ(resolve_request_location(base, show), (ResolvedLocation{std::nullopt, "src/main.cpp"}));
  base.folder = "/p";
  EXPECT_EQ(resolve_request_location(base, show), (ResolvedLocation{std::nullopt, "/p/src/main.cpp"}));
  base.work_folder = "/wt";
  EXPECT_EQ(resolve_request_location(base, show), (ResolvedLocation{std::nullopt, "/wt/src/main.cpp"}));
  base.remote = RemoteLocation("laptop", fs::path("/r"));
  EXPECT_EQ(resolve_request_location(base, show), (ResolvedLocation{"laptop", "/r/src/main.cpp"}));
  show.device = "desk";
  show.path = "/abs/file";
  // An absolute path ignores the base folder, and the device named in the request replaces the
  // laptop.
  EXPECT_EQ(resolve_request_location(base, show), (ResolvedLocation{"desk", "/abs/file"}));
  base.remote = RemoteLocation("laptop", std::nullopt);
  show.path = "rel";
  // The request still names desk, and the base has no folder now, so "rel" stays relative.
  EXPECT_EQ(resolve_request_location(base, show), (ResolvedLocation{"desk", "rel"}));

  EXPECT_FALSE(set_project_switches(std::nullopt, std::nullopt));
  // The comparison is by path and not by text: trailing and doubled separators do not count as a
  // switch, while gaining or losing a folder does.
  EXPECT_FALSE(set_project_switches(fs::path("/p/"), fs::path("/p")));
  EXPECT_FALSE(set_project_switches(fs::path("/a//p"), fs::path("/a/p")));
  EXPECT_TRUE(set_project_switches(fs::path("/p"), std::nullopt));
  EXPECT_TRUE(set_project_switches(std::nullopt, fs::path("/p")));
  EXPECT_TRUE(set_project_switches(fs::path("/p"), fs::path("/q")));
}

}  // namespace
}  // namespace mirvane::desktop
