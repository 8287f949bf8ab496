// The Project Overview of a main window on a real `mirvane serve`, on Qt's
// offscreen platform: the project page of a real git repository (branch
// and changed files as git reports them), a local bot's page with its
// access and scheduled task, whose switch only asks the service and moves
// once the service applied it (read back with `mirvane tasks list
// --json`), whose "New task" opens the task editor for the chat and whose
// IM Channels row opens the bot's channel dialog, and a group's page with
// its member's avatar. The pages are drawn into the screenshots.
#include "base/codec/codec.h"
#include "desktop/kit/avatar_stack.h"
#include "desktop/kit/style_helpers.h"
#include "desktop/overview/overview_panel.h"
#include "desktop/service/service_link.h"
#include "desktop/shell/header_bar.h"
#include "desktop/shell/serve_desktop_testing.h"
#include "desktop/tasks/tasks_page.h"
#include "run_in.h"
#include "serve_child.h"
#include "shots.h"
#include "temp_home.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QPointer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

namespace mirvane::desktop {
namespace {

namespace codec = base::codec;
namespace fs = std::filesystem;
using mirvane::testing::run_in;

struct OverviewDriver {
  Workspace* view;
  OverviewPanel* panel() const { return view->overview(); }
  void open() {
    if (panel() && panel()->isVisible()) panel()->close_overview();
    QTest::mouseClick(view->header_bar()->overview_button(), Qt::LeftButton);
  }
  QWidget* row(const char* id) const { return panel() ? panel()->findChild<QWidget*>(id) : nullptr; }
  QString label(const char* id) const {
    QWidget* r = row(id);
    auto* l = r ? r->findChild<ElidedText*>("overview-row-label") : nullptr;
    return l ? l->text() : QString("<no %1>").arg(id);
  }
};

bool act(Hub& hub, const std::string& json) {
  auto done = std::make_shared<std::optional<bool>>();
  hub.act(codec::parse_value(json).value(), [done](base::Result<codec::Value> r) {
    EXPECT_TRUE(r.ok()) << r.error().full();
    *done = r.ok();
  });
  return testing::ui_eventually([&] { return done->has_value(); }) && **done;
}

std::optional<std::string> bot_named(const MirrorState& s, const std::string& name) {
  for (const auto& v : s.store.bots)
    if (const auto* n = v.find("name"); n && n->is_string() && n->as_string() == name)
      if (const auto* id = v.find("id"); id && id->is_string()) return id->as_string();
  return std::nullopt;
}

std::optional<uint64_t> chat_of(const MirrorState& s, const std::string& bot, bool group) {
  for (const auto& t : s.store.threads) {
    if (t.member_of || !t.group) continue;
    if (!group && t.bot == bot) return t.id;
    if (group && !t.bot && t.group->group() == bot) return t.id;
  }
  return std::nullopt;
}

TEST(OverviewOnAService, ProjectBotTaskAndGroupPages) {
  testing::TempHome home;
  testing::TempDir work;
  const fs::path repo = work.path() / "app";
  fs::create_directories(repo);
  std::ofstream(repo / "main.c") << "int main() { return 0; }\n";
  run_in(repo, "git init -q -b trunk && git add . && git -c user.name=t -c user.email=t@t commit -qm first");
  std::ofstream(repo / "main.c") << "int main() { return 1; }\n";
  std::ofstream(repo / "new.txt") << "new\n";

  testing::ServeChild serve(home);
  ASSERT_TRUE(attached_to(serve));
  ServeApp app;
  {
    ServeDesktop desk(repo);
    ASSERT_TRUE(testing::ui_eventually([&] { return !desk.shell->windows().windows().empty(); }));
    desk.window()->show();
    OverviewDriver o{desk.window()->workspace()};

    // The project page: the window's folder with git's branch and changes.
    o.open();
    ASSERT_TRUE(o.panel() && o.panel()->isVisible());
    EXPECT_EQ(o.label("overview-project"), "app");
    EXPECT_EQ(o.label("overview-worktree"), "Current folder");
    EXPECT_TRUE(testing::ui_eventually([&] { return o.label("overview-branch") == "trunk"; }))
        << o.label("overview-branch").toStdString();
    EXPECT_TRUE(testing::ui_eventually([&] { return o.label("overview-diff") == "Diff (2)"; }))
        << o.label("overview-diff").toStdString();
    testing::save_shot(o.panel(), "overview-project");
    o.panel()->close_overview();

    // A local bot with a task on its chat.
    Hub& hub = desk.shell->hub();
    ASSERT_TRUE(act(hub, R"({"CreateBot":{"profile":{"name":"Ada","avatar":"","description":"","agent":"claude"},)"
                         R"("access":"edit"}})"));
    std::optional<std::string> bot;
    ASSERT_TRUE(testing::ui_eventually([&] { return (bot = bot_named(desk.mirror->state, "Ada")).has_value(); }));
    ASSERT_TRUE(act(hub, R"({"BotChat":")" + *bot + R"("})"));
    std::optional<uint64_t> chat;
    ASSERT_TRUE(testing::ui_eventually([&] { return (chat = chat_of(desk.mirror->state, *bot, false)).has_value(); }));
    core::ScheduledTask task;
    task.id = "task_overview";
    task.title = "Morning summary";
    task.prompt = "Summarise";
    task.schedule.kind = core::ScheduleKind::Every;
    task.schedule.expr = "1h";
    task.target.kind = core::Target::Kind::Bot;
    task.target.id = *bot;
    task.enabled = false;
    ASSERT_TRUE(act(hub, R"({"SaveTask":)" + codec::to_json(task).value() + "}"));
    ASSERT_TRUE(testing::ui_eventually([&] { return !desk.mirror->state.store.tasks.empty(); }));

    desk.panel().open_thread(*chat);
    ASSERT_TRUE(testing::ui_eventually([&] { return desk.panel().selected_thread() == chat; }));
    o.open();
    EXPECT_EQ(o.panel()->page().kind, OverviewPageKind::Bot);
    EXPECT_EQ(o.label("overview-bot"), "Ada");
    EXPECT_EQ(o.label("overview-bot-access"), "Auto edit");
    EXPECT_TRUE(o.row("overview-bot-im"));
    testing::save_shot(o.panel(), "overview-bot");
    auto* toggle = o.panel()->findChild<QCheckBox*>("overview-task-enabled-0");
    ASSERT_TRUE(toggle);
    EXPECT_FALSE(toggle->isChecked());
    QPointer<QCheckBox> clicked(toggle);
    QTest::mouseClick(toggle, Qt::LeftButton);
    // The click alone does not move it.
    if (clicked) {
      EXPECT_FALSE(clicked->isChecked());
    }
    // The hub state moves the switch, not the click.
    EXPECT_TRUE(testing::ui_eventually([&] {
      auto* now = o.panel()->findChild<QCheckBox*>("overview-task-enabled-0");
      return now && now->isChecked();
    }));
    testing::ChildRun list = testing::run_mirvane({"tasks", "list", "--json"}, testing::child_env(home));
    ASSERT_EQ(list.code, 0) << list.err;
    auto tasks = codec::parse(list.out);
    ASSERT_TRUE(tasks.ok()) << list.out;
    const codec::Value* array = tasks->is_array() ? &*tasks : tasks->find("tasks");
    ASSERT_TRUE(array && array->is_array() && !array->as_array().empty()) << list.out;
    EXPECT_EQ(*array->as_array().front().find("enabled"), codec::Value(true)) << list.out;

    // The access row opens the permissions page; back returns.
    QTest::mouseClick(o.row("overview-bot-access"), Qt::LeftButton);
    EXPECT_TRUE(o.row("overview-access-edit"));
    EXPECT_TRUE(o.panel()->isVisible());
    QTest::mouseClick(o.row("overview-access-back"), Qt::LeftButton);
    EXPECT_TRUE(o.row("overview-bot"));

    // IM Channels: the popover closes and the bot's channel dialog opens.
    QTest::mouseClick(o.row("overview-bot-im"), Qt::LeftButton);
    EXPECT_FALSE(o.panel()->isVisible());
    QDialog* im = nullptr;
    ASSERT_TRUE(testing::ui_eventually([&] {
      for (QDialog* d : desk.window()->findChildren<QDialog*>())
        if (d->isVisible() && d->windowTitle() == "IM Channels · Ada") im = d;
      return im != nullptr;
    }));
    im->close();

    // "New task": the Scheduled tasks page with the editor on a new task
    // for this chat's bot.
    desk.window()->activateWindow();
    QApplication::setActiveWindow(desk.window());
    o.open();
    ASSERT_TRUE(o.panel()->findChild<QToolButton*>("overview-tasks-new"));
    QTest::mouseClick(o.panel()->findChild<QToolButton*>("overview-tasks-new"), Qt::LeftButton);
    EXPECT_FALSE(o.panel()->isVisible());
    TasksPage* tasks_page = nullptr;
    ASSERT_TRUE(testing::ui_eventually([&] { return (tasks_page = find_tasks_page(desk.window())) != nullptr; }));
    ASSERT_TRUE(tasks_page->model().editor()) << tasks_page->model().page_error().value_or("no editor");
    EXPECT_TRUE(tasks_page->model().editor()->is_new);
    EXPECT_EQ(tasks_page->model().editor()->destination.kind, core::Target::Kind::Bot);
    EXPECT_EQ(tasks_page->model().editor()->destination.id, *bot);
    tasks_page->model().cancel_editor();

    // A group of the bot; saving it makes its chat.
    ASSERT_TRUE(act(hub, R"({"SaveGroup":{"group":{"id":"crew","name":"Crew","bots":[")" + *bot +
                             R"("],"created_at":0}}})"));
    std::optional<uint64_t> group_chat;
    ASSERT_TRUE(testing::ui_eventually(
        [&] { return (group_chat = chat_of(desk.mirror->state, "crew", true)).has_value(); }));
    desk.panel().open_thread(*group_chat);
    ASSERT_TRUE(testing::ui_eventually([&] { return desk.panel().selected_thread() == group_chat; }));
    o.open();
    EXPECT_EQ(o.panel()->page().kind, OverviewPageKind::Group);
    EXPECT_EQ(o.label("overview-group"), "Crew");
    EXPECT_EQ(o.label("overview-group-members"), "Ada");
    EXPECT_EQ(o.label("overview-group-access"), "Auto edit");
    auto* stack = o.row("overview-group")->findChild<AvatarStackWidget*>("overview-group-stack");
    ASSERT_TRUE(stack);
    EXPECT_EQ(stack->shown(), 1u);
    testing::save_shot(o.panel(), "overview-group");
    o.panel()->close_overview();
  }
}

}  // namespace
}  // namespace mirvane::desktop
