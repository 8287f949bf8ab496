#include "desktop/terminal_workspace/terminal_workspace_view.h"

#include "core/i18n/i18n.h"
#include "core/pty_host/pty_client.h"
#include "desktop/actions/key_dispatcher.h"
#include "desktop/service/blocking_job.h"
#include "desktop/terminal/terminal_view.h"

#include <QApplication>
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
constexpr int kGutter = 6;
constexpr int kPad = 8;

QString ui_text(std::string_view text) { return QString::fromStdString(core::i18n_translate_owned(text)); }
QString q(const std::string& s) { return QString::fromStdString(s); }

// Blocking work on the core runtime's pool, its result handed back on the
// UI thread of `owner`.
WorkRunner pool_runner(QObject* owner) {
  QPointer<QObject> guard(owner);
  return [guard](std::function<std::function<void()>()> work) {
    blocking_pool_runner()([guard, work = std::move(work)] {
      auto done = work();
      if (!guard) return;
      QMetaObject::invokeMethod(
          guard.data(), [guard, done = std::move(done)] { if (guard) done(); }, Qt::QueuedConnection);
    });
  };
}

// The gutter between a split's two sides: it follows a drag, and the
// ratio is set where the drag ends; a double click puts it back to the
// middle. (The canvas is placed again after a change, so nothing changes
// under a drag.)
class SplitGutterHandle : public QWidget {
 public:
  SplitGutterHandle(TerminalWorkspace& model, SplitGutter gutter, QRect area, QWidget* parent)
      : QWidget(parent), model_(model), gutter_(std::move(gutter)), area_(area) {
    setObjectName(q("split-gutter-" + gutter_.split_id));
    setCursor(gutter_.axis == core::SplitAxis::horizontal ? Qt::SplitHCursor : Qt::SplitVCursor);
  }

 protected:
  void mouseMoveEvent(QMouseEvent* e) override {
    if (!(e->buttons() & Qt::LeftButton)) return;
    const QPoint p = mapTo(parentWidget(), e->position().toPoint());
    if (gutter_.axis == core::SplitAxis::horizontal) move(p.x() - width() / 2, y());
    else move(x(), p.y() - height() / 2);
    dragged_ = true;
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (!std::exchange(dragged_, false)) return;
    const QPoint p = mapTo(parentWidget(), e->position().toPoint());
    const bool across = gutter_.axis == core::SplitAxis::horizontal;
    const double span = across ? area_.width() : area_.height();
    if (span < 1) return;
    const double at = across ? (p.x() - area_.left()) / span : (p.y() - area_.top()) / span;
    model_.set_split_ratio(gutter_.split_id, static_cast<float>(at));
  }
  void mouseDoubleClickEvent(QMouseEvent*) override { model_.set_split_ratio(gutter_.split_id, 0.5f); }

 private:
  TerminalWorkspace& model_;
  SplitGutter gutter_;
  QRect area_;
  bool dragged_ = false;
};

// Moves or resizes a floating pane's card while dragged; the place or size
// is given to the model where the drag ends.
class FloatingGrip : public QWidget {
 public:
  using Done = std::function<void(QRect)>;
  FloatingGrip(QWidget* card, bool resize, Done done, QWidget* parent)
      : QWidget(parent), card_(card), resize_(resize), done_(std::move(done)) {
    setCursor(resize ? Qt::SizeFDiagCursor : Qt::SizeAllCursor);
  }

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    start_ = e->globalPosition().toPoint();
    from_ = card_->geometry();
    QWidget::mousePressEvent(e);
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    if (!(e->buttons() & Qt::LeftButton)) return;
    const QPoint d = e->globalPosition().toPoint() - start_;
    if (resize_) card_->resize(std::max(40, from_.width() + d.x()), std::max(30, from_.height() + d.y()));
    else card_->move(from_.topLeft() + d);
    dragged_ = true;
  }
  void mouseReleaseEvent(QMouseEvent*) override {
    if (std::exchange(dragged_, false)) done_(card_->geometry());
  }

 private:
  QWidget* card_;
  bool resize_;
  Done done_;
  QPoint start_;
  QRect from_;
  bool dragged_ = false;
};

// A pane's frame: a press anywhere focuses its pane.
class PaneCard : public QWidget {
 public:
  PaneCard(std::function<void()> pressed, QWidget* parent) : QWidget(parent), pressed_(std::move(pressed)) {
    setAttribute(Qt::WA_StyledBackground);
  }

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    pressed_();
    QWidget::mousePressEvent(e);
  }

 private:
  std::function<void()> pressed_;
};

