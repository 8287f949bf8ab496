// A main window of the desktop: one workspace in a frameless window that
// draws its own frame (window buttons, drag areas) and resizes from its
// 6 px edges. At least 940 px wide.
#pragma once

#include "desktop/hub/hub.h"
#include "desktop/panel/git_poller.h"
#include "desktop/shell/workspace.h"

#include <QMainWindow>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace mirvane::desktop {

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  // `style`, when set, runs on the bare window before its content is built:
  // the palette and font it gives the window are the ones the content is
  // first built and drawn in.
  MainWindow(std::shared_ptr<Hub> hub, std::optional<std::string> workspace_id,
             const std::optional<std::filesystem::path>& folder, QWidget* parent = nullptr,
             GitPollers* git = nullptr, KitContext* kit = nullptr,
             const std::function<void(QWidget&)>& style = {});

  Workspace* workspace() const { return workspace_; }

 private:
  Workspace* workspace_ = nullptr;
};

}  // namespace mirvane::desktop
