/*
 * Drives a real sidebar and agent panel offscreen over a hand-filled application state, checking
 * rows, menus, buttons, prompts and tooltips through synthetic mouse and context-menu events. A
 * test fills the state, calls refresh() to build the rows, shows the sidebar where it needs to
 * point at something, and finds rows by their string ids. A gesture changes the panel or the
 * state, and the panel's change signal queues a refresh for a later turn of the event loop. Checks
 * on rows after a gesture therefore wait with ui_eventually, while checks after a direct refresh()
 * can read at once.
 */
#include "desktop/shell/sidebar_view.h"

#include "desktop/actions/key_dispatcher.h"

#include "core/model/i18n/i18n.h"
#include "core/model/threads/chat_item.h"
#include "desktop/mirror/mirror_state.h"
#include "desktop/shell/confirm_prompt.h"
#include "offscreen_app.h"
#include "shots.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QTimer>

#include <algorithm>
#include <string>

namespace mirvane::desktop {
namespace {

namespace fs = std::filesystem;
using testing::ui_eventually;

// A sidebar over a hand-made state, rebuilt after each change of its panel
// as the window does it: on the next turn of the event loop.
class SidebarViewTest : public ::testing::Test {
 protected:
  // The panel reads and writes the fixture's own state through these two callbacks, so a test can
  // set up data or check a result directly in state_. Nothing is refreshed here: each test fills
  // the state first and then builds the rows itself.
  SidebarViewTest() : panel_([this] { return &state_; }) {
    panel_.set_state_writer([this] { return &state_; });
    core::Workspace ws;
    ws.id = "ws";
    state_.store.workspaces.push_back(ws);
    state_.store.prefs.sidebar_tabs = core::SidebarTabs{true, true, false, false};
    panel_.set_workspace("ws", std::nullopt);
    sidebar_ = std::make_unique<SidebarView>(panel_, icons_, nullptr);
    sidebar_->resize(280, 900);
    // The zero timer lets the panel finish its change before the rows are rebuilt, so a row is not
    // replaced while its own click is still being handled. With the sidebar as context object, a
    // refresh still pending when the sidebar is destroyed is dropped.
    panel_.changed.connect([this] { QTimer::singleShot(0, sidebar_.get(), [this] { refresh(); }); });
    // Plays the window's part for one kind of request: a SetProject is answered by opening that
    // folder in the panel. Other kinds are ignored.
    panel_.requests.connect([this](const AgentPanelRequest& r) {
      if (r.kind == AgentPanelRequestKind::SetProject) panel_.open_project_folder(r.path);
    });
  }
  void refresh() { sidebar_->refresh(state_.store.prefs.sidebar_layout, false, "Work", std::nullopt, false); }
  // Using the id as the update time makes a higher id the more recent thread. Tests that add ids
  // from 1 upwards find thread n at store index n - 1, so thread 2 is threads[1].
  void thread(uint64_t id, std::optional<fs::path> project) {
    core::Thread t;
    t.id = id;
    t.title = "thread " + std::to_string(id);
    t.project = std::move(project);
    t.workspace = "ws";
    t.updated_at = id;
    t.items.push_back(core::ChatItem(core::AssistantItem{"hi"}));
    state_.store.threads.push_back(std::move(t));
  }
  // A missing row gives an empty string, so comparing with a non-empty label checks both that the
  // row exists and what it says.
  QString text_of(const char* id) {
    QListWidgetItem* item = sidebar_->row_item(id);
    return item ? item->text() : QString();
  }
  // The failed assertion leaves only this helper, not the calling test, which goes on and normally
  // fails at its next wait.
  void click(const char* id, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers mods = {}) {
    QListWidgetItem* item = sidebar_->row_item(id);
    ASSERT_NE(item, nullptr) << id;
    QListWidget* list = sidebar_->list();
    // The click is aimed in viewport coordinates, so a row scrolled out of sight has to be brought
    // into view before its rectangle is taken.
    list->scrollToItem(item);
    QTest::mouseClick(list->viewport(), button, mods, list->visualItemRect(item).center());
  }
  // The pointer goes into the sidebar's own row vector, so look the row up again after anything
  // that may rebuild the rows instead of keeping it.
  const SidebarRow* row_of(const std::string& id) {
    for (const auto& r : sidebar_->rows())
      if (r.id == id) return &r;
    return nullptr;
  }
  int rows_of(SidebarRowKind kind) {
    int n = 0;
    for (const auto& r : sidebar_->rows()) n += r.kind == kind;
    return n;
  }

