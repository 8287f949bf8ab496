/*
 * Shows the pages of the workspace as a column of rows, either bare inside another sidebar or with
 * its own header and scroll area. The model holds the state: rebuild throws away the rows and
 * makes new ones from it, and clicks, menu entries and drops call back into the model with page
 * ids. Each row is registered with the drag controller as a target for tabs and panes and, unless
 * it is being renamed, as a source of page drags. Rows of working pages add an opacity effect to
 * pulsing_, which one shared timer animates while the widget is visible. A standalone list that is
 * hidden only marks itself stale and is rebuilt when next shown.
 */
#include "desktop/terminal_workspace/terminal_page_sidebar.h"

#include "core/model/i18n/i18n.h"
#include "desktop/kit/kit_icons.h"
#include "desktop/terminal_workspace/terminal_drag.h"
#include "desktop/terminal_workspace/terminal_workspace.h"
#include "desktop/terminal_workspace/terminal_workspace_look.h"
#include "desktop/terminal_workspace/terminal_workspace_widgets.h"

#include <QDateTime>
#include <QFileDialog>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <numbers>

namespace mirvane::desktop {

namespace {

QString ui_text(std::string_view text) { return QString::fromStdString(core::i18n_translate_owned(text)); }
QString q(const std::string& s) { return QString::fromStdString(s); }

// Length of one full pulse, in milliseconds.
constexpr int kPulseMs = 1200;

// One look wins, in the order drop, dragged, active, plain. The plain look closes the base rule
// and opens a :hover rule, which the final brace then closes. The transparent border keeps its
// pixel reserved, so colouring it does not shift the contents.
QString row_style(const WorkspaceColors& c, bool dragged, bool active, bool drop_over) {
  QString look;
  if (drop_over)
    look = QString("background: %1; border-color: %2;").arg(css_at(c.primary, 0.12), css_at(c.primary, 0.75));
  else if (dragged)
    look = QString("background: %1; border-color: %2;").arg(css_at(c.primary, 0.08), css_at(c.primary, 0.35));
  else if (active)
    look = QString("background: %1;").arg(css_color(c.active));
  else
    look = QString("} %1:hover { background: %2;").arg(click_frame_selector(), css_color(c.hover));
  return click_frame_selector() + " { border: 1px solid transparent; border-radius: 10px; " + look + " }";
}

// Shows its actions only while the pointer is over the row.
class PageRow : public TerminalClickFrame {
 public:
  using TerminalClickFrame::TerminalClickFrame;
  // Stays null in a row that is being renamed, which has no actions; hence the checks below.
  QWidget* actions = nullptr;

