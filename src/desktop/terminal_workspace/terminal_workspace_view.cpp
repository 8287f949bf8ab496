/*
 * Shows a terminal workspace as widgets and turns the user's input into calls on its model.
 * Buttons, key actions and drags change the TerminalWorkspace. The model is given this view as its
 * host, through which it can make, drop and focus terminals and ask for a redraw. Redraws are
 * queued and collapsed into one pass, which rebuilds the page lists and tab strip and then
 * discards and remakes the pane cards. The terminal widgets outlive their cards: between passes
 * they wait in a hidden parking widget. Drags measure what is on screen first, then hand the
 * pointer position to the model.
 */
#include "desktop/terminal_workspace/terminal_workspace_view.h"

#include "core/model/i18n/i18n.h"
#include "base/codec/codec.h"
#include "core/links/control_socket/control_client.h"
#include "core/links/pty_host/pty_client.h"
#include "desktop/actions/key_dispatcher.h"
#include "desktop/service/blocking_job.h"
#include "desktop/kit/kit_icons.h"
#include "desktop/terminal/terminal_view.h"
#include "desktop/terminal_workspace/pane_corners.h"
#include "desktop/terminal_workspace/pane_drop_overlay.h"
#include "desktop/terminal_workspace/terminal_drag.h"
#include "desktop/terminal_workspace/terminal_page_sidebar.h"
#include "desktop/terminal_workspace/terminal_tab_strip.h"
#include "desktop/terminal_workspace/terminal_workspace_look.h"

#include <QApplication>
#include <QFontInfo>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

namespace mirvane::desktop {

namespace {

constexpr int kDebounceMs = 250;
constexpr int kSyncMs = 1000;
// Each tiled card gives up half of this on every side, so two neighbours end up 6 px apart.
constexpr int kGutter = 6;
// Space between the canvas edge and the area the panes share. With the half gutter added, an
// outermost tiled card sits 11 px in from the canvas edge.
constexpr int kPad = 8;

QString ui_text(std::string_view text) { return QString::fromStdString(core::i18n_translate_owned(text)); }
QString q(const std::string& s) { return QString::fromStdString(s); }

// Blocking work on the core runtime's pool, its result handed back on the
// UI thread of `owner`.
WorkRunner pool_runner(QObject* owner) {
  QPointer<QObject> guard(owner);
  return [guard](std::function<std::function<void()>()> work) {
    blocking_pool_runner()([guard, work = std::move(work)] {
      // The work itself must not touch widgets, as it runs off the UI thread. Only the closure it
      // returns may, since that one is delivered by a queued call.
      auto done = work();
      if (!guard) return;
      QMetaObject::invokeMethod(
          guard.data(), [guard, done = std::move(done)] { if (guard) done(); }, Qt::QueuedConnection);
    });
  };
}

// The layout calls of `device`'s service for its workspaces.
TerminalDevice device_layout_calls(const std::string& device) {
  TerminalDevice d;
  d.id = device;
  // A missing workspace id is still sent, as a default-built value, so the "workspace" key is
  // present in both requests.
  auto workspace_param = [](const std::optional<std::string>& id) {
    return id ? base::codec::Value(*id) : base::codec::Value();
  };
  // A failed call, a reply that is not an object, a missing key and an unreadable layout all give
  // nullopt, so the caller cannot tell them apart. The key returned is the one the device answered
  // with, which need not be the id that was asked for.
  d.get_layout = [device, workspace_param](const std::optional<std::string>& workspace)
      -> std::optional<std::pair<std::string, core::WorkspaceTerminals>> {
    base::codec::Value params = base::codec::Value::object();
    params.set("workspace", workspace_param(workspace));
    auto reply = core::device_rpc_call(device, "terminal.layout.get", params, std::nullopt);
    if (!reply.ok() || !reply->is_object()) return std::nullopt;
    const base::codec::Value* key = reply->find("workspace");
    const base::codec::Value* layout = reply->find("layout");
    if (!key || !key->is_string() || !layout) return std::nullopt;
    auto read = base::codec::from_value<core::WorkspaceTerminals>(*layout);
    if (!read.ok()) return std::nullopt;
    return std::make_pair(key->as_string(), std::move(read).value());
  };
  // Best effort: a layout that cannot be encoded is not sent, and the outcome of the call is
  // dropped, so the caller learns of neither failure.
  d.put_layout = [device, workspace_param](const std::optional<std::string>& workspace,
                                           const core::WorkspaceTerminals& layout) {
    auto value = base::codec::to_value(layout);
    if (!value.ok()) return;
    base::codec::Value params = base::codec::Value::object();
    params.set("workspace", workspace_param(workspace));
    params.set("layout", std::move(value).value());
    (void)core::device_rpc_call(device, "terminal.layout.put", params, std::nullopt);
  };
  return d;
}

// The gutter between a split's two sides: dragged through the drag
// controller; a double click puts the ratio back to the middle.
class SplitGutterHandle : public QWidget {
 public:
  // Keeps the split's id rather than the gutter, which belongs to a single drawing pass. The model
  // is held by reference and must outlive the handle.
  SplitGutterHandle(TerminalWorkspace& model, const SplitGutter& gutter, QWidget* parent)
      : QWidget(parent), model_(model), split_id_(gutter.split_id) {
    setObjectName(q("split-gutter-" + gutter.split_id));
    // A horizontal axis means the two sides lie left and right of each other, so the handle moves
    // sideways.
    setCursor(gutter.axis == core::SplitAxis::horizontal ? Qt::SplitHCursor : Qt::SplitVCursor);
  }

 protected:
  // Accepted so that the press stops here. QWidget's own handler would ignore it and let it travel
  // on to the canvas.
  void mousePressEvent(QMouseEvent* e) override { e->accept(); }
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    e->accept();
    model_.reset_split_ratio(split_id_);
  }

