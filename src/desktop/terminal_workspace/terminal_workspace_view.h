// The terminal workspace of a window: the page sidebar, the tab strip of
// the active page, the canvas with the active tab's panes placed from the
// split tree (each a card with its terminal), the split gutters, floating
// panes raised over the tiles with chips for minimized ones, and the empty
// state; one drag controller moves tabs, pages, panes, gutters and
// floating panes. The state is the TerminalWorkspace model's; these
// widgets are placed again at each redraw (a hidden piece at its next
// showing, so a window that starts in another section builds none of them),
// and each pane's terminal lives while its pane does.
#pragma once

#include "desktop/agent_icons/agent_icons.h"
#include "desktop/kit/kit_context.h"
#include "desktop/kit/svg_image.h"
#include "desktop/terminal_workspace/terminal_workspace.h"

#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <map>
#include <memory>

namespace mirvane::desktop {

class TerminalDrag;
class TerminalPageSidebar;
class TerminalTabStrip;
class TerminalView;

class TerminalWorkspaceView : public QWidget, public TerminalWorkspaceHost {
  Q_OBJECT
 public:
  // Loads the stored layout (`workspace_id`, none: the local one) and
  // starts the one-second reload; a workspace hosted by `device` takes its
  // layout and terminals from that device. `kit` is the application's,
  // whose chosen agent pictures the icons show (none: the view keeps its
  // own).
  TerminalWorkspaceView(std::optional<std::string> workspace_id, std::optional<std::filesystem::path> project,
                        QWidget* parent = nullptr, std::optional<std::string> device = std::nullopt,
                        KitContext* kit = nullptr);
  ~TerminalWorkspaceView() override;

  TerminalWorkspace& model() { return *model_; }
  TerminalDrag& drag() { return *drag_; }
  // The pane's terminal, or none.
  TerminalView* pane_view(const std::string& pane_id) const;
  // The page list without header, for a host with a header of its own
  // (the window's sidebar): made once under `parent`, redrawn with this
  // view and gone with it.
  TerminalPageSidebar* embedded_pages(QWidget* parent);
  // The page list with its header ("Terminal", "New Page"), for a window
  // that shows it in its own sidebar column: made once under `parent`,
  // redrawn with this view and gone with it. This view then draws no page
  // list of its own.
  TerminalPageSidebar* hosted_pages(QWidget* parent);
  // The tab strip for a window that shows it in its own header bar: made
  // once under `parent`, redrawn with this view and gone with it. This view
  // then draws no tab strip of its own.
  TerminalTabStrip* hosted_tab_strip(QWidget* parent);

  // TerminalWorkspaceHost
  base::Status make_view(const std::string& pane_id, const std::optional<std::filesystem::path>& folder,
                         bool restart) override;
  void drop_view(const std::string& pane_id) override;
  void focus_view(const std::optional<std::string>& pane_id) override;
  void redraw() override;
  void start_debounce() override;
  void stop_debounce() override;
  void kill_session(const std::optional<std::string>& device, const std::string& pane_id) override;

 Q_SIGNALS:
  // A file pasted into a pane could not be copied to its device.
  void pasteFailed(const QString& message);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void bind_actions();
  void bind_drags();
  void rebuild_all();
  void place_panes();
  // The empty state's glyph, text and background in the theme's colours.
  void paint_empty_state();
  // Hands the model where tabs, rows, panes, splits and the canvas lie now;
  // the page rows are those of the list under `pointer` (the embedded one
  // when it is there).
  void record_bounds(std::optional<QPointF> pointer = std::nullopt);
  QWidget* pane_card(const std::string& pane_id, bool floating, bool multi, bool zoomed);
  QWidget* pane_header(QWidget* card, const std::string& pane_id, bool floating, bool multi, bool zoomed);
  void add_resize_handles(QWidget* card, const std::string& pane_id);

  std::optional<std::string> device_;
  std::unique_ptr<KitContext> own_kit_;
  KitContext* kit_;
  AgentIcons* agent_icons_ = nullptr;
  std::unique_ptr<TerminalWorkspace> model_;
  TerminalDrag* drag_ = nullptr;
  TerminalPageSidebar* sidebar_ = nullptr;
  QPointer<TerminalPageSidebar> embedded_;
  QPointer<TerminalPageSidebar> hosted_;
  TerminalTabStrip* strip_ = nullptr;
  QPointer<TerminalTabStrip> hosted_strip_;
  // The strip the tabs show in: the hosted one when there is one.
  TerminalTabStrip* shown_strip() const;
  QWidget* canvas_ = nullptr;
  // The pane area inside the canvas, and each split's area in it.
  QRect area_;
  std::map<std::string, QRect> split_areas_;
  std::map<std::string, QWidget*> tiled_cards_;
  SvgRenderCache icons_;
  QWidget* empty_ = nullptr;
  QLabel* empty_glyph_ = nullptr;
  QLabel* empty_text_ = nullptr;
  // Terminals of hidden tabs wait here, unshown.
  QWidget* parking_ = nullptr;
  std::map<std::string, TerminalView*> views_;
  std::vector<QWidget*> placed_;
  QTimer debounce_;
  QTimer sync_;
  bool redraw_queued_ = false;
  // A redraw came while the view was hidden, or none has run yet: the
  // panes are placed when it shows.
  bool panes_stale_ = true;
  std::optional<std::string> focus_wanted_;
};

}  // namespace mirvane::desktop
