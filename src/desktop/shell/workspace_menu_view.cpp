/*
 * Draws the workspace menu as a popup and turns clicks into calls on the shared `WorkspaceMenu`
 * model. The view holds no choices itself: a click changes the model, the model's `changed` signal
 * brings `redraw`, and that builds either the list or the new-workspace form afresh. The model's
 * `event` signal, sent when something was decided, closes the popup. Because the model outlives
 * the view, a half-filled form is there again at the next opening. `refresh_workspace_menu` feeds
 * the model from the mirror, the device reach and the other open windows.
 */
#include "desktop/shell/workspace_menu_view.h"

#include "core/model/i18n/i18n.h"
#include "desktop/kit/avatar_stack.h"
#include "desktop/projects/avatars.h"
#include "desktop/shell/frame_colors.h"
#include "desktop/shell/main_window.h"
#include "desktop/shell/menu_devices.h"
#include "desktop/shell/workspace.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace mirvane::desktop {

namespace {

// For the menu's own wording. Titles, names and device labels go through `qs` instead, so that
// what a user typed is never translated.
QString tr_text(std::string_view text) { return QString::fromStdString(core::i18n_translate_owned(text)); }
QString qs(const std::string& s) { return QString::fromStdString(s); }
// Builds object names such as "workspace:2", by which widgets are found; the number is the index
// at the time of drawing.
QString pair_id(const char* name, size_t i) { return QStringLiteral("%1:%2").arg(name).arg(i); }

// The side of an icon in pixels. `icon_label` centres it in a 20 px box, which leaves 2 px around
// it.
constexpr int kIconSlot = 16;

// A row or item of the menu: a left click released inside it is its click;
// while the pointer is over it, it shows its hover background and
// `hover_only` (a row's open-in-window button).
class MenuRow : public QFrame {
 public:
  MenuRow(std::function<void()> on_click, QWidget* parent) : QFrame(parent), on_click_(std::move(on_click)) {
    setCursor(Qt::PointingHandCursor);
    // Makes Qt repaint the row when the pointer enters or leaves; without it the background drawn
    // in `paintEvent` would lag behind.
    setAttribute(Qt::WA_Hover);
  }
  // A QPointer, so it turns null if the button is destroyed before the row and the enter and leave
  // handlers can test it.
  QPointer<QWidget> hover_only;
  // The background under the pointer; none: no hover background.
  QColor hover;

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    QFrame::mouseReleaseEvent(event);
    // Letting go outside the row cancels the click, as with an ordinary button.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
    // The click may close the menu and draw it again: a copy runs.
    auto click = on_click_;
    if (click) click();
  }
  void enterEvent(QEnterEvent* event) override {
    QFrame::enterEvent(event);
    if (hover_only) hover_only->show();
  }
  void leaveEvent(QEvent* event) override {
    QFrame::leaveEvent(event);
    if (hover_only) hover_only->hide();
  }
  void paintEvent(QPaintEvent* event) override {
    // Qt keeps WA_UnderMouse set between enter and leave. A default-made `hover` is an invalid
    // colour, so a row that was given none paints nothing extra.
    if (hover.isValid() && testAttribute(Qt::WA_UnderMouse)) {
      QPainter painter(this);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setPen(Qt::NoPen);
      painter.setBrush(hover);
      painter.drawRoundedRect(QRectF(rect()), 8, 8);
    }
    QFrame::paintEvent(event);
  }

 private:
  std::function<void()> on_click_;
};

// Rows and items show the menu's hover background.
void hoverable(MenuRow* row, const QWidget* menu) {
  row->hover = frame_color(menu, ThemeSlot::Fill10, QPalette::Midlight);
}