 private:
  TerminalWorkspace& model_;
  std::string split_id_;
};

// A pane's frame: a press anywhere focuses its pane.
constexpr int kPaneRadius = 10;

class PaneCard : public QWidget {
 public:
  PaneCard(std::function<void()> pressed, QWidget* parent) : QWidget(parent), pressed_(std::move(pressed)) {
    // Without this attribute a plain QWidget subclass does not paint the background and border its
    // style sheet asks for.
    setAttribute(Qt::WA_StyledBackground);
  }

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    // Presses arrive here from the card itself and from children that leave them unaccepted. A
    // redraw asked for by the callback is queued and removes cards with deleteLater, so this card
    // still exists for the base call below.
    pressed_();
    QWidget::mousePressEvent(e);
  }

 private:
  std::function<void()> pressed_;
};

// Maps a rect given in fractions of the area to pixels. Both edges are rounded, not the width, so
// that neighbours share an edge. In an area 101 px wide starting at 0, two halves meet at
// lround(50.5) = 51 and become 51 and 50 px wide; rounding each width would give 51 twice and
// overrun by a pixel. A rect that rounds to nothing still gets 1 px.
QRect scaled(const core::PaneRect& r, const QRect& area) {
  const int x = area.left() + static_cast<int>(std::lround(r.x * area.width()));
  const int y = area.top() + static_cast<int>(std::lround(r.y * area.height()));
  const int right = area.left() + static_cast<int>(std::lround((r.x + r.width) * area.width()));
  const int bottom = area.top() + static_cast<int>(std::lround((r.y + r.height) * area.height()));
  return QRect(x, y, std::max(1, right - x), std::max(1, bottom - y));
}

}  // namespace

// Uses the caller's kit if there is one, else makes and owns its own. The model and the drag
// controller have to exist before the sidebar and the strip, which take both by reference.
TerminalWorkspaceView::TerminalWorkspaceView(std::optional<std::string> workspace_id,
                                             std::optional<std::filesystem::path> project, QWidget* parent,
                                             std::optional<std::string> device, KitContext* kit)
    : QWidget(parent),
      device_(std::move(device)),
      own_kit_(kit ? nullptr : std::make_unique<KitContext>()),
      kit_(kit ? kit : own_kit_.get()) {
  agent_icons_ = &shared_agent_icons(*kit_);
  setObjectName("terminal_workspace");
  setFocusPolicy(Qt::StrongFocus);
  set_key_context(this, "TerminalWorkspace");
  // The session lister holds its own copy of the device id, so it needs nothing from this view
  // while it runs. Layout calls are given only when there is a device.
  model_ = std::make_unique<TerminalWorkspace>(core::TerminalLayoutHolder::load(), std::move(workspace_id),
                                               std::move(project), *this, pool_runner(this),
                                               [device = device_] { return list_pty_sessions(device); },
                                               device_ ? std::optional(device_layout_calls(*device_)) : std::nullopt);
  drag_ = new TerminalDrag(this);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  sidebar_ = new TerminalPageSidebar(*model_, *drag_, *agent_icons_, false, this);
  sidebar_->setFixedWidth(220);
  row->addWidget(sidebar_);
  auto* column = new QVBoxLayout;
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  row->addLayout(column, 1);
  strip_ = new TerminalTabStrip(*model_, *drag_, *agent_icons_, this);
  column->addWidget(strip_);
  canvas_ = new QWidget(this);
  canvas_->setObjectName("terminal-canvas");
  column->addWidget(canvas_, 1);
  // Hidden parent for terminals that have no card at the moment. It keeps them alive and unseen
  // without making them top-level windows.
  parking_ = new QWidget(this);
  parking_->hide();
  // Not in a layout: place_panes sizes it to the canvas when no tab is active and hides it
  // otherwise.
  empty_ = new QWidget(canvas_);
  empty_->setObjectName("terminal-empty");
  auto* empty_layout = new QVBoxLayout(empty_);
  empty_layout->setSpacing(12);
  empty_glyph_ = new QLabel(empty_);
  empty_glyph_->setObjectName("terminal-empty-glyph");
  empty_glyph_->setFixedSize(28, 28);
  empty_text_ = new QLabel(ui_text("No terminal pages yet"), empty_);
  empty_text_->setObjectName("terminal-empty-text");
  auto* new_page = new QPushButton(ui_text("New Page"), empty_);
  new_page->setObjectName("terminal-empty-new-page");
  empty_layout->addStretch();
  empty_layout->addWidget(empty_glyph_, 0, Qt::AlignCenter);
  empty_layout->addWidget(empty_text_, 0, Qt::AlignCenter);
  empty_layout->addWidget(new_page, 0, Qt::AlignCenter);
  empty_layout->addStretch();
  connect(new_page, &QPushButton::clicked, this, [this] { model_->add_page(std::nullopt); });

  debounce_.setSingleShot(true);
  debounce_.setInterval(kDebounceMs);
  // The save is skipped if nothing is pending any more by the time the timer fires.
  connect(&debounce_, &QTimer::timeout, this, [this] {
    if (model_->save_pending()) model_->save_layout();
  });
  // Only set up here; the first showEvent starts it.
  sync_.setInterval(kSyncMs);
  connect(&sync_, &QTimer::timeout, this, [this] { model_->sync_once(); });
  bind_actions();
  bind_drags();
  // Only queues the first drawing, so it runs from the event loop once construction is over.
  redraw();
}

// The timers stop first so that neither fires into a model being torn down. The embedded and
// hosted widgets may live under a parent outside this view, yet they refer to the model and the
// drag controller, so they go before both. One that was never made, or that its parent has already
// deleted, reads as null and the delete does nothing.
TerminalWorkspaceView::~TerminalWorkspaceView() {
  sync_.stop();
  debounce_.stop();
  delete embedded_.data();
  delete hosted_.data();
  delete hosted_strip_.data();
  delete drag_;
  drag_ = nullptr;
  model_.reset();
}

