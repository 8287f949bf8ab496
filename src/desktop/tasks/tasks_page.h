// The "Scheduled tasks" page of the Settings window: the device picker, the
// description and count, "New task", the page's error, the editor (at the
// top for a new task, under its row otherwise) and one block per task with
// its switch, menu and delete confirmation. Drawn again from the model at
// each of its changes and whenever the hub applies a snapshot.
#pragma once

#include "desktop/hub/hub.h"
#include "desktop/settings/hub_page.h"
#include "desktop/tasks/tasks_page_model.h"

#include <QPointer>

#include <memory>

class QVBoxLayout;

namespace mirvane::desktop {

class TasksPage : public HubPage {
 public:
  TasksPage(Settings& settings, TasksPageSources sources, std::weak_ptr<Hub> hub, QWidget* parent);
  ~TasksPage() override;
  // Draws the page again; an open editor is kept as it is (a snapshot
  // must not take the text being typed or the focus away).
  void refresh() override { redraw(false); }
  // Takes the entity's `tasks_device` unless the editor is open.
  void follow_device() override;
  TasksPageModel& model() { return *model_; }

 private:
  QWidget* task_block(const TaskRow& row, size_t i);
  // `editor_changed`: the model changed, the editor is drawn afresh too.
  void redraw(bool editor_changed);
  QWidget* editor_view();
  // Gives the name input of `view` the focus when its editor was opened
  // since the last time, else back the focus a redraw took.
  void focus_opened_editor(QWidget* view);

  TasksPageSources sources_;
  std::unique_ptr<TasksPageModel> model_;
  uint64_t model_connection_ = 0;
  QPointer<QWidget> editor_view_;
  uint64_t focused_editor_ = 0;
  // The editor's widget that had the focus before a redraw moved it.
  QPointer<QWidget> kept_focus_;
};

// The page as the Settings window's hook makes it: the Scheduled tasks page
// for that page, none for the others.
QWidget* make_tasks_settings_page(SettingsPage page, Settings& settings, TasksPageSources sources,
                                  std::weak_ptr<Hub> hub, QWidget* parent);

// The Scheduled tasks page that the Settings window over `window` holds;
// none before that window was made.
TasksPage* find_tasks_page(QWidget* window);

// The page's sources over a desktop's hub and mirror: the state the mirror
// holds, `Hub::act`, failures reported through `report`, the composer's
// choice from the mirrored preferences, the system clock.
TasksPageSources hub_tasks_sources(std::weak_ptr<Hub> hub, std::function<const MirrorState*()> state,
                                   std::function<void(const base::Error&)> report);

// The composer's choice as the preferences hold it: the agent, access,
// model, effort, device and last project chosen there.
ComposerChoice composer_choice_from_prefs(const core::Prefs& prefs);

}  // namespace mirvane::desktop
