/*
 * Tests the wiring through real widgets on an offscreen platform, with a mirror whose state the
 * tests edit by hand in place of a service. The fixture opens a main window, then a Settings
 * window on the Scheduled tasks page, whose sources go through window_tasks_sources as in the
 * application. Tests change the mirror, panel or composer, open a new task or a last run, and
 * compare the editor's context or the window's thread. The page appears some time after SetUp, so
 * they wait for page() before using it. The last test needs no window and calls the sources
 * directly.
 */
#include "desktop/shell/tasks_page_wiring.h"

#include "core/model/devices/device_entry.h"
#include "desktop/composer/composer_widget.h"
#include "desktop/hub/hub.h"
#include "desktop/settings/settings_calls_stub.h"
#include "desktop/settings/settings_window.h"
#include "desktop/shell/desktop_windows.h"
#include "desktop/shell/main_window.h"
#include "desktop/shell/workspace.h"
#include "desktop/tasks/tasks_page.h"
#include "desktop/tasks/task_threads_testing.h"
#include "offscreen_app.h"
#include "temp_home.h"

#include <QAbstractButton>
#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

using testing::ui_eventually;

using tasks_testing::thread;

// last is the thread that Open last run goes to; nullopt stands for a task that has not run.
core::ScheduledTask task(std::string id, std::optional<uint64_t> last) {
  core::ScheduledTask t = tasks_testing::nightly(std::move(id), "claude");
  t.last_thread = last;
  return t;
}

// A main window on a mirrored state, with its Settings window showing the
// Scheduled tasks page as the desktop wires it.
class TasksPageWiringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Qt needs its application object before the first widget is created.
    app_ = std::make_unique<testing::OffscreenApp>();
    mirror_ = std::make_shared<HubMirror>();
    core::Thread member = thread(3, "Member");
    // Makes thread 3 a member of thread 2, which is why the task pointing at it cannot be opened
    // as a chat.
    member.member_of = 2;
    mirror_->state.store.threads = {thread(1, "Report"), thread(2, "Group"), member, thread(4, "Elsewhere")};
    // The tests address these by row: 0 has an openable thread, 1 a member thread, 2 a thread id
    // missing from the store, and 3 no thread at all.
    mirror_->state.store.tasks = {task("ran", 1), task("member", 3), task("gone", 99), task("never", std::nullopt)};
    // As in a fresh home after the first detection: the composer offers
    // Codex, and no default agent is stored yet.
    mirror_->state.store.prefs.enabled_agents = {"codex"};
    // Accepts any snapshot and applies nothing, so the mirror holds just what the tests put there.
    ApplySnapshot apply = [](std::string_view) -> base::Result<HubApplied> { return HubApplied{}; };
    auto mirror = mirror_;
    hub_ = std::make_shared<Hub>(std::move(apply), "{}");
    windows_ = std::make_unique<DesktopWindows>(hub_, [mirror] { return static_cast<const MirrorState*>(&mirror->state); });
    // Registered before the window is opened, so that this window's workspace is given the mirror
    // too.
    windows_->on_window_created(
        [mirror](MainWindow& w) { w.workspace()->set_mirror([mirror] { return mirror.get(); }); });
    window_ = windows_->open_project_window(std::nullopt, std::nullopt);
    settings_ = std::make_unique<Settings>(std::make_shared<SettingsCallsStub>(), keymap_);
    SettingsHooks hooks;
    hooks.page_for = [this](SettingsPage page, QWidget* parent) -> QWidget* {
      auto state = [m = mirror_]() -> const MirrorState* { return &m->state; };
      TasksPageSources sources = hub_tasks_sources(hub_, state, [](const base::Error&) {});
      // The hub's sources go in first: a composer callback among them becomes the fallback for
      // when the window has no draft. window_ is already set when this hook runs, since Settings
      // opens later.
      sources = window_tasks_sources(std::move(sources), [m = mirror_] { return m.get(); }, QPointer<QWidget>(window_));
      return make_tasks_settings_page(page, *settings_, std::move(sources), hub_, parent);
    };
    settings_->select_page(SettingsPage::ScheduledTasks);
    settings_window_ = open_settings_window(window_, *settings_, std::move(hooks));
  }
  void TearDown() override {
    // The windows go before the Settings object, because the Settings window was opened on a
    // reference to it.
    windows_.reset();
    settings_.reset();
  }

  // The page type has no meta-object of its own: found by its C++ type.
  TasksPage* page() {
    // Searches the whole widget tree under the Settings window, and gives null until the page has
    // been built.
    for (QWidget* w : settings_window_->findChildren<QWidget*>())
      if (auto* p = dynamic_cast<TasksPage*>(w)) return p;
    return nullptr;
  }
  void open_last_run(size_t row) {
    // A failed ASSERT leaves this helper but not the calling test, which then carries on to its
    // own expectations.
    auto* button = page()->findChild<QToolButton*>(QString("task-menu-%1").arg(row));
    ASSERT_NE(button, nullptr);
    QAction* open = button->menu()->findChild<QAction*>("task-open-last");
    ASSERT_NE(open, nullptr);
    open->trigger();
  }

  testing::TempHome home_;
  std::unique_ptr<testing::OffscreenApp> app_;
  std::shared_ptr<HubMirror> mirror_;
  std::shared_ptr<Hub> hub_;
  std::unique_ptr<DesktopWindows> windows_;
  MainWindow* window_ = nullptr;
  // Declared before settings_, which is constructed with it, so it is destroyed afterwards.
  Keymap keymap_{std::nullopt};
  std::unique_ptr<Settings> settings_;
  SettingsWindow* settings_window_ = nullptr;
};