 protected:
  void enterEvent(QEnterEvent* e) override {
    if (actions) actions->show();
    TerminalClickFrame::enterEvent(e);
  }
  void leaveEvent(QEvent* e) override {
    if (actions) actions->hide();
    TerminalClickFrame::leaveEvent(e);
  }
};

}  // namespace

// Opacity at `t`, the fraction of a cycle that has passed. Averaging the sine with its cube
// flattens the curve around the middle, and the result is scaled to 0.35..1: t = 0 gives 0.675, t
// = 0.25 gives 1 and t = 0.75 gives 0.35.
double page_pulse_opacity(double t) {
  const double s = std::sin(2 * std::numbers::pi * t);
  return 0.35 + 0.65 * ((s + s * s * s) / 2 + 1) / 2;
}

TerminalPageSidebar::TerminalPageSidebar(TerminalWorkspace& model, TerminalDrag& drag, AgentIcons& agent_icons,
                                         bool embedded, QWidget* parent)
    : QWidget(parent), model_(model), drag_(drag), agent_icons_(agent_icons), embedded_(embedded) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  list_ = new QWidget;
  rows_ = new QVBoxLayout(list_);
  rows_->setSpacing(1);
  if (embedded) {
    list_->setParent(this);
    list_->setObjectName("terminal-pages-embedded");
    rows_->setContentsMargins(0, 0, 0, 0);
    column->addWidget(list_);
  } else {
    setObjectName("terminal-page-sidebar");
    const WorkspaceColors colors = workspace_colors(this);
    auto* header = new QWidget(this);
    header->setFixedHeight(32);
    auto* line = new QHBoxLayout(header);
    line->setContentsMargins(10, 0, 10, 0);
    auto* title = new QLabel(ui_text("Terminal"), header);
    title->setStyleSheet(QString("color: %1;").arg(css_color(colors.muted)));
    line->addWidget(title, 1);
    auto* add = new QToolButton(header);
    add_ = add;
    add->setObjectName("terminal-new-page");
    add->setFixedSize(28, 28);
    add->setAutoRaise(true);
    add->setToolTip(ui_text("New Page"));
    add->setAccessibleName(ui_text("New Page"));
    connect(add, &QToolButton::clicked, this, [this] { model_.add_page(std::nullopt); });
    line->addWidget(add);
    column->addWidget(header);
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName("terminal-pages-list");
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    rows_->setContentsMargins(8, 8, 8, 8);
    scroll_->setWidget(list_);
    column->addWidget(scroll_, 1);
  }
  // The target for dragged pages is the whole list, not a row. Rows take only tabs and panes, so a
  // page held over a row climbs past it to this widget in the drag controller's lookup.
  QWidget* list_target = scroll_ ? static_cast<QWidget*>(scroll_) : list_;
  drag_.add_target(list_target, DragKind::page, [this](const DragPayload&) { model_.finish_page_drag(); });
  // About 30 steps a second, or some 36 for each pulse.
  pulse_.setInterval(33);
  connect(&pulse_, &QTimer::timeout, this, [this] { pulse(); });
}

// Replaces all the rows with new ones from the model. The order matters: the rename is parked and
// the drag markers are updated before the rows go, since make_row reads both, and the timer is
// settled last, once pulsing_ is known.
void TerminalPageSidebar::rebuild() {
  // The embedded list, bare rows under the sidebar's Terminal entry, is
  // kept built; the standalone one waits for its showing.
  if (!embedded_ && !isVisible()) {
    stale_ = true;
    return;
  }
  stale_ = false;
  // Tells the model whether a drag is running before make_row reads drag_markers() to fade the
  // dragged page.
  model_.clear_drag_markers(drag_.dragging());
  rename_.park();
  // Pairs the park() above with a finish() on leaving the function, after make_row has had its
  // chance to place the input in a new row.
  struct Finish {
    RenameKeeper& keeper;
    ~Finish() { keeper.finish(); }
  } finish{rename_};
  while (QLayoutItem* item = rows_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      // The old row lives until control returns to the event loop, so it is hidden now to keep it
      // from showing among the new ones. Deferring its deletion also means that a rebuild reached
      // from a row's own handler does not destroy that row in the middle of the call.
      w->hide();
      w->deleteLater();
    }
    // takeAt hands over the layout item, and deleting it does not delete its widget.
    delete item;
  }
  // Both lists refer to the rows just dropped. pulsing_ holds plain pointers, so pulse() would
  // touch deleted effects if it were not emptied.
  row_widgets_.clear();
  pulsing_.clear();
  const auto* ws = model_.shown();
  if (!ws || ws->pages.empty()) {
    auto* none = new QLabel(ui_text("No pages yet"), list_);
    none->setObjectName("terminal-pages-empty");
    none->setContentsMargins(10, 4, 10, 4);
    none->setStyleSheet(QString("color: %1;").arg(css_color(workspace_colors(this).muted)));
    rows_->addWidget(none);
  } else {
    for (size_t i = 0; i < ws->pages.size(); ++i) rows_->addWidget(make_row(i, ws->pages[i].id));
  }
  // Keeps the rows at the top when the scroll area is taller than they are.
  if (!embedded_) rows_->addStretch();
  const size_t pages = ws ? ws->pages.size() : 0;
  // Scrolls to the end only when the number of pages has grown: going from 5 to 6 does it, while a
  // rename or a removal does not. It waits one turn of the event loop because the scroll bar's
  // range does not yet include the new row.
  if (scroll_ && pages > pages_shown_) {
    QPointer<QScrollArea> scroll(scroll_);
    QTimer::singleShot(0, scroll_, [scroll] {
      if (scroll) scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    });
  }
  pages_shown_ = pages;
  // The start time is set only if the timer is idle, so a rebuild during a pulse goes on from the
  // same phase.
  if (pulsing_.empty()) pulse_.stop();
  else if (isVisible() && !pulse_.isActive()) {
    pulse_start_ = QDateTime::currentMSecsSinceEpoch();
    pulse_.start();
  }
  // Gives the new effects the current opacity at once instead of leaving them at their default
  // until the next tick.
  pulse();
}

