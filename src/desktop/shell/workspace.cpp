#include "desktop/shell/workspace.h"

#include "core/control/control_client.h"
#include "core/hub/hub_state.h"
#include "core/hub/prompt_dispatch.h"
#include "core/threads/thread_paths.h"
#include "desktop/mirror/hub_mirror.h"
#include "desktop/composer/composer_model.h"
#include "desktop/composer/composer_new_thread.h"
#include "desktop/composer/composer_widget.h"
#include "desktop/conversation/conversation_view.h"
#include "desktop/shell/report_failure.h"
#include "desktop/actions/key_dispatcher.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace mirvane::desktop {

namespace {
constexpr char kTitle[] = "Mirvane";
}

Workspace::Workspace(std::shared_ptr<Hub> hub, std::optional<std::string> workspace_id,
                     const std::optional<std::filesystem::path>& folder, QWidget* parent)
    : QWidget(parent), hub_(std::move(hub)), workspace_id_(std::move(workspace_id)),
      title_(kTitle) {
  setObjectName("workspace");
  // The window's shortcuts (tabs, threads, panels) work inside it.
  set_key_context(this, "Workspace");
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  panel_ = new QWidget(this);
  panel_->setObjectName("agent_panel");
  auto* column = new QVBoxLayout(panel_);
  column->setContentsMargins(0, 0, 0, 0);
  threads_ = new QListWidget(panel_);
  threads_->setObjectName("thread_list");
  column->addWidget(threads_);
  row->addWidget(panel_, 1);
  // The conversation with the composer at its foot.
  auto* chat = new QWidget(this);
  auto* chat_column = new QVBoxLayout(chat);
  chat_column->setContentsMargins(0, 0, 0, 0);
  chat_column->setSpacing(0);
  conversation_ = new ConversationView(chat);
  conversation_->setObjectName("conversation");
  chat_column->addWidget(conversation_, 1);
  composer_ = new ComposerWidget(chat);
  chat_column->addWidget(composer_);
  row->addWidget(chat, 3);
  connect(threads_, &QListWidget::currentRowChanged, this, [this] {
    const QListWidgetItem* item = threads_->currentItem();
    chosen_.reset();
    if (item) chosen_ = item->data(Qt::UserRole).toULongLong();
    show_chosen_thread();
  });
  connect(composer_, &ComposerWidget::submit, this, [this] { submit_composer(); });
  connect(composer_, &ComposerWidget::stop, this, [this] { stop_turn(); });
  connect(composer_, &ComposerWidget::access_chosen, this,
          [this](QString access) { set_access(access.toStdString()); });
  connect(composer_, &ComposerWidget::retry_agents, this, [this] { reload_agents(); });
  connect(composer_, &ComposerWidget::new_thread, this, [this] { start_new_chat(); });
  connect(composer_, &ComposerWidget::open_agent_settings, this, &Workspace::open_agent_settings);
  connect(composer_, &ComposerWidget::remove_prompt, this, [this](QString turn) { queued_prompt_action(turn, QueuedControl::Remove); });
  connect(composer_, &ComposerWidget::retry_prompt, this, [this](QString turn) { queued_prompt_action(turn, QueuedControl::Retry); });
  connect(composer_, &ComposerWidget::steer_prompt, this, [this](QString turn) { queued_prompt_action(turn, QueuedControl::Steer); });
  connect(conversation_, &ConversationView::answer, this,
          [this](uint64_t thread, QString request_id, QString decision) {
            send_answer(thread, request_id, decision);
          });
  terminal_workspace_ = new QWidget(this);
  terminal_workspace_->setObjectName("terminal_workspace");
  terminal_workspace_->setFocusPolicy(Qt::StrongFocus);
  set_key_context(terminal_workspace_, "TerminalWorkspace");
  row->addWidget(terminal_workspace_, 2);
  subscription_ = hub_->changed.connect([this] {
    refresh_threads();
    show_chosen_thread();
  });
  refresh_threads();
  if (folder) set_project(*folder);
}

Workspace::~Workspace() { hub_->changed.disconnect(subscription_); }

void Workspace::set_project(const std::filesystem::path& folder) {
  project_ = folder;
  std::filesystem::path name = folder.filename();
  if (name.empty()) name = folder.parent_path().filename();
  title_ = name.empty() ? QString(kTitle) : QString::fromStdString(name.string());
  Q_EMIT title_changed(title_);
}

void Workspace::refresh_threads() {
  const auto& rows = hub_->threads();
  // Rebuilt only when the titles differ, so the selection survives pulls
  // that changed nothing shown here.
  bool same = threads_->count() == static_cast<int>(rows.size());
  for (int i = 0; same && i < threads_->count(); ++i)
    same = threads_->item(i)->data(Qt::UserRole).toULongLong() == rows[i].id &&
           threads_->item(i)->text().toStdString() == rows[i].title;
  if (same) return;
  // The chosen thread stays chosen through the rebuild.
  const QSignalBlocker quiet(threads_);
  threads_->clear();
  for (const auto& row : rows) {
    auto* item = new QListWidgetItem(QString::fromStdString(row.title), threads_);
    item->setData(Qt::UserRole, QVariant::fromValue<qulonglong>(row.id));
    if (chosen_ == row.id) threads_->setCurrentItem(item);
  }
}

void Workspace::set_state_reader(std::function<const core::HubState*()> state) {
  state_ = std::move(state);
  show_chosen_thread();
}

