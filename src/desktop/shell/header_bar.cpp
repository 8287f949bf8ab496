/*
 * Tab widgets are built here from the panel's list of open chats, and clicks on them go back to
 * the panel or out as signals. HeaderBar::refresh() pulls the list, place_tabs() matches widgets
 * to entries by thread, and show_look() then gives each tab its title, icon and state. That order
 * matters, because the thread stored in a tab's look is the key for the next matching. A ChatTab
 * knows nothing of the panel: it calls std::function members that make_tab() fills in. A click
 * that changes the panel does not alter the strip by itself; the tabs follow on the next
 * refresh().
 */
#include "desktop/shell/header_bar.h"

#include "core/model/i18n/i18n.h"
#include "desktop/actions/key_dispatcher.h"
#include "desktop/kit/avatar.h"
#include "desktop/kit/tab_scroll_area.h"
#include "desktop/shell/frame_colors.h"

#include <QContextMenuEvent>
#include <QResizeEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QTimer>
#include <QToolButton>
#include <QTransform>

#include <algorithm>

namespace mirvane::desktop {

namespace {

QString ui_text(std::string_view text) { return QString::fromStdString(core::i18n_translate_owned(text)); }

// Gives the button its look only. The caller still has to put it into the row and connect its
// click.
QToolButton* bar_button(QWidget* parent, const char* id, SvgRenderCache& icons, const char* icon) {
  auto* b = new QToolButton(parent);
  b->setObjectName(id);
  b->setAutoRaise(true);
  b->setCursor(Qt::PointingHandCursor);
  b->setFixedSize(28, 28);
  b->setIcon(frame_icon(icons, parent, icon));
  return b;
}

}  // namespace

namespace {

// The 7 px dot at a busy bot or group avatar's lower right.
class BusyBadge : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  // The ellipse fills the whole widget, so the size of the dot is whatever geometry show_avatar()
  // sets.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(frame_color(this, ThemeSlot::Accent, QPalette::Highlight));
    p.drawEllipse(QRectF(rect()));
  }
};

// Side of the avatar square in pixels; the badge's position is worked out from it too.
constexpr int kTabAvatar = 22;

}  // namespace


// Leaves the tab without a title or handlers: show_look() brings the first, make_tab() in the bar
// the second. Until then each callback is empty, which is why every call to one is guarded.
ChatTab::ChatTab(std::size_t index, SvgRenderCache& icons, KitContext* kit, QWidget* parent)
    : QWidget(parent), icons_(icons), kit_(kit) {
  setCursor(Qt::PointingHandCursor);
  setMinimumWidth(120);
  setMaximumWidth(220);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 0, 6, 0);
  row->setSpacing(8);
  icon_ = new QLabel(this);
  icon_->setFixedSize(16, 16);
  row->addWidget(icon_);
  title_ = new QLabel(this);
  title_->setMinimumWidth(0);
  // Ignored takes the label's text out of the layout's width sums, so a long title can be
  // squeezed. sizeHint() adds the title's width back by hand.
  title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  row->addWidget(title_, 1);
  close_ = new QToolButton(this);
  close_->setAutoRaise(true);
  close_->setFixedSize(18, 18);
  close_->setIcon(frame_icon(icons_, this, "x", 14));
  row->addWidget(close_);
  // A left press on the button stays with the button, so closing a tab does not select it first
  // through mousePressEvent().
  connect(close_, &QToolButton::clicked, this, [this] {
    if (on_close) on_close();
  });
  // Must come after title_ and close_ exist, since it names them as well.
  set_index(index);
}

// Called again whenever the tab lands in another place, so the names follow the position and not
// the chat: at index 2 they are "chat-tab-2", "chat-tab-title-2" and "chat-tab-close-2".
void ChatTab::set_index(std::size_t index) {
  index_ = index;
  const std::string n = std::to_string(index);
  setObjectName(QString::fromStdString("chat-tab-" + n));
  title_->setObjectName(QString::fromStdString("chat-tab-title-" + n));
  close_->setObjectName(QString::fromStdString("chat-tab-close-" + n));
}

