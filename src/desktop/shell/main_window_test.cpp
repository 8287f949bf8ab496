// The main window on Qt's offscreen platform: a sidebar click opens the
// thread (title, tab, git facts of its real repository), back and forward,
// the tabs' close and menu operations, the frame's buttons and edges, the
// sidebar's layouts and dots, and the divider.
#include "desktop/shell/desktop_windows.h"

#include "core/model/bots/bot_records.h"
#include "desktop/bots/bot_conversation_view.h"
#include "desktop/composer/composer_widget.h"
#include "desktop/mirror/mirror_state.h"
#include "desktop/kit/avatar.h"
#include "desktop/kit/avatar_stack.h"
#include "desktop/conversation/conversation_view.h"
#include "desktop/editor/editor_window.h"
#include "desktop/shell/header_bar.h"
#include "desktop/shell/search_palette_view.h"
#include "desktop/shell/sidebar_view.h"
#include "desktop/shell/update_banner.h"
#include "desktop/terminal_workspace/terminal_workspace_view.h"
#include "desktop/shell/update_button.h"
#include "desktop/shell/update_check.h"
#include "desktop/shell/window_frame.h"
#include "desktop/surfaces/surface_host.h"
#include "offscreen_app.h"
#include "shots.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDialog>
#include <QTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QToolButton>
#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <filesystem>
#include <string>
#include <type_traits>

namespace mirvane::desktop {
namespace {

namespace fs = std::filesystem;
using testing::ui_eventually;

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = std::make_unique<testing::OffscreenApp>();
    repo_ = home_.root() / "api-server";
    fs::create_directories(repo_);
    const std::string git = "git -C '" + repo_.string() + "' ";
    const std::string init = git + "init -q -b main >/dev/null 2>&1 && " + git +
                             "-c user.email=t@example.invalid -c user.name=T commit -q --allow-empty -m one";
    ASSERT_EQ(std::system(init.c_str()), 0);
    ApplySnapshot apply = [](std::string_view) -> base::Result<HubApplied> {
      HubApplied a;
      a.threads = {ThreadTitle{1, "Fix the login"}, ThreadTitle{2, "Plan"}, ThreadTitle{3, "Notes"}};
      return a;
    };
    hub_ = std::make_shared<Hub>(std::move(apply), "{}");
    for (uint64_t id : {1, 2, 3}) {
      core::Thread t;
      t.id = id;
      t.title = id == 1 ? "Fix the login" : id == 2 ? "Plan" : "Notes";
      t.project = repo_;
      t.workspace = "ws";
      core::UserMessage m;
      m.text = "hello " + std::to_string(id);
      t.items.push_back(core::ChatItem(std::move(m)));
      state_.store.threads.push_back(t);
    }
    core::Workspace ws;
    ws.id = "ws";
    ws.title = "Work";
    state_.store.workspaces.push_back(ws);
    windows_ = std::make_unique<DesktopWindows>(hub_, [this] { return &state_; });
    window_ = windows_->open_project_window(std::nullopt, "ws");
    window_->resize(1280, 800);
  }
  void TearDown() override { windows_.reset(); }

  Workspace& view() { return *window_->workspace(); }
  // Shows the window and clicks the Terminal section's sidebar entry: the
  // section's view once it is the one shown (none when it never is).
  TerminalWorkspaceView* click_terminal_section() {
    window_->show();
    if (!QTest::qWaitForWindowExposed(window_, 60000)) return nullptr;
    auto* section = find<QToolButton>("sidebar-terminal");
    if (!section ||
        !ui_eventually([&] { return section->isVisible() && !section->visibleRegion().isEmpty(); }))
      return nullptr;
    QTest::mouseClick(section, Qt::LeftButton);
    if (!ui_eventually([&] { return view().agent_panel().effective_sidebar_tab() == SidebarSection::Terminal; }))
      return nullptr;
    return view().terminal_workspace();
  }
  // Opens the project's row so that its threads are listed.
  void expand_project() {
    ASSERT_TRUE(ui_eventually([&] { return view().sidebar()->row_item("project-" + repo_.string()) != nullptr; }));
    if (view().sidebar()->thread_row_count() == 0) view().agent_panel().toggle_project_expanded(repo_);
  }
  // Clicks the thread row of thread `id`.
  void click_thread(uint64_t id) {
    QListWidget* list = view().sidebar()->list();
    QListWidgetItem* item = view().sidebar()->row_item("project-thread:" + std::to_string(id));
    ASSERT_NE(item, nullptr);
    const QRect r = list->visualItemRect(item);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
  }
  template <typename T>
  T* find(const char* id) {
    return window_->findChild<T*>(id);
  }
  // Two bots, "b1" and "b2"; thread 1 is b1's chat and thread 2 their
  // group chat, of the group `group` when given.
  void store_bots_and_group_chat(std::optional<std::string> group = std::nullopt) {
    for (const char* id : {"b1", "b2"}) {
      core::Bot bot;
      bot.id = id;
      bot.name = std::string("Bot ") + id;
      bot.avatar = "\U0001F916";
      state_.store.bots.push_back(core::record_value(bot));
    }
    state_.store.threads[0].bot = "b1";
    base::codec::Value members = base::codec::Value::array();
    members.push_back(base::codec::Value("b1"));
    members.push_back(base::codec::Value("b2"));
    core::Chat chat;
    chat.value.set("bots", std::move(members));
    if (group) chat.value.set("group", base::codec::Value(*group));
    state_.store.threads[1].group = chat;
  }

  mirvane::testing::TempHome home_;
  std::unique_ptr<testing::OffscreenApp> app_;
  fs::path repo_;
  std::shared_ptr<Hub> hub_;
  MirrorState state_;
  std::unique_ptr<DesktopWindows> windows_;
  MainWindow* window_ = nullptr;
};

