// The desktop's main windows on Qt's offscreen platform: their options and
// cascade, the windows the start-up opens, showing the desktop, a new
// window, and where the first focus goes.
#include "desktop/shell/desktop_windows.h"
#include "desktop/shell/sidebar_view.h"
#include "desktop/terminal_workspace/terminal_workspace_view.h"

#include "core/model/threads/chat_item.h"
#include "desktop/conversation/conversation_view.h"
#include "desktop/mirror/mirror_state.h"
#include "offscreen_app.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QScreen>

#include <filesystem>
#include <string>
#include <vector>

namespace mirvane::desktop {
namespace {

namespace fs = std::filesystem;
using testing::ui_eventually;

// A hub whose pulled snapshot "workspaces" reports the workspace list
// changed (the test changes the mirrored state itself).
std::shared_ptr<Hub> empty_hub() {
  ApplySnapshot apply = [](std::string_view text) -> base::Result<HubApplied> {
    HubApplied applied;
    applied.workspaces_changed = text == "workspaces";
    return applied;
  };
  return std::make_shared<Hub>(std::move(apply), "{}");
}

core::Workspace workspace(std::string id) {
  core::Workspace w;
  w.id = std::move(id);
  w.title = w.id;
  return w;
}

class DesktopWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = std::make_unique<testing::OffscreenApp>();
    hub_ = empty_hub();
    windows_ = std::make_unique<DesktopWindows>(hub_, [this] { return &state_; });
    windows_->on_window_created([this](MainWindow& w) { created_.push_back(&w); });
  }
  void TearDown() override { windows_.reset(); }

  std::vector<std::optional<std::string>> shown_workspaces() {
    std::vector<std::optional<std::string>> ids;
    for (MainWindow* w : windows_->windows()) ids.push_back(w->workspace()->workspace_id());
    return ids;
  }
  static bool activate(QWidget* w) {
    w->activateWindow();
    return QTest::qWaitForWindowActive(w, 60000);
  }

  // The terminal workspace shown first stores its layout here.
  testing::TempHome home_;
  MirrorState state_;
  std::shared_ptr<Hub> hub_;
  std::unique_ptr<testing::OffscreenApp> app_;
  std::unique_ptr<DesktopWindows> windows_;
  std::vector<MainWindow*> created_;
};

TEST_F(DesktopWindowsTest, OptionsAndCascade) {
  MainWindow* first = windows_->open_project_window(std::nullopt, std::nullopt);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->objectName(), "main_window");
  EXPECT_TRUE(first->windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_EQ(first->windowTitle(), "Mirvane");
  // At least 940 wide; only the content bounds the height.
  EXPECT_EQ(first->minimumWidth(), 940);
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_EQ(first->geometry().size(), QSize(1280, 820));
  EXPECT_EQ(first->geometry().center(), screen.center());
  first->resize(500, 300);
  EXPECT_EQ(first->size(), QSize(940, 300));

  first->setGeometry(100, 100, 1000, 700);
  ASSERT_TRUE(activate(first));
  MainWindow* second = windows_->open_project_window(std::nullopt, std::nullopt);
  EXPECT_EQ(second->geometry(), QRect(128, 128, 1000, 700));
  EXPECT_EQ(created_, (std::vector<MainWindow*>{first, second}));
}

TEST_F(DesktopWindowsTest, FirstWindowsFollowTheRememberedWorkspaces) {
  testing::TempDir dir;
  state_.store.workspaces = {workspace("a"), workspace("b"), workspace("c")};
  state_.store.prefs.windows = {"a", "deleted", "b"};
  windows_->open_first_windows(dir.path() / "folder");
  EXPECT_EQ(shown_workspaces(), (std::vector<std::optional<std::string>>{"a", "b"}));
  auto open = windows_->windows();
  ASSERT_EQ(open.size(), 2u);
  // Only the first window takes the command-line folder, and is named
  // after it.
  EXPECT_EQ(open[0]->workspace()->project(), dir.path() / "folder");
  EXPECT_EQ(open[0]->windowTitle(), "folder \u2014 Mirvane");
  EXPECT_EQ(open[1]->workspace()->project(), std::nullopt);
  EXPECT_EQ(open[1]->windowTitle(), "Mirvane");
}

