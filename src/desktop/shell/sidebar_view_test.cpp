#include "desktop/shell/sidebar_view.h"

#include "core/hub/hub_state.h"
#include "core/threads/chat_item.h"
#include "offscreen_app.h"

#include <gtest/gtest.h>

#include <QListWidget>
#include <QTimer>

#include <string>

namespace mirvane::desktop {
namespace {

namespace fs = std::filesystem;
using testing::ui_eventually;

// A sidebar over a hand-made state, rebuilt after each change of its panel
// as the window does it: on the next turn of the event loop.
class SidebarViewTest : public ::testing::Test {
 protected:
  SidebarViewTest() : panel_([this] { return &state_; }) {
    panel_.set_state_writer([this] { return &state_; });
    core::Workspace ws;
    ws.id = "ws";
    state_.store.workspaces.push_back(ws);
    state_.store.prefs.sidebar_tabs = core::SidebarTabs{true, true, false, false};
    panel_.set_workspace("ws", std::nullopt);
    sidebar_ = std::make_unique<SidebarView>(panel_, icons_, nullptr);
    sidebar_->resize(280, 900);
    panel_.changed.connect([this] { QTimer::singleShot(0, sidebar_.get(), [this] { refresh(); }); });
    panel_.requests.connect([this](const AgentPanelRequest& r) {
      if (r.kind == AgentPanelRequestKind::SetProject) panel_.open_project_folder(r.path);
    });
  }
  void refresh() { sidebar_->refresh(state_.store.prefs.sidebar_layout, false, "Work", std::nullopt, false); }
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
  QString text_of(const char* id) {
    QListWidgetItem* item = sidebar_->row_item(id);
    return item ? item->text() : QString();
  }
  void click(const char* id, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers mods = {}) {
    QListWidgetItem* item = sidebar_->row_item(id);
    ASSERT_NE(item, nullptr) << id;
    QListWidget* list = sidebar_->list();
    list->scrollToItem(item);
    QTest::mouseClick(list->viewport(), button, mods, list->visualItemRect(item).center());
  }
  int rows_of(SidebarRowKind kind) {
    int n = 0;
    for (const auto& r : sidebar_->rows()) n += r.kind == kind;
    return n;
  }

  testing::OffscreenApp app_;
  core::HubState state_;
  AgentPanel panel_;
  SvgRenderCache icons_;
  std::unique_ptr<SidebarView> sidebar_;
};

TEST_F(SidebarViewTest, ProjectsAndThreadsFoldAndTheirMoreRowsLiftTheCaps) {
  for (int i = 1; i <= 7; ++i) state_.store.workspaces[0].projects.push_back("/p" + std::to_string(i));
  for (uint64_t id = 1; id <= 4; ++id) thread(id, "/p1");
  refresh();
  sidebar_->show();
  EXPECT_EQ(rows_of(SidebarRowKind::Project), 5);
  EXPECT_EQ(text_of("show-more-projects"), "More projects (2)");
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
  EXPECT_EQ(sidebar_->thread_row_count(), 8);
  EXPECT_EQ(text_of("more-chats"), "More (12)");
  EXPECT_EQ(text_of("projects-empty"), "Open a folder to start a project");

  click("thread:20");
  ASSERT_TRUE(ui_eventually([&] { return panel_.selected_thread() == 20u; }));
  EXPECT_EQ(sidebar_->list()->currentItem(), sidebar_->row_item("thread:20"));
  // Ctrl and the middle button open a thread in a tab of its own.
  click("thread:19", Qt::LeftButton, Qt::ControlModifier);
  ASSERT_TRUE(ui_eventually([&] { return panel_.selected_thread() == 19u; }));
  click("thread:18", Qt::MiddleButton);
  ASSERT_TRUE(ui_eventually([&] { return panel_.selected_thread() == 18u; }));
  EXPECT_EQ(panel_.chat_tab_entries().tabs, (std::vector<std::optional<uint64_t>>{20, 19, 18}));

  // Headers fold their section in the list layout.
  click("chats-section");
  ASSERT_TRUE(ui_eventually([&] { return sidebar_->thread_row_count() == 0; }));
  EXPECT_EQ(sidebar_->row_item("more-chats"), nullptr);
  click("chats-section");
  ASSERT_TRUE(ui_eventually([&] { return sidebar_->thread_row_count() == 8; }));
}

TEST_F(SidebarViewTest, ArchivedRowShowsItsThreadsAndRunningRowsPulse) {
  thread(1, std::nullopt);
  thread(2, std::nullopt);
  state_.store.threads[1].settled = true;
  panel_.set_sidebar_tab(SidebarSection::Chats);
  refresh();
  sidebar_->show();
  ASSERT_NE(sidebar_->row_item("archived"), nullptr);
  EXPECT_EQ(sidebar_->thread_row_count(), 1);
  click("archived");
  ASSERT_TRUE(ui_eventually([&] { return sidebar_->thread_row_count() == 2; }));
  EXPECT_NE(sidebar_->row_item("thread:2"), nullptr);

  auto* pulse = sidebar_->findChild<QTimer*>("sidebar-pulse");
  ASSERT_NE(pulse, nullptr);
  EXPECT_FALSE(pulse->isActive());
  state_.running.insert(1);
  refresh();
  EXPECT_TRUE(pulse->isActive());
  state_.running.clear();
  refresh();
  EXPECT_FALSE(pulse->isActive());
}

}  // namespace
}  // namespace mirvane::desktop