// Connects the drag controller to the model. Positions arrive in this view's coordinates, the same
// ones record_bounds measures in, so the two can be compared directly. The on-screen bounds are
// recorded anew before each move is passed on, because a redraw may have shifted things since the
// last one.
void TerminalWorkspaceView::bind_drags() {
  TerminalDrag& d = *drag_;
  d.on_start([this](DragPayload& p, QPointF) {
    DragMarkers markers;
    // Tab, page, pane and split drags leave a marker of what is being dragged. The floating kinds
    // return before that: a move focuses its pane, a resize does nothing at the start.
    switch (p.kind) {
      case DragKind::tab: markers.tab = p.tab_id; break;
      case DragKind::page: markers.page = p.page_id; break;
      case DragKind::pane: markers.pane = p.pane_id; break;
      case DragKind::split: markers.split = p.split_id; break;
      case DragKind::floating_move: model_->focus_pane(p.pane_id); return;
      case DragKind::floating_resize: return;
    }
    model_->start_drag(markers);
  });
  // The redraw reaches place_panes, which tells the model whether a drag is still going on when it
  // clears the markers.
  d.on_end([this] { redraw(); });
  d.listen_moves(DragKind::tab, [this](const DragPayload& p, QPointF at) {
    const TerminalTabStrip* strip = shown_strip();
    // A tab is only reordered within the strip that shows its own page. Elsewhere this listener
    // leaves the move alone.
    if (p.page_id != strip->page_id() || !strip->tabs_rect(this).contains(at.toPoint())) return;
    record_bounds();
    model_->drag_tab_to(p.page_id, p.tab_id, at.x());
  });
  d.listen_moves(DragKind::page, [this](const DragPayload& p, QPointF at) {
    // The pointer is passed along because several page lists may exist, and the rows to measure
    // are those of the list under it.
    record_bounds(at);
    model_->drag_page_to(p.page_id, at.y());
  });
  d.listen_moves(DragKind::pane, [this](const DragPayload& p, QPointF at) {
    record_bounds();
    model_->update_pane_drop_target(p.pane_id, at.x(), at.y());
  });
  d.listen_moves(DragKind::floating_move, [this](const DragPayload& p, QPointF at) {
    record_bounds();
    model_->drag_floating_pane_to(p.pane_id, p.grab.x(), p.grab.y(), at.x(), at.y());
  });
  d.listen_moves(DragKind::split, [this](const DragPayload& p, QPointF at) {
    record_bounds();
    model_->drag_split_to(p.split_id, p.axis, at.x(), at.y());
  });
  d.listen_moves(DragKind::floating_resize, [this](const DragPayload& p, QPointF at) {
    record_bounds();
    model_->resize_floating_pane_to(p.pane_id, p.edge, at.x(), at.y());
  });
  // Only pane and split drags need a step at the drop. Tab, page and floating drags take effect
  // through their move listeners.
  d.add_target(canvas_, DragKind::pane, [this](const DragPayload& p) { model_->drop_pane(p.pane_id); });
  d.add_target(canvas_, DragKind::split, [this](const DragPayload&) { model_->finish_split_drag(); });
}

// Made on first use; later calls return the same list and ignore their parent argument. If its
// parent deletes it, the pointer turns null and the next call makes a new one. It is rebuilt at
// once, since earlier redraws passed it by.
TerminalPageSidebar* TerminalWorkspaceView::embedded_pages(QWidget* parent) {
  if (!embedded_) {
    embedded_ = new TerminalPageSidebar(*model_, *drag_, *agent_icons_, true, parent);
    embedded_->rebuild();
  }
  return embedded_;
}

// Works like embedded_pages, but takes the place of the view's own sidebar, which is hidden. While
// the hosted list exists, rebuild_all fills it instead of the sidebar.
TerminalPageSidebar* TerminalWorkspaceView::hosted_pages(QWidget* parent) {
  if (!hosted_) {
    hosted_ = new TerminalPageSidebar(*model_, *drag_, *agent_icons_, false, parent);
    hosted_->rebuild();
    sidebar_->hide();
  }
  return hosted_;
}

// Takes over from the view's own strip. From then on shown_strip() returns this one, so
// rebuilding, measuring and tab drags all follow it. Code that needs the strip should go through
// shown_strip() rather than strip_.
TerminalTabStrip* TerminalWorkspaceView::hosted_tab_strip(QWidget* parent) {
  if (!hosted_strip_) {
    hosted_strip_ = new TerminalTabStrip(*model_, *drag_, *agent_icons_, parent);
    hosted_strip_->rebuild();
    strip_->hide();
  }
  return hosted_strip_;
}

TerminalTabStrip* TerminalWorkspaceView::shown_strip() const { return hosted_strip_ ? hosted_strip_.data() : strip_; }

// Gives the model the current places of tabs, page rows, panes, splits and the canvas, all
// relative to this view. The pointer matters only for page drags, where it picks the list to
// measure.
void TerminalWorkspaceView::record_bounds(std::optional<QPointF> pointer) {
  // Rows and tabs made by a redraw just now are laid out before they are
  // measured.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  // mapTo needs this view to be an ancestor of the widget, which holds for the cards and the
  // canvas. The strip and the lists may live elsewhere and do their own mapping.
  auto bounds = [this](const QWidget* from, QRect r) {
    const QPoint at = from->mapTo(this, r.topLeft());
    return ItemBounds{double(at.x()), double(at.y()), double(r.width()), double(r.height())};
  };
  shown_strip()->record_bounds(this);
  // The page rows of the list under the pointer, else of the one shown.
  auto under = [&](const TerminalPageSidebar* list) {
    return pointer && list && list->isVisible() &&
           list->rect().contains(list->mapFromGlobal(mapToGlobal(pointer->toPoint())));
  };
  // Later choices win: the sidebar by default, the hosted list if it is under the pointer or the
  // sidebar is not visible, and the embedded list only if the pointer is over it. Without a
  // pointer the embedded list is never picked.
  const TerminalPageSidebar* pages = sidebar_;
  if (hosted_ && (under(hosted_) || !sidebar_->isVisible())) pages = hosted_;
  if (under(embedded_)) pages = embedded_;
  pages->record_bounds(this);
  for (const auto& [id, card] : tiled_cards_)
    if (card->isVisible()) model_->record_pane_bounds(id, bounds(card, card->rect()));
  // These areas are in canvas coordinates as place_panes left them. There are none while a pane is
  // zoomed, so hidden splits are not measured.
  for (const auto& [id, r] : split_areas_) model_->record_split_bounds(id, bounds(canvas_, r));
  model_->record_canvas_bounds(bounds(canvas_, area_));
}

