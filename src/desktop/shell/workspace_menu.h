// The workspace switcher's menu: the workspaces to show in this window
// (the current one checked), those to open in a window of their own, a
// new workspace, and the workspace settings. The new-workspace form is a
// small dialog asking for the name.
#pragma once

#include "core/workspaces/workspace.h"

#include <QDialog>
#include <QMenu>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLineEdit;

namespace mirvane::desktop {

struct WorkspaceMenuHandlers {
  std::function<void(const std::string& id)> switch_to;
  std::function<void(const std::string& id)> open_in_new_window;
  std::function<void(const std::string& title)> create;
  std::function<void()> manage;
};

// The menu for `workspaces` as they stand now; `current` is checked.
QMenu* build_workspace_menu(const std::vector<core::Workspace>& workspaces, const std::optional<std::string>& current,
                            const WorkspaceMenuHandlers& handlers, QWidget* parent);

// The new-workspace form: "Create" with a name that is not blank.
class WorkspaceCreateDialog : public QDialog {
 public:
  WorkspaceCreateDialog(std::function<void(const std::string& title)> create, QWidget* parent);
  QLineEdit* title_input() const { return title_; }

 private:
  QLineEdit* title_ = nullptr;
};

}  // namespace mirvane::desktop
