/*
 * Shows tasks as a header button over a scrolling list of rows. show_tasks stores the tasks and
 * rebuild() makes the header and rows from them; a click on the header flips the fold and goes
 * through the same rebuild. rebuild also notes which status labels still count time and starts or
 * stops the timer, whose tick() rewrites just those labels. elapsed_ matches tasks_ by index, so a
 * change to how rows are made must keep the two in step.
 */
#include "desktop/composer/background_tasks_view.h"

#include "desktop/composer/background_tasks.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>

namespace mirvane::desktop {

namespace {

constexpr int kMaxListHeight = 200;

// Wall clock, not a steady one, because the value is set against a task's started_at.
uint64_t now_ms() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count());
}

QLabel* plain_label(const std::string& text, QWidget* parent) {
  auto* l = new QLabel(parent);
  // Without this, QLabel guesses the format and would render a description such as "<b>npm
  // test</b>" as bold.
  l->setTextFormat(Qt::PlainText);
  l->setText(QString::fromStdString(text));
  return l;
}

}  // namespace

BackgroundTasksView::BackgroundTasksView(QWidget* parent) : QWidget(parent) {
  setObjectName("background-tasks-block");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  header_ = new QToolButton(this);
  header_->setObjectName("background-tasks-header");
  header_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  header_->setAutoRaise(true);
  column->addWidget(header_);
  list_ = new QScrollArea(this);
  list_->setObjectName("background-tasks");
  // Lets the scroll area size body_ to its own width and to the rows as they come and go.
  list_->setWidgetResizable(true);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setMaximumHeight(kMaxListHeight);
  body_ = new QWidget(list_);
  rows_ = new QVBoxLayout(body_);
  rows_->setContentsMargins(0, 0, 0, 0);
  list_->setWidget(body_);
  column->addWidget(list_);
  connect(header_, &QToolButton::clicked, this, [this] {
    expanded_ = !expanded_;
    rebuild();
  });
  // Only the interval is set here; rebuild() decides when the timer runs.
  ticker_.setInterval(std::chrono::seconds(1));
  connect(&ticker_, &QTimer::timeout, this, [this] { tick(); });
  hide();
}

void BackgroundTasksView::show_tasks(const std::vector<zorbel::BackgroundTask>& tasks) {
  setVisible(!tasks.empty());
  // No tasks: the block stays hidden and makes nothing (its header's icon
  // would have the style load its image readers as the window starts).
  if (tasks.empty()) {
    // Forgetting the old tasks makes the next non-empty list differ, so it is rebuilt even if it
    // equals the last one shown. The fold state is left alone.
    tasks_.clear();
    ticker_.stop();
    return;
  }
  if (tasks == tasks_ && !header_->text().isEmpty()) return;
  tasks_ = tasks;
  rebuild();
}

void BackgroundTasksView::rebuild() {
  const TasksHeader h = background_tasks_header(tasks_);
  // The chevron points down while the list is open.
  header_->setText(QString::fromStdString(h.text) + QString::fromUtf8(expanded_ ? "  \u25BE" : "  \u25B8"));
  const QStyle::StandardPixmap icon = h.icon == TasksIcon::Spinner ? QStyle::SP_BrowserReload
                                      : h.icon == TasksIcon::Alert ? QStyle::SP_MessageBoxWarning
                                                                   : QStyle::SP_DialogApplyButton;
  header_->setIcon(style()->standardIcon(icon));
  list_->setVisible(expanded_);
  // takeAt hands over the layout item but does not delete its widget, so both are deleted here.
  // The stretch at the end has no widget, and deleting null does nothing.
  while (QLayoutItem* item = rows_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  // These pointed at the labels just deleted; tick() must not find them again.
  elapsed_.clear();
  bool running = false;
  const uint64_t now = now_ms();
  for (const auto& task : tasks_) {
    const BackgroundTaskRow r = background_task_row(task, now);
    auto* row = new QWidget(body_);
    row->setObjectName("background-task");
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(4, 1, 4, 1);
    line->addWidget(plain_label(r.kind, row));
    auto* description = plain_label(r.description, row);
    line->addWidget(description, 1);
    auto* status = plain_label(r.status, row);
    status->setObjectName("background-task-status");
    line->addWidget(status);
    // Finished tasks get a null entry to keep the indexes equal: running, completed gives a label,
    // then null.
    elapsed_.push_back(task.running() ? status : nullptr);
    running = running || task.running();
    rows_->addWidget(row);
  }
  rows_->addStretch(1);
  // Folded times are not seen, so they need no ticking; opening the list rebuilds it with the
  // current time.
  if (running && expanded_) {
    ticker_.start();
  } else {
    ticker_.stop();
  }
}

void BackgroundTasksView::tick() {
  const uint64_t now = now_ms();
  // Both sizes are checked because show_tasks clears tasks_ on an empty list but leaves elapsed_
  // as it was.
  for (size_t i = 0; i < elapsed_.size() && i < tasks_.size(); ++i)
    if (elapsed_[i]) elapsed_[i]->setText(QString::fromStdString(background_task_row(tasks_[i], now).status));
}

}  // namespace mirvane::desktop