TEST_F(MainWindowTest, ASidebarClickOpensTheThreadInItsProject) {
  EXPECT_EQ(window_->windowTitle(), "Mirvane");
  expand_project();
  ASSERT_TRUE(ui_eventually([&] { return view().sidebar()->thread_row_count() == 3; }));
  click_thread(1);
  ASSERT_TRUE(ui_eventually([&] { return window_->windowTitle() == "api-server \u2014 Mirvane"; }));
  EXPECT_EQ(view().project(), repo_);
  EXPECT_EQ(view().agent_panel().selected_thread(), 1u);
  // The folder's git facts arrive from the real repository.
  ASSERT_TRUE(ui_eventually([&] { return view().git_facts().has_value(); }));
  EXPECT_EQ(view().git_facts()->branch, "main");

  click_thread(2);
  click_thread(3);
  ASSERT_TRUE(ui_eventually([&] { return find<ChatTab>("chat-tab-2") != nullptr; }));
  auto* tab = find<ChatTab>("chat-tab-2");
  EXPECT_EQ(tab->look().title, "Notes");
  EXPECT_TRUE(tab->look().active);

  // A running thread's tab turns its loader while the window is shown.
  EXPECT_FALSE(view().header_bar()->spinning());
  state_.running.insert(3);
  ASSERT_TRUE(hub_->apply_pulled("{}", hub_->instance(), hub_->revision()).ok());
  window_->show();
  ASSERT_TRUE(ui_eventually([&] { return view().header_bar()->spinning(); }));
  EXPECT_EQ(find<QWidget>("chat-tab-2")->findChild<QLabel*>("chat-tab-spinner") != nullptr, true);
  window_->hide();
  EXPECT_FALSE(view().header_bar()->spinning());
  state_.running.clear();
  ASSERT_TRUE(hub_->apply_pulled("{}", hub_->instance(), hub_->revision()).ok());

  auto* back = find<QToolButton>("history-back");
  auto* forward = find<QToolButton>("history-forward");
  ASSERT_TRUE(back && forward);
  EXPECT_FALSE(forward->isEnabled());
  QTest::mouseClick(back, Qt::LeftButton);
  EXPECT_EQ(view().agent_panel().selected_thread(), 2u);
  ASSERT_TRUE(ui_eventually([&] { return forward->isEnabled(); }));
  QTest::mouseClick(forward, Qt::LeftButton);
  EXPECT_EQ(view().agent_panel().selected_thread(), 3u);

  // The middle button closes a tab; the closed one comes back by reopening.
  ASSERT_TRUE(ui_eventually([&] { return find<ChatTab>("chat-tab-0") != nullptr; }));
  QTest::mouseClick(find<ChatTab>("chat-tab-0"), Qt::MiddleButton);
  ASSERT_TRUE(ui_eventually([&] { return find<ChatTab>("chat-tab-2") == nullptr; }));
  EXPECT_EQ(view().agent_panel().closed_tabs(), (std::vector<uint64_t>{1}));
  QTest::mouseClick(find<QToolButton>("chat-tab-close-1"), Qt::LeftButton);
  ASSERT_TRUE(ui_eventually([&] { return find<ChatTab>("chat-tab-1") == nullptr; }));
  view().agent_panel().reopen_closed_chat_tab();
  ASSERT_TRUE(ui_eventually([&] { return find<ChatTab>("chat-tab-1") != nullptr; }));
  EXPECT_EQ(view().agent_panel().selected_thread(), 3u);
  ASSERT_TRUE(ui_eventually([&] { return !view().conversation()->turns().empty(); }));
  QTest::mouseClick(find<QToolButton>("new-chat-tab"), Qt::LeftButton);
  EXPECT_EQ(view().agent_panel().selected_thread(), std::nullopt);
  // A new tab shows an empty conversation.
  EXPECT_TRUE(ui_eventually([&] { return view().conversation()->turns().empty(); }));
}

TEST_F(MainWindowTest, TheFrameDrawsItsOwnButtonsAndEdges) {
  EXPECT_TRUE(window_->windowFlags().testFlag(Qt::FramelessWindowHint));
  auto* buttons = find<QWidget>("window-buttons");
  ASSERT_NE(buttons, nullptr);
  for (const char* id : {"window-buttons-drag", "window-close", "window-minimize", "window-maximize"})
    EXPECT_NE(find<QWidget>(id), nullptr) << id;
  EXPECT_EQ(buttons->size(), QSize(86, 36));
  window_->showFullScreen();
  ASSERT_TRUE(ui_eventually([&] { return buttons->isHidden(); }));
  window_->showNormal();
  ASSERT_TRUE(ui_eventually([&] { return !buttons->isHidden(); }));

  struct Case {
    QPoint at;
    Qt::Edges edges;
  } cases[] = {
      {{0, 0}, Qt::LeftEdge | Qt::TopEdge}, {{5, 400}, Qt::LeftEdge},      {{6, 400}, {}},
      {{994, 400}, Qt::RightEdge},          {{993, 400}, {}},              {{500, 799}, Qt::BottomEdge},
      {{999, 799}, Qt::RightEdge | Qt::BottomEdge}, {{-1, 10}, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(frame_edges_at(c.at, QSize(1000, 800)), c.edges) << c.at.x() << "," << c.at.y();

  // The pointer resting on an edge shows the resize shape, over whatever
  // child lies there; inside the window and in a maximised one, none.
  window_->resize(1000, 800);
  window_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_, 60000));
  QWindow* handle = window_->windowHandle();
  auto shape = [] {
    const QCursor* c = QGuiApplication::overrideCursor();
    return c ? std::optional<Qt::CursorShape>(c->shape()) : std::nullopt;
  };
  struct Hover {
    QPoint at;
    std::optional<Qt::CursorShape> shape;
  } hovers[] = {{{2, 400}, Qt::SizeHorCursor},    {{500, 797}, Qt::SizeVerCursor},
                {{998, 798}, Qt::SizeFDiagCursor}, {{997, 1}, Qt::SizeBDiagCursor},
                {{500, 400}, std::nullopt},        {{1, 1}, Qt::SizeFDiagCursor}};
  for (const auto& h : hovers) {
    QTest::mouseMove(handle, h.at);
    EXPECT_TRUE(ui_eventually([&] { return shape() == h.shape; })) << h.at.x() << "," << h.at.y();
  }
  window_->showMaximized();
  ASSERT_TRUE(ui_eventually([&] { return window_->isMaximized(); }));
  QTest::mouseMove(handle, QPoint(500, 400));
  QTest::mouseMove(handle, QPoint(1, 400));
  EXPECT_TRUE(ui_eventually([&] { return !shape(); }));
  // Leaving the window gives the shape back.
  window_->showNormal();
  QTest::mouseMove(handle, QPoint(2, 400));
  ASSERT_TRUE(ui_eventually([&] { return shape() == Qt::SizeHorCursor; }));
  window_->hide();
  EXPECT_TRUE(ui_eventually([&] { return !shape(); }));
}