// The phase comes from the clock and not from counting ticks, so late ticks do not slow the pulse.
// At 300 ms into a cycle t is 0.25 and the opacity is 1; at 900 ms it is 0.35.
void TerminalPageSidebar::pulse() {
  const qint64 ms = (QDateTime::currentMSecsSinceEpoch() - pulse_start_) % kPulseMs;
  const double opacity = page_pulse_opacity(static_cast<double>(ms) / kPulseMs);
  for (auto* effect : pulsing_) effect->setOpacity(opacity);
}

void TerminalPageSidebar::hideEvent(QHideEvent* e) {
  pulse_.stop();
  QWidget::hideEvent(e);
}

void TerminalPageSidebar::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // Drawn at the first showing, with the colours and pixel ratio of that moment, and then kept.
  if (add_ && add_->icon().isNull())
    add_->setIcon(QIcon(kit_icon_pixmap(icons_, "square-pen", workspace_colors(this).muted, 16, devicePixelRatioF())));
  // The widget already counts as visible inside showEvent, so rebuild() does not put itself off
  // again.
  if (stale_) rebuild();
  if (!pulsing_.empty()) pulse_.start();
}

// Gives the model the place of each visible row in `root`'s coordinates. They can be negative: a
// row that begins 200 px to the left of `root` is recorded with x = -200.
void TerminalPageSidebar::record_bounds(const QWidget* root) const {
  for (const auto& [id, w] : row_widgets_) {
    if (!w->isVisible()) continue;
    // Through the screen: the embedded list lies outside `root`.
    const QPoint at = root->mapFromGlobal(w->mapToGlobal(QPoint(0, 0)));
    model_.record_page_row_bounds(id,
                                  ItemBounds{double(at.x()), double(at.y()), double(w->width()), double(w->height())});
  }
}