// The argument may be the tab's own look_, as when the bar's changeEvent() passes look() back in,
// so look_ must not be altered further while `look` is still being read.
void ChatTab::show_look(const ChatTabLook& look) {
  look_ = look;
  const QString text = QString::fromStdString(look.title);
  title_->setToolTip(text);
  // The uncut title lives in this property, because the label's own text may be shortened.
  // elide_title() and sizeHint() both read it.
  title_->setProperty("full_title", text);
  // The active tab's title stands out in bold as well.
  QFont font = title_->font();
  font.setBold(look.active);
  title_->setFont(font);
  // Runs after the font is set, since bold letters are wider and the cut depends on them.
  elide_title();
  updateGeometry();
  // Has to run before avatar_ is tested below, as it may create or delete it.
  show_avatar(look);
  const bool avatar = avatar_ != nullptr;
  icon_->setVisible(!avatar);
  // Busy wins over the other two; an idle tab with a thread gets the plain bubble, and an idle
  // empty tab the one with the plus.
  const char* icon = look.busy ? "loader-circle" : look.thread ? "message-circle" : "message-circle-plus";
  const QPixmap pixmap = frame_icon(icons_, this, icon, 14).pixmap(14, 14);
  // A busy bot or group shows its badge instead of the loader.
  loader_ = look.busy && !avatar ? pixmap : QPixmap();
  // Shows the picture unturned at first; for a busy tab the bar's next timer tick turns it by way
  // of loader_.
  icon_->setPixmap(pixmap);
  icon_->setObjectName(look.busy && !avatar ? "chat-tab-spinner" : "chat-tab-icon");
  close_->setVisible(look.closable);
  update();
}

// Cuts from the stored full title, not from the label's text, so a tab that grows again gets its
// letters back. The width is kept at 1 or more for a label that has no room yet.
void ChatTab::elide_title() {
  const QString text = title_->property("full_title").toString();
  title_->setText(title_->fontMetrics().elidedText(text, Qt::ElideRight, std::max(title_->width(), 1)));
}

void ChatTab::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The label has its new width once the layout ran.
  if (layout()) layout()->activate();
  elide_title();
}

// The fixed parts come to 12 + 6 margin, 16 icon, 18 close button and 2 * 8 spacing, 68 px in all.
// A title 100 px wide gives 68 + 100 + 2 = 170; one of 300 px gives 370 and is held to 220, and
// one of 20 px gives 90 and is raised to 120. The height stays the layout's.
QSize ChatTab::sizeHint() const {
  QSize hint = QWidget::sizeHint();
  if (!title_ || !icon_ || !close_) return hint;
  const QString text = title_->property("full_title").toString();
  const QMargins m = layout() ? layout()->contentsMargins() : QMargins();
  const int spacing = layout() ? layout()->spacing() : 0;
  const int chrome = m.left() + m.right() + icon_->width() + close_->width() + 2 * spacing;
  hint.setWidth(std::clamp(chrome + title_->fontMetrics().horizontalAdvance(text) + 2, minimumWidth(), maximumWidth()));
  return hint;
}

// Without a kit, or for a look with neither bot nor group, the avatar goes and show_look() falls
// back to the icon.
void ChatTab::show_avatar(const ChatTabLook& look) {
  const bool wanted = kit_ && (look.bot || look.group);
  // Built again only when what it shows changed.
  const bool same = avatar_ && wanted && look.bot == shown_bot_ && look.group == shown_group_;
  if (!same) {
    // Takes the picture and the badge with it, as both are its children, so badge_ has to be
    // cleared along with avatar_.
    delete avatar_;
    avatar_ = nullptr;
    badge_ = nullptr;
    shown_bot_ = look.bot;
    shown_group_ = look.group;
    if (wanted) {
      const bool dark = palette().color(QPalette::Window).lightnessF() < 0.5f;
      avatar_ = new QWidget(this);
      avatar_->setObjectName("chat-tab-avatar");
      avatar_->setFixedSize(kTabAvatar, kTabAvatar);
      // The bot goes first if a look carries both. The picture widget is not stored, since avatar_
      // owns it as its parent.
      if (look.bot)
        new AvatarWidget(*kit_, look.bot->avatar, look.bot->key, kTabAvatar, dark, avatar_);
      else
        new AvatarStackWidget(*kit_, *look.group, kTabAvatar, dark, avatar_);
      badge_ = new BusyBadge(avatar_);
      badge_->setObjectName("chat-tab-busy");
      // 22 - 7 = 15, so the dot covers pixels 15 to 21 both ways and ends flush with the avatar's
      // corner.
      badge_->setGeometry(kTabAvatar - 7, kTabAvatar - 7, 7, 7);
      // Goes in before icon_, which moves the icon, title and close button one place up in the
      // layout; start_rename() has to work with either numbering.
      static_cast<QHBoxLayout*>(layout())->insertWidget(0, avatar_);
    }
  }
  if (badge_) {
    badge_->setVisible(look.busy);
    badge_->raise();
  }
}

