#include "desktop/shell/workspace.h"

#include "core/control/control_client.h"
#include "core/hub/hub_state.h"
#include "desktop/conversation/conversation_view.h"
#include "desktop/shell/report_failure.h"
#include "desktop/actions/key_dispatcher.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QListWidget>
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
  conversation_ = new ConversationView(this);
  conversation_->setObjectName("conversation");
  row->addWidget(conversation_, 3);
  connect(threads_, &QListWidget::currentRowChanged, this, [this] { show_chosen_thread(); });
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
  threads_->clear();
  for (const auto& row : rows) {
    auto* item = new QListWidgetItem(QString::fromStdString(row.title), threads_);
    item->setData(Qt::UserRole, QVariant::fromValue<qulonglong>(row.id));
  }
}

void Workspace::set_state_reader(std::function<const core::HubState*()> state) {
  state_ = std::move(state);
  show_chosen_thread();
}

void Workspace::show_chosen_thread() {
  const QListWidgetItem* item = threads_->currentItem();
  const core::HubState* state = state_ ? state_() : nullptr;
  if (!item || !state) return;
  const uint64_t id = item->data(Qt::UserRole).toULongLong();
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
  QPointer<Workspace> self(this);
  hub_->act(std::move(action), [self](base::Result<base::codec::Value> r) {
    if (!r.ok() && self) report_failure(r.error());
  });
}

}  // namespace mirvane::desktop
