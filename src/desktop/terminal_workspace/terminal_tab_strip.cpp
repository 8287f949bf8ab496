/*
 * Shows the active page's tabs as a row of widgets that is thrown away and made anew on each
 * rebuild. The model holds the state: rebuild reads the page and calls make_tab for each tab,
 * while clicks, menu entries, renames and drops call back into the model. A rebuild asked for
 * while the strip is hidden only sets stale_, and showEvent makes up for it. The pointers to the
 * tabs and the scroll area belong to the latest build, so record_bounds and tabs_rect answer for
 * that build.
 */
#include "desktop/terminal_workspace/terminal_tab_strip.h"

#include "core/model/i18n/i18n.h"
#include "core/model/terminal_model/terminal_titles.h"
#include "desktop/kit/drag_area.h"
#include "desktop/kit/kit_icons.h"
#include "desktop/terminal_workspace/terminal_drag.h"
#include "desktop/terminal_workspace/terminal_workspace.h"
#include "desktop/terminal_workspace/terminal_workspace_look.h"
#include "desktop/terminal_workspace/terminal_workspace_widgets.h"

#include <QHBoxLayout>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>

namespace mirvane::desktop {

namespace {

QString ui_text(std::string_view text) { return QString::fromStdString(core::i18n_translate_owned(text)); }
QString q(const std::string& s) { return QString::fromStdString(s); }

// The gap after a tab, with the thin line that sets two inactive tabs
// apart.
class TabGap : public QWidget {
 public:
  TabGap(bool line, QColor color, QWidget* parent) : QWidget(parent), line_(line), color_(color) {
    // The 4 pixel width counts towards the strip's maximum width in rebuild, which adds 4 for each
    // tab; a change here has to be made there too.
    setFixedSize(4, 28);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!line_) return;
    QPainter p(this);
    p.fillRect(QRect(2, 7, 1, 14), color_);
  }

 private:
  bool line_;
  QColor color_;
};

// Builds the tab's whole style sheet; the first state that holds wins, in the order drop target,
// dragged, active, resting. make_tab calls it for the first look and again from the drop target's
// hover callback, so both follow the same rules.
QString tab_style(const WorkspaceColors& c, bool dragged, bool active, bool drop_over) {
  const QString frame = click_frame_selector();
  // This is the inside of the frame's block, and the return line adds the closing brace. The
  // resting look closes that block itself and opens a hover rule, which the same final brace then
  // ends, so a change to either has to keep the braces paired.
  QString look;
  if (drop_over)
    look = QString("background: %1; border-color: %2; color: %3;")
               .arg(css_at(c.primary, 0.14), css_at(c.primary, 0.80), css_color(c.foreground));
  else if (dragged)
    look = QString("background: %1; border-color: %2; color: %3;")
               .arg(css_at(c.primary, 0.08), css_at(c.primary, 0.35), css_color(c.foreground));
  else if (active)
    look = QString("background: %1; border-color: %2; color: %3;")
               .arg(css_color(c.background), css_color(c.border), css_color(c.foreground));
  else
    look = QString("color: %1; } %2:hover { background: %3; color: %4;")
               .arg(css_color(c.muted), frame, css_color(c.hover), css_color(c.foreground));
  // The title is a label of its own: a style sheet's colour does not pass
  // to it, so it takes the tab's through rules of its own.
  const bool resting = !drop_over && !dragged && !active;
  QString title = QString(" %1 QLabel { color: %2; }").arg(frame, css_color(resting ? c.muted : c.foreground));
  if (resting) title += QString(" %1:hover QLabel { color: %2; }").arg(frame, css_color(c.foreground));
  return frame + " { border: 1px solid transparent; border-radius: 8px; " + look + " }" + title;
}

}  // namespace

TerminalTabStrip::TerminalTabStrip(TerminalWorkspace& model, TerminalDrag& drag, AgentIcons& agent_icons,
                                   QWidget* parent)
    : QWidget(parent), model_(model), drag_(drag), agent_icons_(agent_icons) {
  setFixedHeight(36);
  layout_ = new QHBoxLayout(this);
  layout_->setContentsMargins(8, 0, 0, 0);
  layout_->setSpacing(0);
}

// Gives a null rectangle when the last build found no page or the strip is not on screen, so no
// point can lie in it.
QRect TerminalTabStrip::tabs_rect(const QWidget* root) const {
  if (!scroll_ || !scroll_->isVisible()) return {};
  // Through the screen: a strip in the window's header lies outside `root`.
  return QRect(root->mapFromGlobal(scroll_->mapToGlobal(QPoint(0, 0))), scroll_->size());
}