// Turns the untouched loader_ each time rather than the last turned picture, so blur does not
// build up. loader_ is null for idle tabs and for those with an avatar, and then nothing happens.
void ChatTab::spin_to(int degrees) {
  if (loader_.isNull()) return;
  const QPixmap turned = loader_.transformed(QTransform().rotate(degrees), Qt::SmoothTransformation);
  // Rotation grows the square; the centre stays where it was.
  const QRect keep((turned.width() - loader_.width()) / 2, (turned.height() - loader_.height()) / 2,
                   loader_.width(), loader_.height());
  // A 14 px square turned by 36 degrees needs about 20 px, so the cut starts 3 px in and the
  // result is 14 px again.
  icon_->setPixmap(turned.copy(keep));
}

// A second call while the editor is open does nothing. The editor starts from the full title in
// look_, not from the shortened label.
void ChatTab::start_rename() {
  if (rename_) return;
  rename_ = new QLineEdit(this);
  rename_->setObjectName("chat-tab-rename");
  rename_->setText(QString::fromStdString(look_.title));
  rename_->selectAll();
  // Index 2 is right after the title without an avatar, and right before it with one. The title is
  // hidden either way, so the editor takes its room.
  static_cast<QHBoxLayout*>(layout())->insertWidget(2, rename_, 1);
  title_->hide();
  rename_->installEventFilter(this);
  connect(rename_, &QLineEdit::returnPressed, this, [this] {
    if (on_rename_done) on_rename_done(true);
  });
  rename_->setFocus();
}

void ChatTab::end_rename() {
  if (!rename_) return;
  // Comes before hide(): hiding a focused editor makes it lose focus, and the filter would report
  // that as another commit.
  rename_->removeEventFilter(this);
  rename_->hide();
  // Deleted later because the call may come from the editor's own key or focus event.
  rename_->deleteLater();
  rename_ = nullptr;
  title_->show();
}

// Escape is swallowed after it cancels. Losing focus commits, but the event still goes on to the
// editor, which needs it for its own state.
bool ChatTab::eventFilter(QObject* watched, QEvent* event) {
  if (watched == rename_) {
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
      if (on_rename_done) on_rename_done(false);
      return true;
    }
    if (event->type() == QEvent::FocusOut && on_rename_done) on_rename_done(true);
  }
  return QWidget::eventFilter(watched, event);
}

// Acts on the press, not the release. The handler may lead to this tab being dropped from the
// strip; place_tabs() deletes it later, so the event can still be accepted afterwards.
void ChatTab::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::MiddleButton) {
    if (on_close) on_close();
  } else if (event->button() == Qt::LeftButton) {
    if (on_select) on_select();
  }
  event->accept();
}

// The first press of the pair has already selected the tab by now. The base class is not called,
// as its default would run mousePressEvent() a second time.
void ChatTab::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  if (on_kind) on_kind();
}

void ChatTab::contextMenuEvent(QContextMenuEvent* event) {
  if (on_menu) on_menu(event->globalPos());
}

void ChatTab::paintEvent(QPaintEvent*) {
  if (!look_.active) return;
  // The active tab flows into the content below it.
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(frame_color(this, ThemeSlot::WindowBackground, QPalette::Window));
  QPainterPath path;
  // The shape starts 4 px down and runs 8 px past the bottom edge. With a radius of 8 the lower
  // round corners fall outside the widget and are clipped, so the sides meet the bottom edge
  // straight.
  path.addRoundedRect(QRectF(rect()).adjusted(0, 4, 0, 8), 8, 8);
  p.drawPath(path);
  // And carries the accent along its top edge, whatever the theme's
  // backgrounds.
  p.setBrush(frame_color(this, ThemeSlot::Accent, QPalette::Highlight));
  // Inset by 8 px on both sides, the corner radius, so the line covers just the straight part of
  // the top edge.
  p.drawRoundedRect(QRectF(8, 4, width() - 16, 2), 1, 1);
}

