#include "desktop/panel/search_palette_items.h"

#include "panel_fixture.h"

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

using testing::PanelFixture;

TEST(PaletteThreadItems, ListsTouchedThreadsWithWhereTheyRun) {
  PanelFixture f;
  core::UserMessage hello;
  hello.text = "hello";
  auto touch = [&](core::Thread& t) { t.items.push_back(core::ChatItem(hello)); };
  // 1: a project thread here; 2: a worktree thread on a named device;
  // 3: a chat on an unnamed device; 4: untouched; 5: a member thread;
  // 6: a group chat's own thread; 7: a bot's chat, untouched but listed;
  // 8: untouched with an (empty) queue. (Each reference is done with
  // before the next thread is added.)
  touch(f.add_thread(1, "/work/api-server"));
  core::Thread& two = f.add_thread(2, "/work/web");
  touch(two);
  two.machine = "dev-1";
  two.worktree = core::Worktree{};
  core::Thread& three = f.add_thread(3);
  touch(three);
  three.machine = "dev-2";
  three.machine_name = "Old laptop";
  f.add_thread(4);
  core::Thread& five = f.add_thread(5);
  touch(five);
  five.member_of = 1;
  core::Thread& six = f.add_thread(6);
  touch(six);
  six.group = testing::chat_of("g1", std::nullopt);
  core::Thread& seven = f.add_thread(7);
  seven.bot = "b1";
  seven.updated_at = 77;
  seven.agent = "codex";
  f.add_thread(8);
  f.state.pending[8];
  base::codec::Value host = base::codec::Value::object();
  host.set("id", base::codec::Value("dev-1"));
  host.set("name", base::codec::Value("Studio"));
  f.state.hosts.push_back(host);

  const std::vector<SearchItem> items = palette_thread_items(f.state, "This Mac");
  std::vector<uint64_t> ids;
  for (const SearchItem& i : items) ids.push_back(i.action.thread);
  EXPECT_EQ(ids, (std::vector<uint64_t>{1, 2, 3, 7, 8}));
  const std::string dot = " \u00b7 ";
  EXPECT_EQ(items[0].subtitle, "This Mac" + dot + "api-server" + dot + "Current folder");
  EXPECT_EQ(items[1].subtitle, "Studio" + dot + "web" + dot + "Worktree");
  EXPECT_EQ(items[2].subtitle, "Old laptop" + dot + "Chats only");
  EXPECT_EQ(items[3].action.kind, SearchActionKind::OpenThread);
  EXPECT_EQ(items[3].title, "thread 7");
  EXPECT_EQ(items[3].agent, "codex");
  EXPECT_EQ(items[3].updated_at, 77);
}

// Project rows open their folder; the projects palette's rows start a new
// thread in each folder but the active one, however its path is spelled.
TEST(PaletteProjectItems, OpenOrStartInEachFolderButTheActiveOne) {
  namespace fs = std::filesystem;
  const std::vector<fs::path> folders{"/work/api-server", "/work/web", "/work/docs"};
  const std::vector<SearchItem> open = palette_project_items(folders);
  ASSERT_EQ(open.size(), 3u);
  EXPECT_EQ(open[1].action.kind, SearchActionKind::OpenProject);
  EXPECT_EQ(open[1].action.folder, fs::path("/work/web"));
  EXPECT_EQ(open[1].title, "web");
  EXPECT_EQ(open[1].icon, "folder");

  struct Case {
    std::optional<fs::path> active;
    std::vector<std::string> titles;
  };
  const Case cases[] = {
      {std::nullopt, {"api-server", "web", "docs"}},
      {fs::path("/work/web"), {"api-server", "docs"}},
      {fs::path("/work/./web/"), {"api-server", "docs"}},
      {fs::path("/elsewhere"), {"api-server", "web", "docs"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> titles;
    for (const SearchItem& i : palette_project_entries(folders, c.active)) {
      EXPECT_EQ(i.action.kind, SearchActionKind::NewThread);
      EXPECT_EQ(i.action.folder, fs::path("/work") / i.title);
      titles.push_back(i.title);
    }
    EXPECT_EQ(titles, c.titles) << c.active.value_or("(none)");
  }
}

TEST(PaletteTerminalPageItems, EachPageShowsItsPage) {
  const std::vector<SearchItem> items = palette_terminal_page_items({{"p1", "Server"}, {"p2", "Logs"}});
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1].action.kind, SearchActionKind::TerminalCommand);
  EXPECT_EQ(items[1].action.text, "p2");
  EXPECT_EQ(items[1].title, "Logs");
  EXPECT_EQ(items[1].icon, "square-terminal");
}

}  // namespace
}  // namespace mirvane::desktop