TEST_F(MainWindowTest, TheBannerFollowsADeferredSwitch) {
  window_->show();
  UpdateBanner* banner = view().update_banner();
  EXPECT_TRUE(banner->isHidden());
  DeferredUpgrade upgrade;
  upgrade.running_version = "1.2.0";
  upgrade.target_version = "1.3.0";
  banner->show_upgrade(upgrade);
  auto* text = find<QLabel>("update-banner-text");
  ASSERT_NE(text, nullptr);
  EXPECT_FALSE(banner->isHidden());
  EXPECT_EQ(text->text().toStdString(),
            "Updated to v1.3.0. The background service will switch automatically after active tasks finish.");
  EXPECT_TRUE(find<QWidget>("restart-service-now")->isVisible());
  // With no switch deferred in this process's link, "Restart Now" starts
  // nothing and leaves the banner as it was.
  QTest::mouseClick(find<QPushButton>("restart-service-now"), Qt::LeftButton);
  EXPECT_EQ(desktop_link_get(), std::nullopt);
  EXPECT_TRUE(find<QWidget>("restart-service-now")->isVisible());
  upgrade.switching = true;
  banner->show_upgrade(upgrade);
  EXPECT_EQ(text->text().toStdString(), "Switching background service to v1.3.0\u2026");
  EXPECT_FALSE(find<QWidget>("restart-service-now")->isVisible());
  banner->show_upgrade(std::nullopt);
  EXPECT_TRUE(banner->isHidden());
}

TEST_F(MainWindowTest, ALoneAltShowsTheMenuBarUntilItsMenuCloses) {
  auto* bar = new QMenuBar(window_);
  QMenu* file = bar->addMenu("File");
  file->addAction("Quit");
  bar->setVisible(false);
  window_->setMenuBar(bar);
  ASSERT_TRUE(testing::OffscreenApp::focus(window_, view().panel()));
  EXPECT_FALSE(bar->isVisible());
  // Alt as part of a shortcut shows nothing.
  QTest::keyPress(window_, Qt::Key_Alt, Qt::AltModifier);
  QTest::keyClick(window_, Qt::Key_X, Qt::AltModifier);
  QTest::keyRelease(window_, Qt::Key_Alt);
  EXPECT_FALSE(bar->isVisible());
  QTest::keyClick(window_, Qt::Key_Alt);
  ASSERT_TRUE(ui_eventually([&] { return bar->isVisible() && file->isVisible(); }));
  QTest::keyClick(file, Qt::Key_Escape);
  QTest::keyClick(bar, Qt::Key_Escape);
  EXPECT_TRUE(ui_eventually([&] { return !bar->isVisible(); }));
}

TEST_F(MainWindowTest, SidebarLayoutsDotsAndDivider) {
  window_->show();
  SidebarView* sidebar = view().sidebar();
  ASSERT_TRUE(ui_eventually([&] { return sidebar->width() == 260; }));
  // Another section's running thread shows a dot; the shown one none.
  state_.store.threads[0].project.reset();
  state_.running.insert(1);
  state_.unread.insert(2);
  ASSERT_TRUE(hub_->apply_pulled("{}", hub_->instance(), hub_->revision()).ok());
  ASSERT_TRUE(ui_eventually([&] { return sidebar->tab(SidebarSection::Chats)->activity().running; }));
  EXPECT_TRUE(sidebar->tab(SidebarSection::Projects)->activity().unread);
  EXPECT_TRUE(sidebar->tab(SidebarSection::Projects)->isChecked());

  struct Case {
    core::SidebarLayout layout;
    bool rail;
    bool switcher;
  } cases[] = {{core::SidebarLayout::Left, true, false},
               {core::SidebarLayout::List, false, false},
               {core::SidebarLayout::Bottom, false, true}};
  for (const auto& c : cases) {
    state_.store.prefs.sidebar_layout = c.layout;
    ASSERT_TRUE(hub_->apply_pulled("{}", hub_->instance(), hub_->revision()).ok());
    ASSERT_TRUE(ui_eventually([&] { return sidebar->layout_shown() == c.layout; }));
    EXPECT_EQ(find<QWidget>("sidebar-rail")->isVisible(), c.rail);
    EXPECT_EQ(find<QWidget>("sidebar-switcher")->isVisible(), c.switcher);
    EXPECT_EQ(find<QWidget>("sidebar-chats")->isVisible(), c.layout != core::SidebarLayout::List);
    EXPECT_NE(find<QWidget>("open-settings"), nullptr);
  }
  QTest::mouseClick(find<QToolButton>("sidebar-chats"), Qt::LeftButton);
  ASSERT_TRUE(ui_eventually([&] { return sidebar->thread_row_count() == 1; }));
  EXPECT_TRUE(sidebar->tab(SidebarSection::Chats)->isChecked());

  view().resize_panel(PanelDivider::Sidebar, 1280, 900);
  EXPECT_EQ(view().widths().sidebar, 600);
  ASSERT_TRUE(ui_eventually([&] { return sidebar->width() == 600; }));
  QTest::mouseClick(find<QToolButton>("toggle-sidebar"), Qt::LeftButton);
  ASSERT_TRUE(ui_eventually([&] { return sidebar->isHidden(); }));
}

TEST_F(MainWindowTest, OpenInEditorOfAProjectOpensTheEditorWindowOnItsFolder) {
  window_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_, 60000));
  expand_project();
  view().agent_panel().open_in_editor(repo_);
  EditorWindow* editor = nullptr;
  ASSERT_TRUE(ui_eventually([&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* e = qobject_cast<EditorWindow*>(w); e && e->isVisible()) editor = e;
    return editor != nullptr;
  }));
  EXPECT_EQ(editor->location().device, std::nullopt);
  EXPECT_EQ(editor->location().folder, std::optional<fs::path>(repo_));
  editor->close();
}

// With the sidebar hidden the header bar offers the editor window; while
// the surfaces panel is closed it offers the panel.
TEST_F(MainWindowTest, TheHeaderBarOpensTheEditorWindowAndTheSurfaces) {
  window_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_, 60000));
  expand_project();
  ASSERT_TRUE(ui_eventually([&] { return view().sidebar()->thread_row_count() == 3; }));
  click_thread(1);
  ASSERT_TRUE(ui_eventually([&] { return view().project() == repo_; }));
  EXPECT_EQ(find<QToolButton>("history-back")->toolTip(), "Previous conversation");
  EXPECT_EQ(find<QToolButton>("history-forward")->toolTip(), "Next conversation");
  EXPECT_TRUE(find<QToolButton>("new-chat-tab")->toolTip().startsWith("New Tab"));

  auto* editor_button = find<QToolButton>("header-editor");
  ASSERT_TRUE(editor_button);
  EXPECT_FALSE(editor_button->isVisible());
  QTest::mouseClick(find<QToolButton>("toggle-sidebar"), Qt::LeftButton);
  ASSERT_TRUE(ui_eventually([&] { return editor_button->isVisible(); }));
  EXPECT_TRUE(editor_button->toolTip().startsWith("Open Editor Window")) << editor_button->toolTip().toStdString();
  EXPECT_FALSE(editor_button->toolTip().contains(QString::fromUtf8("\u2318")));
  QTest::mouseClick(editor_button, Qt::LeftButton);
  EditorWindow* editor = nullptr;
  ASSERT_TRUE(ui_eventually([&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* e = qobject_cast<EditorWindow*>(w); e && e->isVisible()) editor = e;
    return editor != nullptr;
  }));
  EXPECT_EQ(editor->location().folder, std::optional<fs::path>(repo_));
  editor->close();
  testing::save_shot(window_, "header-bar-sidebar-hidden");

  auto* surfaces = find<QToolButton>("toggle-surfaces");
  ASSERT_TRUE(surfaces);
  ASSERT_TRUE(ui_eventually([&] { return surfaces->isVisible(); }));
  EXPECT_TRUE(surfaces->toolTip().startsWith("Surfaces")) << surfaces->toolTip().toStdString();
  QTest::mouseClick(surfaces, Qt::LeftButton);
  ASSERT_TRUE(ui_eventually([&] { return !surfaces->isVisible(); }));
  testing::save_shot(window_, "header-bar-surfaces-open");
  // The sidebar back: the editor button goes.
  QTest::mouseClick(find<QToolButton>("toggle-sidebar"), Qt::LeftButton);
  ASSERT_TRUE(ui_eventually([&] { return !editor_button->isVisible(); }));
}

