// The page list of the shown workspace: one row per page with its status
// dot (a working one pulses), its agent or the terminal glyph, its title
// or rename input, and its menu; rows select, rename, reorder by drag and
// take tabs and panes dropped on them. The standalone form has a header
// with a new-page button and scrolls; the embedded form is the bare list.
#pragma once

#include "desktop/kit/svg_image.h"
#include "desktop/terminal_workspace/terminal_workspace_widgets.h"

#include <QTimer>
#include <QWidget>

#include <map>
#include <string>
#include <vector>

class QVBoxLayout;
class QScrollArea;
class QToolButton;
class QGraphicsOpacityEffect;

namespace mirvane::desktop {

class AgentIcons;
class TerminalDrag;
class TerminalWorkspace;

// The opacity of a working dot at `t` (0 to 1) of its 1.2 s cycle: from
// 0.35 to 1.
double page_pulse_opacity(double t);

class TerminalPageSidebar : public QWidget {
 public:
  TerminalPageSidebar(TerminalWorkspace& model, TerminalDrag& drag, AgentIcons& agent_icons, bool embedded,
                      QWidget* parent);

  // Builds the rows again from the model: the embedded list at once, the
  // standalone one now while it is shown, else when it next shows.
  void rebuild();
  void record_bounds(const QWidget* root) const;
  // The menu of a page's row.
  void open_page_menu(const std::string& page_id, QPoint at);

 protected:
  void hideEvent(QHideEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  QWidget* make_row(size_t index, const std::string& page_id);
  void choose_folder(const std::string& page_id);
  void pulse();

  TerminalWorkspace& model_;
  TerminalDrag& drag_;
  AgentIcons& agent_icons_;
  bool embedded_;
  QScrollArea* scroll_ = nullptr;
  QWidget* list_ = nullptr;
  QVBoxLayout* rows_ = nullptr;
  std::map<std::string, QWidget*> row_widgets_;
  std::vector<QGraphicsOpacityEffect*> pulsing_;
  QTimer pulse_;
  qint64 pulse_start_ = 0;
  // The page count at the last build: a new page's row is scrolled to.
  size_t pages_shown_ = 0;
  // A rebuild came while hidden, or none has run yet.
  bool stale_ = true;
  // The header's new-page button, whose icon is drawn when it first shows.
  QToolButton* add_ = nullptr;
  SvgRenderCache icons_;
  RenameKeeper rename_{this};
};

}  // namespace mirvane::desktop