// Ties the named actions to this widget, which carries the key context set in the constructor. The
// pane actions name no pane: the model applies them to its own active one.
void TerminalWorkspaceView::bind_actions() {
  using core::PaneDirection;
  using core::SplitAxis;
  const std::pair<const char*, std::function<void()>> actions[] = {
      {"terminal_workspace::NewTerminalPage", [this] { model_->add_page(std::nullopt); }},
      {"terminal_workspace::CloseTerminalTab", [this] { model_->close_tab(); }},
      {"terminal_workspace::SplitPaneRight", [this] { model_->split_active_pane(SplitAxis::horizontal); }},
      {"terminal_workspace::SplitPaneDown", [this] { model_->split_active_pane(SplitAxis::vertical); }},
      {"terminal_workspace::FocusNextPane", [this] { model_->focus_pane_by_offset(1); }},
      {"terminal_workspace::FocusPrevPane", [this] { model_->focus_pane_by_offset(-1); }},
      {"terminal_workspace::FocusPaneLeft", [this] { model_->focus_pane_in_direction(PaneDirection::Left); }},
      {"terminal_workspace::FocusPaneRight", [this] { model_->focus_pane_in_direction(PaneDirection::Right); }},
      {"terminal_workspace::FocusPaneUp", [this] { model_->focus_pane_in_direction(PaneDirection::Up); }},
      {"terminal_workspace::FocusPaneDown", [this] { model_->focus_pane_in_direction(PaneDirection::Down); }},
      {"terminal_workspace::EqualizePanes", [this] { model_->equalize_panes(); }},
      {"terminal_workspace::ToggleZoomPane", [this] { model_->toggle_zoom(); }},
  };
  for (const auto& [name, run] : actions) add_action_handler(this, name, run);
}

// Null when the pane has no terminal widget; pane_card then shows the failure text in its place.
TerminalView* TerminalWorkspaceView::pane_view(const std::string& pane_id) const {
  auto it = views_.find(pane_id);
  return it == views_.end() ? nullptr : it->second;
}

// ---- host ----

base::Status TerminalWorkspaceView::make_view(const std::string& pane_id,
                                      const std::optional<std::filesystem::path>& folder, bool restart) {
  // The pane's id doubles as the session's id, so kill_session can end the session from the device
  // and the pane id alone.
  PtyAttachStart attach;
  attach.id = pane_id;
  attach.folder = folder;
  attach.restart = restart;
  attach.device = device_;
  // A pane of this computer runs here when its session cannot be had; a
  // device's pane has nowhere else to run.
  std::optional<LocalShellStart> fallback;
  if (!device_) {
    fallback.emplace();
    fallback->folder = folder;
    // Lets programs in a fallback shell find out which pane they run in.
    fallback->extra_env = {{"MIRVANE_PANE_ID", pane_id}};
  }
  auto view = TerminalView::attach_session(attach, std::move(fallback), parking_);
  // From here Qt's parent owns the widget, first the parking place and later a card. The map keeps
  // a bare pointer, so drop_view has to erase the entry before the widget goes.
  TerminalView* v = view.release();
  v->setObjectName(q("pane-view-" + pane_id));
  views_[pane_id] = v;
  connect(v, &TerminalView::titleChanged, this,
          [this, pane_id](const QString& title) { model_->terminal_title_changed(pane_id, title.toStdString()); });
  // Each exit is reported to the model first. With kClosed it ends there and the pane stays; with
  // other codes the pane is closed at a later turn of the event loop.
  connect(v, &TerminalView::exited, this, [this, pane_id](int code) {
    model_->terminal_exited(pane_id);
    // A shell that ended (exit, Ctrl+D) takes its pane with it, once its
    // view has finished reporting; a lost session stays, to be restarted.
    if (code == TerminalView::kClosed) return;
    QTimer::singleShot(0, this, [this, pane_id] { model_->close_ended_pane(pane_id); });
  });
  connect(v, &TerminalView::pasteFailed, this, &TerminalWorkspaceView::pasteFailed);
  connect(v, &TerminalView::metaChanged, this,
          [this, pane_id](const core::MuxMeta& meta) { model_->terminal_meta_changed(pane_id, meta); });
  return base::ok_status();
}

// The entry goes first, so pane_view stops finding the widget at once. Detaching it keeps it from
// being destroyed along with its card, and deleteLater lets a signal it may be in the middle of
// sending finish. An unknown id is ignored.
void TerminalWorkspaceView::drop_view(const std::string& pane_id) {
  auto it = views_.find(pane_id);
  if (it == views_.end()) return;
  TerminalView* v = it->second;
  views_.erase(it);
  v->hide();
  v->setParent(nullptr);
  v->deleteLater();
}

// A terminal that is not visible yet, such as one just made and still parked, cannot take the
// focus, so the wish is noted and place_panes carries it out. With no pane, or a pane without a
// terminal, the view itself takes the focus and its key actions keep working.
void TerminalWorkspaceView::focus_view(const std::optional<std::string>& pane_id) {
  if (pane_id)
    if (TerminalView* v = pane_view(*pane_id)) {
      if (v->isVisible()) v->setFocus(Qt::OtherFocusReason);
      else focus_wanted_ = *pane_id;  // placed at the next redraw
      return;
    }
  setFocus(Qt::OtherFocusReason);
}

// Many requests in one turn of the event loop lead to one rebuild. Queuing also lets a click
// handler return before the card holding its button is replaced.
void TerminalWorkspaceView::redraw() {
  if (redraw_queued_) return;
  redraw_queued_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Cleared before the rebuild, so a redraw asked for during it is queued afresh instead of
        // being lost.
        redraw_queued_ = false;
        rebuild_all();
      },
      Qt::QueuedConnection);
}

