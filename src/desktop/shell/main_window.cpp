#include "desktop/shell/main_window.h"

#include "desktop/shell/window_bounds.h"

namespace mirvane::desktop {

MainWindow::MainWindow(std::shared_ptr<Hub> hub, std::optional<std::string> workspace_id,
                       const std::optional<std::filesystem::path>& folder, QWidget* parent)
    : QMainWindow(parent) {
  setObjectName("main_window");
  setWindowFlag(Qt::FramelessWindowHint);
  setAttribute(Qt::WA_DeleteOnClose);
  setMinimumSize(kMainWindowMinWidth, 0);
  workspace_ = new Workspace(std::move(hub), std::move(workspace_id), folder, this);
  setCentralWidget(workspace_);
  // The product's name, not translated, until the view names a project.
  setWindowTitle(workspace_->title());
  connect(workspace_, &Workspace::title_changed, this, &QWidget::setWindowTitle);
}

}  // namespace mirvane::desktop