  // Members are built in this order and destroyed in reverse. The application must exist before
  // the first widget, and the sidebar, which holds references to the panel and the icon cache, has
  // to go before both.
  testing::OffscreenApp app_;
  MirrorState state_;
  AgentPanel panel_;
  SvgRenderCache icons_;
  std::unique_ptr<SidebarView> sidebar_;
};

// Two caps are covered: of 7 projects 5 show and the row offers the other 2; of the 4 threads in
// /p1, 3 show and the row offers 1. Clicking either row shows the rest and removes that row.
TEST_F(SidebarViewTest, ProjectsAndThreadsFoldAndTheirMoreRowsLiftTheCaps) {
  for (int i = 1; i <= 7; ++i) state_.store.workspaces[0].projects.push_back("/p" + std::to_string(i));
  for (uint64_t id = 1; id <= 4; ++id) thread(id, "/p1");
  // Thread 4 belongs to /p1, which is still folded, so its running state can only be seen on the
  // project row.
  state_.running.insert(4);
  refresh();
  sidebar_->show();
  EXPECT_EQ(rows_of(SidebarRowKind::Project), 5);
  EXPECT_EQ(text_of("show-more-projects"), "More projects (2)");
  // A folded project with a running thread carries the running mark.
  ASSERT_NE(row_of("project-/p1"), nullptr);
  EXPECT_TRUE(row_of("project-/p1")->running);
  EXPECT_FALSE(row_of("project-/p2")->running);
  testing::save_shot(sidebar_.get(), "sidebar-more-projects-running");
  click("show-more-projects");
  ASSERT_TRUE(ui_eventually([&] { return rows_of(SidebarRowKind::Project) == 7; }));
  EXPECT_EQ(sidebar_->row_item("show-more-projects"), nullptr);

  // The project with threads leads; a click shows three and "More (1)".
  EXPECT_EQ(sidebar_->rows()[1].id, "project-/p1");
  click("project-/p1");
  ASSERT_TRUE(ui_eventually([&] { return sidebar_->thread_row_count() == 3; }));
  EXPECT_EQ(text_of("more-project-/p1"), "More (1)");
  click("more-project-/p1");
  ASSERT_TRUE(ui_eventually([&] { return sidebar_->thread_row_count() == 4; }));
  EXPECT_EQ(sidebar_->row_item("more-project-/p1"), nullptr);
}

TEST_F(SidebarViewTest, ThreadRowsOpenHereOrInATabAndTheListLayoutFolds) {
  for (uint64_t id = 1; id <= 20; ++id) thread(id, std::nullopt);
  state_.store.prefs.sidebar_layout = core::SidebarLayout::List;
  refresh();
  sidebar_->show();
  // Of 20 threads 8 are listed, which leaves 12 for the "More" row. Thread 20, the most recently
  // updated, is among the 8 and can be clicked below.
  EXPECT_EQ(sidebar_->thread_row_count(), 8);
  EXPECT_EQ(text_of("more-chats"), "More (12)");
  EXPECT_EQ(text_of("projects-empty"), "Open a folder to start a project");
  testing::save_shot(sidebar_.get(), "sidebar-more-chats");

  click("thread:20");
  ASSERT_TRUE(ui_eventually([&] { return panel_.selected_thread() == 20u; }));
  EXPECT_EQ(sidebar_->list()->currentItem(), sidebar_->row_item("thread:20"));
  // Ctrl and the middle button open a thread in a tab of its own.
  click("thread:19", Qt::LeftButton, Qt::ControlModifier);
  ASSERT_TRUE(ui_eventually([&] { return panel_.selected_thread() == 19u; }));
  click("thread:18", Qt::MiddleButton);
  ASSERT_TRUE(ui_eventually([&] { return panel_.selected_thread() == 18u; }));
  // The tabs stand in the order they were opened: the plain click's thread first, then the Ctrl
  // click's, then the middle click's.
  EXPECT_EQ(panel_.chat_tab_entries().tabs, (std::vector<std::optional<uint64_t>>{20, 19, 18}));

  // Headers fold their section in the list layout.
  click("chats-section");
  ASSERT_TRUE(ui_eventually([&] { return sidebar_->thread_row_count() == 0; }));
  EXPECT_EQ(sidebar_->row_item("more-chats"), nullptr);
  click("chats-section");
  // Unfolding brings back 8 rows and not 20: folding has not lifted the cap.
  ASSERT_TRUE(ui_eventually([&] { return sidebar_->thread_row_count() == 8; }));
}

// The open menu's labels, separators as "-".
QStringList labels(const QMenu* menu) {
  QStringList out;
  for (const QAction* a : menu->actions()) out << (a->isSeparator() ? QStringLiteral("-") : a->text());
  return out;
}

// Matches the whole label exactly, including the ellipsis character, and gives null when there is
// none; callers assert on it before triggering.
QAction* action_named(const QMenu* menu, const QString& label) {
  for (QAction* a : menu->actions())
    if (a->text() == label) return a;
  return nullptr;
}

// The menu opened by a right click on the row (a context-menu event, as the
// platform sends it).
QMenu* right_click(SidebarView& sidebar, const char* id) {
  QListWidgetItem* item = sidebar.row_item(id);
  if (!item) return nullptr;
  QListWidget* list = sidebar.list();
  const QPoint at = list->visualItemRect(item).center();
  // The event carries the point twice: relative to the viewport, to find the row, and in global
  // coordinates, where a menu is placed.
  QContextMenuEvent event(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
  // sendEvent delivers before it returns, so the popup can be read on the next line. This relies
  // on the menu being opened without blocking; one run in its own event loop would hold the test
  // here.
  QApplication::sendEvent(list->viewport(), &event);
  return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

// Puts the pointer over the row; its menu button, once shown.
QToolButton* hover(SidebarView& sidebar, const char* id, const char* button) {
  QListWidgetItem* item = sidebar.row_item(id);
  if (!item) return nullptr;
  QListWidget* list = sidebar.list();
  QTest::mouseMove(list->viewport(), list->visualItemRect(item).center());
  QToolButton* b = sidebar.row_menu_button();
  // One button object serves project and thread rows alike, so being visible is not enough: its
  // object name tells which kind of row it was set up for.
  if (!ui_eventually([&] { return b->isVisible(); }) || b->objectName() != button) return nullptr;
  return b;
}

// The menu of the row's menu button, shown while the pointer is over it.
QMenu* menu_button(SidebarView& sidebar, const char* id, const char* button) {
  QToolButton* b = hover(sidebar, id, button);
  if (!b) return nullptr;
  QTest::mouseClick(b, Qt::LeftButton);
  return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

TEST_F(SidebarViewTest, ThreadMenuArchivesAndDeletesOnlyAfterDelete) {
  thread(1, std::nullopt);
  thread(2, std::nullopt);
  std::vector<base::codec::Value> sent;
  panel_.act_discarding = [&](base::codec::Value v) { sent.push_back(std::move(v)); };
  // Connects the panel's question to the real message box with the sidebar as parent, which is why
  // findChild on the sidebar can find the prompt later.
  panel_.confirm = [this](const ConfirmPrompt& prompt, std::function<void()> confirmed) {
    ask_to_confirm(sidebar_.get(), prompt, std::move(confirmed));
  };
  panel_.set_sidebar_tab(SidebarSection::Chats);
  refresh();
  sidebar_->show();
  // Separators count as entries, so "Archive" sits at index 2, where "Unarchive" is looked for
  // later.
  const QStringList archive{"Open in New Tab", "-", "Archive", "-", "Delete\u2026"};

  // Both forms list the same items.
  QMenu* menu = right_click(*sidebar_, "thread:2");
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->objectName(), "thread-context-menu");
  EXPECT_EQ(labels(menu), archive);
  // An open popup takes the mouse and stays the active popup, so each menu is closed before the
  // next hover or click.
  menu->close();
  ASSERT_NE(hover(*sidebar_, "thread:2", "thread-menu"), nullptr);
  testing::save_shot(sidebar_.get(), "sidebar-hovered-row");
  menu = menu_button(*sidebar_, "thread:2", "thread-menu");
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(labels(menu), archive);
  testing::save_shot(menu, "sidebar-hovered-row-menu");
  ASSERT_NE(action_named(menu, "Archive"), nullptr);
  action_named(menu, "Archive")->trigger();
  menu->close();
  // Index 1 is thread 2. The mark is read without a wait because triggering the action writes the
  // state directly; only the rows follow later.
  EXPECT_TRUE(state_.store.threads[1].settled);

  // The archived thread's row offers "Unarchive", which clears the mark.
  panel_.toggle_archived();
  // Looks at the row's settled flag as well as its id, since thread 2 can be listed in either
  // state and the row's presence alone would not show that the refresh has run.
  auto row_settled = [&](uint64_t id, bool settled) {
    return std::any_of(sidebar_->rows().begin(), sidebar_->rows().end(), [&](const SidebarRow& r) {
      return r.kind == SidebarRowKind::Thread && r.thread == id && r.settled == settled;
    });
  };
  ASSERT_TRUE(ui_eventually([&] { return row_settled(2, true); }));
  menu = right_click(*sidebar_, "thread:2");
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(labels(menu)[2], "Unarchive");
  ASSERT_NE(action_named(menu, "Unarchive"), nullptr);
  action_named(menu, "Unarchive")->trigger();
  menu->close();
  EXPECT_FALSE(state_.store.threads[1].settled);
  ASSERT_TRUE(ui_eventually([&] { return row_settled(2, false); }));

  // "Delete…" asks; "Cancel" keeps the thread, "Delete" sends the removal.
  for (const char* answer : {"confirm_prompt_cancel", "confirm_prompt_ok"}) {
    ASSERT_TRUE(ui_eventually([&] { return sidebar_->row_item("thread:1") != nullptr; }));
    menu = right_click(*sidebar_, "thread:1");
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(action_named(menu, "Delete\u2026"), nullptr);
    action_named(menu, "Delete\u2026")->trigger();
    menu->close();
    auto* prompt = sidebar_->findChild<QMessageBox*>("confirm_prompt");
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->text(), "Delete \u201cthread 1\u201d?");
    EXPECT_TRUE(sent.empty());
    if (std::string_view(answer) == "confirm_prompt_cancel") {
      testing::save_shot(prompt, "sidebar-delete-prompt");
    }
    prompt->findChild<QPushButton*>(answer)->click();
    // Waits until the box is really gone; otherwise the next round's findChild could return the
    // old prompt.
    ASSERT_TRUE(ui_eventually([&] { return sidebar_->findChild<QMessageBox*>("confirm_prompt") == nullptr; }));
  }
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].find("RemoveThread"), nullptr);
}

TEST_F(SidebarViewTest, ProjectMenuFromTheRowAndItsButton) {
  state_.store.workspaces[0].projects = {"/src/api", "/src/web"};
  panel_.confirm = [this](const ConfirmPrompt& prompt, std::function<void()> confirmed) {
    ask_to_confirm(sidebar_.get(), prompt, std::move(confirmed));
  };
  refresh();
  sidebar_->show();
  const QStringList items{"New Thread", "Open in Editor", "Edit", "-", "Remove Project\u2026"};
  QMenu* menu = right_click(*sidebar_, "project-/src/api");
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(labels(menu), items);
  menu->close();
  menu = menu_button(*sidebar_, "project-/src/api", "project-menu");
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(sidebar_->row_menu_button()->toolTip(), "Project options");
  EXPECT_EQ(labels(menu), items);
  ASSERT_NE(action_named(menu, "Remove Project\u2026"), nullptr);
  action_named(menu, "Remove Project\u2026")->trigger();
  menu->close();
  auto* prompt = sidebar_->findChild<QMessageBox*>("confirm_prompt");
  ASSERT_NE(prompt, nullptr);
  prompt->findChild<QPushButton*>("confirm_prompt_ok")->click();
  ASSERT_TRUE(ui_eventually([&] { return sidebar_->row_item("project-/src/api") == nullptr; }));
  EXPECT_NE(sidebar_->row_item("project-/src/web"), nullptr);
  // Comparing the whole list shows that the removal recorded /src/api and did not touch /src/web.
  EXPECT_EQ(state_.store.workspaces[0].removed_projects, (std::vector<fs::path>{"/src/api"}));
}

// A project row's "new-project-thread" (after its "…") starts a thread in
// that project, its click never reaching the row; the Chats header's
// "new-unprojected-thread" starts one outside any project.
TEST_F(SidebarViewTest, NewThreadButtonsOfProjectRowsAndTheChatsSection) {
  state_.store.workspaces[0].projects = {"/src/api", "/src/web"};
  thread(1, std::nullopt);
  refresh();
  sidebar_->show();
  QToolButton* menu = hover(*sidebar_, "project-/src/web", "project-menu");
  ASSERT_NE(menu, nullptr);
  QToolButton* add = sidebar_->row_new_thread_button();
  ASSERT_TRUE(add->isVisible());
  EXPECT_EQ(add->objectName(), "new-project-thread");
  EXPECT_EQ(add->toolTip(), "New Thread");
  EXPECT_LT(menu->x(), add->x());
  testing::save_shot(sidebar_.get(), "sidebar-project-new-thread");
  // A click that fell through to the row would toggle its fold, so the state from before the click
  // is kept to compare with afterwards.
  const bool expanded = row_of("project-/src/web")->expanded;
  QTest::mouseClick(add, Qt::LeftButton);
  EXPECT_EQ(panel_.folder(), std::optional<fs::path>("/src/web"));
  EXPECT_EQ(panel_.effective_sidebar_tab(), SidebarSection::Projects);
  ASSERT_TRUE(ui_eventually([&] { return row_of("project-/src/web") != nullptr; }));
  EXPECT_EQ(row_of("project-/src/web")->expanded, expanded);

  panel_.set_sidebar_tab(SidebarSection::Chats);
  refresh();
  ASSERT_NE(hover(*sidebar_, "thread:1", "thread-menu"), nullptr);
  // The same button pointer is still valid after the rebuild: the button is hidden on thread rows,
  // not deleted.
  EXPECT_FALSE(add->isVisible());
  auto* chats = sidebar_->findChild<QToolButton*>("new-unprojected-thread");
  ASSERT_NE(chats, nullptr);
  ASSERT_TRUE(ui_eventually([&] { return chats->isVisible(); }));
  EXPECT_EQ(chats->toolTip(), "New Thread");
  testing::save_shot(sidebar_.get(), "sidebar-chats-new-thread");
  QTest::mouseClick(chats, Qt::LeftButton);
  // The panel was in /src/web from the first half of the test, so an empty folder shows that this
  // button clears the project.
  EXPECT_EQ(panel_.folder(), std::nullopt);
  EXPECT_EQ(panel_.effective_sidebar_tab(), SidebarSection::Chats);
  ASSERT_TRUE(ui_eventually([&] { return row_of("chats-section") != nullptr; }));
  // The button sits on the section's header, so this checks that its click did not fold the
  // section.
  EXPECT_FALSE(row_of("chats-section")->collapsed);
}

TEST_F(SidebarViewTest, ArchivedRowShowsItsThreadsAndRunningRowsPulse) {
  thread(1, std::nullopt);
  thread(2, std::nullopt);
  state_.store.threads[1].settled = true;
  panel_.set_sidebar_tab(SidebarSection::Chats);
  refresh();
  sidebar_->show();
  ASSERT_NE(sidebar_->row_item("archived"), nullptr);
  // Only thread 1 counts here: thread 2 is settled and stays behind the Archived row until that is
  // clicked.
  EXPECT_EQ(sidebar_->thread_row_count(), 1);
  click("archived");
  ASSERT_TRUE(ui_eventually([&] { return sidebar_->thread_row_count() == 2; }));
  EXPECT_NE(sidebar_->row_item("thread:2"), nullptr);

  auto* pulse = sidebar_->findChild<QTimer*>("sidebar-pulse");
  ASSERT_NE(pulse, nullptr);
  EXPECT_FALSE(pulse->isActive());
  // The timer is started and stopped by a refresh according to whether a listed thread runs;
  // changing the set alone does nothing, hence the direct refresh() before each check.
  state_.running.insert(1);
  refresh();
  EXPECT_TRUE(pulse->isActive());
  state_.running.clear();
  refresh();
  EXPECT_FALSE(pulse->isActive());
}

// In Simplified Chinese the rows' counts and the thread menu are translated.
// Tooltips name keys as the search palette does: without the window's
// bindings they name none, with them the binding in this platform's words
// ("Ctrl+,"), never the Mac's glyphs.
TEST_F(SidebarViewTest, TooltipsNameKeysInThePlatformsWords) {
  refresh();
  // findChild also returns widgets that are not showing, so the usage tooltip can be read although
  // refresh() passes false for the usage button and the sidebar is never shown.
  auto tip = [&](const char* name) { return sidebar_->findChild<QToolButton*>(name)->toolTip(); };
  auto glyph_free = [](const QString& t) {
    // The Mac symbols for Command, Control, Shift and Option, in that order.
    for (const char* g : {"\u2318", "\u2303", "\u21e7", "\u2325"})
      if (t.contains(QString::fromUtf8(g))) return false;
    return true;
  };
  EXPECT_EQ(tip("open-usage"), "Usage");
  EXPECT_EQ(tip("open-settings"), "Settings");
  // Stands in for the window's bindings: the settings action gets "Ctrl+,", whatever else is asked
  // gets the other one. The refresh after it writes the tooltips anew with the hint.
  sidebar_->set_key_hint([](std::string_view text, std::string_view action) {
    return replace_key_glyphs(text, action == "mirvane::OpenSettings" ? "Ctrl+," : "Ctrl+Shift+U");
  });
  refresh();
  EXPECT_EQ(tip("open-settings"), "Settings (Ctrl+,)");
  EXPECT_EQ(tip("open-usage"), "Usage (Ctrl+Shift+U)");
  EXPECT_TRUE(glyph_free(tip("open-usage")));
}

TEST_F(SidebarViewTest, RowsAndMenusInSimplifiedChinese) {
  // The language is global to the process, so the destructor restores it even when a failed
  // assertion leaves the test early; later tests would otherwise see Chinese labels. It is set
  // before refresh() so that the rows are built translated.
  struct Chinese {
    Chinese() : before(core::i18n_current_language()) { core::i18n_set_language(core::kLangSimplifiedChinese); }
    ~Chinese() { core::i18n_set_language(before); }
    std::uint8_t before;
  } chinese;
  for (int i = 1; i <= 7; ++i) state_.store.workspaces[0].projects.push_back("/p" + std::to_string(i));
  for (uint64_t id = 1; id <= 4; ++id) thread(id, "/p1");
  state_.running.insert(4);
  refresh();
  sidebar_->show();
  // The same counts as in the English test, 2 projects and below 1 thread, here inside full-width
  // parentheses.
  EXPECT_EQ(text_of("show-more-projects"), "\u66f4\u591a\u9879\u76ee\uff082\uff09");
  click("project-/p1");
  ASSERT_TRUE(ui_eventually([&] { return sidebar_->thread_row_count() == 3; }));
  EXPECT_EQ(text_of("more-project-/p1"), "\u66f4\u591a\uff081\uff09");
  // A thread listed under its project has the id prefix "project-thread:", not "thread:". Thread 4
  // is the most recent, so it is among the three rows shown.
  QMenu* menu = right_click(*sidebar_, "project-thread:4");
  ASSERT_NE(menu, nullptr);
  // Index 1 is the separator, so 0 and 2 are the entries for opening in a new tab and archiving.
  EXPECT_EQ(labels(menu)[0], "\u5728\u65b0\u6807\u7b7e\u9875\u4e2d\u6253\u5f00");
  EXPECT_EQ(labels(menu)[2], "\u5f52\u6863");
  testing::save_shot(sidebar_.get(), "sidebar-zh-CN");
  testing::save_shot(menu, "sidebar-menu-zh-CN");
  menu->close();
}

}  // namespace
}  // namespace mirvane::desktop