void Workspace::set_mirror(std::function<HubMirror*()> mirror) {
  mirror_ = std::move(mirror);
  refresh_composer();
}

void Workspace::show_chosen_thread() {
  refresh_composer();
  const core::HubState* state = state_ ? state_() : nullptr;
  if (!chosen_ || !state) return;
  const uint64_t id = *chosen_;
  for (const auto& t : state->store.threads) {
    if (t.id != id) continue;
    ThreadActivity activity;
    activity.running = state->running.count(id) > 0;
    if (auto note = state->notes.find(id); note != state->notes.end()) activity.note = note->second;
    conversation_->show_thread(t, activity);
    return;
  }
}

void Workspace::send_answer(uint64_t thread, const QString& request_id, const QString& decision) {
  base::codec::Value triple = base::codec::Value::array();
  triple.push_back(base::codec::Value(thread));
  triple.push_back(base::codec::Value(request_id.toStdString()));
  triple.push_back(base::codec::Value(decision.toStdString()));
  base::codec::Value action = base::codec::Value::object();
  action.set("Answer", std::move(triple));
  act_reported(std::move(action));
}

void Workspace::act_reported(base::codec::Value action) {
  QPointer<Workspace> self(this);
  hub_->act(std::move(action), [self](base::Result<base::codec::Value> r) {
    if (!r.ok() && self) report_failure(r.error());
  });
}

void Workspace::refresh_composer() {
  const core::HubState* state = state_ ? state_() : nullptr;
  if (!state) return;
  const HubMirror* mirror = mirror_ ? mirror_() : nullptr;
  const bool can_steer =
      chosen_ && (core::hub_can_steer(*state, *chosen_) || (mirror && mirror->steer.count(*chosen_) > 0));
  composer_->model().set_context(
      composer_context_of(*state, chosen_, composer_choice_agent(*state, chosen_), can_steer, core::unix_now()));
}

void Workspace::submit_composer() {
  ComposerModel& model = composer_->model();
  if (!model.can_send()) return;
  const std::string text = model.text();
  const std::vector<std::filesystem::path> files = model.attachments();
  const ComposerContext context = model.context();
  uint64_t thread = 0;
  if (context.thread) {
    thread = *context.thread;
  } else {
    // A new chat: the thread goes into the mirror, and from there to the
    // service with the edits that precede the message.
    HubMirror* mirror = mirror_ ? mirror_() : nullptr;
    if (!mirror || !context.choice_agent) return;
    core::HubState* state = &mirror->state;
    core::Thread made = composer_new_thread(state->store.prefs, *context.choice_agent, text, project_,
                                            workspace_id_);
    thread = made.id;
    state->store.threads.insert(state->store.threads.begin(), std::move(made));
    threads_->setCurrentItem(nullptr);
    chosen_ = thread;
    show_chosen_thread();
  }
  auto action = composer_send_action(thread, context.group, composer_message(text, files));
  if (!action.ok()) {
    report_failure(action.error());
    return;
  }
  // Only what was sent leaves the composer, and only once the service took
  // it; a refusal keeps it for another try.
  QPointer<Workspace> self(this);
  hub_->act(std::move(action).value(), [self, text, files](base::Result<base::codec::Value> r) {
    if (!self) return;
    if (!r.ok()) {
      report_failure(r.error());
      return;
    }
    self->composer_->model().sent(text, files);
    self->composer_->show_model_text();
  });
}

void Workspace::stop_turn() {
  const ComposerContext& context = composer_->model().context();
  if (!context.thread) return;
  act_reported(composer_stop_action(*context.thread, context.group));
}

void Workspace::set_access(const std::string& access) {
  HubMirror* mirror = mirror_ ? mirror_() : nullptr;
  if (!mirror) return;
  core::Thread* thread = chosen_ ? core::hub_state_thread(mirror->state, *chosen_) : nullptr;
  if (thread) {
    thread->access = access;
  } else {
    mirror->state.store.prefs.access = access;
  }
  hub_->save();
  refresh_composer();
}

void Workspace::reload_agents() {
  HubMirror* mirror = mirror_ ? mirror_() : nullptr;
  if (!mirror) return;
  mirror->state.agents.erase(std::nullopt);
  refresh_composer();
  base::codec::Value detect = base::codec::Value::object();
  detect.set("Detect", base::codec::Value());
  act_reported(std::move(detect));
}

void Workspace::start_new_chat() {
  threads_->setCurrentItem(nullptr);
  chosen_.reset();
  show_chosen_thread();
  conversation_->show_thread(core::Thread{}, ThreadActivity{});
  composer_->input()->setFocus(Qt::OtherFocusReason);
}

void Workspace::queued_prompt_action(const QString& turn_id, QueuedControl control) {
  const std::optional<uint64_t> thread = composer_->model().context().thread;
  const core::HubState* state = state_ ? state_() : nullptr;
  if (!thread || !state) return;
  const std::string turn = turn_id.toStdString();
  if (control == QueuedControl::Remove) return act_reported(remove_pending_action(*thread, turn));
  if (control == QueuedControl::Retry) return act_reported(retry_pending_action(*thread, turn));
  // A steer only while that prompt is still the queue's front.
  const auto it = state->pending.find(*thread);
  if (auto steer = steer_action(it == state->pending.end() ? nullptr : &it->second, *thread, turn))
    act_reported(std::move(*steer));
}

}  // namespace mirvane::desktop