// Needs a shown workspace that contains `page_id`, as both are dereferenced unchecked; rebuild
// calls it only for ids it has just read from there. The handlers below capture copies of the id,
// title and agent, never `page`, because the model may change while the row is still there.
QWidget* TerminalPageSidebar::make_row(size_t index, const std::string& page_id) {
  const core::TerminalPage& page = *model_.shown()->page(page_id);
  const WorkspaceColors colors = workspace_colors(this);
  const bool active = model_.shown()->active_page == page_id;
  const bool dragged = model_.drag_markers().page == page_id;
  const bool renaming = model_.page_rename() && model_.page_rename()->page_id == page_id;
  const std::string title = model_.page_display_title(page_id, page.name);
  const std::string rename_text = model_.page_rename_text(page);
  const std::optional<std::string> agent = model_.page_agent(page);

  auto* row = new PageRow(list_);
  row->setObjectName(q("terminal-page-" + page_id));
  row->setStyleSheet(row_style(colors, dragged, active, false));
  if (dragged) {
    auto* fade = new QGraphicsOpacityEffect(row);
    fade->setOpacity(0.38);
    row->setGraphicsEffect(fade);
  }
  row->setFixedHeight(32);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(10, 0, 10, 0);
  line->setSpacing(8);

  auto* status_box = new QWidget(row);
  // pixelSize() is -1 for a font set in points, and 14 is used then. At 14 the status box is 1.55
  // * 14 = 21.7, rounded to 22 wide; at 11 it would be 17, so the minimum of 18 applies.
  const int font = row->font().pixelSize() > 0 ? row->font().pixelSize() : 14;
  status_box->setFixedWidth(std::max(static_cast<int>(std::lround(1.55 * font)), 18));
  auto* status_line = new QHBoxLayout(status_box);
  status_line->setContentsMargins(0, 0, 0, 0);
  const std::optional<std::string> status = model_.page_status(page);
  QWidget* dot = status_dot(status, 7, this, status_box);
  dot->setObjectName(q("terminal-page-status" + std::to_string(index)));
  status_line->addWidget(dot, 0, Qt::AlignCenter);
  // Only this status pulses. The dot owns the effect, so the entry in pulsing_ is good only as
  // long as the row is.
  if (status == "working") {
    auto* effect = new QGraphicsOpacityEffect(dot);
    dot->setGraphicsEffect(effect);
    pulsing_.push_back(effect);
  }
  line->addWidget(status_box);

  // The icon grows with the font: 14 gives 16.
  const int icon_px = static_cast<int>(std::lround(font * 1.1428572));
  QWidget* icon = pane_icon(agent_icons_, agent, icon_px, this, row);
  line->addWidget(icon);

  if (renaming) {
    // The input reports each edit to the model, and a rebuild fills it again from
    // page_rename()->text, so typed text is not lost when the rows are replaced.
    RenameInput* input = rename_.place(
        page_id, q(model_.page_rename()->text),
        [this](const QString& t) { model_.set_rename_text(false, t.toStdString()); },
        [this](bool commit) { model_.finish_page_rename(commit); }, row);
    input->setObjectName("terminal-page-rename");
    line->addWidget(input, 1);
  } else {
    auto* text = new QLabel(row);
    text->setObjectName(q("terminal-page-title-" + page_id));
    // A page name containing markup is shown as typed.
    text->setTextFormat(Qt::PlainText);
    // The title's own width is ignored, so a long name is cut at the space left in the row and
    // does not push the actions out.
    text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    text->setText(q(title));
    QColor fg = colors.foreground;
    if (!active) fg.setAlphaF(0.8f);
    text->setStyleSheet(QString("background: transparent; color: %1; %2")
                            .arg(css_color(fg), active ? QStringLiteral("font-weight: 500;") : QString()));
    line->addWidget(text, 1);
    auto* actions = new QWidget(row);
    actions->setObjectName(q("terminal-page-actions-" + page_id));
    auto* actions_line = new QHBoxLayout(actions);
    actions_line->setContentsMargins(0, 0, 0, 0);
    auto* menu = new QToolButton(actions);
    menu->setObjectName("terminal-page-menu");
    menu->setFixedSize(28, 28);
    menu->setAutoRaise(true);
    menu->setText(QStringLiteral("…"));
    actions_line->addWidget(menu);
    // Starts hidden; PageRow shows it when the pointer enters the row.
    actions->hide();
    row->actions = actions;
    line->addWidget(actions);
    QPointer<QToolButton> button(menu);
    connect(menu, &QToolButton::clicked, this, [this, page_id, button] {
      // The menu opens at the button's lower left corner, in screen coordinates.
      if (button) open_page_menu(page_id, button->mapToGlobal(QPoint(0, button->height())));
    });
  }

  row->clicked = [this, page_id] { model_.select_page(page_id); };
  row->double_clicked = [this, page_id, rename_text] { model_.begin_page_rename(page_id, rename_text); };
  row->menu = [this, page_id](QPoint at) { open_page_menu(page_id, at); };
  // A row under rename starts no drag. For the others the press position does not matter and a
  // payload is always given; it has no detail, so the preview shows the title alone.
  if (!renaming)
    drag_.add_source(row, [page_id, agent, title](QPointF) -> std::optional<DragPayload> {
      DragPayload p;
      p.kind = DragKind::page;
      p.page_id = page_id;
      p.agent = agent;
      p.title = q(title);
      return p;
    });
  // The drag controller keeps this callback and may call it after a rebuild has deleted the row,
  // so the row is reached through a guarded pointer. The look is worked out again from the state
  // captured when the row was made, which brings back the dragged or active look when the pointer
  // leaves.
  QPointer<PageRow> guard(row);
  auto hover = [guard, colors, dragged, active](bool over) {
    if (guard) guard->setStyleSheet(row_style(colors, dragged, active, over));
  };
  drag_.add_target(
      row, DragKind::tab,
      [this, page_id](const DragPayload& p) { model_.move_tab_to_page(p.page_id, p.tab_id, page_id); }, hover);
  drag_.add_target(
      row, DragKind::pane,
      [this, page_id](const DragPayload& p) {
        model_.move_pane_to_page(p.page_id, p.tab_id, p.pane_id, page_id, std::nullopt);
      },
      hover);
  row_widgets_[page_id] = row;
  return row;
}