TEST_F(DesktopWindowsTest, WithoutRememberedWindowsOneWindowOpens) {
  testing::TempDir dir;
  state_.store.prefs.last_project = dir.path();
  windows_->open_first_windows(std::nullopt);
  EXPECT_EQ(shown_workspaces(), (std::vector<std::optional<std::string>>{std::nullopt}));
  // The folder the state picks when none was given.
  EXPECT_EQ(windows_->windows()[0]->workspace()->project(), dir.path());
}

TEST_F(DesktopWindowsTest, ShowDesktop) {
  state_.store.workspaces = {workspace("a"), workspace("b"), workspace("c")};
  state_.store.prefs.active_workspace = "b";
  // No window open and none remembered: one for the active workspace.
  windows_->show_desktop();
  EXPECT_EQ(shown_workspaces(), (std::vector<std::optional<std::string>>{"b"}));
  // Two open: only the first comes forward.
  MainWindow* first = windows_->windows()[0];
  MainWindow* second = windows_->open_project_window(std::nullopt, "c");
  ASSERT_TRUE(activate(second));
  windows_->show_desktop();
  EXPECT_TRUE(ui_eventually([&] { return QApplication::activeWindow() == first; }));
  EXPECT_EQ(windows_->windows().size(), 2u);
  // All closed, with remembered windows: those open, in order.
  first->close();
  second->close();
  ASSERT_TRUE(ui_eventually([&] { return windows_->windows().empty(); }));
  state_.store.prefs.windows = {"c", "a"};
  windows_->show_desktop();
  EXPECT_EQ(shown_workspaces(), (std::vector<std::optional<std::string>>{"c", "a"}));
}

TEST_F(DesktopWindowsTest, ShowDesktopWithoutWorkspacesStillOpensAWindow) {
  windows_->show_desktop();
  EXPECT_EQ(shown_workspaces(), (std::vector<std::optional<std::string>>{std::nullopt}));
}

TEST_F(DesktopWindowsTest, NewWindowForAnUnshownWorkspaceElseTheActiveOnesWindow) {
  state_.store.workspaces = {workspace("a"), workspace("b")};
  state_.store.prefs.active_workspace = "a";
  windows_->open_next_project_window();
  windows_->open_next_project_window();
  EXPECT_EQ(shown_workspaces(), (std::vector<std::optional<std::string>>{"a", "b"}));
  MainWindow* a = windows_->windows()[0];
  ASSERT_TRUE(activate(windows_->windows()[1]));
  // Every workspace has a window: none opens, the active one's comes forward.
  windows_->open_next_project_window();
  EXPECT_EQ(windows_->windows().size(), 2u);
  EXPECT_TRUE(ui_eventually([&] { return QApplication::activeWindow() == a; }));
}

// A window whose workspace the service no longer lists shows the
// remembered active workspace unless another window shows it, else the
// first workspace no window shows; with none left, it closes.
TEST_F(DesktopWindowsTest, AWindowWhoseWorkspaceWentShowsAnotherOrCloses) {
  state_.store.workspaces = {workspace("a"), workspace("b"), workspace("c"), workspace("d")};
  state_.store.prefs.active_workspace = "d";
  windows_->open_project_window(std::nullopt, std::string("a"));
  windows_->open_project_window(std::nullopt, std::string("b"));
  ASSERT_EQ(shown_workspaces(), (std::vector<std::optional<std::string>>{"a", "b"}));
  auto gone = [&](const char* id) {
    std::erase_if(state_.store.workspaces, [&](const core::Workspace& w) { return w.id == id; });
    auto applied = hub_->apply_pulled("workspaces", hub_->instance(), hub_->revision());
    ASSERT_TRUE(applied.ok() && applied.value());
  };
  gone("b");
  EXPECT_EQ(shown_workspaces(), (std::vector<std::optional<std::string>>{"a", "d"}));
  state_.store.prefs.active_workspace = "a";  // shown by the first window
  gone("d");
  EXPECT_EQ(shown_workspaces(), (std::vector<std::optional<std::string>>{"a", "c"}));
  gone("c");
  EXPECT_EQ(shown_workspaces(), (std::vector<std::optional<std::string>>{"a"}));
}

