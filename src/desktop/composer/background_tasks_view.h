// The shown thread's background tasks in the composer: a header
// ("background-tasks-header") that folds the list ("background-tasks", at
// most 200 px high) open and shut, the choice kept across threads. While a
// task runs and the list is open, a 1 s ticker updates only the elapsed
// times.
#pragma once

#include "zorbel/protocol/background_task.h"

#include <QScrollArea>
#include <QTimer>

#include <vector>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace mirvane::desktop {

class BackgroundTasksView : public QWidget {
  Q_OBJECT
 public:
  explicit BackgroundTasksView(QWidget* parent = nullptr);

  // Hidden without tasks; rebuilt only when they differ.
  void show_tasks(const std::vector<zorbel::BackgroundTask>& tasks);
  bool expanded() const { return expanded_; }

 private:
  void rebuild();
  void tick();

  std::vector<zorbel::BackgroundTask> tasks_;
  bool expanded_ = false;
  QToolButton* header_ = nullptr;
  QScrollArea* list_ = nullptr;
  QWidget* body_ = nullptr;
  QVBoxLayout* rows_ = nullptr;
  std::vector<QLabel*> elapsed_;
  QTimer ticker_;
};

}  // namespace mirvane::desktop