// Starting a running timer begins the wait again: changes 100 ms apart lead to one save, 250 ms
// after the last of them.
void TerminalWorkspaceView::start_debounce() { debounce_.start(); }
void TerminalWorkspaceView::stop_debounce() { debounce_.stop(); }

void TerminalWorkspaceView::kill_session(const std::optional<std::string>& device, const std::string& pane_id) {
  core::kill_pane_terminal(device, pane_id);
}

void TerminalWorkspaceView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Pane rects are fractions of the canvas and the cards have fixed pixel geometry, so a new size
  // means placing them all again.
  redraw();
}

// Once started, the sync timer keeps running through later hides, until the destructor stops it.
void TerminalWorkspaceView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Reloads start with the first showing, so windows that never show
  // their terminals never ask for them.
  if (!sync_.isActive()) sync_.start();
  model_->ensure_page();
  // The panes of a view that was hidden are placed at the next turn, with
  // any change the showing brought.
  if (panes_stale_) redraw();
}

// ---- drawing ----

void TerminalWorkspaceView::rebuild_all() {
  // Each piece builds now if shown, else when it next shows.
  shown_strip()->rebuild();
  if (!hosted_) sidebar_->rebuild();
  if (hosted_) hosted_->rebuild();
  if (embedded_) embedded_->rebuild();
  // The strip and the lists are dealt with before this check, since hosted ones may be on show
  // while this view is hidden. Only the panes wait, and the flag makes the next showEvent ask for
  // a redraw.
  if (!isVisible()) {
    panes_stale_ = true;
    return;
  }
  place_panes();
}

namespace {

// The badge of a pane's status: its text (else its kind's name) in the
// kind's colour.
QLabel* status_badge(const PaneTerminal& t, const WorkspaceColors& c, QWidget* parent) {
  // No text and no kind means no badge, so callers must allow for null.
  if (!t.status && !t.status_kind) return nullptr;
  const std::string kind = t.status_kind.value_or("");
  QString text;
  // The program's own text wins, while the kind still picks the colour: the text "Building" with
  // kind "error" reads "Building" in the danger colour. An unknown kind is shown as it is, in the
  // primary colour.
  if (t.status) text = q(*t.status);
  else if (kind == "working") text = ui_text("Working");
  else if (kind == "waiting") text = ui_text("Waiting");
  else if (kind == "done") text = ui_text("Done");
  else if (kind == "error") text = ui_text("Error");
  else text = q(kind);
  QColor color = c.primary;
  if (kind == "done") color = c.success;
  else if (kind == "error") color = c.danger;
  else if (kind == "waiting") color = c.warning;
  auto* badge = new QLabel(text, parent);
  // Keeps markup in a status from being rendered; it appears as typed. The title, detail and
  // failure labels do the same.
  badge->setTextFormat(Qt::PlainText);
  badge->setStyleSheet(QString("QLabel { padding: 1px 7px; border-radius: 8px; background: %1; color: %2;"
                               " font-size: 11px; font-weight: 500; }")
                           .arg(css_at(color, 0.11), css_color(color)));
  return badge;
}

}  // namespace