// `w` only supplies the pixel ratio, so the icon is sharp on the menu's screen; `parent` owns the
// label.
QLabel* icon_label(SvgRenderCache& icons, const QWidget* w, std::string_view name, const QColor& color,
                   QWidget* parent) {
  auto* l = new QLabel(parent);
  l->setPixmap(kit_icon_pixmap(icons, name, color, kIconSlot, w->devicePixelRatioF()));
  l->setAlignment(Qt::AlignCenter);
  l->setFixedSize(20, 20);
  return l;
}

}  // namespace

// The ids of the workspaces shown in the application's other main windows. Minimized windows
// count, hidden ones do not, and two windows on one workspace give its id twice. `self` should sit
// inside a main window: a popup's `window()` is the popup itself, so its main window would not be
// left out. With a null `self` no window is left out.
std::vector<std::string> other_window_workspaces(const QWidget* self) {
  const QWidget* own = self ? self->window() : nullptr;
  std::vector<std::string> out;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    auto* main = qobject_cast<MainWindow*>(top);
    if (!main || main == own || !(main->isVisible() || main->isMinimized()) || !main->workspace()) continue;
    // A window that has no workspace chosen yet adds nothing.
    if (const auto& id = main->workspace()->workspace_id()) out.push_back(*id);
  }
  return out;
}

// Hands the model a full new set of data; nothing is merged with what it had. Without a state the
// lists of workspaces and devices are empty, but the current id and the other windows are still
// passed on.
void refresh_workspace_menu(WorkspaceMenu& menu, const MirrorState* state,
                            const std::map<std::string, core::Reach>& reach, const std::optional<std::string>& current,
                            const QWidget* self) {
  if (!state) {
    menu.set_data({}, current, other_window_workspaces(self), {});
    return;
  }
  menu.set_data(state->store.workspaces, current, other_window_workspaces(self), menu_devices(*state, reach));
}

// Sets up what lasts as long as the popup, the name field and the connections, and leaves the rest
// to `redraw`. `model_` shares ownership of the menu, so `menu_` stays valid while the view lives,
// whatever its opener does.
WorkspaceMenuView::WorkspaceMenuView(std::shared_ptr<WorkspaceMenu> menu, SvgRenderCache& icons,
                                     std::string local_name, QWidget* parent)
    : QFrame(parent, Qt::Popup),
      model_(std::move(menu)),
      menu_(*model_),
      icons_(icons),
      local_name_(std::move(local_name)) {
  setObjectName("workspace-menu");
  // Closing destroys the view, so a closed one cannot be shown again and a pointer to it must not
  // be kept across a close.
  setAttribute(Qt::WA_DeleteOnClose);
  setFrameShape(QFrame::StyledPanel);
  setFixedWidth(300);
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(8, 8, 8, 8);
  name_ = new QLineEdit(this);
  name_->setObjectName("workspace-name-input");
  name_->setPlaceholderText(tr_text("Workspace name"));
  // Brings back a name typed in an earlier popup, since the model keeps it.
  name_->setText(qs(menu_.name()));
  name_->hide();
  // `textEdited` reports only the user's typing, not `setText`, so filling the field from code
  // never writes back to the model.
  connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) {
    menu_.set_name(text.toStdString());
    const NewWorkspaceForm* form = menu_.form() ? &*menu_.form() : nullptr;
    // The avatar takes its icon from the form, so there is nothing to update while no form is
    // open.
    if (preview_ && form) preview_->set_workspace(form->emoji, menu_.name());
  });
  connect(name_, &QLineEdit::returnPressed, this, [this] { menu_.submit_form(); });
  // Both connections are kept so that the destructor can undo them.
  changed_ = menu_.changed.connect([this] { redraw(); });
  // Every event closes the popup (unless its owner closed it already).
  event_ = menu_.event.connect([this](const WorkspaceMenuEvent&) {
    if (isVisible()) close();
  });
  // The first drawing may already be the form, if an earlier popup was closed with it open.
  redraw();
}

// The model may live on after the view; a connection left behind would call into a destroyed
// object at its next signal.
WorkspaceMenuView::~WorkspaceMenuView() {
  menu_.changed.disconnect(changed_);
  menu_.event.disconnect(event_);
}