QRect scaled(const core::PaneRect& r, const QRect& area) {
  const int x = area.left() + static_cast<int>(std::lround(r.x * area.width()));
  const int y = area.top() + static_cast<int>(std::lround(r.y * area.height()));
  const int right = area.left() + static_cast<int>(std::lround((r.x + r.width) * area.width()));
  const int bottom = area.top() + static_cast<int>(std::lround((r.y + r.height) * area.height()));
  return QRect(x, y, std::max(1, right - x), std::max(1, bottom - y));
}

}  // namespace

TerminalWorkspaceView::TerminalWorkspaceView(std::optional<std::string> workspace_id,
                                             std::optional<std::filesystem::path> project, QWidget* parent)
    : QWidget(parent) {
  setObjectName("terminal_workspace");
  setFocusPolicy(Qt::StrongFocus);
  set_key_context(this, "TerminalWorkspace");
  model_ = std::make_unique<TerminalWorkspace>(core::TerminalLayoutHolder::load(), std::move(workspace_id),
                                               std::move(project), *this, pool_runner(this),
                                               [] { return list_pty_sessions(std::nullopt); });
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  strip_ = new QWidget(this);
  strip_->setObjectName("terminal-tabs");
  strip_layout_ = new QHBoxLayout(strip_);
  strip_layout_->setContentsMargins(kPad, 4, kPad, 0);
  strip_layout_->setSpacing(2);
  column->addWidget(strip_);
  canvas_ = new QWidget(this);
  canvas_->setObjectName("terminal-canvas");
  column->addWidget(canvas_, 1);
  parking_ = new QWidget(this);
  parking_->hide();
  empty_ = new QWidget(canvas_);
  auto* empty_layout = new QVBoxLayout(empty_);
  auto* new_page = new QPushButton(ui_text("New Page"), empty_);
  new_page->setObjectName("terminal-empty-new-page");
  empty_layout->addStretch();
  empty_layout->addWidget(new_page, 0, Qt::AlignCenter);
  empty_layout->addStretch();
  connect(new_page, &QPushButton::clicked, this, [this] { model_->add_page(std::nullopt); });

  debounce_.setSingleShot(true);
  debounce_.setInterval(kDebounceMs);
  connect(&debounce_, &QTimer::timeout, this, [this] {
    if (model_->save_pending()) model_->save_layout();
  });
  sync_.setInterval(kSyncMs);
  connect(&sync_, &QTimer::timeout, this, [this] { model_->sync_once(); });
  bind_actions();
  redraw();
}

TerminalWorkspaceView::~TerminalWorkspaceView() {
  sync_.stop();
  debounce_.stop();
  model_.reset();
}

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

TerminalView* TerminalWorkspaceView::pane_view(const std::string& pane_id) const {
  auto it = views_.find(pane_id);
  return it == views_.end() ? nullptr : it->second;
}

// ---- host ----

bool TerminalWorkspaceView::make_view(const std::string& pane_id,
                                      const std::optional<std::filesystem::path>& folder, bool restart) {
  PtyAttachStart attach;
  attach.id = pane_id;
  attach.folder = folder;
  attach.restart = restart;
  LocalShellStart fallback;
  fallback.folder = folder;
  fallback.extra_env = {{"MIRVANE_PANE_ID", pane_id}};
  auto view = TerminalView::attach_session(attach, std::move(fallback), parking_);
  TerminalView* v = view.release();
  v->setObjectName(q("pane-view-" + pane_id));
  views_[pane_id] = v;
  connect(v, &TerminalView::titleChanged, this,
          [this, pane_id](const QString& title) { model_->terminal_title_changed(pane_id, title.toStdString()); });
  connect(v, &TerminalView::exited, this, [this, pane_id](int) { model_->terminal_exited(pane_id); });
  connect(v, &TerminalView::metaChanged, this,
          [this, pane_id](const core::MuxMeta& meta) { model_->terminal_meta_changed(pane_id, meta); });
  return true;
}

void TerminalWorkspaceView::drop_view(const std::string& pane_id) {
  auto it = views_.find(pane_id);
  if (it == views_.end()) return;
  TerminalView* v = it->second;
  views_.erase(it);
  v->hide();
  v->setParent(nullptr);
  v->deleteLater();
}

void TerminalWorkspaceView::focus_view(const std::optional<std::string>& pane_id) {
  if (pane_id)
    if (TerminalView* v = pane_view(*pane_id)) {
      if (v->isVisible()) v->setFocus(Qt::OtherFocusReason);
      else focus_wanted_ = *pane_id;  // placed at the next redraw
      return;
    }
  setFocus(Qt::OtherFocusReason);
}

void TerminalWorkspaceView::redraw() {
  if (redraw_queued_) return;
  redraw_queued_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        redraw_queued_ = false;
        rebuild_tabs();
        place_panes();
      },
      Qt::QueuedConnection);
}

void TerminalWorkspaceView::start_debounce() { debounce_.start(); }
void TerminalWorkspaceView::stop_debounce() { debounce_.stop(); }