// The composer is as wide as the column up to 720 px, then centred in it.
TEST_F(MainWindowTest, TheComposerIsAtMost720PixelsWideAndCentred) {
  window_->resize(1600, 820);
  window_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_, 60000));
  auto* composer = window_->findChild<ComposerWidget*>();
  ASSERT_TRUE(composer);
  QWidget* column = find<QWidget>("agent_panel");
  ASSERT_TRUE(ui_eventually([&] { return column->width() > 1000 && composer->width() == 720; }));
  const int left = composer->mapTo(column, QPoint(0, 0)).x();
  EXPECT_LE(std::abs(left - (column->width() - 720) / 2), 1) << left << " in " << column->width();
  testing::save_shot(window_, "composer-capped");
  // A column narrower than the cap gives the composer all of it.
  window_->resize(1100, 820);
  view().resize_panel(PanelDivider::Sidebar, 1100, 900);
  ASSERT_TRUE(ui_eventually([&] { return column->width() < 720; })) << column->width();
  ASSERT_TRUE(ui_eventually([&] { return composer->width() == column->width(); }));
}

TEST_F(MainWindowTest, TheSearchPaletteRunsCommandsAndOpensThreads) {
  window_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_, 60000));
  expand_project();
  ASSERT_TRUE(ui_eventually([&] { return view().sidebar()->thread_row_count() == 3; }));
  ASSERT_TRUE(testing::OffscreenApp::focus(window_, view().panel()));
  std::vector<std::string> ran;
  view().set_action_runner([&](std::string_view action) { ran.emplace_back(action); });
  view().set_shortcut_text([](std::string_view action) {
    return action == "mirvane::ToggleSidebar" ? std::string("Ctrl+B") : std::string();
  });

  QTest::mouseClick(find<QToolButton>("sidebar-search"), Qt::LeftButton);
  SearchPaletteView* palette = view().search_palette();
  ASSERT_NE(palette, nullptr);
  ASSERT_TRUE(ui_eventually([&] { return palette->input()->hasFocus(); }));
  // The quick actions first; the three threads and the project as recent
  // ones.
  EXPECT_EQ(palette->findChildren<QLabel*>("search-section").size(), 3);

  // Typing ranks the threads; the arrows move the selection, Enter opens.
  QTest::keyClicks(palette->input(), "n");
  ASSERT_FALSE(palette->model().rows().empty());
  EXPECT_EQ(palette->model().rows()[0].section, "Thread results");
  QTest::keyClick(palette->input(), Qt::Key_Down);
  EXPECT_EQ(palette->model().selected(), 1u);
  EXPECT_EQ(palette->input()->text(), "n");
  QTest::keyClick(palette->input(), Qt::Key_Up);
  QTest::keyClick(palette->input(), Qt::Key_Return);
  ASSERT_TRUE(ui_eventually([&] { return view().search_palette() == nullptr; }));
  EXPECT_EQ(view().agent_panel().selected_thread(), 3u);

  // The Search action opens it again; a click on a command row runs it.
  ASSERT_TRUE(view().agent_panel().selected_thread().has_value());
  view().open_search_palette();
  ASSERT_NE(view().search_palette(), nullptr);
  QTest::keyClicks(view().search_palette()->input(), "sidebar");
  // Row 10 now that the opened thread's project leads with its new thread.
  auto* row = view().search_palette()->findChild<QWidget*>("search-row-10");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->findChild<QLabel*>("search-row-title")->text(), "Toggle Sidebar");
  EXPECT_EQ(row->findChild<QLabel*>("search-row-shortcut")->text(), "Ctrl+B");
  QTest::mouseClick(row, Qt::LeftButton);
  ASSERT_TRUE(ui_eventually([&] { return view().search_palette() == nullptr; }));
  EXPECT_EQ(ran, (std::vector<std::string>{"mirvane::ToggleSidebar"}));

  // Nothing found: one line with the query as typed; Escape dismisses.
  view().open_search_palette();
  QTest::keyClicks(view().search_palette()->input(), " Zebra ");
  auto* none = find<QLabel>("search-no-matches");
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->text().toStdString(), "No matches for \"Zebra\".");
  QTest::keyClick(view().search_palette()->input(), Qt::Key_Return);
  EXPECT_EQ(ran.size(), 1u);
  QTest::keyClick(view().search_palette()->input(), Qt::Key_Escape);
  ASSERT_TRUE(ui_eventually([&] { return view().search_palette() == nullptr; }));
}

