#include "desktop/shell/main_window.h"

#include "desktop/shell/menu_reveal.h"
#include "desktop/shell/window_bounds.h"
#include "desktop/shell/window_frame.h"

namespace mirvane::desktop {

MainWindow::MainWindow(std::shared_ptr<Hub> hub, std::optional<std::string> workspace_id,
                       const std::optional<std::filesystem::path>& folder, QWidget* parent, GitPollers* git,
                       KitContext* kit, const std::function<void(QWidget&)>& style)
    : QMainWindow(parent) {
  setObjectName("main_window");
  // The window draws its own title row; it offers all three controls.
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowCloseButtonHint |
                 Qt::WindowMinMaxButtonsHint);
  setAttribute(Qt::WA_DeleteOnClose);
  setMinimumSize(kMainWindowMinWidth, 0);
  if (style) style(*this);
  workspace_ = new Workspace(std::move(hub), std::move(workspace_id), folder, this, git, kit);
  setCentralWidget(workspace_);
  new FrameEdges(this);
  new MenuReveal(this);
  // The product's name, not translated, until the view names a project.
  setWindowTitle(workspace_->title());
  connect(workspace_, &Workspace::title_changed, this, &QWidget::setWindowTitle);
}

}  // namespace mirvane::desktop
