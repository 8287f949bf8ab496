// The terminal workspace's one drag controller. A press on a source that
// moves past the platform's start distance starts a drag of the payload
// the source gives: the controller then takes every pointer event of the
// application, shows the payload's preview beside the pointer, calls the
// move listeners of the payload's kind on every move (wherever the pointer
// is), marks the drop target under the pointer, and on release calls that
// target's drop. Escape or a release over no target cancels.
#pragma once

#include "core/model/terminal_model/pane_node.h"
#include "desktop/terminal_workspace/terminal_workspace.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QWidget;

namespace mirvane::desktop {

enum class DragKind : uint8_t { tab, page, pane, floating_move, split, floating_resize };

// What is being dragged; the fields its kind uses are set.
struct DragPayload {
  DragKind kind = DragKind::tab;
  std::string page_id, tab_id, pane_id, split_id;
  core::SplitAxis axis = core::SplitAxis::horizontal;
  FloatingResizeEdge edge = FloatingResizeEdge::bottom_right;
  std::optional<std::string> agent;
  QString title, detail;
  // A floating move: the pointer minus the pane's top-left corner at the
  // start, in the root's coordinates.
  QPointF grab;
};

class TerminalDrag : public QObject {
 public:
  // Positions handed to listeners are in `root`'s coordinates.
  explicit TerminalDrag(QWidget* root);
  ~TerminalDrag() override;

  using Make = std::function<std::optional<DragPayload>(QPointF press)>;
  using Move = std::function<void(const DragPayload&, QPointF)>;
  using Drop = std::function<void(const DragPayload&)>;
  using Hover = std::function<void(bool over)>;

  // `source` starts drags of what `make` gives (none: no drag from there).
  void add_source(QWidget* source, Make make);
  // Called when a drag starts, before its first move.
  void on_start(std::function<void(DragPayload&, QPointF)> started) { started_ = std::move(started); }
  void listen_moves(DragKind kind, Move move) { moves_.push_back({kind, std::move(move)}); }
  // `target` takes drops of `kind`; `hover` hears the pointer come and go.
  void add_target(QWidget* target, DragKind kind, Drop drop, Hover hover = {});
  // Called after every drag ends, dropped or not.
  void on_end(std::function<void()> ended) { ended_ = std::move(ended); }

  bool dragging() const { return active_.has_value(); }
  // Ends the drag without a drop.
  void cancel();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Source {
    QPointer<QWidget> widget;
    Make make;
  };
  struct Target {
    QPointer<QWidget> widget;
    DragKind kind;
    Drop drop;
    Hover hover;
  };
  void start(DragPayload payload, QPointF at);
  void move_to(QPointF at);
  void finish(QPointF at);
  void end_drag();
  Target* target_at(QPointF at);
  void set_hovered(Target* t);
  void prune();

  QWidget* root_;
  std::vector<Source> sources_;
  std::vector<Target> targets_;
  std::vector<std::pair<DragKind, Move>> moves_;
  std::function<void(DragPayload&, QPointF)> started_;
  std::function<void()> ended_;
  // A press on a source that may become a drag.
  QPointer<QWidget> pressed_on_;
  QPointF pressed_at_;
  std::optional<DragPayload> active_;
  QPointer<QWidget> hovered_;
  QLabel* preview_ = nullptr;
};

}  // namespace mirvane::desktop
