#include "desktop/shell/main_window.h"

#include "core/i18n/i18n.h"

#include <QListWidget>

namespace mirvane::desktop {

MainWindow::MainWindow(std::shared_ptr<Hub> hub, QWidget* parent)
    : QMainWindow(parent), hub_(std::move(hub)) {
  setObjectName("main_window");
  setWindowTitle(QString::fromStdString(core::i18n_translate_owned("Mirvane")));
  resize(1100, 720);
  threads_ = new QListWidget(this);
  threads_->setObjectName("thread_list");
  setCentralWidget(threads_);
  subscription_ = hub_->changed.connect([this] { refresh(); });
  refresh();
}

MainWindow::~MainWindow() { hub_->changed.disconnect(subscription_); }

void MainWindow::refresh() {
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
