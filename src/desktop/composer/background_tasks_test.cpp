/*
 * Tests the background task texts as plain functions of a task and a clock value, then the widget
 * that shows them. The first test passes hand-made tasks to the header and row functions and needs
 * no window. The second keeps one view through a chain of show_tasks calls, where each step relies
 * on the state left by the one before: hidden, folded, opened by a click, refilled, emptied and
 * shown again.
 */
#include "desktop/composer/background_tasks.h"

#include "desktop/composer/background_tasks_view.h"
#include "offscreen_app.h"
#include "shots.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QToolButton>

namespace mirvane::desktop {
namespace {

zorbel::BackgroundTask task(std::string kind, std::string status, uint64_t started_at = 0) {
  zorbel::BackgroundTask t;
  t.id = "t";
  t.kind = std::move(kind);
  t.description = "run the tests";
  t.status = zorbel::task_status_from_text(status);
  t.started_at = started_at;
  return t;
}

TEST(BackgroundTasks, HeaderAndRows) {
  const auto mixed = std::vector{task("bash", "running"), task("agent", "failed"), task("bash", "completed")};
  // A running task outranks the failed one for both text and icon, and the number counts running
  // tasks only: three tasks give 1.
  const TasksHeader h = background_tasks_header(mixed);
  EXPECT_EQ(h.text, "1 background tasks running");
  EXPECT_EQ(h.icon, TasksIcon::Spinner);
  EXPECT_EQ(background_tasks_header({task("agent", "failed"), task("bash", "completed")}).text,
            "A background task failed");
  EXPECT_EQ(background_tasks_header({task("bash", "completed")}).icon, TasksIcon::Check);

  // Times are in milliseconds and units are cut, not rounded: 42'999 gives 42s, 187'000 gives 3m
  // 7s, and 3'900'000 gives 1h 5m. A clock 5 ms before the start must give 0s, not a wrapped
  // unsigned difference.
  const uint64_t start = 1'000'000;
  struct Case {
    zorbel::BackgroundTask t;
    uint64_t now;
    std::string kind, status;
  } cases[] = {
      {task("bash", "running", start), start + 42'999, "Command", "42s"},
      {task("agent", "running", start), start + 187'000, "Subagent", "3m 7s"},
      {task("bash", "running", start), start + 3'900'000, "Command", "1h 5m"},
      {task("bash", "running", start), start - 5, "Command", "0s"},
      {task("monitor", "completed"), 0, "monitor", "Done"},
      {task("bash", "failed"), 0, "Command", "Failed"},
      {task("bash", "killed"), 0, "Command", "Stopped"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    const BackgroundTaskRow r = background_task_row(c.t, c.now);
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.description, "run the tests");
  }
}

TEST(BackgroundTasks, TheBlockFoldsAndKeepsItsChoice) {
  // Declared before the view so that it is destroyed after it: Qt widgets need a live application
  // object.
  testing::OffscreenApp app;
  BackgroundTasksView view;
  view.show();
  view.show_tasks({});
  EXPECT_TRUE(view.isHidden());
  auto* header = view.findChild<QToolButton*>("background-tasks-header");
  auto* list = view.findChild<QWidget*>("background-tasks");
  ASSERT_TRUE(header && list);
  // Hidden, it has made nothing yet, not even its header's icon.
  EXPECT_TRUE(header->icon().isNull());
  EXPECT_TRUE(header->text().isEmpty());
  auto running = task("bash", "running", 1);
  // Markup on purpose: the label must show the tags as typed, not a bold text.
  running.description = "<b>npm test</b>";
  view.show_tasks({running, task("agent", "completed")});
  EXPECT_FALSE(view.isHidden());
  EXPECT_FALSE(header->icon().isNull());
  EXPECT_EQ(header->text(), "1 background tasks running  \u25B8");
  EXPECT_TRUE(list->isHidden());
  header->click();
  EXPECT_FALSE(list->isHidden());
  const auto rows = list->findChildren<QWidget*>("background-task");
  ASSERT_EQ(rows.size(), 2);
  bool plain = false;
  for (QLabel* l : rows[0]->findChildren<QLabel*>())
    plain = plain || (l->text() == "<b>npm test</b>" && l->textFormat() == Qt::PlainText);
  EXPECT_TRUE(plain);
  view.resize(480, view.sizeHint().height());
  testing::save_shot(&view, "composer-open-tasks");
  // Another thread's tasks: the list stays open.
  view.show_tasks({task("bash", "failed")});
  EXPECT_EQ(header->text(), "A background task failed  \u25BE");
  EXPECT_FALSE(list->isHidden());
  EXPECT_EQ(list->findChild<QLabel*>("background-task-status")->text(), "Failed");
  // The tasks end, then new ones come: the block hides, then shows them.
  view.show_tasks({});
  EXPECT_TRUE(view.isHidden());
  // The same list as before the emptying. The empty call cleared the stored copy, so this one
  // counts as new, and the fold is still open.
  view.show_tasks({task("bash", "failed")});
  EXPECT_FALSE(view.isHidden());
  EXPECT_EQ(header->text(), "A background task failed  \u25BE");
}

}  // namespace
}  // namespace mirvane::desktop