// Does nothing if the page has gone since the row was made. popup() returns at once, so what the
// entries need is copied out of `page` now; they keep the id by value and reach the sidebar
// through a guarded pointer.
void TerminalPageSidebar::open_page_menu(const std::string& page_id, QPoint at) {
  const auto* ws = model_.shown();
  const core::TerminalPage* page = ws ? ws->page(page_id) : nullptr;
  if (!page) return;
  const std::string rename_text = model_.page_rename_text(*page);
  const bool has_folder = page->cwd.has_value();
  auto* menu = new QMenu(this);
  menu->setObjectName("terminal-page-menu-popup");
  menu->setAttribute(Qt::WA_DeleteOnClose);
  QPointer<TerminalPageSidebar> self(this);
  auto entry = [&](const char* text, std::function<void(TerminalPageSidebar&)> run) {
    QAction* a = menu->addAction(ui_text(text));
    connect(a, &QAction::triggered, menu, [self, run = std::move(run)] {
      if (self) run(*self);
    });
  };
  entry("New Tab", [page_id](TerminalPageSidebar& s) {
    // The page is selected first because the new tab goes to whichever page is active.
    s.model_.select_page(page_id);
    s.model_.new_tab_in_active_page();
  });
  menu->addSeparator();
  entry("Rename", [page_id, rename_text](TerminalPageSidebar& s) { s.model_.begin_page_rename(page_id, rename_text); });
  entry("Duplicate", [page_id](TerminalPageSidebar& s) { s.model_.duplicate_page(page_id); });
  menu->addSeparator();
  entry("Set Folder…", [page_id](TerminalPageSidebar& s) { s.choose_folder(page_id); });
  // Offered only if the page had a folder when the menu was opened.
  if (has_folder)
    entry("Clear Folder", [page_id](TerminalPageSidebar& s) { s.model_.set_page_folder(page_id, std::nullopt); });
  menu->addSeparator();
  entry("Delete", [page_id](TerminalPageSidebar& s) { s.model_.remove_page(page_id); });
  menu->popup(at);
}

// open() does not block, so the choice arrives later through filesSelected. The dialog belongs to
// the window and can outlive this sidebar; using `this` as the connection's context drops the
// connection if the sidebar goes first.
void TerminalPageSidebar::choose_folder(const std::string& page_id) {
  auto* dialog = new QFileDialog(window(), ui_text("Select Folder"));
  dialog->setObjectName("terminal-page-folder-dialog");
  dialog->setFileMode(QFileDialog::Directory);
  dialog->setOption(QFileDialog::ShowDirsOnly);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  QPointer<TerminalPageSidebar> self(this);
  connect(dialog, &QFileDialog::filesSelected, this, [self, page_id](const QStringList& files) {
    // An empty choice leaves the page's folder as it was.
    if (!self || files.isEmpty() || files.front().isEmpty()) return;
    self->model_.set_page_folder(page_id, std::filesystem::path(files.front().toStdString()));
  });
  dialog->open();
}

}  // namespace mirvane::desktop
