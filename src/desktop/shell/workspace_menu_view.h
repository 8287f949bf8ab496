// The workspace menu on screen: a popup under the sidebar's switcher that
// draws its model (the workspace rows and the two items, or the
// new-workspace form) and draws it again at each change. Every event the
// model emits closes the popup first; its owner then acts on it.
#pragma once

#include "core/model/threads/feed_records.h"
#include "desktop/kit/svg_image.h"
#include "desktop/mirror/mirror_state.h"
#include "desktop/shell/workspace_menu.h"

#include <QFrame>
#include <QPointer>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLineEdit;
class QVBoxLayout;

namespace mirvane::desktop {

class WorkspaceAvatar;

class WorkspaceMenuView : public QFrame {
 public:
  // `local_name`: this computer's name, for the form's "This machine".
  WorkspaceMenuView(std::shared_ptr<WorkspaceMenu> menu, SvgRenderCache& icons, std::string local_name,
                    QWidget* parent);
  ~WorkspaceMenuView() override;

  WorkspaceMenu& model() { return *model_; }
  QLineEdit* name_input() const { return name_; }
  void open_below(QWidget* anchor);

 private:
  void redraw();
  void draw_list();
  void draw_form();

  std::shared_ptr<WorkspaceMenu> model_;
  WorkspaceMenu& menu_;
  SvgRenderCache& icons_;
  std::string local_name_;
  QVBoxLayout* layout_ = nullptr;
  QWidget* body_ = nullptr;
  // Kept across redraws: the typed name and the focus stay.
  QLineEdit* name_ = nullptr;
  QPointer<WorkspaceAvatar> preview_;
  uint64_t changed_ = 0, event_ = 0;
};

// Hands the menu the state's workspaces, the one `self`'s window shows,
// those the other windows show and the devices.
void refresh_workspace_menu(WorkspaceMenu& menu, const MirrorState* state,
                            const std::map<std::string, core::Reach>& reach, const std::optional<std::string>& current,
                            const QWidget* self);

// The workspaces the application's other main windows show (`self`'s
// window left out).
std::vector<std::string> other_window_workspaces(const QWidget* self);

}  // namespace mirvane::desktop