HeaderBar::HeaderBar(AgentPanel& panel, SvgRenderCache& icons, QWidget* parent)
    : QWidget(parent), panel_(panel), icons_(icons) {
  setObjectName("header-bar");
  setFixedHeight(36);
  row_ = new QHBoxLayout(this);
  row_->setContentsMargins(8, 0, 8, 0);
  row_->setSpacing(4);
  toggle_ = bar_button(this, "toggle-sidebar", icons_, "panel-left");
  back_ = bar_button(this, "history-back", icons_, "chevron-left");
  forward_ = bar_button(this, "history-forward", icons_, "chevron-right");
  back_->setToolTip(ui_text("Previous conversation"));
  forward_->setToolTip(ui_text("Next conversation"));
  row_->addWidget(toggle_);
  row_->addWidget(back_);
  row_->addWidget(forward_);
  // As wide as its tabs while the bar has room, scrolled when it has less.
  scroll_ = new TabScrollArea(this, 36, false);
  scroll_->setObjectName("chat-tabs-scroll");
  strip_ = new QWidget(scroll_);
  strip_->setObjectName("chat-tabs");
  strip_->setAutoFillBackground(false);
  strip_layout_ = new QHBoxLayout(strip_);
  strip_layout_->setContentsMargins(8, 0, 8, 0);
  strip_layout_->setSpacing(0);
  scroll_->setWidget(strip_);
  row_->addWidget(scroll_);
  new_tab_ = bar_button(this, "new-chat-tab", icons_, "plus");
  row_->addWidget(new_tab_);
  // The free room after the new-tab button, also while the chat tabs are
  // hidden (the terminal section), so the buttons keep their places at the
  // ends.
  row_->addStretch(1);
  // While the sidebar, and with it its editor button, is hidden.
  editor_ = bar_button(this, "header-editor", icons_, "square-code");
  row_->addWidget(editor_);
  overview_ = bar_button(this, "project-overview-button", icons_, "square-menu");
  overview_->setToolTip(ui_text("Project Overview"));
  row_->addWidget(overview_);
  // While the surfaces panel is closed; the panel has its own hide button.
  surfaces_ = bar_button(this, "toggle-surfaces", icons_, "panel-right");
  surfaces_->hide();  // until a surfaces panel reports itself closed
  row_->addWidget(surfaces_);
  connect(editor_, &QToolButton::clicked, this, [this] { Q_EMIT open_editor(); });
  connect(surfaces_, &QToolButton::clicked, this, [this] { Q_EMIT open_surfaces(); });
  connect(overview_, &QToolButton::clicked, this, [this] {
    Q_EMIT toggle_overview(overview_);
  });
  connect(toggle_, &QToolButton::clicked, this, [this] {
    Q_EMIT toggle_sidebar();
  });
  connect(back_, &QToolButton::clicked, this, [this] { panel_.history_back(); });
  connect(forward_, &QToolButton::clicked, this, [this] { panel_.history_forward(); });
  connect(new_tab_, &QToolButton::clicked, this, [this] { panel_.new_chat_tab(); });
  // One turn a second.
  spin_ = new QTimer(this);
  spin_->setInterval(50);
  connect(spin_, &QTimer::timeout, this, [this] {
    // Twenty steps of 18 degrees at 50 ms each make 360 degrees in 1000 ms, and the step after 342
    // gives 0.
    spin_degrees_ = (spin_degrees_ + 18) % 360;
    // One shared angle keeps all busy tabs turning in step.
    for (const auto& t : tabs_)
      if (t && t->look().busy) t->spin_to(spin_degrees_);
  });
}

bool HeaderBar::spinning() const { return spin_->isActive(); }

// A null strip just takes the present one out of the row. The replaced strip is not deleted here,
// and the QPointer empties itself if its owner destroys it first.
void HeaderBar::set_terminal_strip(QWidget* strip) {
  if (terminal_strip_ == strip) return;
  if (terminal_strip_) row_->removeWidget(terminal_strip_);
  terminal_strip_ = strip;
  if (!strip) return;
  strip->setParent(this);
  // Where the chat tabs stand, after the history buttons.
  row_->insertWidget(row_->indexOf(scroll_), strip, 1);
  // setParent() hides a widget, so visibility is set last. It uses the section from the latest
  // refresh(), as a strip may arrive between two of them.
  strip->setVisible(terminal_shown_);
}