TEST_F(TasksPageWiringTest, OpenLastRunShowsTheThreadInTheMainWindowAndClosesSettings) {
  ASSERT_TRUE(ui_eventually([&] { return page() != nullptr; }));
  AgentPanel& panel = window_->workspace()->agent_panel();
  // A member thread, a thread gone and a task that never ran: nothing
  // happens and Settings stays.
  for (size_t row : {1u, 2u, 3u}) {
    SCOPED_TRACE(row);
    open_last_run(row);
    EXPECT_EQ(panel.selected_thread(), std::nullopt);
    EXPECT_TRUE(settings_window_->isVisible());
  }
  // Row 0 comes last because it closes the Settings window that holds the rows.
  open_last_run(0);
  EXPECT_EQ(panel.selected_thread(), 1u);
  EXPECT_TRUE(ui_eventually([&] { return !settings_window_->isVisible(); }));
}

TEST_F(TasksPageWiringTest, ANewTaskStartsFromTheThreadTheWindowShows) {
  mirror_->state.store.prefs.agent = "claude";
  window_->workspace()->agent_panel().open_thread(4);
  ASSERT_TRUE(ui_eventually([&] { return page() != nullptr; }));
  page()->model().open_new_task(std::nullopt);
  ASSERT_TRUE(page()->model().editor());
  // The panel's selected thread, 4, arrives through current_thread; its title is the one stored
  // with that thread in the mirror.
  EXPECT_EQ(page()->model().editor()->origin_thread_id, 4u);
  EXPECT_EQ(page()->model().editor()->origin_thread_title, "Elsewhere");
}

TEST_F(TasksPageWiringTest, NewTaskRunsWithTheAgentTheComposerShows) {
  ASSERT_TRUE(ui_eventually([&] { return page() != nullptr; }));
  // Checks the premise: the composer shows codex although no default agent is stored. A new task
  // built from the stored preferences alone would lack it.
  ASSERT_EQ(window_->workspace()->composer()->model().context().choice_agent, "codex");
  auto* add = page()->findChild<QAbstractButton*>("task-add");
  ASSERT_NE(add, nullptr);
  QTest::mouseClick(add, Qt::LeftButton);
  ASSERT_TRUE(ui_eventually([&] { return page()->model().editor().has_value(); }));
  EXPECT_EQ(page()->model().page_error(), std::nullopt);
  EXPECT_EQ(page()->model().editor()->context.agent, "codex");
  // No device was chosen in the composer, so the draft's machine is absent and stays so in the
  // task.
  EXPECT_EQ(page()->model().editor()->context.machine, std::nullopt);
}