// Places the popup's top left corner at the anchor's bottom left. The popup is a window of its
// own, so the point has to be in screen coordinates. The focus is set again after `show()` because
// a form kept from before was drawn while the popup was still hidden.
void WorkspaceMenuView::open_below(QWidget* anchor) {
  adjustSize();
  move(anchor->mapToGlobal(QPoint(0, anchor->height())));
  show();
  if (menu_.form()) name_->setFocus(Qt::PopupFocusReason);
}

// Replaces the whole body, in a fixed order: the name field is first taken out of the old body,
// which would otherwise destroy it along with its other children, and `draw_form` then puts it
// into the new one.
void WorkspaceMenuView::redraw() {
  // The name field lives on; only what surrounds it is drawn afresh.
  name_->setParent(this);
  name_->hide();
  if (body_) {
    layout_->removeWidget(body_);
    // Deleted later, not now: the change may come from a click on a button or row inside this very
    // body, whose handler is still running. Until the event loop gets to it, the old widgets can
    // still be found by name.
    body_->deleteLater();
  }
  body_ = new QWidget(this);
  layout_->addWidget(body_);
  if (menu_.form())
    draw_form();
  else
    draw_list();
  // The list and the form differ in height; the width stays at the fixed 300.
  adjustSize();
}

// One row for each of the model's rows, then a line and the two fixed items. The click handlers
// keep the row's index, which fits the model only as long as its rows are those drawn here, so a
// change to them has to bring a redraw.
void WorkspaceMenuView::draw_list() {
  auto* list = new QVBoxLayout(body_);
  list->setContentsMargins(0, 0, 0, 0);
  list->setSpacing(2);
  const QColor muted = frame_color(this, ThemeSlot::MutedText, QPalette::PlaceholderText);
  const QColor primary = frame_color(this, ThemeSlot::Accent, QPalette::Highlight);
  const QColor surface = frame_color(this, ThemeSlot::SecondaryBackground, QPalette::Button);
  const QColor text_colour = frame_color(this, ThemeSlot::Text, QPalette::WindowText);
  const std::vector<WorkspaceMenuRow> rows = menu_.rows();
  for (size_t i = 0; i < rows.size(); ++i) {
    const WorkspaceMenuRow& r = rows[i];
    auto* row = new MenuRow([this, i] { menu_.select(i); }, body_);
    row->setObjectName(pair_id("workspace", i));
    row->setFixedHeight(36);
    hoverable(row, this);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(8, 0, 8, 0);
    h->setSpacing(8);
    h->addWidget(new WorkspaceAvatar(r.icon, r.title, 18, surface, row));
    auto* title = new QLabel(row);
    // Titles are the user's text: as plain text "<b>x</b>" shows as typed instead of turning bold.
    title->setTextFormat(Qt::PlainText);
    title->setObjectName("workspace-title");
    // Cut to 160 px with an ellipsis, so that a long title leaves room for the device badge and
    // the marks.
    title->setText(title->fontMetrics().elidedText(qs(r.title), Qt::ElideRight, 160));
    h->addWidget(title, 0);
    if (r.device_label) {
      auto* badge = new QLabel(qs(*r.device_label), row);
      badge->setObjectName("workspace-device");
      badge->setTextFormat(Qt::PlainText);
      // Under its own style sheet a label takes the application's palette:
      // the text colour is the menu's.
      badge->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 4px; padding: 0 6px;")
                               .arg(css_color(surface), css_color(text_colour)));
      h->addWidget(badge);
      // Inside the badge's branch: the offline mark belongs to a device label and is not drawn
      // without one.
      if (r.offline) {
        auto* off = new QLabel(tr_text("offline"), row);
        off->setObjectName("workspace-offline");
        h->addWidget(off);
      }
    }
    // Takes up the spare width and so keeps the marks at the right edge.
    h->addStretch(1);
    auto* slot = new QWidget(row);
    auto* s = new QHBoxLayout(slot);
    s->setContentsMargins(0, 0, 0, 0);
    s->setSpacing(2);
    // Not an either-or with the next mark: the current workspace may be shown in another window
    // too and then carries both.
    if (r.current) {
      QLabel* check = icon_label(icons_, this, "check", primary, slot);
      check->setObjectName("workspace-current");
      s->addWidget(check);
    }
    if (r.other_window) {
      QLabel* shown = icon_label(icons_, this, "external-link", muted, slot);
      shown->setObjectName("workspace-other-window");
      s->addWidget(shown);
    }
    if (r.open_button) {
      auto* open = new QToolButton(slot);
      open->setObjectName(pair_id("window-workspace", i));
      open->setAutoRaise(true);
      open->setFixedSize(20, 20);
      open->setIcon(QIcon(kit_icon_pixmap(icons_, "external-link", muted, kIconSlot, devicePixelRatioF())));
      open->setToolTip(tr_text("Open in New Window"));
      // Hidden explicitly, or the button would appear along with its row; from here on
      // `hover_only` shows and hides it.
      open->hide();
      // The button's own click: the row beneath sees none.
      connect(open, &QToolButton::clicked, this, [this, i] { menu_.open_in_window(i); });
      row->hover_only = open;
      s->addWidget(open);
    }
    h->addWidget(slot);
    list->addWidget(row);
  }
  auto* line = new QFrame(body_);
  line->setFrameShape(QFrame::HLine);
  line->setObjectName("workspace-menu-separator");
  list->addSpacing(4);
  list->addWidget(line);
  list->addSpacing(4);
  // Captures by reference, which is fine only because it is called before `draw_list` returns; the
  // click handlers passed in hold `this` alone.
  auto item = [&](const char* id, std::string_view icon, std::string_view label, std::function<void()> click) {
    auto* f = new MenuRow(std::move(click), body_);
    f->setObjectName(id);
    f->setFixedHeight(34);
    hoverable(f, this);
    auto* h = new QHBoxLayout(f);
    h->setContentsMargins(8, 0, 8, 0);
    h->setSpacing(8);
    h->addWidget(icon_label(icons_, this, icon, muted, f));
    h->addWidget(new QLabel(tr_text(label), f), 1);
    list->addWidget(f);
  };
  // Opening the form changes the model and keeps the popup up, while managing emits an event,
  // which closes it.
  item("new-workspace", "plus", "New workspace", [this] { menu_.open_form(); });
  item("manage-workspaces", "settings", "Manage workspaces", [this] { menu_.manage(); });
}

