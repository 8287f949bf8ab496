/*
 * Keeps the page's device, pending delete, page error and single editor, and turns what the person
 * does into hub actions. open_new_task and edit_task both end in open_editor. save_editor then
 * builds the task from the inputs and sends it, and the answer either closes the editor or puts
 * the error in it. The rows' actions go through act_reported instead, which passes failures to
 * `report`. The rows are read from the mirrored state at each call, and `changed` tells the view
 * to draw again.
 */
#include "desktop/tasks/tasks_page_model.h"

#include "base/codec/codec.h"
#include "core/model/i18n/i18n.h"
#include "core/model/tasks/schedule_rules.h"

namespace mirvane::desktop {

namespace codec = base::codec;

namespace {

constexpr const char* kNoAgent = "Pick an agent in the composer first.";

// The pointer leads into the mirrored store, so it is good only while that task list stays
// unchanged.
const core::ScheduledTask* find_task(const MirrorState* state, const std::string& id) {
  if (!state) return nullptr;
  for (const auto& t : state->store.tasks)
    if (t.id == id) return &t;
  return nullptr;
}

}  // namespace

codec::Value task_action(const char* variant, codec::Value payload) {
  codec::Value v = codec::Value::object();
  v.set(variant, std::move(payload));
  return v;
}

TasksPageModel::TasksPageModel(TasksPageSources sources, std::optional<std::string> device)
    : sources_(std::move(sources)), device_(std::move(device)) {}

int64_t TasksPageModel::now() const { return sources_.now ? sources_.now() : core::utc_now_secs(); }

void TasksPageModel::choose_device(std::optional<std::string> device) {
  // Chosen again, the device still drops what the page remembered.
  if (editor_) return;
  device_ = std::move(device);
  pending_delete_.reset();
  changed.notify();
}

std::vector<TaskRow> TasksPageModel::rows() const {
  std::vector<TaskRow> out;
  const MirrorState* s = state();
  if (!s) return out;
  // Read once, so that every row's relative time counts from the same moment.
  const int64_t at = now();
  for (const core::ScheduledTask* t : tasks_of_device(*s, device_)) out.push_back(task_row(*s, *t, at));
  return out;
}

// With no device set, a closed editor is enough. A named device also needs a mirrored state and a
// yes from `device_usable`; without that function the answer is no.
bool TasksPageModel::new_task_enabled() const {
  if (editor_) return false;
  if (!device_) return true;
  return state() && sources_.device_usable && sources_.device_usable(*device_);
}

void TasksPageModel::open_editor(const core::ScheduledTask& task, bool is_new) {
  const MirrorState* s = state();
  if (!s) return;
  const std::optional<uint64_t> current = sources_.current_thread ? sources_.current_thread() : std::nullopt;
  editor_ = task_editor_inputs(task, is_new, task_editor_origin(*s, task, current), now());
  ++editor_generation_;
  page_error_.reset();
  pending_delete_.reset();
  changed.notify();
}

// Without run settings only the page error changes, and an editor already open stays.
void TasksPageModel::open_new_task(std::optional<uint64_t> from_thread) {
  const MirrorState* s = state();
  if (!s) return;
  const ComposerChoice composer = sources_.composer ? sources_.composer() : ComposerChoice{};
  std::optional<std::vector<DeviceAgentEntry>> agents;
  if (device_ && sources_.device_agents) agents = sources_.device_agents(*device_);
  // The thread goes in as a flag and a number, so the 0 standing in for no thread is not read as
  // an id.
  std::optional<core::RunContext> context = task_run_context(*s, composer, from_thread.has_value(),
                                                             from_thread.value_or(0), device_,
                                                             agents ? &*agents : nullptr);
  if (!context) {
    page_error_ = core::i18n_translate_owned(kNoAgent);
    changed.notify();
    return;
  }
  // Set before open_editor signals, so the redraw already lists the new device, and before
  // `context` is moved from.
  if (!same_device_or_local(context->machine, device_)) device_ = context->machine;
  core::Target destination = from_thread ? task_target_for_thread(*s, *from_thread) : core::Target{};
  open_editor(task_editor_new_task(std::move(destination), std::move(*context)), true);
}

void TasksPageModel::edit_task(const std::string& id) {
  const core::ScheduledTask* t = find_task(state(), id);
  if (!t) return;
  // Copied because the pointer leads into the store, while open_editor asks for the state again.
  const core::ScheduledTask copy = *t;
  device_ = copy.context.machine;
  open_editor(copy, false);
}

// A save already sent is not called back: the service may still store the task, but its answer is
// ignored here.
void TasksPageModel::cancel_editor() {
  editor_.reset();
  ++editor_generation_;
  changed.notify();
}

void TasksPageModel::edit(const std::function<void(TaskEditor&)>& change, bool redraw) {
  if (!editor_ || editor_->saving) return;
  change(*editor_);
  if (redraw) changed.notify();
}

// Replaces the run settings only; the typed inputs stay. Without settings the old ones stay too,
// and the error shows in the editor, not on the page.
void TasksPageModel::use_composer_settings() {
  if (!editor_ || editor_->saving) return;
  const MirrorState* s = state();
  std::optional<core::RunContext> context;
  if (s && sources_.composer) {
    std::optional<std::vector<DeviceAgentEntry>> agents;
    if (device_ && sources_.device_agents) agents = sources_.device_agents(*device_);
    context = task_run_context(*s, sources_.composer(), false, 0, device_, agents ? &*agents : nullptr);
  }
  if (context)
    editor_->context = std::move(*context);
  else
    editor_->error = core::i18n_translate_owned(kNoAgent);
  changed.notify();
}

void TasksPageModel::save_editor() {
  if (!editor_ || editor_->saving) return;
  // A failed check gives no task and leaves its message in the editor, which the signal below
  // brings to the screen.
  std::optional<core::ScheduledTask> task = task_editor_build(*editor_, now());
  if (!task) {
    changed.notify();
    return;
  }
  if (!same_device_or_local(task->context.machine, device_)) device_ = task->context.machine;
  auto value = codec::to_value(*task);
  if (!sources_.act || !value.ok()) {
    // Nothing to send it to: the task is dropped, as with the panel gone.
    cancel_editor();
    return;
  }
  // Set before sending, because `act` may answer before it returns and by then the editor can be
  // closed.
  editor_->saving = true;
  editor_->error.reset();
  changed.notify();
  const uint64_t generation = editor_generation_;
  std::weak_ptr<bool> alive = alive_;
  sources_.act(task_action("SaveTask", std::move(*value)),
               [this, alive, generation](base::Result<codec::Value> result) {
                 // `alive` comes first, since the other checks read the model. A save sent at
                 // generation 1, then cancelled (2) and followed by a new editor (3), is answered
                 // with 1 and dropped.
                 if (alive.expired() || generation != editor_generation_ || !editor_) return;
                 if (result.ok()) {
                   cancel_editor();
                   return;
                 }
                 editor_->saving = false;
                 editor_->error = result.error().full();
                 changed.notify();
               });
}

void TasksPageModel::act_reported(codec::Value action) {
  if (!sources_.act) return;
  auto report = sources_.report;
  // Holds a copy of `report` and not the model, so a failure is still told after the page has
  // gone.
  sources_.act(std::move(action), [report](base::Result<codec::Value> result) {
    if (!result.ok() && report) report(result.error());
  });
}

void TasksPageModel::set_enabled(const std::string& id, bool enabled) {
  if (state()) {
    codec::Array pair;
    pair.emplace_back(id);
    pair.emplace_back(enabled);
    act_reported(task_action("EnableTask", codec::Value(std::move(pair))));
  }
  // The model keeps no switch value of its own: this redraw shows the mirrored one until the state
  // changes.
  changed.notify();
}

void TasksPageModel::run_now(const std::string& id) { act_reported(task_action("RunTask", codec::Value(id))); }

void TasksPageModel::open_last_run(const std::string& id) {
  const MirrorState* s = state();
  const core::ScheduledTask* t = find_task(s, id);
  if (!t || !t->last_thread) return;
  const core::Thread* thread = mirror_thread(*s, *t->last_thread);
  // A thread that is a member of another is not opened.
  if (!thread || thread->member_of) return;
  if (sources_.open_thread) sources_.open_thread(thread->id);
}

void TasksPageModel::request_delete(const std::string& id) {
  pending_delete_ = id;
  changed.notify();
}

void TasksPageModel::cancel_delete() {
  pending_delete_.reset();
  changed.notify();
}

// Closes the editor without waiting for the answer; a refused delete reaches `report`. `id` is
// last read before the resets, so it may be the pending delete's own string.
void TasksPageModel::confirm_delete(const std::string& id) {
  act_reported(task_action("DeleteTask", codec::Value(id)));
  if (editor_ && editor_->task.id == id) {
    editor_.reset();
    ++editor_generation_;
  }
  pending_delete_.reset();
  changed.notify();
}

}  // namespace mirvane::desktop