void TerminalWorkspaceView::kill_session(const std::optional<std::string>& device, const std::string& pane_id) {
  core::kill_pane_terminal(device, pane_id);
}

void TerminalWorkspaceView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  redraw();
}

void TerminalWorkspaceView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Reloads start with the first showing, so windows that never show
  // their terminals never ask for them.
  if (!sync_.isActive()) sync_.start();
  model_->ensure_page();
}

// ---- drawing ----

void TerminalWorkspaceView::rebuild_tabs() {
  while (QLayoutItem* item = strip_layout_->takeAt(0)) {
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
  const core::TerminalPage* page = model_->active_page();
  if (page) {
    for (size_t i = 0; i < page->tabs.size(); ++i) {
      const core::TerminalTab& tab = page->tabs[i];
      auto* button = new QToolButton(strip_);
      button->setObjectName(q("terminal-tab-" + tab.id));
      button->setCheckable(true);
      button->setChecked(i == page->active_tab);
      button->setText(q(tab.title ? *tab.title : model_->pane_label(tab.focused_pane)));
      connect(button, &QToolButton::clicked, this, [this, i] { model_->select_tab(i); });
      strip_layout_->addWidget(button);
      auto* close = new QToolButton(strip_);
      close->setObjectName(q("terminal-tab-close-" + std::to_string(i)));
      close->setText(QStringLiteral("×"));
      close->setToolTip(ui_text("Close Tab"));
      connect(close, &QToolButton::clicked, this, [this, i] { model_->close_tab(i); });
      strip_layout_->addWidget(close);
    }
  }
  auto* add = new QToolButton(strip_);
  add->setObjectName("new-terminal-tab");
  add->setText(QStringLiteral("+"));
  add->setToolTip(ui_text("New Tab (⌘T)"));
  connect(add, &QToolButton::clicked, this, [this] { model_->new_tab_in_active_page(); });
  strip_layout_->addWidget(add);
  strip_layout_->addStretch();
}

QWidget* TerminalWorkspaceView::pane_card(const std::string& pane_id, bool floating, bool multi, bool zoomed) {
  auto* card = new PaneCard([this, pane_id] { model_->focus_pane(pane_id); }, canvas_);
  card->setObjectName(q((floating ? "floating-pane-" : "terminal-pane-") + pane_id));
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(1, 1, 1, 1);
  column->setSpacing(0);
  QWidget* header = new QWidget(card);
  QWidget* grip = nullptr;
  if (floating) {
    const QRect area = canvas_->rect().adjusted(kPad, kPad, -kPad, -kPad);
    header = new FloatingGrip(card, false, [this, pane_id, area](QRect to) {
      if (area.width() < 1 || area.height() < 1) return;
      model_->move_floating_pane(pane_id, static_cast<float>(to.x() - area.x()) / static_cast<float>(area.width()),
                                 static_cast<float>(to.y() - area.y()) / static_cast<float>(area.height()));
    }, card);
    header->setObjectName(q("float-drag-" + pane_id));
    grip = new FloatingGrip(card, true, [this, pane_id, area](QRect to) {
      if (area.width() < 1 || area.height() < 1) return;
      model_->resize_floating_pane(pane_id, static_cast<float>(to.width()) / static_cast<float>(area.width()),
                                   static_cast<float>(to.height()) / static_cast<float>(area.height()));
    }, card);
    grip->setObjectName(q("float-resize-br-" + pane_id));
    grip->setFixedSize(10, 10);
  }
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(6, 2, 2, 2);
  row->setSpacing(2);
  auto* label = new QLabel(q(model_->pane_label(pane_id)), header);
  label->setObjectName(q("pane-" + pane_id + "-title"));
  label->setTextFormat(Qt::PlainText);
  row->addWidget(label, 1);
  const auto* terminal = [&]() -> const PaneTerminal* {
    auto it = model_->pane_terminals().find(pane_id);
    return it == model_->pane_terminals().end() ? nullptr : &it->second;
  }();
  auto button = [&](const std::string& name, const char* text, const char* tip, std::function<void()> run) {
    auto* b = new QToolButton(header);
    b->setObjectName(q("pane-" + pane_id + "-" + name));
    b->setText(QString::fromUtf8(text));
    b->setToolTip(ui_text(tip));
    b->setAutoRaise(true);
    connect(b, &QToolButton::clicked, this, std::move(run));
    row->addWidget(b);
  };
  using core::SplitAxis;
  if (terminal && terminal->exited)
    button("restart", "↻", "Restart shell", [this, pane_id] { model_->restart_pane_shell(pane_id); });
  if (floating) {
    button("dock", "▣", "Dock Pane", [this, pane_id] { model_->dock_floating_pane(pane_id); });
    button("minimize", "–", "Minimize", [this, pane_id] { model_->set_floating_minimized(pane_id, true); });
  } else {
    button("split-r", "◫", "Split Right (⌘D)", [this, pane_id] { model_->split_pane(pane_id, SplitAxis::horizontal); });
    button("split-d", "⊟", "Split Down (⇧⌘D)", [this, pane_id] { model_->split_pane(pane_id, SplitAxis::vertical); });
    if (multi && !zoomed) button("float", "⧉", "Float Pane", [this, pane_id] { model_->float_pane(pane_id); });
    if (multi || zoomed)
      button("zoom", zoomed ? "⤡" : "⤢", zoomed ? "Restore Pane (⇧⌘↩)" : "Zoom Pane (⇧⌘↩)",
             [this, pane_id] { model_->toggle_pane_zoom(pane_id); });
  }
  button("close", "×", "Close Pane (⌘W)", [this, pane_id] { model_->close_pane(pane_id); });
  column->addWidget(header);
  if (TerminalView* v = pane_view(pane_id)) {
    v->setParent(card);
    column->addWidget(v, 1);
    v->show();
  } else {
    auto* failed = new QLabel(card);
    failed->setTextFormat(Qt::PlainText);
    if (terminal && terminal->failure) failed->setText(q(*terminal->failure));
    column->addWidget(failed, 1);
  }
  if (grip) column->addWidget(grip, 0, Qt::AlignRight);
  card->setStyleSheet(model_->active_tab() && model_->active_tab()->focused_pane == pane_id
                          ? QStringLiteral("PaneCard { border: 1px solid palette(highlight); }")
                          : QString());
  return card;
}

void TerminalWorkspaceView::place_panes() {
  QWidget* focused = QApplication::focusWidget();
  const bool had_focus = focused && (focused == this || isAncestorOf(focused));
  // The terminals go back to the parking place before their cards go.
  for (auto& [id, v] : views_)
    if (v->parentWidget() != parking_) {
      v->hide();
      v->setParent(parking_);
    }
  for (QWidget* w : placed_) {
    w->hide();
    w->deleteLater();
  }
  placed_.clear();
  const core::TerminalTab* tab = model_->active_tab();
  empty_->setVisible(!tab);
  const QRect area = canvas_->rect().adjusted(kPad, kPad, -kPad, -kPad);
  if (!tab) {
    empty_->setGeometry(canvas_->rect());
    return;
  }
  std::vector<std::pair<std::string, core::PaneRect>> rects;
  const bool zoomed = tab->zoomed_pane && tab->root.contains_leaf(*tab->zoomed_pane);
  const bool multi = tab->root.leaf_count() > 1;
  if (zoomed) rects.emplace_back(*tab->zoomed_pane, core::PaneRect{});
  else tab->root.leaf_rects({}, rects);
  for (const auto& [id, r] : rects) {
    QWidget* card = pane_card(id, false, multi, zoomed);
    const QRect box = scaled(r, area).adjusted(kGutter / 2, kGutter / 2, -kGutter / 2, -kGutter / 2);
    card->setGeometry(box);
    card->show();
    placed_.push_back(card);
  }
  if (!zoomed) {
    for (const SplitGutter& g : split_gutters(tab->root)) {
      const QRect split = scaled(g.area, area);
      QRect at;
      if (g.axis == core::SplitAxis::horizontal) {
        const int x = split.left() + static_cast<int>(std::lround(g.ratio * split.width()));
        at = QRect(x - kGutter / 2, split.top(), kGutter, split.height());
      } else {
        const int y = split.top() + static_cast<int>(std::lround(g.ratio * split.height()));
        at = QRect(split.left(), y - kGutter / 2, split.width(), kGutter);
      }
      auto* handle = new SplitGutterHandle(*model_, g, split, canvas_);
      handle->setGeometry(at);
      handle->show();
      placed_.push_back(handle);
    }
  }
  int chip_x = area.left();
  for (const core::FloatingPane& f : tab->floating_panes) {
    if (f.minimized) {
      auto* chip = new QToolButton(canvas_);
      chip->setObjectName(q("min-float-" + f.id));
      chip->setText(q(model_->pane_label(f.id)));
      const std::string id = f.id;
      connect(chip, &QToolButton::clicked, this, [this, id] { model_->set_floating_minimized(id, false); });
      chip->adjustSize();
      chip->move(chip_x, area.bottom() - chip->height());
      chip_x += chip->width() + 4;
      chip->show();
      chip->raise();
      placed_.push_back(chip);
      continue;
    }
    QWidget* card = pane_card(f.id, true, true, false);
    card->setGeometry(scaled(core::PaneRect{f.x, f.y, f.width, f.height}, area));
    card->setAutoFillBackground(true);
    card->show();
    card->raise();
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