// A second Search closes the palette. "New thread in another project…"
// lists the other projects (never the active one) under "New project";
// Back shows the command palette again as it was left; a project starts a
// new thread there.
TEST_F(MainWindowTest, ThePaletteOffersAnotherProjectForANewThreadAndLeadsBack) {
  const fs::path web = home_.root() / "web";
  fs::create_directories(web);
  state_.store.workspaces[0].projects = {repo_, web};
  window_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_, 60000));
  expand_project();
  ASSERT_TRUE(ui_eventually([&] { return view().sidebar()->row_item("project-thread:1") != nullptr; }));
  click_thread(1);
  ASSERT_TRUE(ui_eventually([&] { return view().project() == std::optional<fs::path>(repo_); }));

  view().open_search_palette();
  ASSERT_NE(view().search_palette(), nullptr);
  view().open_search_palette();
  ASSERT_TRUE(ui_eventually([&] { return view().search_palette() == nullptr; }));

  view().open_search_palette();
  QPointer<SearchPaletteView> first(view().search_palette());
  ASSERT_NE(first, nullptr);
  // The active folder's new thread leads the six quick actions.
  ASSERT_EQ(first->model().rows().size(), 6u + 3u + 2u);
  EXPECT_EQ(first->model().item(0).title, "New thread in api-server");
  QTest::keyClicks(first->input(), "another");
  QTest::keyClick(first->input(), Qt::Key_Return);
  SearchPaletteView* projects = view().search_palette();
  ASSERT_NE(projects, nullptr);
  ASSERT_NE(projects, first.data());
  EXPECT_FALSE(first->isVisible());
  EXPECT_EQ(projects->back_palette(), first.data());
  EXPECT_EQ(projects->input()->placeholderText().toStdString(), "Search projects\u2026");
  std::vector<std::string> rows;
  for (const SearchRow& r : projects->model().rows()) rows.push_back(projects->model().item(r.item).title);
  EXPECT_EQ(rows, (std::vector<std::string>{"web", "New project"}));

  auto* back = projects->findChild<QToolButton*>("search-back");
  ASSERT_NE(back, nullptr);
  ASSERT_TRUE(back->isVisible());
  QTest::mouseClick(back, Qt::LeftButton);
  ASSERT_TRUE(ui_eventually([&] { return view().search_palette() == first.data(); }));
  EXPECT_TRUE(first->isVisible());
  EXPECT_EQ(first->input()->text(), "another");
  EXPECT_FALSE(first->findChild<QToolButton*>("search-back")->isVisible());

  // Again, and the project starts an empty thread in its folder.
  QTest::keyClick(first->input(), Qt::Key_Return);
  projects = view().search_palette();
  ASSERT_NE(projects, first.data());
  ASSERT_TRUE(ui_eventually([&] { return projects->input()->hasFocus(); }));
  QTest::keyClick(projects->input(), Qt::Key_Return);
  ASSERT_TRUE(ui_eventually([&] { return view().search_palette() == nullptr; }));
  // Both palettes go.
  ASSERT_TRUE(ui_eventually([&] { return first.isNull(); }));
  ASSERT_TRUE(ui_eventually([&] { return view().agent_panel().folder() == std::optional<fs::path>(web); }));
  EXPECT_FALSE(view().agent_panel().selected_thread().has_value());
}

// Choosing a row by typing it and pressing Enter.
void run_from_palette(Workspace& view, const char* query) {
  view.open_search_palette();
  ASSERT_NE(view.search_palette(), nullptr);
  QTest::keyClicks(view.search_palette()->input(), query);
  QTest::keyClick(view.search_palette()->input(), Qt::Key_Return);
  ASSERT_TRUE(ui_eventually([&] { return view.search_palette() == nullptr; }));
}

// "Change theme" opens Settings on Appearance; "Switch to Terminal" shows
// the Terminal section, whose palette then offers the terminal's commands
// and, once searched, its pages;
// the project already shown is chosen to no effect.
TEST_F(MainWindowTest, ThePaletteChangesTheThemeSwitchesToTheTerminalAndKeepsTheShownProject) {
  window_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_, 60000));
  std::vector<SettingsPage> opened;
  view().set_settings_opener([&](SettingsPage page, const std::optional<std::string>&,
                                 std::optional<IntegrationsTab>) { opened.push_back(page); });
  run_from_palette(view(), "change theme");
  EXPECT_EQ(opened, (std::vector<SettingsPage>{SettingsPage::Appearance}));

  run_from_palette(view(), "switch to terminal");
  EXPECT_EQ(view().agent_panel().effective_sidebar_tab(), SidebarSection::Terminal);
  view().open_search_palette();
  std::vector<std::string> titles;
  const SearchPalette& model = view().search_palette()->model();
  for (size_t i = 0; i < 12; ++i) titles.push_back(model.item(i).title);
  EXPECT_NE(std::find(titles.begin(), titles.end(), "Split Right"), titles.end());
  EXPECT_EQ(std::find(titles.begin(), titles.end(), "Switch to Terminal"), titles.end());
  view().open_search_palette();
  ASSERT_TRUE(ui_eventually([&] { return view().search_palette() == nullptr; }));

  // The shown terminal workspace's pages are rows that select their page.
  TerminalWorkspace& terminals = view().terminal_workspace()->model();
  terminals.ensure_page();
  ASSERT_NE(terminals.shown(), nullptr);
  const std::string first_page = terminals.shown()->pages.front().id;
  const std::string title = terminals.page_display_title(first_page, terminals.shown()->pages.front().name);
  terminals.add_page(std::nullopt);
  ASSERT_NE(terminals.shown()->active_page, std::optional<std::string>(first_page));
  view().open_search_palette();
  size_t page_rows = 0;
  for (size_t i = 0; i < view().search_palette()->model().rows().size(); ++i)
    if (view().search_palette()->model().item(view().search_palette()->model().rows()[i].item).action.kind ==
        SearchActionKind::TerminalCommand)
      ++page_rows;
  EXPECT_EQ(page_rows, 0u);  // pages are searched, not listed as recent
  view().open_search_palette();
  ASSERT_TRUE(ui_eventually([&] { return view().search_palette() == nullptr; }));
  view().open_search_palette();
  QTest::keyClicks(view().search_palette()->input(), QString::fromStdString(title));
  const SearchPalette& found = view().search_palette()->model();
  ASSERT_FALSE(found.rows().empty());
  std::optional<size_t> at;
  for (size_t i = 0; i < found.rows().size(); ++i)
    if (found.item(found.rows()[i].item).action.text == first_page) at = i;
  ASSERT_TRUE(at.has_value()) << title;
  ASSERT_TRUE(view().search_palette()->findChild<QWidget*>(QString("search-row-%1").arg(found.rows()[*at].item)));
  QTest::mouseClick(view().search_palette()->findChild<QWidget*>(QString("search-row-%1").arg(found.rows()[*at].item)),
                    Qt::LeftButton);
  ASSERT_TRUE(ui_eventually([&] { return view().search_palette() == nullptr; }));
  EXPECT_EQ(terminals.shown()->active_page, std::optional<std::string>(first_page));

  view().set_project(repo_);
  std::vector<std::string> changed;
  QObject::connect(&view(), &Workspace::title_changed, [&](const QString& t) { changed.push_back(t.toStdString()); });
  run_from_palette(view(), "api-server");
  EXPECT_TRUE(changed.empty());
}