// A new task takes the composer's choices as the window's panel holds
// them: the device under the name the device list gives it, and the
// window's workspace.
TEST_F(TasksPageWiringTest, ANewTaskTakesTheComposersDeviceNameAndWorkspace) {
  core::peer::Device studio;
  studio.id = "studio";
  studio.name = "Studio";
  studio.shares = true;
  // The mirror keeps devices in serialized form. This entry is where the id "studio" is turned
  // into the name "Studio".
  mirror_->state.hosts = {studio.serialize()};
  mirror_->state.store.prefs.agent = "claude";
  mirror_->state.store.prefs.machine = "studio";
  // The task's workspace is read from the panel, not from the stored preferences, so it has to be
  // set here.
  window_->workspace()->agent_panel().set_workspace(std::string("w1"), std::string("studio"));
  ASSERT_TRUE(ui_eventually([&] { return page() != nullptr; }));
  page()->model().choose_device(std::string("studio"));
  page()->model().open_new_task(std::nullopt);
  ASSERT_TRUE(page()->model().editor());
  const auto& context = page()->model().editor()->task.context;
  // The agent is the one the composer shows, whatever the stored choice.
  EXPECT_EQ(context.agent, window_->workspace()->composer()->model().context().choice_agent);
  EXPECT_EQ(context.machine, "studio");
  EXPECT_EQ(context.machine_name, "Studio");
  EXPECT_EQ(context.workspace, "w1");
}

// A new task runs in the checkout the composer would start a chat in:
// a new worktree from the chosen start branch, or the chosen existing
// worktree (then neither a new one nor a branch).
TEST_F(TasksPageWiringTest, ANewTaskTakesTheComposersCheckoutForTheProject) {
  core::Worktree existing;
  existing.id = "wt_a";
  existing.repo = "/src/api";
  existing.path = "/wt/a";
  existing.branch = "mirvane/fix-login-4f2a9c";
  core::Thread earlier = thread(5, "Earlier");
  earlier.project = "/src/api";
  earlier.worktree = existing;
  // The worktree reaches the store through a thread that ran in it, which lets the composer offer
  // it for /src/api.
  mirror_->state.store.threads.push_back(earlier);
  mirror_->state.store.prefs.agent = "claude";
  core::ProjectGit git;
  git.repo = "/src/api";
  git.branch = "main";
  git.branches = {"main", "dev"};
  ComposerWidget* composer = window_->workspace()->composer();
  // Answers with fixed facts, so no repository has to exist at /src/api.
  composer->set_git_reader([git](const std::optional<std::string>&, const std::filesystem::path&) { return NewChatGit(git); });
  window_->workspace()->set_project(std::filesystem::path("/src/api"));
  // The composer takes up the new folder with a delay; the git facts set next are meant for that
  // folder.
  ASSERT_TRUE(ui_eventually([&] { return composer->new_chat_folder() == std::filesystem::path("/src/api"); }));
  composer->set_git_facts(git);
  ASSERT_TRUE(ui_eventually([&] { return page() != nullptr; }));
  auto choose = [&](const char* picker, const char* item) {
    auto* button = composer->findChild<QToolButton*>(picker);
    ASSERT_NE(button, nullptr) << picker;
    // Sent by hand in place of opening the menu, so that items created on this signal exist before
    // the lookup.
    Q_EMIT button->menu()->aboutToShow();
    QAction* action = button->menu()->findChild<QAction*>(item);
    ASSERT_NE(action, nullptr) << item;
    action->trigger();
  };
  auto new_task_context = [&] {
    // Closes the editor left by an earlier call, so the next one is built from the composer's
    // present choices.
    page()->model().cancel_editor();
    page()->model().open_new_task(std::nullopt);
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a lambda that returns a value; a
    // missing editor yields an empty context.
    EXPECT_TRUE(page()->model().editor());
    return page()->model().editor() ? page()->model().editor()->task.context : core::RunContext{};
  };

  core::RunContext context = new_task_context();
  EXPECT_EQ(context.project, std::filesystem::path("/src/api"));
  // Nothing has been picked yet, so the project is filled in while the three checkout fields stay
  // unset.
  EXPECT_FALSE(context.worktree);
  EXPECT_EQ(context.reuse_worktree, std::nullopt);
  EXPECT_EQ(context.start_branch, std::nullopt);

  choose("workspace-picker", "worktree-item-1");
  choose("branch-picker", "branch-item-2");
  ASSERT_TRUE(composer->new_chat_choices().new_worktree);
  context = new_task_context();
  EXPECT_TRUE(context.worktree);
  EXPECT_EQ(context.reuse_worktree, std::nullopt);
  // Of the branches main and dev, the second picker entry was dev, and it travels with the request
  // for a new worktree.
  EXPECT_EQ(context.start_branch, "dev");

  choose("workspace-picker", "worktree-item-2");
  ASSERT_TRUE(composer->new_chat_choices().worktree);
  context = new_task_context();
  EXPECT_FALSE(context.worktree);
  ASSERT_TRUE(context.reuse_worktree);
  EXPECT_EQ(context.reuse_worktree->id, "wt_a");
  // dev was picked a moment ago, yet switching to the existing worktree has to drop it along with
  // the new-worktree flag.
  EXPECT_EQ(context.start_branch, std::nullopt);

}