void HeaderBar::show_overview_open(bool open) {
  if (!open) return overview_->setIcon(frame_icon(icons_, this, "square-menu"));
  overview_->setIcon(frame_icon_in(icons_, this, "square-menu", ThemeSlot::Accent, QPalette::Highlight));
}

// The tabs hold finished pixmaps in the old colours, so each look is applied again to draw them
// anew.
void HeaderBar::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::PaletteChange) return;
  for (const auto& t : tabs_)
    if (t) t->show_look(t->look());
  place_corners();
}

// Must run after any change to the tabs' looks or to the strip's visibility, since it reads both.
void HeaderBar::update_spin() {
  bool busy = false;
  for (const auto& t : tabs_)
    if (t && t->look().busy && t->isVisibleTo(this)) busy = true;
  if (busy && isVisible() && !scroll_->isHidden()) {
    // Starting a running timer would begin its 50 ms again, and refreshes in quick succession
    // could then hold the loader still.
    if (!spin_->isActive()) spin_->start();
  } else {
    spin_->stop();
  }
}

// A refresh() while the bar was hidden left the clock stopped, so it is decided again here.
void HeaderBar::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  update_spin();
}

void HeaderBar::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  spin_->stop();
}

// Leaves out tabs that are already destroyed, so a position in this list can differ from the tab's
// index() if there were any.
std::vector<ChatTab*> HeaderBar::tabs() const {
  std::vector<ChatTab*> out;
  for (const auto& t : tabs_)
    if (t) out.push_back(t);
  return out;
}

// The text is translated with its shortcut still inside, and only then is the hint adapted by
// hint_, or by drop_key_hint() when no such function was set.
QString HeaderBar::hinted(std::string_view english, std::string_view action) const {
  const std::string translated = core::i18n_translate_owned(english);
  return QString::fromStdString(hint_ ? hint_(translated, action) : drop_key_hint(translated));
}

void HeaderBar::show_surfaces_open(bool open) { surfaces_->setVisible(!open); }

// Sets up the buttons first, then the tabs. In the Terminal section it stops in between, so the
// hidden chat tabs keep their old widgets and looks until a later call outside it.
void HeaderBar::refresh(const LookOf& look, bool sidebar_visible, bool terminal_shown) {
  // Without the sidebar the window buttons sit over this bar.
  row_->setContentsMargins(sidebar_visible ? 8 : 86, 0, 8, 0);
  toggle_->setToolTip(hinted(sidebar_visible ? "Hide Sidebar (\u2318B)" : "Show Sidebar (\u2318B)",
                             "mirvane::ToggleSidebar"));
  new_tab_->setToolTip(hinted("New Tab (\u2318T)", "mirvane::NewTab"));
  editor_->setToolTip(hinted("Open Editor Window (\u2318E)", "mirvane::OpenEditor"));
  surfaces_->setToolTip(hinted("Surfaces (\u2325\u2318T)", "mirvane::OpenSurface"));
  editor_->setVisible(!sidebar_visible && !terminal_shown);
  back_->setEnabled(panel_.can_go_back());
  forward_->setEnabled(panel_.can_go_forward());
  // The terminal section goes through no conversation history.
  back_->setVisible(!terminal_shown);
  forward_->setVisible(!terminal_shown);
  scroll_->setVisible(!terminal_shown);
  new_tab_->setVisible(!terminal_shown);
  overview_->setVisible(!terminal_shown);
  terminal_shown_ = terminal_shown;
  if (terminal_strip_) terminal_strip_->setVisible(terminal_shown);
  // The tab strip is hidden by now, so this stops the clock.
  if (terminal_shown) return update_spin();

  const ChatTabEntries entries = panel_.chat_tab_entries();
  // Leaves exactly one widget per entry in tabs_, which the loop below relies on when it indexes
  // both with i.
  place_tabs(entries.tabs);
  const std::size_t n = entries.tabs.size();
  for (std::size_t i = 0; i < n; ++i) {
    // The look must carry the entry's own thread: place_tabs() compares it next time, and a
    // different value would cost the tab its widget. `active` and `closable` are overwritten here
    // whatever the callback returned.
    ChatTabLook l = look(entries.tabs[i]);
    l.active = i == entries.active;
    // A lone empty tab has nothing to close.
    l.closable = n > 1 || entries.tabs[i].has_value();
    tabs_[i]->show_look(l);
  }
  // Runs the layout at once, so that new or moved tabs have their real positions before the
  // scrolling and the corners read them.
  strip_layout_->activate();
  scroll_->updateGeometry();
  if (entries.active < tabs_.size()) scroll_->keep_in_view(tabs_[entries.active]);
  place_corners();
  update_spin();
}