// Builds the bar above a terminal: a drag handle with icon, title, detail and badges, then the
// buttons. It is made anew for each drawing, so nothing in it needs updating in place. The
// closures that outlive the call hold copies of ids and texts, never pointers into the model.
QWidget* TerminalWorkspaceView::pane_header(QWidget* card, const std::string& pane_id, bool floating, bool multi,
                                            bool zoomed) {
  const WorkspaceColors colors = workspace_colors(this);
  const core::TerminalTab* tab = model_->active_tab();
  const core::TerminalPage* page = model_->active_page();
  // A zoomed pane counts as focused, whichever pane the tab names, because it is the only tiled
  // one on show.
  const bool focused = zoomed || (tab && tab->focused_pane == pane_id);
  const PaneTerminal* terminal = [&]() -> const PaneTerminal* {
    auto it = model_->pane_terminals().find(pane_id);
    return it == model_->pane_terminals().end() ? nullptr : &it->second;
  }();
  const PaneLabel label = model_->pane_label(pane_id);
  const std::optional<std::string> agent = model_->pane_agent(pane_id);

  auto* header = new QWidget(card);
  header->setObjectName(q((floating ? "float-drag-" : "pane-header-") + pane_id));
  header->setFixedHeight(34);
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(12, 0, 8, 0);
  row->setSpacing(8);
  auto* handle = new QWidget(header);
  handle->setObjectName(q("pane-drag-handle-" + pane_id));
  handle->setCursor(Qt::OpenHandCursor);
  auto* handle_row = new QHBoxLayout(handle);
  handle_row->setContentsMargins(0, 0, 0, 0);
  handle_row->setSpacing(6);
  handle_row->addWidget(pane_icon(*agent_icons_, agent, 15, this, handle));
  auto* title = new QLabel(handle);
  title->setObjectName(q("pane-" + pane_id + "-title"));
  title->setTextFormat(Qt::PlainText);
  QFont f = title->font();
  // pixelSize() is -1 for a font sized in points, hence the stand-by of 14. That gives lround(14 *
  // 0.93) = 13; the clamp keeps other bases between 12 and 15.
  const int base = f.pixelSize() > 0 ? f.pixelSize() : 14;
  f.setPixelSize(std::clamp(static_cast<int>(std::lround(base * 0.93)), 12, 15));
  f.setWeight(QFont::Medium);
  title->setFont(f);
  title->setText(QFontMetrics(f).elidedText(q(label.title), Qt::ElideRight, 260));
  title->setStyleSheet(QString("color: %1;").arg(css_color(focused ? colors.foreground : colors.muted)));
  handle_row->addWidget(title);
  auto* detail = new QLabel(handle);
  detail->setObjectName(q("pane-" + pane_id + "-detail"));
  detail->setTextFormat(Qt::PlainText);
  // Asks for no width of its own, so a long detail is cut off when space is short instead of
  // widening the pane.
  detail->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  QFont detail_font = f;
  detail_font.setWeight(QFont::Normal);
  detail->setFont(detail_font);
  detail->setStyleSheet(QString("color: %1;").arg(css_color(colors.muted)));
  if (label.detail) detail->setText(q(*label.detail));
  handle_row->addWidget(detail, 1);
  if (terminal)
    if (QLabel* badge = status_badge(*terminal, colors, handle)) {
      badge->setObjectName(q("pane-" + pane_id + "-status"));
      handle_row->addWidget(badge);
    }
  if (zoomed) {
    PaneTerminal zoom_badge;
    // Borrows status_badge with a record that has only a text. Having no kind, the badge comes out
    // in the primary colour.
    zoom_badge.status = core::i18n_translate_owned("Zoomed");
    QLabel* badge = status_badge(zoom_badge, colors, handle);
    badge->setObjectName(q("pane-" + pane_id + "-zoomed"));
    handle_row->addWidget(badge);
  }
  row->addWidget(handle, 1);
  // A tiled pane is dragged by its handle. A floating pane moves by its
  // handle and docks by the grip before it.
  const std::string page_id = page ? page->id : std::string(), tab_id = tab ? tab->id : std::string();
  QWidget* pane_source = handle;
  if (floating) {
    auto* grip = new QLabel(QStringLiteral("⠿"), header);
    grip->setObjectName(q("float-dock-grip-" + pane_id));
    grip->setCursor(Qt::OpenHandCursor);
    grip->setToolTip(ui_text("Dock Pane"));
    row->insertWidget(0, grip);
    pane_source = grip;
    QPointer<QWidget> card_guard(card);
    drag_->add_source(handle, [this, pane_id, card_guard](QPointF press) -> std::optional<DragPayload> {
      if (!card_guard) return std::nullopt;
      DragPayload p;
      p.kind = DragKind::floating_move;
      p.pane_id = pane_id;
      // Distance from the card's top-left corner to the press, so the pane can keep its place
      // under the pointer. A press at (130, 58) on a card at (100, 40) gives a grab of (30, 18).
      p.grab = press - QPointF(card_guard->mapTo(this, QPoint(0, 0)));
      return p;
    });
  }
  // The payload carries the ids, title and agent as they were at this drawing, so a drag still
  // names its pane's page and tab if the active ones change.
  drag_->add_source(pane_source, [page_id, tab_id, pane_id, agent, label](QPointF) -> std::optional<DragPayload> {
    DragPayload p;
    p.kind = DragKind::pane;
    p.page_id = page_id;
    p.tab_id = tab_id;
    p.pane_id = pane_id;
    p.agent = agent;
    p.title = q(label.title);
    if (label.detail) p.detail = q(*label.detail);
    return p;
  });

  auto* buttons = new QWidget(header);
  auto* buttons_row = new QHBoxLayout(buttons);
  buttons_row->setContentsMargins(0, 0, 0, 0);
  buttons_row->setSpacing(4);
  auto button = [&](const std::string& name, const char* icon, const char* glyph, const char* tip,
                    std::function<void()> run) {
    auto* b = new QToolButton(buttons);
    b->setObjectName(q("pane-" + pane_id + "-" + name));
    b->setFixedSize(22, 22);
    b->setAutoRaise(true);
    // When the icon is not named or cannot be had, the pixmap is null and the text glyph stands
    // in.
    const QPixmap pixmap = icon ? kit_icon_pixmap(icons_, icon, colors.muted, 14, devicePixelRatioF()) : QPixmap();
    if (!pixmap.isNull()) {
      b->setIcon(QIcon(pixmap));
      b->setIconSize(QSize(13, 13));
    } else {
      b->setText(QString::fromUtf8(glyph));
    }
    b->setToolTip(ui_text(tip));
    connect(b, &QToolButton::clicked, this, std::move(run));
    buttons_row->addWidget(b);
  };
  using core::SplitAxis;
  if (terminal && terminal->exited)
    button("restart", "rotate-cw", "↻", "Restart shell", [this, pane_id] { model_->restart_pane_shell(pane_id); });
  if (floating) {
    button("dock", "picture-in-picture-2", "▣", "Dock Pane", [this, pane_id] { model_->dock_floating_pane(pane_id); });
    button("minimize", "minus", "–", "Minimize Floating Window",
           [this, pane_id] { model_->set_floating_minimized(pane_id, true); });
  } else {
    button("split-r", "columns-2", "◫", "Split Right (⌘D)",
           [this, pane_id] { model_->split_pane(pane_id, SplitAxis::horizontal); });
    button("split-d", "rows-2", "⊟", "Split Down (⇧⌘D)",
           [this, pane_id] { model_->split_pane(pane_id, SplitAxis::vertical); });
    // Floating needs another tiled pane to stay behind, and is not offered from the zoomed state.
    if (multi && !zoomed)
      button("float", "picture-in-picture-2", "⧉", "Float Pane", [this, pane_id] { model_->float_pane(pane_id); });
    // Also shown for a zoomed pane that is alone in its tab, as the button is the way back.
    if (multi || zoomed)
      button("zoom", zoomed ? "minimize" : "maximize", zoomed ? "⤡" : "⤢",
             zoomed ? "Restore Pane (⇧⌘↩)" : "Zoom Pane (⇧⌘↩)", [this, pane_id] { model_->toggle_pane_zoom(pane_id); });
  }
  button("close", "x", "×", "Close Pane (⌘W)", [this, pane_id] { model_->close_pane(pane_id); });
  auto* fade = new QGraphicsOpacityEffect(buttons);
  // Buttons are faded to stay in the background. They are strongest on an exited pane, whose
  // Restart button matters most, and weakest on a pane without the focus.
  fade->setOpacity(terminal && terminal->exited ? 0.85 : focused ? 0.58 : 0.42);
  buttons->setGraphicsEffect(fade);
  row->addWidget(buttons);
  return header;
}