// The Terminal section, opened by its sidebar tab: the terminal workspace's
// tab strip takes the chat tabs' place in the header bar (the terminal
// area draws none of its own), and its new-tab button there adds a tab.
TEST_F(MainWindowTest, TheTerminalTabStripSitsInTheHeaderBar) {
  TerminalWorkspaceView* terminals = click_terminal_section();
  ASSERT_NE(terminals, nullptr);
  terminals->model().ensure_page();
  HeaderBar* header = view().header_bar();
  auto shown_in = [](QWidget* root, const char* name) -> QWidget* {
    for (QWidget* w : root->findChildren<QWidget*>(name))
      if (w->isVisible()) return w;
    return nullptr;
  };
  ASSERT_TRUE(ui_eventually([&] { return shown_in(header, "terminal-tabs") && shown_in(header, "new-terminal-tab"); }));
  EXPECT_EQ(shown_in(terminals, "terminal-tabs"), nullptr);
  EXPECT_EQ(shown_in(terminals, "new-terminal-tab"), nullptr);
  EXPECT_FALSE(find<QWidget>("chat-tabs")->isVisible());
  // In the bar's row, above the terminals.
  QWidget* strip = shown_in(header, "terminal-tabs");
  const QRect in_window(strip->mapTo(window_, QPoint(0, 0)), strip->size());
  const QRect bar(header->mapTo(window_, QPoint(0, 0)), header->size());
  EXPECT_TRUE(bar.contains(in_window.center()));
  EXPECT_LE(bar.bottom(), terminals->mapTo(window_, QPoint(0, 0)).y());

  const core::TerminalPage* page = terminals->model().active_page();
  ASSERT_NE(page, nullptr);
  const size_t before = page->tabs.size();
  QWidget* add = shown_in(header, "new-terminal-tab");
  ASSERT_TRUE(ui_eventually([&] { return !add->visibleRegion().isEmpty(); }));
  QTest::mouseClick(add, Qt::LeftButton);
  ASSERT_TRUE(ui_eventually([&] {
    const core::TerminalPage* now = terminals->model().active_page();
    return now && now->tabs.size() == before + 1;
  }));
  mirvane::testing::settle_for_shot();
  mirvane::testing::save_shot(window_, "terminal-tabs-in-header");
}

// A window starts in its chats with the Terminal section unbuilt; a click
// on the section's sidebar entry builds what it shows: the page list in the
// sidebar, the tab strip in the header and the first page's pane.
TEST_F(MainWindowTest, TheTerminalSectionReachedFromTheSidebarShowsItsPagesTabsAndPane) {
  ASSERT_NE(view().agent_panel().effective_sidebar_tab(), SidebarSection::Terminal);
  TerminalWorkspaceView* terminals = click_terminal_section();
  ASSERT_NE(terminals, nullptr);
  ASSERT_TRUE(ui_eventually([&] { return terminals->model().active_tab() != nullptr; }));
  const std::string page = terminals->model().active_page()->id;
  const std::string tab = terminals->model().active_tab()->id;
  const std::string pane = terminals->model().active_tab()->focused_pane;
  auto shown_in = [](QWidget* root, const std::string& name) {
    for (QWidget* w : root->findChildren<QWidget*>(QString::fromStdString(name)))
      if (w->isVisible() && w->width() > 1) return true;
    return false;
  };
  EXPECT_TRUE(ui_eventually([&] { return shown_in(view().sidebar(), "terminal-page-" + page); }));
  EXPECT_TRUE(ui_eventually([&] { return shown_in(view().header_bar(), "terminal-tab-" + tab); }));
  EXPECT_TRUE(ui_eventually([&] { return shown_in(terminals, "terminal-pane-" + pane); }));
}

// What the side area is handed, in one line: the thread it may reach, the
// device ("-": this computer), the folder it works in, the project named,
// the bot and whether only what belongs to no repository shows.
std::string side_context(const SurfaceContext& c) {
  auto text = [](const auto& v) {
    if (!v) return std::string("-");
    using T = std::decay_t<decltype(*v)>;
    if constexpr (std::is_same_v<T, fs::path>) return v->lexically_normal().string();
    else if constexpr (std::is_same_v<T, uint64_t>) return std::to_string(*v);
    else return std::string(*v);
  };
  return "thread=" + text(c.thread) + " device=" + text(c.device) + " folder=" + text(c.folder) +
         " project=" + text(c.display_folder) + " bot=" + text(c.bot) + (c.restricted ? " restricted" : "");
}

// `host` is handed `want` (in the form above), now or soon.
::testing::AssertionResult side_area_shows(const SurfaceHost& host, const std::string& want) {
  if (ui_eventually([&] { return side_context(host.context()) == want; })) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the side area has " << side_context(host.context());
}

// The side area works where the selected thread does: its project on this
// computer (the worktree of a worktree thread, the project named), another
// device's plain chat with that chat to reach, and this computer for a
// thread of its own while the workspace is another device's. Only the
// plain chat of another device is a thread the side area reaches.
TEST_F(MainWindowTest, TheSideAreaWorksWhereTheSelectedThreadDoes) {
  const fs::path checkout = home_.root() / "api-server-wt";
  fs::create_directories(checkout);
  core::Worktree wt;
  wt.repo = repo_;
  wt.path = checkout;
  wt.branch = "mirvane/wt";
  state_.store.threads[1].worktree = wt;
  state_.store.threads[2].project.reset();
  state_.store.threads[2].machine = "laptop";
  ASSERT_TRUE(hub_->apply_pulled("{}", hub_->instance(), hub_->revision()).ok());
  window_->show();
  expand_project();
  ASSERT_TRUE(ui_eventually([&] { return view().sidebar()->thread_row_count() == 2; }));
  const SurfaceHost& host = view().surfaces();
  const std::string repo = repo_.string(), tree = checkout.string();

  click_thread(1);
  EXPECT_TRUE(side_area_shows(host, "thread=- device=- folder=" + repo + " project=" + repo + " bot=-"));
  click_thread(2);
  EXPECT_TRUE(side_area_shows(host, "thread=- device=- folder=" + tree + " project=" + repo + " bot=-"));
  view().agent_panel().open_thread(3);
  EXPECT_TRUE(side_area_shows(host, "thread=3 device=laptop folder=- project=- bot=-"));

  // In a workspace of another device, a thread of this computer is still
  // this computer's.
  state_.store.workspaces.front().device = "studio";
  view().show_workspace("ws");
  ASSERT_EQ(view().agent_panel().active_device(), "studio");
  view().agent_panel().open_thread(1);
  EXPECT_TRUE(side_area_shows(host, "thread=- device=- folder=" + repo + " project=" + repo + " bot=-"));
}