// Whichever tab moved, the corners are placed afresh around the active one. Moving them does not
// lead back here, because the corners themselves are not watched.
bool HeaderBar::eventFilter(QObject* watched, QEvent* event) {
  // Only the tabs are watched.
  if (event->type() == QEvent::Move || event->type() == QEvent::Resize) place_corners();
  return QWidget::eventFilter(watched, event);
}

// The corners are children of the strip but not in its layout, so they have to be positioned,
// shown and raised by hand.
void HeaderBar::place_corners() {
  ChatTab* active = nullptr;
  for (const auto& t : tabs_)
    if (t && t->look().active && !t->isHidden()) active = t;
  if (!active) {
    for (InsideCorner* c : {left_corner_.data(), right_corner_.data()})
      if (c) c->hide();
    return;
  }
  const QColor colour = frame_color(this, ThemeSlot::WindowBackground, QPalette::Window);
  auto make = [&](QPointer<InsideCorner>& corner, bool mirrored, const char* name) {
    // The colour is fixed when a corner is made, so a corner is replaced only if the theme's
    // colour differs from its own.
    if (corner && corner->colour() == colour) return;
    delete corner.data();
    corner = new InsideCorner(colour, mirrored, strip_);
    corner->setObjectName(name);
  };
  // Left of the active tab the disc's centre is the corner away from it:
  // the top left one (mirrored); right of it, the top right one.
  make(left_corner_, true, "chat-tab-corner-left");
  make(right_corner_, false, "chat-tab-corner-right");
  const QRect g = active->geometry();
  // QRect's bottom() and right() name the last pixel inside, hence the + 1. A tab at x = 8 that is
  // 120 wide has right() = 127, and its right corner starts at 128.
  const int top = g.bottom() + 1 - InsideCorner::kSize;
  left_corner_->move(g.left() - InsideCorner::kSize, top);
  right_corner_->move(g.right() + 1, top);
  for (InsideCorner* c : {left_corner_.data(), right_corner_.data()}) {
    c->show();
    c->raise();
  }
}

ChatTab* HeaderBar::make_tab(std::size_t index) {
  // The kit is handed over only here, so set_kit() has no effect on tabs that already exist. The
  // new tab is not in the layout yet; place_tabs() inserts it.
  auto* tab = new ChatTab(index, icons_, kit_, strip_);
  tab->installEventFilter(this);
  // Each handler asks the tab where it stands when it runs.
  QPointer<ChatTab> self(tab);
  tab->on_select = [this, self] {
    if (self) panel_.select_chat_tab(self->index());
  };
  tab->on_close = [this, self] {
    if (self) panel_.close_chat_tab(self->index());
  };
  tab->on_menu = [this, self](QPoint global) {
    if (self) show_menu(self->index(), global);
  };
  tab->on_kind = [this, self] {
    if (!self || !self->look().thread) return;
    // kind_label holds the untranslated text, and show_menu() translates it only for display, so
    // this comparison works in any language.
    if (self->look().kind_label == "Rename") start_rename(self->index());
    else if (!self->look().kind_label.empty()) Q_EMIT edit_chat(*self->look().thread);
  };
  tab->on_rename_done = [this](bool commit) { finish_rename(commit); };
  return tab;
}