TEST(TasksPageWiring, DevicesAndTheirAgentsFromTheMirror) {
  auto mirror = std::make_shared<HubMirror>();
  core::peer::Device reached;
  reached.id = "dev";
  reached.name = "Studio";
  reached.shares = true;
  core::peer::DirectStatus link;
  link.rtt_ms = 9;
  // This device shares and has a direct link, which together make it usable; the mirror's reach is
  // left at its default.
  reached.direct = link;
  mirror->state.hosts.push_back(reached.serialize());
  zorbel::AgentInfo codex;
  codex.id = "codex";
  codex.available = true;
  zorbel::AgentInfo claude;
  // available keeps its default here. The agent must still be listed, marked unavailable, rather
  // than filtered out.
  claude.id = "claude";
  mirror->state.agents[std::optional<std::string>("dev")] = std::vector<zorbel::AgentInfo>{codex, claude};
  // A string in place of a list is how the mirror records a failed listing.
  mirror->state.agents[std::optional<std::string>("broken")] = std::string("no route");
  TasksPageSources s = window_tasks_sources(TasksPageSources{}, [mirror] { return mirror.get(); }, nullptr);
  EXPECT_TRUE(s.device_usable("dev"));
  EXPECT_FALSE(s.device_usable("unknown"));
  auto agents = s.device_agents("dev");
  ASSERT_TRUE(agents);
  ASSERT_EQ(agents->size(), 2u);
  EXPECT_EQ((*agents)[0].id, "codex");
  EXPECT_TRUE((*agents)[0].available);
  EXPECT_FALSE((*agents)[1].available);
  // A failed listing and an unknown device give the same answer, no list, which differs from an
  // empty one.
  EXPECT_EQ(s.device_agents("broken"), std::nullopt);
  EXPECT_EQ(s.device_agents("unknown"), std::nullopt);
  // No window: no thread and nothing opened.
  EXPECT_EQ(s.current_thread(), std::nullopt);
  // Passes by returning quietly: with a null window there is neither a panel to open the thread in
  // nor a Settings window to look for.
  s.open_thread(1);
}

}  // namespace
}  // namespace mirvane::desktop