// With the Terminal section shown the side area works where the active
// terminal stands, on this computer, and follows the selected thread again
// once the chats are back.
TEST_F(MainWindowTest, WithTheTerminalSectionShownTheSideAreaWorksWhereTheActiveTerminalStands) {
  state_.store.threads[2].project.reset();
  state_.store.threads[2].machine = "laptop";
  ASSERT_TRUE(hub_->apply_pulled("{}", hub_->instance(), hub_->revision()).ok());
  window_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_, 60000));
  const SurfaceHost& host = view().surfaces();
  view().agent_panel().open_thread(3);
  const std::string chat = "thread=3 device=laptop folder=- project=- bot=-";
  ASSERT_TRUE(side_area_shows(host, chat));

  const fs::path scratch = home_.root() / "scratch";
  fs::create_directories(scratch);
  ASSERT_TRUE(ui_eventually([&] { return view().terminal_workspace() != nullptr; }));
  view().terminal_workspace()->model().add_page(scratch);
  ASSERT_NE(click_terminal_section(), nullptr);
  const std::string at = scratch.string();
  EXPECT_TRUE(side_area_shows(host, "thread=- device=- folder=" + at + " project=" + at + " bot=-"));

  auto* chats = find<QToolButton>("sidebar-chats");
  ASSERT_NE(chats, nullptr);
  QTest::mouseClick(chats, Qt::LeftButton);
  EXPECT_TRUE(side_area_shows(host, chat));
}

TEST_F(MainWindowTest, BotAndGroupTabsShowTheirAvatarsAndTheSwitcherTheWorkspace) {
  store_bots_and_group_chat();
  state_.running.insert(2);
  ASSERT_TRUE(hub_->apply_pulled("{}", hub_->instance(), hub_->revision()).ok());
  window_->show();
  expand_project();
  ASSERT_TRUE(ui_eventually([&] { return view().sidebar()->thread_row_count() == 1; }));
  view().agent_panel().open_thread(1);
  view().agent_panel().open_thread(2);
  view().agent_panel().open_thread(3);
  ASSERT_TRUE(ui_eventually([&] { return find<ChatTab>("chat-tab-2") != nullptr; }));
  auto avatar_of = [&](const char* tab) { return find<ChatTab>(tab)->findChild<QWidget*>("chat-tab-avatar"); };
  ASSERT_TRUE(ui_eventually([&] { return avatar_of("chat-tab-0") && avatar_of("chat-tab-1"); }));
  // The bot's own avatar; the group's stack of its two members, busy.
  EXPECT_NE(avatar_of("chat-tab-0")->findChild<AvatarWidget*>(), nullptr);
  EXPECT_EQ(avatar_of("chat-tab-0")->findChild<AvatarStackWidget*>(), nullptr);
  auto* stack = avatar_of("chat-tab-1")->findChild<AvatarStackWidget*>();
  ASSERT_NE(stack, nullptr);
  EXPECT_EQ(stack->shown(), 2u);
  EXPECT_TRUE(ui_eventually([&] { return avatar_of("chat-tab-1")->findChild<QWidget*>("chat-tab-busy")->isVisible(); }));
  EXPECT_FALSE(avatar_of("chat-tab-0")->findChild<QWidget*>("chat-tab-busy")->isVisible());
  EXPECT_EQ(find<ChatTab>("chat-tab-1")->findChild<QLabel*>("chat-tab-spinner"), nullptr);
  // A plain thread keeps its chat icon.
  EXPECT_EQ(avatar_of("chat-tab-2"), nullptr);
  testing::save_shot(window_, "main-window-avatar-tabs");

  auto* switcher = find<QToolButton>("workspace-switcher");
  ASSERT_NE(switcher, nullptr);
  EXPECT_EQ(switcher->findChild<QLabel*>("workspace-switcher-title")->text(), "Work");
  auto* avatar = switcher->findChild<WorkspaceAvatar*>();
  ASSERT_NE(avatar, nullptr);
  EXPECT_EQ(avatar->shown().text, "W");
  state_.store.workspaces[0].icon = "\U0001F680";
  ASSERT_TRUE(hub_->apply_pulled("{}", hub_->instance(), hub_->revision()).ok());
  EXPECT_TRUE(ui_eventually([&] { return avatar->shown().text == "\U0001F680"; }));
}

// The window starts without the view of bot and group chats; a click on a
// group chat's tab makes it and shows the chat there, and a plain thread's
// tab brings the transcript back.
TEST_F(MainWindowTest, AGroupChatsTabClickShowsItInTheBotConversationView) {
  store_bots_and_group_chat();
  ASSERT_TRUE(hub_->apply_pulled("{}", hub_->instance(), hub_->revision()).ok());
  window_->show();
  view().agent_panel().open_thread(2);
  view().agent_panel().open_thread(3);
  ASSERT_TRUE(ui_eventually([&] { return find<ChatTab>("chat-tab-1") != nullptr; }));
  ASSERT_TRUE(ui_eventually([&] { return view().conversation()->isVisible(); }));
  EXPECT_EQ(view().bot_conversation(), nullptr);
  EXPECT_EQ(window_->findChild<BotConversationView*>(), nullptr);

  QTest::mouseClick(find<ChatTab>("chat-tab-0"), Qt::LeftButton);
  ASSERT_TRUE(ui_eventually([&] { return view().bot_conversation() && view().bot_conversation()->isVisible(); }));
  BotConversationView* bots = view().bot_conversation();
  ASSERT_TRUE(bots->shown().has_value());
  EXPECT_EQ(bots->shown()->thread, 2u);
  EXPECT_TRUE(bots->shown()->is_group);
  EXPECT_FALSE(view().conversation()->isVisible());
  // Between the transcript and the composer in the conversation column.
  QLayout* column = view().conversation_column_layout();
  EXPECT_EQ(column->indexOf(bots), column->indexOf(view().conversation()) + 1);
  EXPECT_LT(column->indexOf(bots), column->indexOf(view().composer()->parentWidget()));

  QTest::mouseClick(find<ChatTab>("chat-tab-1"), Qt::LeftButton);
  ASSERT_TRUE(ui_eventually([&] { return view().conversation()->isVisible(); }));
  EXPECT_FALSE(bots->isVisible());
  EXPECT_EQ(view().bot_conversation(), bots);
}