// Going from chats A, B, C to C, A keeps the widgets of C and A and leaves B over for removal. The
// layout then holds A, C; C is moved to place 0, which puts A at 1 where it belongs.
void HeaderBar::place_tabs(const std::vector<std::optional<uint64_t>>& tabs) {
  // The widgets there are, by what they show: a thread's, or an empty tab
  // (taken in their order).
  std::vector<QPointer<ChatTab>> old;
  for (auto& t : tabs_)
    if (t) old.push_back(t);
  std::vector<QPointer<ChatTab>> next;
  next.reserve(tabs.size());
  for (std::size_t i = 0; i < tabs.size(); ++i) {
    auto same = std::find_if(old.begin(), old.end(), [&](const QPointer<ChatTab>& t) {
      return t && t->look().thread == tabs[i];
    });
    ChatTab* tab = nullptr;
    if (same != old.end()) {
      tab = *same;
      // A widget can be taken only once, so two empty tabs in the list get two widgets.
      old.erase(same);
    } else {
      tab = make_tab(i);
    }
    tab->set_index(i);
    next.emplace_back(tab);
  }
  for (auto& t : old) {
    // Drops a rename whose tab is going, without saving. It is done before hide(), since the
    // editor's loss of focus would otherwise count as a commit.
    if (renaming_ && t->look().thread == renaming_) renaming_.reset();
    strip_layout_->removeWidget(t);
    t->hide();
    // Deleted later: the click that changed the tabs may be running in it.
    t->deleteLater();
  }
  tabs_ = std::move(next);
  // In order before the new-tab button; a tab already in its place stays.
  for (std::size_t i = 0; i < tabs_.size(); ++i) {
    if (strip_layout_->indexOf(tabs_[i]) == static_cast<int>(i)) continue;
    // A new tab is not in the layout, so indexOf() gave -1 and it comes through here too. It needs
    // the show() below, as a child added to a visible parent starts out hidden.
    strip_layout_->removeWidget(tabs_[i]);
    strip_layout_->insertWidget(static_cast<int>(i), tabs_[i]);
    tabs_[i]->show();
  }
}

// Empty tabs cannot be renamed. A rename already running is cancelled; that emits no signal, so
// the index still holds afterwards. The thread is remembered instead of the index, because tabs
// may move while the editor is open.
void HeaderBar::start_rename(std::size_t index) {
  if (index >= tabs_.size() || !tabs_[index] || !tabs_[index]->look().thread) return;
  if (renaming_) finish_rename(false);
  renaming_ = *tabs_[index]->look().thread;
  tabs_[index]->start_rename();
}

void HeaderBar::finish_rename(bool commit) {
  if (!renaming_) return;
  const uint64_t thread = *renaming_;
  // Cleared first, so that a further call during the clean-up, such as one from a focus change,
  // returns at once.
  renaming_.reset();
  auto it = std::find_if(tabs_.begin(), tabs_.end(),
                         [&](const QPointer<ChatTab>& t) { return t && t->look().thread == thread; });
  ChatTab* tab = it != tabs_.end() ? it->data() : nullptr;
  if (!tab || !tab->rename_input()) return;
  // Read before end_rename(), which lets go of the editor.
  const std::string text = tab->rename_input()->text().toStdString();
  tab->end_rename();
  if (!commit) return;
  // Emitted last, when the rename state is already settled, as a receiver may refresh the tabs.
  // Nothing is sent if chat_tab_rename_text() yields no title.
  if (auto title = chat_tab_rename_text(text); title) Q_EMIT rename_thread(thread, *title);
}

void HeaderBar::show_menu(std::size_t index, QPoint global) {
  if (index >= tabs_.size() || !tabs_[index]) return;
  // A copy, because exec() below runs an event loop in which the tab's look can change.
  const ChatTabLook look = tabs_[index]->look();
  const std::size_t n = tabs_.size();
  QMenu menu(this);
  menu.setObjectName("context-menu-chat-tab-" + QString::number(index));
  if (!look.kind_label.empty() && look.thread) {
    menu.addAction(ui_text(look.kind_label), this, [this, index] {
      // Looked up again when the item is chosen, since the strip may have changed while the menu
      // was open.
      if (index < tabs_.size() && tabs_[index] && tabs_[index]->on_kind) tabs_[index]->on_kind();
    });
    menu.addSeparator();
  }
  menu.addAction(ui_text("Close Tab"), this, [this, index] { panel_.close_chat_tab(index); });
  menu.addAction(ui_text("Close Other Tabs"), this, [this, index] { panel_.close_other_chat_tabs(index); })
      ->setEnabled(n >= 2);
  // With three tabs, index 1 gives 2 < 3 and the item is enabled; for the last one, index 2, 3 < 3
  // fails and it is greyed out.
  menu.addAction(ui_text("Close Tabs to the Right"), this, [this, index] { panel_.close_chat_tabs_to_right(index); })
      ->setEnabled(index + 1 < n);
  menu.addSeparator();
  menu.addAction(ui_text("Reopen Closed Tab"), this, [this] { panel_.reopen_closed_chat_tab(); });
  // Blocks until the menu closes, so the menu can live on the stack.
  menu.exec(global);
}

}  // namespace mirvane::desktop
