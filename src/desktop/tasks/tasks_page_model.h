// The Scheduled tasks page's state: the device listed, the delete waiting
// for confirmation, the page's error, and the one task editor. Every change
// goes to the service as a hub action; the list itself is read from the
// mirrored hub state on every draw. A save keeps the editor open, read-only,
// until the service has answered: a refused task stays in the editor with
// the error, a stored one closes it. Plain C++; UI thread.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "desktop/hub/signal.h"
#include "desktop/mirror/mirror_state.h"
#include "desktop/tasks/task_editor.h"
#include "desktop/tasks/task_rows.h"
#include "desktop/tasks/task_targets.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::desktop {

// What the page reads and whom it asks. An empty function is a part that is
// gone (the agent panel closed): its reads answer none.
struct TasksPageSources {
  // The mirrored hub state; none while there is none.
  std::function<const MirrorState*()> state;
  // `Hub::act`: the action's result or its error, on the UI thread.
  std::function<void(base::codec::Value action, std::function<void(base::Result<base::codec::Value>)> done)> act;
  // Tells the person of a failed action (standard error and a dialog).
  std::function<void(const base::Error&)> report;
  // The composer's choice.
  std::function<ComposerChoice()> composer;
  // A device's mirrored agent list; none when there is none.
  std::function<std::optional<std::vector<DeviceAgentEntry>>(const std::string& device)> device_agents;
  // The thread the agent panel shows.
  std::function<std::optional<uint64_t>()> current_thread;
  // Opens a thread in the agent panel (and closes the Settings window).
  std::function<void(uint64_t thread)> open_thread;
  // Whether a device can be worked on now.
  std::function<bool(const std::string& device)> device_usable;
  // The current Unix seconds.
  std::function<int64_t()> now;
};

class TasksPageModel {
 public:
  TasksPageModel(TasksPageSources sources, std::optional<std::string> device);

  const std::optional<std::string>& task_device() const { return device_; }
  // The page's device picker: the choice, new or not, clears the pending
  // delete.
  void choose_device(std::optional<std::string> device);
  const std::optional<std::string>& pending_delete() const { return pending_delete_; }
  const std::optional<std::string>& page_error() const { return page_error_; }

  // The listed tasks' rows, in the state's order.
  std::vector<TaskRow> rows() const;
  bool new_task_enabled() const;
  bool device_picker_enabled() const { return !editor_; }

  // The editor.
  const std::optional<TaskEditor>& editor() const { return editor_; }
  // Raised at each opening and closing of the editor.
  uint64_t editor_generation() const { return editor_generation_; }
  // Opens the editor on a new task (from a thread, or from the composer for
  // the page's device); "Pick an agent in the composer first." when there
  // are no run settings.
  void open_new_task(std::optional<uint64_t> from_thread);
  // Opens the editor on a copy of a listed task.
  void edit_task(const std::string& id);
  void cancel_editor();
  // Changes the editor's inputs and choices; nothing while it saves.
  // Typed text needs no redraw (`redraw` false).
  void edit(const std::function<void(TaskEditor&)>& change, bool redraw = true);
  void use_composer_settings();
  // Checks and sends the task; the editor closes when the service stored
  // it.
  void save_editor();

  // The rows' actions.
  void set_enabled(const std::string& id, bool enabled);
  void run_now(const std::string& id);
  void open_last_run(const std::string& id);
  void request_delete(const std::string& id);
  void cancel_delete();
  void confirm_delete(const std::string& id);

  Signal<> changed;

 private:
  const MirrorState* state() const { return sources_.state ? sources_.state() : nullptr; }
  int64_t now() const;
  void open_editor(const core::ScheduledTask& task, bool is_new);
  void act_reported(base::codec::Value action);

  TasksPageSources sources_;
  std::optional<std::string> device_;
  std::optional<std::string> pending_delete_;
  std::optional<std::string> page_error_;
  std::optional<TaskEditor> editor_;
  // Raised when the editor is replaced or closed, so a late answer to a
  // save finds the editor it was sent from or none.
  uint64_t editor_generation_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// A hub action of one payload: {"<variant>": payload}.
base::codec::Value task_action(const char* variant, base::codec::Value payload);

}  // namespace mirvane::desktop