// Positions go through the screen as in tabs_rect. A tab scrolled out of the viewport still counts
// as visible to Qt, so it is recorded too, with a place outside the scroll area.
void TerminalTabStrip::record_bounds(const QWidget* root) const {
  for (const auto& [id, w] : tabs_) {
    if (!w->isVisible()) continue;
    const QPoint at = root->mapFromGlobal(w->mapToGlobal(QPoint(0, 0)));
    model_.record_tab_bounds(id, ItemBounds{double(at.x()), double(at.y()), double(w->width()), double(w->height())});
  }
}

void TerminalTabStrip::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  if (stale_) rebuild();
}

void TerminalTabStrip::rebuild() {
  if (!isVisible()) {
    stale_ = true;
    return;
  }
  stale_ = false;
  model_.clear_drag_markers(drag_.dragging());
  // The keeper is told before the old widgets go, and make_tab may place its input again in
  // between. finish then runs from a destructor, so that the early return without a page reaches
  // it too.
  rename_.park();
  struct Finish {
    RenameKeeper& keeper;
    ~Finish() { keeper.finish(); }
  } finish{rename_};
  while (QLayoutItem* item = layout_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      // Deleted later rather than now, because the rebuild can be running inside a click handler
      // of one of these widgets, such as a close button. Hiding takes them off the screen until
      // then.
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  tabs_.clear();
  scroll_ = nullptr;
  // A layout shows what it is given only at a later turn of the event
  // loop; a drag moving over the strip in between would find no tabs. The
  // pieces are shown and laid out at once instead.
  struct Laid {
    QHBoxLayout* layout;
    ~Laid() { layout->activate(); }
  } laid{layout_};
  auto place = [this](QWidget* w, int stretch) {
    layout_->addWidget(w, stretch);
    w->show();
  };
  const core::TerminalPage* page = model_.active_page();
  if (!page) {
    page_id_.clear();
    auto* empty = new DragArea(this);
    empty->setObjectName("terminal-empty-drag");
    place(empty, 1);
    return;
  }
  page_id_ = page->id;
  const WorkspaceColors colors = workspace_colors(this);
  const size_t count = page->tabs.size();
  // An active index past the end counts as the last tab, and an empty page skips count - 1, which
  // would wrap round.
  const size_t active = count ? std::min(page->active_tab, count - 1) : 0;

  scroll_ = new QScrollArea(this);
  scroll_->setObjectName("terminal-tabs");
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setWidgetResizable(true);
  scroll_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
  scroll_->viewport()->setAutoFillBackground(false);
  row_ = new QWidget;
  row_layout_ = new QHBoxLayout(row_);
  row_layout_->setContentsMargins(0, 0, 0, 0);
  row_layout_->setSpacing(0);
  for (size_t i = 0; i < count; ++i) {
    row_layout_->addWidget(make_tab(i, active, count));
    // With five tabs and tab 2 active, only the gaps after tabs 0 and 3 get a line: those after 1
    // and 2 touch the active tab, and the one after 4 is the end of the row.
    const bool line = i != active && i + 1 != active && i + 1 < count;
    row_layout_->addWidget(new TabGap(line, colors.border, row_));
  }
  row_layout_->addStretch();
  scroll_->setWidget(row_);
  int tabs_width = 0;
  // Three tabs allow at most 642 pixels: 3 times the 210 maximum width of a tab plus its 4 pixel
  // gap. Further width goes to the drag area, which has the same stretch.
  for (size_t i = 0; i < count; ++i) tabs_width += 210 + 4;
  scroll_->setMaximumWidth(tabs_width);
  scroll_->setMinimumWidth(0);
  place(scroll_, 1);

  auto* drop = new QFrame(this);
  drop->setObjectName("new-terminal-tab-drop");
  drop->setAttribute(Qt::WA_StyledBackground);
  auto* drop_layout = new QHBoxLayout(drop);
  drop_layout->setContentsMargins(4, 0, 0, 0);
  auto* add = new QToolButton(drop);
  add->setObjectName("new-terminal-tab");
  add->setFixedSize(28, 28);
  add->setAutoRaise(true);
  add->setIcon(QIcon(kit_icon_pixmap(icons_, "plus", colors.muted, 14, devicePixelRatioF())));
  add->setIconSize(QSize(14, 14));
  add->setToolTip(ui_text("New Tab (⌘T)"));
  connect(add, &QToolButton::clicked, this, [this] { model_.new_tab_in_active_page(); });
  drop_layout->addWidget(add);
  place(drop, 0);
  const std::string page_id = page_id_;
  // The guard turns null when the frame is deleted, so a late hover callback does nothing.
  QPointer<QFrame> drop_guard(drop);
  drag_.add_target(
      drop, DragKind::pane,
      [this, page_id](const DragPayload& p) {
        model_.move_pane_to_page(p.page_id, p.tab_id, p.pane_id, page_id, std::nullopt);
      },
      [drop_guard, colors](bool over) {
        if (drop_guard)
          drop_guard->setStyleSheet(over ? QString("QFrame#new-terminal-tab-drop { background: %1; border-radius: 8px; }")
                                               .arg(css_at(colors.primary, 0.14))
                                         : QString());
      });
  drag_.add_target(scroll_, DragKind::tab, [this](const DragPayload&) { model_.finish_tab_drag(); });

  auto* move = new DragArea(this);
  move->setObjectName("terminal-tabs-drag");
  move->setMinimumWidth(32);
  place(move, 1);

  // The active tab comes into view when the page, the tab count or the
  // active tab changed; a position scrolled by hand stays otherwise.
  auto now = std::make_tuple(page_id_, count, active);
  if (count && scrolled_ != now) {
    scrolled_ = now;
    QPointer<QScrollArea> scroll(scroll_);
    // Each tab is followed by its gap in the row, so tab 3 is item 6. Tab 0 needs no widget, since
    // the scroll bar simply goes to 0.
    QWidget* target = active ? row_layout_->itemAt(static_cast<int>(active * 2))->widget() : nullptr;
    QPointer<QWidget> tab(target);
    // Waits for the event loop, so that the new scroll area can get its size and range first. With
    // scroll_ as the context, the call is dropped when another rebuild has deleted it by then.
    QTimer::singleShot(0, scroll_, [scroll, tab, active] {
      if (!scroll) return;
      if (active == 0) scroll->horizontalScrollBar()->setValue(0);
      else if (tab) scroll->ensureWidgetVisible(tab, 0, 0);
    });
  }
}

// Needs an active page and an index inside it, which rebuild has checked. The handlers hold copies
// of the ids and the label, since the references to page and tab are only good while the model's
// layout stays as it is.
QWidget* TerminalTabStrip::make_tab(size_t index, size_t active, size_t count) {
  const core::TerminalPage& page = *model_.active_page();
  const core::TerminalTab& tab = page.tabs[index];
  const WorkspaceColors colors = workspace_colors(this);
  const std::string label = model_.tab_label(tab);
  const bool renaming = model_.tab_rename() && model_.tab_rename()->page_id == page.id &&
                        model_.tab_rename()->tab_id == tab.id;
  const bool dragged = model_.drag_markers().tab == tab.id;
  const bool is_active = index == active;

  auto* frame = new TerminalClickFrame(row_);
  frame->setObjectName(q("terminal-tab-" + tab.id));
  frame->setFixedHeight(28);
  frame->setMinimumWidth(120);
  frame->setMaximumWidth(210);
  frame->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  frame->setStyleSheet(tab_style(colors, dragged, is_active, false));
  if (dragged) {
    auto* fade = new QGraphicsOpacityEffect(frame);
    fade->setOpacity(0.38);
    frame->setGraphicsEffect(fade);
  }
  auto* row = new QHBoxLayout(frame);
  row->setContentsMargins(10, 0, 6, 0);
  row->setSpacing(8);

  // The icon box: the focused pane's agent (up to three, stacked), else
  // the terminal glyph; the tab's status dot on its corner.
  const std::vector<std::string> agents = model_.tab_agents(tab);
  auto* icons = new QWidget(frame);
  const bool stacked = agents.size() > 1;
  // Chips overlap by half their 18 pixels: three agents need 2 * 9 + 18 = 36.
  const int box_w = stacked ? static_cast<int>(agents.size() - 1) * 9 + 18 : 17;
  icons->setFixedSize(box_w + 1, stacked ? 19 : 16);
  if (!stacked) {
    QWidget* icon = pane_icon(agent_icons_, agents.empty() ? std::nullopt : std::optional(agents[0]), 15, this, icons);
    icon->move(0, 0);
  } else {
    // Made from last to first, so the first agent's chip is created last and lies on top where two
    // overlap.
    for (size_t p = agents.size(); p-- > 0;) {
      auto* chip = new QFrame(icons);
      chip->setFixedSize(18, 18);
      chip->move(static_cast<int>(p) * 9, 0);
      chip->setStyleSheet(QString("QFrame { border: 1px solid %1; border-radius: 5px; background: %2; }")
                              .arg(css_color(colors.border), css_color(is_active ? colors.background : colors.sidebar)));
      QWidget* icon = pane_icon(agent_icons_, agents[p], 13, this, chip);
      icon->move(2, 2);
    }
  }
  if (const auto status = model_.tab_status(tab)) {
    QWidget* dot = status_dot(status, 5.5, this, icons);
    dot->setObjectName(q("terminal-tab-status-" + std::to_string(index)));
    dot->move(icons->width() - dot->width(), icons->height() - dot->height());
  }
  row->addWidget(icons);

  const std::string page_id = page.id, tab_id = tab.id;
  if (renaming) {
    // The key joins page and tab, so it stays the same across rebuilds during one rename. Typed
    // text goes to the model at once, and the next build reads it back from there.
    RenameInput* input = rename_.place(
        page.id + "/" + tab.id, q(model_.tab_rename()->text),
        [this](const QString& t) { model_.set_rename_text(true, t.toStdString()); },
        [this](bool commit) { model_.finish_tab_rename(commit); }, frame);
    input->setObjectName("terminal-tab-rename");
    row->addWidget(input, 1);
  } else {
    auto* text = new QLabel(frame);
    text->setObjectName(q("terminal-tab-label-" + tab.id));
    text->setTextFormat(Qt::PlainText);
    text->setMinimumWidth(0);
    // The ignored width lets the layout size the label without regard to its text, so a long title
    // cannot widen the tab. The text itself is cut at 150 pixels.
    text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    text->setText(text->fontMetrics().elidedText(q(label), Qt::ElideRight, 150));
    text->setStyleSheet("background: transparent; border: none;");
    row->addWidget(text, 1);
  }

  auto* close = new QToolButton(frame);
  close->setObjectName(q("terminal-tab-close-" + std::to_string(index)));
  close->setFixedSize(18, 18);
  close->setAutoRaise(true);
  close->setIcon(QIcon(kit_icon_pixmap(icons_, "x", colors.muted, 14, devicePixelRatioF())));
  close->setIconSize(QSize(14, 14));
  close->setToolTip(ui_text("Close Tab"));
  close->setStyleSheet(QString("QToolButton { border: none; border-radius: 9px; } QToolButton:hover { background: %1; }")
                           .arg(css_at(colors.foreground, 0.10)));
  connect(close, &QToolButton::clicked, this, [this, index] { model_.close_tab(index); });
  row->addWidget(close);

  frame->clicked = [this, index] { model_.select_tab(index); };
  frame->double_clicked = [this, page_id, tab_id, label] { model_.begin_tab_rename(page_id, tab_id, label); };
  frame->menu = [this, index, count, tab_id, label](QPoint at) { open_menu(index, count, tab_id, label, at); };
  // While its title is being edited a tab is no drag source, so a press in the input cannot pick
  // the tab up.
  if (!renaming) {
    const std::optional<std::string> agent = model_.pane_agent(tab.focused_pane);
    drag_.add_source(frame, [page_id, tab_id, agent, label](QPointF) -> std::optional<DragPayload> {
      DragPayload p;
      p.kind = DragKind::tab;
      p.page_id = page_id;
      p.tab_id = tab_id;
      p.agent = agent;
      p.title = q(label);
      return p;
    });
  }
  QPointer<TerminalClickFrame> guard(frame);
  drag_.add_target(
      frame, DragKind::pane,
      [this, page_id, tab_id](const DragPayload& p) {
        model_.move_pane_to_page(p.page_id, p.tab_id, p.pane_id, page_id, tab_id);
      },
      [guard, colors, dragged, is_active](bool over) {
        if (guard) guard->setStyleSheet(tab_style(colors, dragged, is_active, over));
      });
  tabs_[tab.id] = frame;
  return frame;
}

// Index and count come from the build that made the tab. They also decide which entries are
// enabled: with three tabs, the menu of tab 2 cannot close tabs to the right, as 2 + 1 is not
// below 3.
void TerminalTabStrip::open_menu(size_t index, size_t count, const std::string& tab_id, const std::string& label,
                                 QPoint at) {
  auto* menu = new QMenu(this);
  menu->setObjectName("terminal-tab-menu");
  menu->setAttribute(Qt::WA_DeleteOnClose);
  QPointer<TerminalTabStrip> self(this);
  const std::string page_id = page_id_;
  auto entry = [&](const char* text, std::function<void(TerminalWorkspace&)> run, bool enabled = true) {
    QAction* a = menu->addAction(ui_text(text));
    a->setEnabled(enabled);
    connect(a, &QAction::triggered, menu, [self, run = std::move(run)] {
      if (self) run(self->model_);
    });
  };
  entry("Rename", [page_id, tab_id, label](TerminalWorkspace& m) { m.begin_tab_rename(page_id, tab_id, label); });
  entry("Duplicate Tab", [index](TerminalWorkspace& m) { m.duplicate_tab(index); });
  menu->addSeparator();
  entry("Close Tab", [index](TerminalWorkspace& m) { m.close_tab(index); });
  entry("Close Other Tabs", [index](TerminalWorkspace& m) { m.close_other_tabs(index); }, count >= 2);
  entry("Close Tabs to the Right", [index](TerminalWorkspace& m) { m.close_tabs_to_right(index); }, index + 1 < count);
  menu->addSeparator();
  entry("Reopen Closed Tab", [](TerminalWorkspace& m) { m.reopen_closed_tab(); });
  menu->popup(at);
}

}  // namespace mirvane::desktop