// Frames one pane and moves its terminal from the parking place into the frame. The caller sets
// the geometry and shows the card.
QWidget* TerminalWorkspaceView::pane_card(const std::string& pane_id, bool floating, bool multi, bool zoomed) {
  const WorkspaceColors colors = workspace_colors(this);
  const core::TerminalTab* tab = model_->active_tab();
  const DragMarkers& markers = model_->drag_markers();
  // Only tiled panes are marked as drop targets.
  const bool target = !floating && markers.drop_target && markers.drop_target->pane_id == pane_id;
  const bool focused = zoomed || (tab && tab->focused_pane == pane_id);
  auto* card = new PaneCard([this, pane_id] { model_->focus_pane(pane_id); }, canvas_);
  card->setObjectName(q((floating ? "floating-pane-" : "terminal-pane-") + pane_id));
  QString border = css_at(colors.border, 0.85);
  // The drop mark outranks the focus mark. A single tiled pane gets no focus border, as there is
  // nothing to tell it apart from.
  if (target) border = css_at(colors.primary, 0.60);
  else if (focused && (multi || floating)) border = css_at(colors.foreground, 0.22);
  // Named by a property: a style sheet sees this class as a plain QWidget.
  card->setProperty("paneCard", true);
  card->setStyleSheet(
      QString("QWidget[paneCard=\"true\"] { border: 1px solid %1; border-radius: %3px; background: %2; }")
          .arg(border, css_color(colors.background))
          .arg(kPaneRadius));
  if (markers.pane == pane_id) {
    auto* fade = new QGraphicsOpacityEffect(card);
    fade->setOpacity(0.5);
    card->setGraphicsEffect(fade);
  }
  auto* column = new QVBoxLayout(card);
  // Keeps the header and the terminal off the card's 1 px border, which they would otherwise paint
  // over.
  column->setContentsMargins(1, 1, 1, 1);
  column->setSpacing(0);
  column->addWidget(pane_header(card, pane_id, floating, multi, zoomed));
  const auto it = model_->pane_terminals().find(pane_id);
  if (TerminalView* v = pane_view(pane_id)) {
    // Changing the parent hides a widget, which is why show() follows once it is in the layout.
    v->setParent(card);
    // Inside the card's 1 px border: its rounding less that pixel.
    round_bottom_corners(v, kPaneRadius - 1);
    column->addWidget(v, 1);
    v->show();
  } else {
    // Stands in for a missing terminal. It stays blank if the model recorded no reason.
    auto* failed = new QLabel(card);
    failed->setObjectName(q("pane-" + pane_id + "-failure"));
    failed->setTextFormat(Qt::PlainText);
    failed->setAlignment(Qt::AlignCenter);
    failed->setWordWrap(true);
    failed->setStyleSheet(QString("color: %1; padding: 16px;").arg(css_color(colors.muted)));
    if (it != model_->pane_terminals().end() && it->second.failure) failed->setText(q(*it->second.failure));
    column->addWidget(failed, 1);
  }
  return card;
}

// Puts invisible grips along a floating card's sides and lower corners. They are placed from the
// card's size at this moment and do not follow it, so the size must be final before the call.
void TerminalWorkspaceView::add_resize_handles(QWidget* card, const std::string& pane_id) {
  struct Handle {
    const char* name;
    FloatingResizeEdge edge;
    Qt::CursorShape cursor;
  };
  // Edges 6 px thick; the side and bottom edges stop 12 px short of the
  // bottom corners, whose 14 px squares lie above them.
  constexpr int k = 6;
  constexpr int inset = 12;
  constexpr int corner = 14;
  const QRect r = card->rect();
  // The sides start at 34, below the header, which stays free for moving the pane. On a 300 by 200
  // card the right grip covers y 34 to 188 and the corner starts at 186. The 2 px they share go to
  // the corner, because corners come after their edges here and each grip is raised in turn.
  const std::pair<Handle, QRect> handles[] = {
      {{"r", FloatingResizeEdge::right, Qt::SizeHorCursor}, QRect(r.width() - k, 34, k, r.height() - 34 - inset)},
      {{"b", FloatingResizeEdge::bottom, Qt::SizeVerCursor}, QRect(inset, r.height() - k, r.width() - 2 * inset, k)},
      {{"br", FloatingResizeEdge::bottom_right, Qt::SizeFDiagCursor},
       QRect(r.width() - corner, r.height() - corner, corner, corner)},
      {{"l", FloatingResizeEdge::left, Qt::SizeHorCursor}, QRect(0, 34, k, r.height() - 34 - inset)},
      {{"bl", FloatingResizeEdge::bottom_left, Qt::SizeBDiagCursor}, QRect(0, r.height() - corner, corner, corner)},
  };
  for (const auto& [h, at] : handles) {
    auto* grip = new QWidget(card);
    grip->setObjectName(q(std::string("float-resize-") + h.name + "-" + pane_id));
    grip->setCursor(h.cursor);
    grip->setGeometry(at);
    grip->show();
    grip->raise();
    const FloatingResizeEdge edge = h.edge;
    drag_->add_source(grip, [pane_id, edge](QPointF) -> std::optional<DragPayload> {
      DragPayload p;
      p.kind = DragKind::floating_resize;
      p.pane_id = pane_id;
      p.edge = edge;
      return p;
    });
  }
}

// Runs at each drawing without a tab, so the colours and the glyph follow a changed theme or pixel
// ratio.
void TerminalWorkspaceView::paint_empty_state() {
  const WorkspaceColors colors = workspace_colors(this);
  QColor glyph = colors.muted;
  glyph.setAlphaF(glyph.alphaF() * 0.6f);
  empty_glyph_->setPixmap(terminal_glyph(28, glyph, devicePixelRatioF()));
  empty_text_->setStyleSheet(QString("color: %1; font-size: %2px;")
                                 .arg(css_color(colors.muted))
                                 .arg(QFontInfo(font()).pixelSize()));
  // A plain QWidget paints its palette's window colour only with this switched on.
  empty_->setAutoFillBackground(true);
  QPalette palette = empty_->palette();
  palette.setColor(QPalette::Window, colors.sidebar);
  empty_->setPalette(palette);
}