// The tab menu's "Edit bot…" and "Edit group chat…", chosen with the
// mouse, open the bot's and the group's dialogs.
TEST_F(MainWindowTest, TabMenusEditTheBotAndTheGroupChat) {
  store_bots_and_group_chat("g1");
  core::Group g;
  g.id = "g1";
  g.name = "Reviewers";
  g.bots = {"b1", "b2"};
  state_.store.groups.push_back(core::record_value(g));
  ASSERT_TRUE(hub_->apply_pulled("{}", hub_->instance(), hub_->revision()).ok());
  window_->show();
  view().agent_panel().open_thread(1);
  view().agent_panel().open_thread(2);
  ASSERT_TRUE(ui_eventually([&] { return find<ChatTab>("chat-tab-1") != nullptr; }));

  // The tab's context menu, then a click on its item.
  auto choose = [&](const char* tab_name, const QString& item) {
    ChatTab* tab = find<ChatTab>(tab_name);
    ASSERT_NE(tab, nullptr);
    bool clicked = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* menu = qobject_cast<QMenu*>(w);
        if (!menu || !menu->isVisible() || clicked) continue;
        for (QAction* a : menu->actions())
          if (a->text() == item) {
            clicked = true;
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
            return;
          }
      }
    });
    poll.start();
    // The event a right click makes.
    QContextMenuEvent event(QContextMenuEvent::Mouse, tab->rect().center(), tab->mapToGlobal(tab->rect().center()));
    QApplication::sendEvent(tab, &event);
    poll.stop();
    EXPECT_TRUE(clicked) << item.toStdString();
  };
  auto shown_dialog = [&](const char* name) -> QDialog* {
    QDialog* found = nullptr;
    EXPECT_TRUE(ui_eventually([&] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && d->objectName() == name) found = d;
      return found != nullptr;
    })) << name;
    return found;
  };

  choose("chat-tab-0", QStringLiteral("Edit bot\u2026"));
  QDialog* bot = shown_dialog("bot-dialog");
  ASSERT_NE(bot, nullptr);
  EXPECT_EQ(bot->findChild<QLineEdit*>("bot-name")->text(), "Bot b1");
  bot->reject();
  ASSERT_TRUE(ui_eventually([&] { return !bot->isVisible(); }));

  choose("chat-tab-1", QStringLiteral("Edit group chat\u2026"));
  QDialog* group = shown_dialog("group-dialog");
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->findChild<QLineEdit*>("group-name")->text(), "Reviewers");
  group->reject();
}

// A new group chat in a workspace of another device: "Choose folder…"
// opens that device's folder picker in a "Shared folder" layer over the
// group dialog, not this computer's folder prompt; cancelling it keeps
// the group's folder.
TEST_F(MainWindowTest, AGroupOnAnotherDeviceChoosesItsFolderInThatDevicesPicker) {
  state_.store.workspaces.front().device = "studio";
  window_->show();
  ASSERT_TRUE(view().sidebar()->new_group_chat);
  view().sidebar()->new_group_chat();
  QDialog* group = nullptr;
  ASSERT_TRUE(ui_eventually([&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && d->objectName() == "group-dialog") group = d;
    return group != nullptr;
  }));
  auto* menu = group->findChild<QMenu*>("group-folder-menu");
  ASSERT_NE(menu, nullptr);
  Q_EMIT menu->aboutToShow();
  QAction* choose = menu->findChild<QAction*>("group-folder-choose");
  ASSERT_NE(choose, nullptr);
  choose->trigger();
  QDialog* layer = nullptr;
  ASSERT_TRUE(ui_eventually([&] {
    layer = group->findChild<QDialog*>("shared-folder-modal");
    return layer && layer->isVisible();
  }));
  EXPECT_EQ(layer->windowTitle().toStdString(), "Shared folder");
  EXPECT_EQ(group->findChild<QFileDialog*>(), nullptr);
  testing::save_shot(layer, "group-shared-folder");
  auto* cancel = layer->findChild<QAbstractButton*>("source-folder-cancel");
  ASSERT_NE(cancel, nullptr);
  QTest::mouseClick(cancel, Qt::LeftButton);
  ASSERT_TRUE(ui_eventually([&] { return group->findChild<QDialog*>("shared-folder-modal") == nullptr; }));
  EXPECT_TRUE(group->isVisible());
  EXPECT_TRUE(group->findChild<QLabel*>("group-folder-path")->isHidden());
  group->reject();
}

TEST(UpdatePulse, TheRingLeavesTheDiscWhileTheIconDips) {
  // Icon size 18: the disc is 23 px, the ring grows from there to 29.
  const std::pair<double, double> dips[] = {{0, 0}, {0.225, 1.4}, {0.325, 1.072462}, {0.45, 0}, {0.9, 0}};
  for (const auto& [t, dip] : dips) {
    const UpdatePulse p = update_pulse_at(t, 18);
    EXPECT_NEAR(p.icon_dip, dip, 1e-5) << t;
  }
  EXPECT_DOUBLE_EQ(update_pulse_at(0, 18).ring_diameter, 23);
  EXPECT_DOUBLE_EQ(update_pulse_at(0, 18).ring_opacity, 0.3);
  EXPECT_DOUBLE_EQ(update_pulse_at(0.7, 18).ring_diameter, 29);
  EXPECT_DOUBLE_EQ(update_pulse_at(0.7, 18).ring_opacity, 0);
}

TEST_F(MainWindowTest, TheSidebarOffersANewerReleaseInEachLayout) {
  auto available = std::make_shared<AvailableUpdate>();
  int installs = 0;
  view().set_available_update(available, [&] { ++installs; });
  window_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_, 60000));
  UpdateButton* button = view().sidebar()->update_button();
  EXPECT_TRUE(button->isHidden());
  EXPECT_FALSE(button->animating());
  available->set("2.4.0");
  EXPECT_TRUE(button->isVisible());
  EXPECT_TRUE(button->animating());
  EXPECT_EQ(button->toolTip().toStdString(), "Update to v2.4.0");
  EXPECT_EQ(button->objectName(), "install-update");

  // The button stays offered whichever layout the sidebar takes, inside
  // that layout's button group.
  const std::pair<core::SidebarLayout, const char*> layouts[] = {
      {core::SidebarLayout::Left, "sidebar-rail"}, {core::SidebarLayout::List, "sidebar-bottom"},
      {core::SidebarLayout::Bottom, "sidebar-bottom"}};
  for (const auto& [layout, holder] : layouts) {
    state_.store.prefs.sidebar_layout = layout;
    ASSERT_TRUE(hub_->apply_pulled("{}", hub_->instance(), hub_->revision()).ok());
    ASSERT_TRUE(ui_eventually([&] { return view().sidebar()->layout_shown() == layout; }));
    EXPECT_TRUE(button->isVisible()) << holder;
    EXPECT_TRUE(find<QWidget>(holder)->isAncestorOf(button)) << holder;
  }
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(installs, 1);

  // The loop stops while the window is hidden and when the offer goes.
  window_->hide();
  EXPECT_FALSE(button->animating());
  window_->show();
  EXPECT_TRUE(button->animating());
  available->set(std::nullopt);
  EXPECT_TRUE(button->isHidden());
  EXPECT_FALSE(button->animating());
}

}  // namespace
}  // namespace mirvane::desktop