// The style sees each window bare, with the workspace its panel goes on to
// show (the remembered ones, then one a new window picks), and the content
// is built under what it set.
TEST_F(DesktopWindowsTest, TheStyleRunsOnTheBareWindowForTheWorkspaceItShows) {
  state_.store.workspaces = {workspace("a"), workspace("b"), workspace("c")};
  state_.store.prefs.windows = {"a", "b"};
  struct Styled {
    std::optional<std::string> workspace;
    bool bare;
  };
  std::vector<Styled> styled;
  windows_->set_window_style([&](QWidget& w, const std::optional<std::string>& workspace) {
    styled.push_back({workspace, w.findChild<Workspace*>() == nullptr});
    QPalette palette = w.palette();
    palette.setColor(QPalette::Window, workspace == "b" ? Qt::blue : Qt::red);
    w.setPalette(palette);
  });
  windows_->open_first_windows(std::nullopt);
  windows_->open_next_project_window();
  EXPECT_EQ(shown_workspaces(), (std::vector<std::optional<std::string>>{"a", "b", "c"}));
  ASSERT_EQ(styled.size(), 3u);
  const auto open = windows_->windows();
  for (size_t i = 0; i < styled.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(styled[i].bare);
    EXPECT_EQ(styled[i].workspace, open[i]->workspace()->agent_panel().active_workspace());
    EXPECT_EQ(open[i]->workspace()->palette().color(QPalette::Window), QColor(i == 1 ? Qt::blue : Qt::red));
  }
}

TEST_F(DesktopWindowsTest, FirstFocus) {
  struct Case {
    std::optional<std::string> tab;
    bool terminal;
  } cases[] = {{std::nullopt, false}, {"chats", false}, {"terminal", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tab.value_or("none"));
    state_.store.prefs.tab = c.tab;
    MainWindow* w = windows_->open_project_window(std::nullopt, std::nullopt);
    QWidget* expected = c.terminal ? w->workspace()->terminal_workspace() : w->workspace()->panel();
    QWidget* focus = w->focusWidget();
    EXPECT_TRUE(focus == expected || expected->isAncestorOf(focus));
  }
}

core::ChatItem user_item(std::string text) {
  core::UserMessage m;
  m.text = std::move(text);
  return core::ChatItem(std::move(m));
}

// The chosen thread's transcript shows beside the list, from the mirror as
// it stands; a later change of that thread reaches the view.
TEST_F(DesktopWindowsTest, TheChosenThreadsConversationShows) {
  ApplySnapshot apply = [](std::string_view) -> base::Result<HubApplied> {
    HubApplied a;
    a.threads = {ThreadTitle{7, "first"}, ThreadTitle{8, "second"}};
    return a;
  };
  auto hub = std::make_shared<Hub>(std::move(apply), "{}");
  core::Thread seven;
  seven.id = 7;
  seven.items = {user_item("hello there"), core::ChatItem(core::AssistantItem{"hi"})};
  core::Thread eight;
  eight.id = 8;
  eight.items = {user_item("other")};
  state_.store.threads = {seven, eight};
  state_.store.prefs.tab = "chats";
  core::Workspace ws;
  ws.id = "ws";
  state_.store.workspaces = {ws};
  DesktopWindows windows(hub, [this] { return &state_; });
  MainWindow* w = windows.open_project_window(std::nullopt, "ws");
  ASSERT_NE(w, nullptr);
  auto* list = w->findChild<QListWidget*>("thread_list");
  ASSERT_NE(list, nullptr);
  SidebarView* sidebar = w->workspace()->sidebar();
  ASSERT_EQ(sidebar->thread_row_count(), 2);
  ConversationView* view = w->workspace()->conversation();
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->turns().empty());
  list->setCurrentItem(sidebar->row_item("thread:7"));
  ASSERT_TRUE(ui_eventually([&] { return view->findChild<QLabel*>("user-message-0") != nullptr; }));
  EXPECT_EQ(view->findChild<QLabel*>("user-message-0")->text(), "hello there");
  // The mirror moves on: the next applied snapshot shows the new item.
  state_.store.threads[0].items.push_back(user_item("and more"));
  ASSERT_TRUE(hub->apply_pulled("{}", hub->instance(), hub->revision()).ok());
  EXPECT_TRUE(ui_eventually([&] { return view->findChild<QLabel*>("user-message-2") != nullptr; }));
  list->setCurrentItem(sidebar->row_item("thread:8"));
  EXPECT_TRUE(ui_eventually([&] {
    auto* m = view->findChild<QLabel*>("user-message-0");
    return m && m->text() == "other";
  }));
}

}  // namespace
}  // namespace mirvane::desktop