// Remakes everything on the canvas from the active tab: tiled cards, split handles, then floating
// panes and their chips above them. Anything created on the canvas here must be added to placed_,
// or it would survive the next pass.
void TerminalWorkspaceView::place_panes() {
  panes_stale_ = false;
  QWidget* focused = QApplication::focusWidget();
  // Read before anything moves, because hiding and reparenting a terminal takes the focus from it.
  // Focus in the view's own sidebar or strip does not count, so a redraw does not pull it away
  // from there.
  const bool had_focus = focused && (focused == this || isAncestorOf(focused)) &&
                         !sidebar_->isAncestorOf(focused) && !strip_->isAncestorOf(focused);
  model_->clear_drag_markers(drag_->dragging());
  // The terminals go back to the parking place before their cards go.
  for (auto& [id, v] : views_)
    if (v->parentWidget() != parking_) {
      v->hide();
      v->setParent(parking_);
    }
  // Hidden at once so that old and new cards are never seen together, and deleted later so that
  // events still under way can finish.
  for (QWidget* w : placed_) {
    w->hide();
    w->deleteLater();
  }
  placed_.clear();
  tiled_cards_.clear();
  split_areas_.clear();
  const core::TerminalTab* tab = model_->active_tab();
  empty_->setVisible(!tab);
  area_ = canvas_->rect().adjusted(kPad, kPad, -kPad, -kPad);
  if (!tab) {
    paint_empty_state();
    empty_->setGeometry(canvas_->rect());
    // A focus wish stays noted here and is carried out by a later pass that has a tab.
    return;
  }
  std::vector<std::pair<std::string, core::PaneRect>> rects;
  // A zoom naming a pane that is no longer in the tree is ignored, and the tiles are drawn as
  // usual.
  const bool zoomed = tab->zoomed_pane && tab->root.contains_leaf(*tab->zoomed_pane);
  const bool multi = tab->root.leaf_count() > 1;
  // The zoomed pane gets the same default rect that leaf_rects starts from for the whole tree, so
  // it fills the area alone.
  if (zoomed) rects.emplace_back(*tab->zoomed_pane, core::PaneRect{});
  else tab->root.leaf_rects({}, rects);
  const DragMarkers& markers = model_->drag_markers();
  for (const auto& [id, r] : rects) {
    QWidget* card = pane_card(id, false, multi, zoomed);
    const QRect box = scaled(r, area_).adjusted(kGutter / 2, kGutter / 2, -kGutter / 2, -kGutter / 2);
    card->setGeometry(box);
    card->show();
    if (markers.drop_target && markers.drop_target->pane_id == id)
      drop_zone_overlay(markers.drop_target->zone, workspace_colors(this), card);
    placed_.push_back(card);
    tiled_cards_[id] = card;
  }
  // A zoomed pane covers the tiles, so there are no gutters to drag and split_areas_ stays empty.
  if (!zoomed) {
    for (const SplitGutter& g : split_gutters(tab->root)) {
      const QRect split = scaled(g.area, area_);
      split_areas_[g.split_id] = split;
      QRect at;
      // Centres the handle on the dividing line, over the gap the cards leave. For a split
      // starting at 8, 400 px wide, with ratio 0.25, the line is at 8 + 100 = 108 and the handle
      // covers 105 to 110; the cards beside it end at 104 and start at 111.
      if (g.axis == core::SplitAxis::horizontal) {
        const int x = split.left() + static_cast<int>(std::lround(g.ratio * split.width()));
        at = QRect(x - kGutter / 2, split.top(), kGutter, split.height());
      } else {
        const int y = split.top() + static_cast<int>(std::lround(g.ratio * split.height()));
        at = QRect(split.left(), y - kGutter / 2, split.width(), kGutter);
      }
      auto* handle = new SplitGutterHandle(*model_, g, canvas_);
      handle->setGeometry(at);
      handle->show();
      // Copied because a drag may begin long after this loop and its gutters are gone.
      const std::string split_id = g.split_id;
      const core::SplitAxis axis = g.axis;
      drag_->add_source(handle, [split_id, axis](QPointF) -> std::optional<DragPayload> {
        DragPayload p;
        p.kind = DragKind::split;
        p.split_id = split_id;
        p.axis = axis;
        return p;
      });
      placed_.push_back(handle);
    }
  }
  // Minimized panes become chips in a row along the bottom, from the left and 4 px apart. A click
  // restores the pane.
  int chip_x = area_.left();
  for (const core::FloatingPane& f : tab->floating_panes) {
    if (f.minimized) {
      auto* chip = new QToolButton(canvas_);
      chip->setObjectName(q("min-float-" + f.id));
      chip->setText(q(model_->pane_label(f.id).title));
      const std::string id = f.id;
      connect(chip, &QToolButton::clicked, this, [this, id] { model_->set_floating_minimized(id, false); });
      chip->adjustSize();
      chip->move(chip_x, area_.bottom() - chip->height());
      chip_x += chip->width() + 4;
      chip->show();
      chip->raise();
      placed_.push_back(chip);
      continue;
    }
    // Multi is passed as true and zoomed as false whatever the tab holds. Floating panes are
    // raised in list order, so later ones lie on top, and they stay above a zoomed pane too.
    QWidget* card = pane_card(f.id, true, true, false);
    card->setGeometry(scaled(core::PaneRect{f.x, f.y, f.width, f.height}, area_));
    // Set after the geometry, so a pane scaled below 260 by 180 grows to that size at once. The
    // resize handles are added after this and fit the enlarged card.
    card->setMinimumSize(260, 180);
    card->setAutoFillBackground(true);
    card->show();
    card->raise();
    add_resize_handles(card, f.id);
    placed_.push_back(card);
  }
  // The keyboard focus was here (or was asked for): it goes to the
  // focused pane's terminal, now placed.
  if (std::exchange(focus_wanted_, std::nullopt) || had_focus) {
    TerminalView* v = pane_view(tab->focused_pane);
    if (v && v->isVisible()) v->setFocus(Qt::OtherFocusReason);
  }
}

}  // namespace mirvane::desktop
