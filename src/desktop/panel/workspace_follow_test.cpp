#include "desktop/panel/workspace_follow.h"

#include "desktop/panel/panel_fixture.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <fstream>

namespace mirvane::desktop {
namespace {

namespace fs = std::filesystem;
using testing::PanelFixture;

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

TEST(ThreadWorkFolder, WorktreesBotAndGroupChatsOnRealFolders) {
  mirvane::testing::TempHome home;
  FollowFixture f;
  const fs::path repo = home.root() / "repo";
  const fs::path checkout = home.root() / "wt";
  fs::create_directories(repo / "src");
  fs::create_directories(checkout / "src");
  core::Worktree wt;
  wt.repo = repo;
  wt.path = checkout;
  wt.branch = "mirvane/x";
  f.add_thread(1, repo / "src").worktree = wt;
  f.add_thread(2, home.root() / "gone").worktree = [&] {
    core::Worktree w = wt;
    w.path = home.root() / "missing";
    return w;
  }();
  f.add_thread(3, repo);  // no worktree
  core::Bot local;
  local.id = "local-bot";
  local.name = "Local";
  local.agent = "claude";
  core::Bot cloud = local;
  cloud.id = "cloud-bot";
  cloud.cloud = core::CloudAgent{"provider", "agent", "https://example.invalid"};
  f.add_bot(local);
  f.add_bot(cloud);
  f.add_thread(4).bot = "local-bot";
  f.state.store.threads.back().group = testing::chat_of(std::nullopt, std::nullopt);
  f.add_thread(5).bot = "cloud-bot";
  f.state.store.threads.back().group = testing::chat_of(std::nullopt, std::nullopt);
  const fs::path own = home.root() / "group-folder-not-made";
  f.add_thread(6).group = testing::chat_of("g1", own.string());
  f.add_thread(7, repo).machine = "laptop";
  f.state.store.threads.back().worktree = wt;

  auto work = [&](uint64_t id) {
    f.panel.open_thread(id);
    return f.panel.thread_work_folder();
  };
  EXPECT_EQ(work(1), checkout / "src");
  EXPECT_EQ(work(2), std::nullopt);
  EXPECT_EQ(work(3), std::nullopt);
  auto bot_folder = work(4);
  ASSERT_TRUE(bot_folder);
  EXPECT_TRUE(fs::is_directory(*bot_folder));  // made on first use
  EXPECT_EQ(work(5), std::nullopt);
  EXPECT_EQ(work(6), own);  // a chat's own folder is taken unchecked
  EXPECT_FALSE(fs::exists(own));
  EXPECT_EQ(work(7), std::nullopt);  // another device's thread
}

TEST(WorkspaceFollow, SelectionChangesOnlyWhatDiffers) {
  mirvane::testing::TempHome home;
  FollowFixture f;
  const fs::path repo = home.root() / "repo";
  fs::create_directories(home.root() / "wt");
  core::Worktree wt;
  wt.repo = repo;
  wt.path = home.root() / "wt";
  f.add_thread(1, repo).worktree = wt;
  f.add_thread(2, repo).worktree = [&] {
    core::Worktree w = wt;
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
  EXPECT_EQ(follow_selection(f.follow, panel_selection(f.panel)), FollowChange{});
  // The same folder with a trailing separator is no change.
  EXPECT_EQ(f.select(2), FollowChange{});

  c = f.select(3);
  EXPECT_EQ(f.follow.remote_chat_thread, 3u);
  EXPECT_EQ(f.follow.remote_location, RemoteLocation("laptop", std::nullopt));
  EXPECT_TRUE(c.folder && c.side_panels);
  c = f.select(4);
  EXPECT_EQ(f.follow.remote_chat_thread, std::nullopt);
  EXPECT_EQ(f.follow.remote_location, std::nullopt);
  EXPECT_TRUE(c.side_panels);
  EXPECT_FALSE(c.folder);
  EXPECT_EQ(shown_folder(f.follow, repo), repo);

  c = f.select(5);
  EXPECT_TRUE(c.bot);
  EXPECT_EQ(f.follow.selected_bot, "b");
  EXPECT_TRUE(f.follow.bot_conversation);
  c = f.select(6);  // another chat of the same bot
  EXPECT_FALSE(c.bot);
}

TEST(WorkspaceFollow, WindowTitleAndRequestLocations) {
  EXPECT_EQ(workspace_window_title("api-server", "Mirvane"), "api-server \u2014 Mirvane");
  EXPECT_EQ(workspace_window_title(std::nullopt, "Mirvane"), "Mirvane");
  EXPECT_EQ(workspace_window_title("", "Mirvane"), "Mirvane");

  AgentPanelRequest show(AgentPanelRequestKind::ShowFile);
  show.path = "src/main.cpp";
  RequestBase base;
  EXPECT_EQ(resolve_request_location(base, show), (ResolvedLocation{std::nullopt, "src/main.cpp"}));
  base.folder = "/p";
  EXPECT_EQ(resolve_request_location(base, show), (ResolvedLocation{std::nullopt, "/p/src/main.cpp"}));
  base.work_folder = "/wt";
  EXPECT_EQ(resolve_request_location(base, show), (ResolvedLocation{std::nullopt, "/wt/src/main.cpp"}));
  base.remote = RemoteLocation("laptop", fs::path("/r"));
  EXPECT_EQ(resolve_request_location(base, show), (ResolvedLocation{"laptop", "/r/src/main.cpp"}));
  show.device = "desk";
  show.path = "/abs/file";
  EXPECT_EQ(resolve_request_location(base, show), (ResolvedLocation{"desk", "/abs/file"}));
  base.remote = RemoteLocation("laptop", std::nullopt);
  show.path = "rel";
  EXPECT_EQ(resolve_request_location(base, show), (ResolvedLocation{"desk", "rel"}));

  EXPECT_FALSE(set_project_switches(std::nullopt, std::nullopt));
  EXPECT_FALSE(set_project_switches(fs::path("/p/"), fs::path("/p")));
  EXPECT_FALSE(set_project_switches(fs::path("/a//p"), fs::path("/a/p")));
  EXPECT_TRUE(set_project_switches(fs::path("/p"), std::nullopt));
  EXPECT_TRUE(set_project_switches(std::nullopt, fs::path("/p")));
  EXPECT_TRUE(set_project_switches(fs::path("/p"), fs::path("/q")));
}

}  // namespace
}  // namespace mirvane::desktop