// Needs an open form, which `redraw` checks before calling. `form` refers into the model, so it is
// read only while drawing; the handlers capture indices and ids instead, because the form may be
// gone when they run.
void WorkspaceMenuView::draw_form() {
  const NewWorkspaceForm& form = *menu_.form();
  auto* col = new QVBoxLayout(body_);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(8);
  auto* heading = new QLabel(tr_text("New workspace"), body_);
  heading->setObjectName("workspace-form-heading");
  QFont f = heading->font();
  f.setWeight(QFont::DemiBold);
  heading->setFont(f);
  col->addWidget(heading);

  auto* top = new QHBoxLayout;
  top->setSpacing(8);
  const QColor surface = frame_color(this, ThemeSlot::SecondaryBackground, QPalette::Button);
  preview_ = new WorkspaceAvatar(form.emoji, menu_.name(), 28, surface, body_);
  preview_->setObjectName("workspace-form-preview");
  top->addWidget(preview_);
  name_->setParent(body_);
  // Changing the parent hides a widget, so the field has to be shown again.
  name_->show();
  top->addWidget(name_, 1);
  col->addLayout(top);

  auto* grid = new QWidget(body_);
  auto* g = new QGridLayout(grid);
  g->setContentsMargins(0, 0, 0, 0);
  g->setSpacing(2);
  const auto& emojis = workspace_emojis();
  const QColor active = frame_color(this, ThemeSlot::Selection, QPalette::Highlight);
  // Nine icons to a row: icon 16 goes to row 1 (16 / 9), column 7 (16 % 9).
  for (size_t i = 0; i < emojis.size(); ++i) {
    auto* b = new QToolButton(grid);
    b->setObjectName(pair_id("emoji", i));
    b->setAutoRaise(true);
    b->setFixedSize(30, 30);
    b->setCursor(Qt::PointingHandCursor);
    b->setText(qs(std::string(emojis[i])));
    QFont ef = b->font();
    ef.setPixelSize(18);
    b->setFont(ef);
    const bool chosen = form.emoji == emojis[i];
    b->setCheckable(true);
    // The mark comes from the model's icon at each drawing. `setChecked` does not emit `clicked`,
    // so it cannot set off a choice.
    b->setChecked(chosen);
    if (chosen) b->setStyleSheet(QStringLiteral("background: %1; border-radius: 8px;").arg(css_color(active)));
    connect(b, &QToolButton::clicked, this, [this, i] { menu_.choose_emoji(i); });
    // 284 px of width hold nine 30 px buttons with their gaps.
    g->addWidget(b, static_cast<int>(i / 9), static_cast<int>(i % 9));
  }
  col->addWidget(grid);

  const std::vector<WorkspaceMenuDeviceOption> options = menu_.device_options(local_name_);
  // No options means no device can take work; the label and the rows are then left out altogether.
  if (!options.empty()) {
    auto* label = new QLabel(tr_text("Device"), body_);
    label->setObjectName("workspace-form-device-label");
    label->setForegroundRole(QPalette::PlaceholderText);
    col->addWidget(label);
    const QColor primary = frame_color(this, ThemeSlot::Accent, QPalette::Highlight);
    size_t n = 0;
    for (const auto& o : options) {
      // Only remote devices use up numbers: this machine, "dev-up" and "ssh:b" become
      // `device-self`, `device:0` and `device:1`.
      const QString id = o.id ? pair_id("device", n++) : QStringLiteral("device-self");
      // The id is copied into the handler, as `options` ends with this function. This machine's
      // empty id clears an earlier device choice.
      auto* row = new MenuRow([this, dev = o.id] { menu_.choose_device(dev); }, body_);
      row->setObjectName(id);
      row->setFixedHeight(30);
      hoverable(row, this);
      auto* h = new QHBoxLayout(row);
      h->setContentsMargins(8, 0, 8, 0);
      h->setSpacing(8);
      auto* text = new QLabel(qs(o.label), row);
      text->setTextFormat(Qt::PlainText);
      h->addWidget(text, 1);
      if (o.selected) {
        QLabel* check = icon_label(icons_, this, "check", primary, row);
        check->setObjectName("device-selected");
        h->addWidget(check);
      }
      col->addWidget(row);
    }
  }

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  buttons->addStretch(1);
  auto* cancel = new QPushButton(tr_text("Cancel"), body_);
  cancel->setObjectName("cancel-workspace-form");
  // Drops the form but emits no event, so the popup stays and shows the list again.
  connect(cancel, &QPushButton::clicked, this, [this] { menu_.cancel_form(); });
  auto* create = new QPushButton(tr_text("Create"), body_);
  create->setObjectName("submit-workspace-form");
  // The same call as Return in the name field. With a blank name the model emits nothing, and the
  // popup stays open.
  connect(create, &QPushButton::clicked, this, [this] { menu_.submit_form(); });
  buttons->addWidget(cancel);
  buttons->addWidget(create);
  col->addLayout(buttons);
  // Each redraw takes the field out of its parent and hides it, which costs it the focus; giving
  // it back lets the user go on typing after picking an icon or a device.
  name_->setFocus(Qt::OtherFocusReason);
}

}  // namespace mirvane::desktop
