#include "desktop/shell/workspace.h"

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
  terminal_workspace_ = new QWidget(this);
  terminal_workspace_->setObjectName("terminal_workspace");
  terminal_workspace_->setFocusPolicy(Qt::StrongFocus);
  row->addWidget(terminal_workspace_, 2);
  subscription_ = hub_->changed.connect([this] { refresh_threads(); });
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

}  // namespace mirvane::desktop
