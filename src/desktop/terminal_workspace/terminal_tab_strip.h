// The tab strip of the shown workspace's active page: each tab with its
// icons, status dot, label (or rename input) and close button, its menu
// and drags; the new-tab button, which also takes panes dropped on it;
// and the area after the tabs that moves the window. Built again at every
// redraw from the model.
#pragma once

#include "desktop/kit/svg_image.h"
#include "desktop/terminal_workspace/terminal_workspace_widgets.h"

#include <QWidget>

#include <map>
#include <optional>
#include <string>
#include <tuple>

class QHBoxLayout;
class QScrollArea;

namespace mirvane::desktop {

class AgentIcons;
class TerminalDrag;
class TerminalWorkspace;

class TerminalTabStrip : public QWidget {
 public:
  TerminalTabStrip(TerminalWorkspace& model, TerminalDrag& drag, AgentIcons& agent_icons, QWidget* parent);

  // Builds the strip again from the model: now while it is shown, else
  // when it next shows (a hidden strip builds nothing).
  void rebuild();
  // Where each tab lies now, handed to the model before a drag move.
  void record_bounds(const QWidget* root) const;
  // The row of tabs, for the reordering condition.
  QRect tabs_rect(const QWidget* root) const;
  const std::string& page_id() const { return page_id_; }

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  QWidget* make_tab(size_t index, size_t active, size_t count);
  void open_menu(size_t index, size_t count, const std::string& tab_id, const std::string& label, QPoint at);

  TerminalWorkspace& model_;
  TerminalDrag& drag_;
  AgentIcons& agent_icons_;
  QHBoxLayout* layout_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* row_ = nullptr;
  QHBoxLayout* row_layout_ = nullptr;
  std::map<std::string, QWidget*> tabs_;
  SvgRenderCache icons_;
  RenameKeeper rename_{this};
  std::string page_id_;
  // A rebuild came while hidden, or none has run yet.
  bool stale_ = true;
  // The page, tab count and active index of the last automatic scroll.
  std::optional<std::tuple<std::string, size_t, size_t>> scrolled_;
};

}  // namespace mirvane::desktop
