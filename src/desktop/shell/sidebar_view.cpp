/*
 * Builds the sidebar and keeps it in step with the panel: a top row, the list of rows, and the
 * section tabs and buttons that place() sorts to suit the layout. refresh() drives the updates: it
 * places the widgets, sets tabs and tooltips, has refresh_list() fetch new rows, then picks what
 * fills the middle. List items carry an index into rows_, which painting, clicks, hover buttons
 * and menus look up, so items and rows_ must change together. User actions leave as signals,
 * callbacks or calls on the panel. building_ is set during refresh() so that its own list changes
 * open nothing.
 */
#include "desktop/shell/sidebar_view.h"

#include "desktop/kit/notice_face.h"

#include "desktop/actions/key_dispatcher.h"

#include "core/model/i18n/i18n.h"
#include "desktop/bots/bots_row_paint.h"
#include "desktop/kit/avatar_stack.h"
#include "desktop/panel/sidebar_menus.h"
#include "desktop/shell/frame_colors.h"
#include "desktop/shell/sidebar_row_delegate.h"
#include "desktop/shell/update_button.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <tuple>

namespace mirvane::desktop {

namespace {

// What a section tab is built from. The strings are literals, so the pointers stay valid for the
// program's life; label is the untranslated text and goes through ui_text() when shown.
struct SectionInfo {
  const char* id;
  const char* label;
  const char* icon;
};

// The order must match the numeric values of SidebarSection: SectionTab indexes this array with
// the section cast to size_t, and the view's constructor uses the same index for the icon. Moving
// an entry here alone would give a tab another section's name and icon.
constexpr std::array<SectionInfo, 4> kSections{{
    {"sidebar-projects", "Projects", "folder-code"},
    {"sidebar-chats", "Chats", "message-circle"},
    {"sidebar-bots", "Bots", "bot"},
    {"sidebar-terminal", "Terminal", "square-terminal"},
}};

// Translates at the moment of the call, so a text set once in the constructor keeps the language
// it was made in.
QString ui_text(std::string_view text) { return QString::fromStdString(core::i18n_translate_owned(text)); }

// Makes a flat 28 by 28 button that the parent owns. The icon is left to the caller, and so is the
// click; the accessible name is separate from the tooltip because a tooltip may also carry a key
// hint.
QToolButton* icon_button(QWidget* parent, const char* id, const QString& label, const QString& tooltip) {
  auto* b = new QToolButton(parent);
  b->setObjectName(id);
  b->setAccessibleName(label);
  b->setToolTip(tooltip);
  b->setAutoRaise(true);
  b->setCursor(Qt::PointingHandCursor);
  b->setFixedSize(28, 28);
  return b;
}

}  // namespace

// Takes its name, tooltip and accessible name from the section's entry in kSections. The icon
// comes from the view, which has the render cache, and refresh() sets the checked state from the
// panel's effective tab.
SectionTab::SectionTab(SidebarSection section, QWidget* parent) : QToolButton(parent), section_(section) {
  const SectionInfo& info = kSections[static_cast<size_t>(section)];
  setObjectName(info.id);
  setAccessibleName(ui_text(info.label));
  setToolTip(ui_text(info.label));
  setCheckable(true);
  setAutoRaise(true);
  setCursor(Qt::PointingHandCursor);
}

// refresh() calls this for each tab every time, so an unchanged activity returns early and costs
// no repaint.
void SectionTab::set_activity(SectionActivity activity) {
  if (activity == activity_) return;
  activity_ = activity;
  update();
}

// Lets the base class draw the button first, then puts the activity dot over it. Running wins over
// unread when both are set.
void SectionTab::paintEvent(QPaintEvent* event) {
  QToolButton::paintEvent(event);
  // The shown section needs no dot.
  if (isChecked() || (!activity_.running && !activity_.unread)) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(activity_.running ? frame_color(this, ThemeSlot::Success, QPalette::Link)
                               : frame_color(this, ThemeSlot::Accent, QPalette::Highlight));
  const QSize icon = iconSize();
  // Puts the 6 px dot over the icon's top right corner, with the icon centred in the button. With
  // a 16 px icon in a 34 px tab, x is (34 + 16) / 2 - 2 = 23 and y is (34 - 16) / 2 - 3 = 6, while
  // the icon spans 9 to 24 both ways.
  const int x = (width() + icon.width()) / 2 - 2;
  const int y = (height() - icon.height()) / 2 - 3;
  p.drawEllipse(QRect(x, y, 6, 6));
}

// Creates the widgets once and wires their signals. The tabs, usage, settings and update buttons
// get the view as a temporary parent here; the first place() moves them into the layout that is
// chosen, so they have no proper position until refresh() has run.
SidebarView::SidebarView(AgentPanel& panel, SvgRenderCache& icons, QWidget* parent)
    : QWidget(parent), panel_(panel), icons_(icons) {
  setObjectName("sidebar");
  setAutoFillBackground(true);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  // The top row leaves room for the window buttons at its left.
  auto* top = new QWidget(this);
  top->setObjectName("sidebar-top");
  top->setFixedHeight(36);
  auto* top_row = new QHBoxLayout(top);
  top_row->setContentsMargins(86, 4, 8, 0);
  top_row->setSpacing(4);
  // The workspace switcher: avatar, title, chevron.
  workspace_ = new QToolButton(top);
  workspace_->setObjectName("workspace-switcher");
  workspace_->setAutoRaise(true);
  workspace_->setCursor(Qt::PointingHandCursor);
  workspace_->setMinimumWidth(0);
  workspace_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  workspace_->setFixedHeight(28);
  // The switcher is a button with a layout inside it, so the whole strip is one click target: the
  // labels do not handle mouse presses, and Qt hands those on to the button.
  auto* switcher = new QHBoxLayout(workspace_);
  switcher->setContentsMargins(6, 0, 6, 0);
  switcher->setSpacing(6);
  workspace_avatar_ = new WorkspaceAvatar(std::nullopt, "", 18,
                                          frame_color(this, ThemeSlot::SecondaryBackground, QPalette::Button),
                                          workspace_);
  switcher->addWidget(workspace_avatar_);
  workspace_title_ = new QLabel(workspace_);
  workspace_title_->setObjectName("workspace-switcher-title");
  workspace_title_->setMinimumWidth(0);
  // Ignored takes the text's width out of the size calculation. A long workspace title is then cut
  // off instead of forcing the sidebar wider.
  workspace_title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  switcher->addWidget(workspace_title_, 1);
  switcher_chevron_ = new QLabel(workspace_);
  switcher_chevron_->setObjectName("workspace-switcher-chevron");
  switcher_chevron_->setPixmap(frame_icon(icons_, this, "chevron-down").pixmap(16, 16));
  switcher->addWidget(switcher_chevron_);
  top_row->addWidget(workspace_, 1);
  search_ = icon_button(top, "sidebar-search", ui_text("Search"), ui_text("Search"));
  search_->setIcon(frame_icon(icons_, this, "search"));
  top_row->addWidget(search_);
  root->addWidget(top);

  auto* middle = new QHBoxLayout();
  middle->setContentsMargins(0, 0, 0, 0);
  middle->setSpacing(0);
  rail_ = new QWidget(this);
  rail_->setObjectName("sidebar-rail");
  rail_->setFixedWidth(48);
  rail_layout_ = new QVBoxLayout(rail_);
  rail_layout_->setContentsMargins(0, 12, 0, 12);
  rail_layout_->setSpacing(8);
  rail_layout_->setAlignment(Qt::AlignHCenter);
  middle->addWidget(rail_);
  list_ = new QListWidget(this);
  list_->setObjectName("thread_list");
  list_->setFrameShape(QFrame::NoFrame);
  list_column_ = new QVBoxLayout();
  list_column_->setContentsMargins(0, 0, 0, 0);
  list_column_->addWidget(list_, 1);
  // Shares the column with the list at the same stretch. refresh() shows one or the other, so
  // whichever is visible gets the full height.
  notice_face_ = new NoticeFace(true, this);
  notice_face_->setObjectName("sidebar-device-notice");
  notice_face_->hide();
  list_column_->addWidget(notice_face_, 1);
  middle->addLayout(list_column_, 1);
  root->addLayout(middle, 1);

  bottom_ = new QWidget(this);
  bottom_->setObjectName("sidebar-bottom");
  bottom_layout_ = new QHBoxLayout(bottom_);
  bottom_layout_->setContentsMargins(12, 8, 12, 8);
  bottom_layout_->setSpacing(8);
  switcher_ = new QWidget(bottom_);
  switcher_->setObjectName("sidebar-switcher");
  switcher_layout_ = new QHBoxLayout(switcher_);
  switcher_layout_->setContentsMargins(4, 4, 4, 4);
  switcher_layout_->setSpacing(2);
  buttons_ = new QWidget(bottom_);
  buttons_layout_ = new QHBoxLayout(buttons_);
  buttons_layout_->setContentsMargins(4, 4, 4, 4);
  buttons_layout_->setSpacing(2);
  root->addWidget(bottom_);

  // The index doubles as the SidebarSection value and as the number section_chosen carries, so
  // tabs_, kSections and the enum have to keep one order.
  for (size_t i = 0; i < tabs_.size(); ++i) {
    auto* tab = new SectionTab(static_cast<SidebarSection>(i), this);
    tab->setIcon(frame_icon(icons_, this, kSections[i].icon));
    connect(tab, &QToolButton::clicked, this, [this, i] {
      if (!building_) Q_EMIT section_chosen(static_cast<int>(i));
    });
    tabs_[i] = tab;
  }
  // Until the window's key hints arrive, tooltips name no keys.
  usage_ = icon_button(this, "open-usage", ui_text("Usage"),
                       QString::fromStdString(drop_key_hint(core::i18n_translate_owned("Usage (\u21e7\u2318U)"))));
  usage_->setIcon(frame_icon(icons_, this, "chart-area"));
  settings_ = icon_button(this, "open-settings", ui_text("Settings"),
                          QString::fromStdString(drop_key_hint(core::i18n_translate_owned("Settings (\u2318,)"))));
  settings_->setIcon(frame_icon(icons_, this, "settings"));
  update_ = new UpdateButton(icons_, this);
  update_->hide();
  rail_line_ = new QWidget(this);
  rail_line_->setObjectName("sidebar-rail-line");
  rail_line_->setFixedSize(20, 1);
  rail_line_->setAutoFillBackground(true);
  connect(update_, &QAbstractButton::clicked, this, [this] { Q_EMIT install_asked(); });
  connect(usage_, &QToolButton::clicked, this, [this] { Q_EMIT usage_asked(); });
  connect(settings_, &QToolButton::clicked, this, [this] { Q_EMIT settings_asked(); });
  connect(search_, &QToolButton::clicked, this, [this] { Q_EMIT search_asked(); });
  connect(workspace_, &QToolButton::clicked, this, [this] { Q_EMIT workspace_menu_asked(); });
  // Keys move the current thread row and open it; a mouse press opens it
  // when it is released as a click.
  connect(list_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
    // building_ filters out the current row that refresh_list() sets itself. The button test
    // filters out a press, which also changes the current row: without it one click would open the
    // row on the press and again through itemClicked on release.
    if (!building_ && item && QGuiApplication::mouseButtons() == Qt::NoButton) activate(item, false);
  });
  connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    // Holding Control (Command on macOS, where Qt swaps the two by default) asks for the thread in
    // a tab.
    if (!building_ && item) activate(item, QGuiApplication::keyboardModifiers() & Qt::ControlModifier);
  });
  // The viewport, not the list, receives the mouse events of the rows, so the filter has to sit
  // there. Mouse tracking makes moves arrive with no button held, which the hover buttons depend
  // on.
  list_->viewport()->installEventFilter(this);
  list_->setMouseTracking(true);
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  // Reached for right clicks that eventFilter() did not take for a bot row. The position is in
  // viewport coordinates, which is what itemAt() expects and why it is mapped from the viewport.
  connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    if (QListWidgetItem* item = list_->itemAt(at))
      open_row_menu(item->data(kSidebarRowIndexRole).toInt(), list_->viewport()->mapToGlobal(at));
  });
  // One menu button, moved onto the hovered row.
  row_menu_ = new QToolButton(list_->viewport());
  row_menu_->setAutoRaise(true);
  row_menu_->setCursor(Qt::PointingHandCursor);
  row_menu_->setFixedSize(28, 28);
  row_menu_->setIcon(frame_icon(icons_, this, "ellipsis"));
  row_menu_->hide();
  connect(row_menu_, &QToolButton::clicked, this, [this] {
    // Opens at the button's lower left corner, so the menu drops down from it.
    open_row_menu(row_menu_index_, row_menu_->mapToGlobal(QPoint(0, row_menu_->height())));
  });
  // Beside it on a project row: a new thread in that project. Being a
  // button of its own, its click never reaches the row beneath.
  row_new_thread_ = new QToolButton(list_->viewport());
  row_new_thread_->setObjectName("new-project-thread");
  row_new_thread_->setAutoRaise(true);
  row_new_thread_->setCursor(Qt::PointingHandCursor);
  row_new_thread_->setFixedSize(28, 28);
  row_new_thread_->setIcon(frame_icon(icons_, this, "square-pen"));
  row_new_thread_->setToolTip(ui_text("New Thread"));
  row_new_thread_->setAccessibleName(row_new_thread_->toolTip());
  row_new_thread_->hide();
  connect(row_new_thread_, &QToolButton::clicked, this, [this] {
    const int i = row_menu_index_;
    // The index was stored at the last hover, so it is checked against the rows as they are now.
    // The folder is copied out before the call because the panel's change may replace rows_.
    if (i < 0 || static_cast<size_t>(i) >= rows_.size()) return;
    const std::optional<std::filesystem::path> folder = rows_[static_cast<size_t>(i)].folder;
    if (rows_[static_cast<size_t>(i)].kind == SidebarRowKind::Project && folder) panel_.new_thread_in_folder(folder);
  });
  // The delegate paints straight from rows_ through this lookup and gets null for an index out of
  // range. The pointer holds until refresh_list() next replaces rows_, so it must be used at once
  // and not kept.
  list_->setItemDelegate(delegate_ = new SidebarRowDelegate(
      [this](int i) { return i >= 0 && static_cast<size_t>(i) < rows_.size() ? &rows_[static_cast<size_t>(i)] : nullptr; },
      [this] {
        // The time within the current cycle as a fraction from 0 up to but not including 1: a
        // quarter of kRunningPulseMs into a cycle gives 0.25. The running dots share this one
        // clock and so pulse in step.
        const double cycle = static_cast<double>(pulse_clock_.elapsed() % kRunningPulseMs) / kRunningPulseMs;
        return running_pulse_opacity(cycle);
      },
      list_));
  pulse_ = new QTimer(this);
  pulse_->setObjectName("sidebar-pulse");
  // Twenty repaints a second while it runs. refresh_list() starts and stops it, so a list with no
  // running thread causes no steady repainting.
  pulse_->setInterval(50);
  connect(pulse_, &QTimer::timeout, list_->viewport(), qOverload<>(&QWidget::update));
  pulse_clock_.start();
}

// Moves the shared buttons into the containers of the given layout. An unchanged layout returns
// early, since taking widgets out and back would hide and show them on each refresh; placed_ lets
// the first call through even when layout_ already holds the same value.
void SidebarView::place(core::SidebarLayout layout) {
  if (placed_ && layout == layout_) return;
  placed_ = true;
  layout_ = layout;
  // Empties the four layouts before refilling them. Deleting a layout item frees only the item,
  // not the widget it held, so the buttons live on and can be added elsewhere.
  for (auto* l : {static_cast<QBoxLayout*>(rail_layout_), static_cast<QBoxLayout*>(switcher_layout_),
                  static_cast<QBoxLayout*>(buttons_layout_), static_cast<QBoxLayout*>(bottom_layout_)})
    while (QLayoutItem* item = l->takeAt(0)) delete item;
  const bool rail = layout == core::SidebarLayout::Left;
  const bool list_row = layout == core::SidebarLayout::List;
  rail_->setVisible(rail);
  // In the list layout the tabs are parked in the switcher too, but the switcher is not added to
  // the bottom bar and stays hidden.
  for (auto* tab : tabs_) {
    tab->setParent(rail ? rail_ : switcher_);
    if (rail) {
      tab->setFixedSize(34, 34);
      tab->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
      rail_layout_->addWidget(tab);
    } else {
      // Minimum and maximum are both set again because setFixedSize() in the rail pinned both to
      // 34 by 34. With one of them left over, the tabs could not stretch across the switcher.
      tab->setMinimumSize(0, 28);
      tab->setMaximumSize(QWIDGETSIZE_MAX, 28);
      tab->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
      switcher_layout_->addWidget(tab);
    }
  }
  rail_line_->setParent(rail ? rail_ : this);
  rail_line_->setVisible(rail);
  if (rail) {
    rail_layout_->addStretch(1);
    rail_layout_->addWidget(rail_line_, 0, Qt::AlignHCenter);
    update_->setParent(rail_);
    update_->set_radius(10);
    rail_layout_->addWidget(update_, 0, Qt::AlignHCenter);
    usage_->setParent(rail_);
    settings_->setParent(rail_);
    for (auto* b : {usage_, settings_}) {
      b->setFixedSize(34, 34);
      b->setToolButtonStyle(Qt::ToolButtonIconOnly);
      rail_layout_->addWidget(b);
    }
  } else {
    update_->setParent(buttons_);
    usage_->setParent(buttons_);
    // In the list layout settings is a wide row directly in the bottom bar, with usage and update
    // beside it in buttons_. Otherwise it is one more icon within buttons_.
    settings_->setParent(list_row ? bottom_ : buttons_);
    usage_->setFixedSize(28, 28);
    if (list_row) {
      // The list layout's settings row carries its label.
      settings_->setText(ui_text("Settings"));
      settings_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
      settings_->setMinimumSize(0, 32);
      settings_->setMaximumSize(QWIDGETSIZE_MAX, 32);
      settings_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
      bottom_layout_->addWidget(settings_, 1);
      bottom_layout_->addWidget(buttons_);
      buttons_layout_->addWidget(usage_);
      update_->set_radius(8);
      buttons_layout_->addWidget(update_);
    } else {
      // The label from the list layout may still be set as the button's text; the icon-only style
      // keeps it from being drawn. The fixed size likewise overrides the wide limits set there.
      settings_->setToolButtonStyle(Qt::ToolButtonIconOnly);
      settings_->setFixedSize(28, 28);
      bottom_layout_->addWidget(switcher_, 1);
      bottom_layout_->addWidget(buttons_);
      buttons_layout_->addWidget(usage_);
      buttons_layout_->addWidget(settings_);
      update_->set_radius(28);
      buttons_layout_->addWidget(update_);
    }
  }
  // A widget given a new parent is hidden until shown again.
  update_->setVisible(update_offered_);
  // A first answer from the layout alone. In the bottom layout refresh() decides again once it has
  // counted the visible sections.
  switcher_->setVisible(layout == core::SidebarLayout::Bottom);
}

// Offers the given version, or withdraws the offer when there is none. The answer is kept in
// update_offered_ because place() has to restore the button's visibility after moving it to
// another parent.
void SidebarView::show_update(const std::optional<std::string>& version) {
  update_offered_ = version.has_value();
  if (version) update_->set_version(*version);
  update_->setVisible(update_offered_);
}

// Brings the whole view up to date from the panel and the arguments. place() goes first because a
// widget given a new parent is hidden, and the visibility set further down must come after that.
// building_ stays set to the end, covering the current row that refresh_list() changes.
void SidebarView::refresh(core::SidebarLayout layout, bool usage_button, const std::string& workspace_title,
                          const std::optional<std::string>& workspace_icon, bool terminal) {
  building_ = true;
  place(layout);
  workspace_avatar_->set_workspace(workspace_icon, workspace_title);
  workspace_title_->setText(QString::fromStdString(workspace_title));
  workspace_->setToolTip(workspace_title_->text());
  const SidebarSection shown = panel_.effective_sidebar_tab();
  std::vector<SidebarSection> visible;
  for (auto* tab : tabs_) {
    const SidebarSection s = tab->section();
    const bool on = panel_.section_visible(s);
    // The list layout has no section tabs.
    tab->setVisible(on && layout != core::SidebarLayout::List);
    if (on) visible.push_back(s);
    tab->setChecked(s == shown);
    // The terminal's own activity comes with its panes.
    tab->set_activity(s == SidebarSection::Terminal ? SectionActivity{} : panel_.sidebar_section_activity(s));
  }
  // A single section needs no switcher in the bottom bar.
  if (layout == core::SidebarLayout::Bottom) switcher_->setVisible(visible.size() >= 2);
  usage_->setVisible(usage_button);
  // The line is an empty widget filled with its own Window colour, so its palette has to be set by
  // hand. changeEvent() does the same when the theme changes between refreshes.
  QPalette line = rail_line_->palette();
  line.setColor(QPalette::Window, frame_color(this, ThemeSlot::Border, QPalette::Mid));
  rail_line_->setPalette(line);
  // Without a hint function the tooltips from the constructor stay, which name no keys. With one,
  // the translated text and the action's name go in and the finished tooltip comes out.
  if (hint_) {
    usage_->setToolTip(QString::fromStdString(hint_(core::i18n_translate_owned("Usage (\u21e7\u2318U)"), "mirvane::OpenUsage")));
    settings_->setToolTip(
        QString::fromStdString(hint_(core::i18n_translate_owned("Settings (\u2318,)"), "mirvane::OpenSettings")));
  }
  refresh_list(terminal);
  // The tab layouts show the Terminal section as the terminals' own page list.
  const bool page_list = terminal_page_list_ && shown == SidebarSection::Terminal && layout != core::SidebarLayout::List;
  const bool notice = notice_ && !page_list;
  if (notice) notice_face_->show_notice(notice_->icon, notice_->title, notice_->detail);
  notice_face_->setVisible(notice);
  list_->setVisible(!page_list && !notice);
  if (terminal_page_list_) terminal_page_list_->setVisible(page_list);
  if (add_project_) add_project_->setToolTip(add_project_tip());
  building_ = false;
}

// Just stores the notice, or clears it when given none. The screen changes at the next refresh().
void SidebarView::set_device_notice(std::optional<RemoteDeviceNotice> notice) { notice_ = std::move(notice); }

// Fetches the rows from the panel and makes the list's items match them. Called from refresh()
// with building_ set, so the current row it picks at the end does not open a thread.
void SidebarView::refresh_list(bool terminal) {
  std::vector<SidebarRow> rows = panel_.sidebar_rows(terminal);
  // The same rows in the same order are updated in place, so the scroll,
  // the hover and the current row survive; other lists are rebuilt.
  bool same = list_->count() == static_cast<int>(rows.size());
  for (int i = 0; same && i < list_->count(); ++i)
    same = list_->item(i)->data(kSidebarRowIdRole).toString().toStdString() == rows[static_cast<size_t>(i)].id;
  // From here on, pointers and references into the old rows are dead. Item indices still hold:
  // either the ids matched one to one, or the items are rebuilt below with new indices.
  rows_ = std::move(rows);
  // Pages under the list follow their section header: no such row, or a folded one, hides them.
  if (terminal_pages_)
    terminal_pages_->setVisible(std::any_of(rows_.begin(), rows_.end(), [](const SidebarRow& r) {
      return r.id == "terminal-section" && !r.collapsed;
    }));
  if (!same) {
    // The hover buttons sit on the viewport and outlast the items, so they are hidden and their
    // index reset; otherwise a click could act on whichever row now has the old index.
    row_menu_->hide();
    row_new_thread_->hide();
    row_menu_index_ = -1;
    list_->clear();
    for (size_t i = 0; i < rows_.size(); ++i) {
      // Constructing an item with the list as its parent appends it, so item i stands for
      // rows_[i].
      auto* item = new QListWidgetItem(list_);
      item->setData(kSidebarRowIndexRole, static_cast<int>(i));
    }
  }
  bool running = false;
  for (size_t i = 0; i < rows_.size(); ++i) {
    const SidebarRow& row = rows_[i];
    QListWidgetItem* item = list_->item(static_cast<int>(i));
    // clear() also deletes the widgets set on items, so the header's buttons are made again after
    // a rebuild. An update in place finds them still there and leaves them alone, which keeps a
    // button alive while it is being clicked. The list takes ownership of the widget.
    if (row.id == "bots-section" && !list_->itemWidget(item)) list_->setItemWidget(item, bots_actions());
    if (row.id == "projects-section" && !list_->itemWidget(item)) list_->setItemWidget(item, projects_actions());
    if (row.id == "chats-section" && !list_->itemWidget(item)) list_->setItemWidget(item, chats_actions());
    const QString text = QString::fromStdString(row.text);
    if (item->text() != text) item->setText(text);
    item->setData(kSidebarRowIdRole, QString::fromStdString(row.id));
    item->setData(Qt::UserRole, QVariant::fromValue<qulonglong>(row.thread));
    item->setData(Qt::AccessibleTextRole, text);
    // Only thread rows take the selection; the others act on a click.
    const bool selectable = row.kind == SidebarRowKind::Thread || (row.kind == SidebarRowKind::Bot && row.thread);
    const Qt::ItemFlags flags = selectable ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::ItemIsEnabled;
    if (item->flags() != flags) item->setFlags(flags);
    // Looks at thread rows alone, so a bot row does not start the pulse timer.
    running = running || (row.kind == SidebarRowKind::Thread && row.status == ThreadRowStatus::Running);
  }
  // A timer that already runs is not started again: that would restart its 50 ms wait, and
  // refreshes arriving faster than that would hold the pulse still.
  if (running && !pulse_->isActive()) pulse_->start();
  if (!running) pulse_->stop();
  // The delegate reads rows_ and not the items, so a change of status or count alters no item data
  // and would not repaint by itself.
  list_->viewport()->update();
  // The filter button stands out while the list is narrowed to a project.
  if (project_filter_) project_filter_->setChecked(panel_.sidebar_list().picked_project.has_value());
  // Finds the row to mark as current: a bot row says so itself through its selected flag, a thread
  // row is compared with the panel's selected thread. The first match wins and ends the search.
  const std::optional<uint64_t> selected = panel_.selected_thread();
  for (int i = 0; i < list_->count(); ++i) {
    const SidebarRow& row = rows_[static_cast<size_t>(i)];
    if ((row.kind == SidebarRowKind::Bot && row.selected) ||
        (selected && row.kind == SidebarRowKind::Thread && row.thread == *selected)) {
      if (list_->currentRow() != i) list_->setCurrentRow(i);
      return;
    }
  }
  // The selected thread may have no row, for instance under a folded section, and then no row is
  // current.
  list_->setCurrentRow(-1);
}

void SidebarView::set_kit(KitContext* kit) { delegate_->set_kit(kit); }

// Puts the pages below the list in the same column. They get no stretch, so they take their own
// height and the list keeps the rest. Their visibility is set by the next refresh_list().
void SidebarView::set_terminal_pages(QWidget* pages) {
  terminal_pages_ = pages;
  list_column_->addWidget(pages);
}

// Adds the widget that stands in for the list in the tab layouts, with the same stretch so that it
// fills the same space.
void SidebarView::set_terminal_page_list(QWidget* pages) {
  terminal_page_list_ = pages;
  list_column_->addWidget(pages, 1);
  // A starting state until the next refresh() decides. isHidden() reads the list's own flag,
  // whereas isVisible() would also be false whenever the sidebar itself is not on screen yet.
  pages->setVisible(list_->isHidden());
}

// Builds the buttons for the Bots header. The box has no parent here; setItemWidget() in
// refresh_list() takes it over, and a rebuild of the list deletes it.
QWidget* SidebarView::bots_actions() {
  // Clicks beside the buttons fall through to the header row.
  auto* box = new QWidget;
  box->setObjectName("bots-section-actions");
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 10, 0);
  row->setSpacing(0);
  row->addStretch();
  for (auto [id, icon, tip] : {std::tuple{"new-group-chat", "users", "New group chat"}, std::tuple{"new-bot", "plus", "Create bot"}}) {
    auto* b = new QToolButton(box);
    b->setObjectName(id);
    b->setAutoRaise(true);
    b->setFixedSize(28, 28);
    b->setIcon(frame_icon(icons_, this, icon));
    b->setToolTip(QString::fromStdString(core::i18n_translate_owned(tip)));
    // The ids are plain char pointers, so one side is made a string_view to compare the text and
    // not the addresses.
    const bool group = std::string_view(id) == "new-group-chat";
    connect(b, &QToolButton::clicked, this, [this, group] {
      // Both callbacks are optional; a click does nothing while the matching one is unset.
      if (group && new_group_chat) new_group_chat();
      if (!group && new_bot) new_bot();
    });
    row->addWidget(b);
  }
  return box;
}

// Builds the filter and add buttons for the Projects header. Both are remembered in members
// because later refreshes change them in place: refresh_list() sets the filter's checked look and
// refresh() the add button's tooltip.
QWidget* SidebarView::projects_actions() {
  auto* box = new QWidget;
  box->setObjectName("projects-section-actions");
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 10, 0);
  row->addStretch();
  auto* filter = new QToolButton(box);
  filter->setObjectName("project-filter-button");
  filter->setAutoRaise(true);
  filter->setCheckable(true);
  filter->setFixedSize(28, 28);
  filter->setIcon(frame_icon(icons_, this, "list-filter"));
  filter->setToolTip(QString::fromStdString(core::i18n_translate_owned("Filter projects")));
  // Set here as well because a rebuilt list gets a new button, which must show a filter that is
  // already in force.
  filter->setChecked(panel_.sidebar_list().picked_project.has_value());
  // A click opens the filter; the pick alone decides the checked look.
  connect(filter, &QToolButton::clicked, this, [this, filter] {
    filter->setChecked(panel_.sidebar_list().picked_project.has_value());
    Q_EMIT project_filter_asked(filter);
  });
  row->addWidget(filter);
  project_filter_ = filter;
  auto* add = new QToolButton(box);
  add->setObjectName("add-project");
  add->setAutoRaise(true);
  add->setFixedSize(28, 28);
  add->setIcon(frame_icon(icons_, this, "folder-plus"));
  add->setToolTip(add_project_tip());
  connect(add, &QToolButton::clicked, this, [this] { Q_EMIT add_project_asked(); });
  row->addWidget(add);
  add_project_ = add;
  return box;
}

// Builds the button for the Chats header. Passing no folder to the panel starts a thread outside
// any project, unlike the hover button on a project row, which passes the row's folder.
QWidget* SidebarView::chats_actions() {
  auto* box = new QWidget;
  box->setObjectName("chats-section-actions");
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 10, 0);
  row->addStretch();
  auto* add = new QToolButton(box);
  add->setObjectName("new-unprojected-thread");
  add->setAutoRaise(true);
  add->setFixedSize(28, 28);
  add->setIcon(frame_icon(icons_, this, "square-pen"));
  add->setToolTip(ui_text("New Thread"));
  add->setAccessibleName(add->toolTip());
  connect(add, &QToolButton::clicked, this, [this] { panel_.new_thread_in_folder(std::nullopt); });
  row->addWidget(add);
  return box;
}

// Gives the tooltip with its current key once a hint function is set, and with the key part
// dropped before that. Shared by the button's creation and refresh() so that a rebuilt button
// shows the same text.
QString SidebarView::add_project_tip() const {
  const std::string tip = core::i18n_translate_owned("Open Folder (\u2318O)");
  return QString::fromStdString(hint_ ? hint_(tip, "mirvane::OpenFolder") : drop_key_hint(tip));
}

// Searches the items in order and returns null when no row has the id. The item belongs to the
// list and is deleted by the next rebuild, so look it up again after a refresh.
QListWidgetItem* SidebarView::row_item(std::string_view id) const {
  for (int i = 0; i < list_->count(); ++i)
    if (list_->item(i)->data(kSidebarRowIdRole).toString().toStdString() == id) return list_->item(i);
  return nullptr;
}

// Counts rows of kind Thread; a bot row that has a thread is not included.
int SidebarView::thread_row_count() const {
  return static_cast<int>(
      std::count_if(rows_.begin(), rows_.end(), [](const SidebarRow& r) { return r.kind == SidebarRowKind::Thread; }));
}

// Shared end of keyboard moves and clicks. The item supplies just an index, which is checked
// against rows_ before use.
void SidebarView::activate(QListWidgetItem* item, bool in_tab) {
  const int i = item->data(kSidebarRowIndexRole).toInt();
  if (i < 0 || static_cast<size_t>(i) >= rows_.size()) return;
  // A copy: the panel's change may rebuild the rows.
  const SidebarRow row = rows_[static_cast<size_t>(i)];
  panel_.activate_sidebar_row(row, in_tab);
}

// Opens the menu for a thread row or a project row with a folder, and returns null for other rows
// or an index out of range. popup() returns at once while the menu is still open, and the menu
// deletes itself on closing, so a caller must not hold on to the pointer.
QMenu* SidebarView::open_row_menu(int index, const QPoint& global) {
  if (index < 0 || static_cast<size_t>(index) >= rows_.size()) return nullptr;
  const SidebarRow& row = rows_[static_cast<size_t>(index)];
  std::vector<SidebarMenuItem> items;
  // A thread's items depend on whether it is settled. A project row without a folder has nothing
  // for the items to act on, so it gets no menu.
  if (row.kind == SidebarRowKind::Thread) items = thread_menu_items(row.settled);
  else if (row.kind == SidebarRowKind::Project && row.folder) items = project_menu_items();
  else return nullptr;
  auto* menu = new QMenu(this);
  menu->setObjectName(row.kind == SidebarRowKind::Thread ? "thread-context-menu" : "project-context-menu");
  menu->setAttribute(Qt::WA_DeleteOnClose);
  // Each item keeps its own copy of what it acts on, taken as the row was
  // drawn; the menu goes with the view, so no item outlives the panel.
  const SidebarRowKind kind = row.kind;
  const uint64_t thread = row.thread;
  // Empty for a thread row without a folder; the thread's items use the thread id instead.
  const std::filesystem::path folder = row.folder.value_or(std::filesystem::path());
  for (const SidebarMenuItem& item : items) {
    if (item.action == SidebarMenuAction::Separator) {
      menu->addSeparator();
      continue;
    }
    QAction* action = menu->addAction(QString::fromStdString(item.label));
    const SidebarMenuAction what = item.action;
    connect(action, &QAction::triggered, this, [view = QPointer<SidebarView>(this), kind, what, thread, folder] {
      if (!view) return;
      if (kind == SidebarRowKind::Thread) run_thread_menu_item(view->panel_, what, thread);
      else run_project_menu_item(view->panel_, what, folder);
    });
  }
  menu->popup(global);
  return menu;
}

// Moves the hover buttons to the row under the point, given in viewport coordinates. Empty space
// and rows without a menu of this kind hide both buttons and reset the index.
void SidebarView::place_row_menu_button(const QPoint& at) {
  QListWidgetItem* item = list_->itemAt(at);
  const int i = item ? item->data(kSidebarRowIndexRole).toInt() : -1;
  const SidebarRow* row = i >= 0 && static_cast<size_t>(i) < rows_.size() ? &rows_[static_cast<size_t>(i)] : nullptr;
  if (!row || !(row->kind == SidebarRowKind::Thread || (row->kind == SidebarRowKind::Project && row->folder))) {
    row_menu_->hide();
    row_new_thread_->hide();
    row_menu_index_ = -1;
    return;
  }
  // Moving within the same row changes nothing, so the buttons are not placed again for each mouse
  // move.
  if (i == row_menu_index_ && row_menu_->isVisible()) return;
  row_menu_index_ = i;
  const bool thread = row->kind == SidebarRowKind::Thread;
  // The one button serves both kinds of row, so its object name changes with the row it stands on;
  // style rules or lookups by name have to expect either.
  row_menu_->setObjectName(thread ? "thread-menu" : "project-menu");
  row_menu_->setToolTip(thread ? QString() : ui_text("Project options"));
  row_menu_->setAccessibleName(row_menu_->toolTip());
  const QRect r = list_->visualItemRect(item);
  const int y = r.center().y() - row_menu_->height() / 2;
  // A project row: "…" first, then the new-thread button at the end.
  int right = r.right() - 6;
  if (!thread) {
    row_new_thread_->move(right - row_new_thread_->width(), y);
    row_new_thread_->show();
    // Raised so that it lies above the other children of the viewport, such as the header rows'
    // button boxes.
    row_new_thread_->raise();
    right -= row_new_thread_->width();
  } else {
    row_new_thread_->hide();
  }
  row_menu_->move(right - row_menu_->width(), y);
  row_menu_->show();
  row_menu_->raise();
}

// Redoes what was fixed to the old colours. The chevron is a finished pixmap in a label and cannot
// follow the theme, and the rail line carries a palette of its own.
void SidebarView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::PaletteChange) return;
  switcher_chevron_->setPixmap(frame_icon(icons_, this, "chevron-down").pixmap(16, 16));
  QPalette line = rail_line_->palette();
  line.setColor(QPalette::Window, frame_color(this, ThemeSlot::Border, QPalette::Mid));
  rail_line_->setPalette(line);
}

// Sees the viewport's events before the list does. Returning true ends the event here, so the list
// neither changes its current row nor reports a click; the rest go on as usual.
bool SidebarView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list_->viewport() && event->type() == QEvent::MouseMove)
    place_row_menu_button(static_cast<QMouseEvent*>(event)->position().toPoint());
  // The pointer's position is checked against both buttons before hiding them, since a button that
  // vanished under the pointer could not be clicked.
  if (watched == list_->viewport() && event->type() == QEvent::Leave &&
      !row_menu_->geometry().contains(list_->viewport()->mapFromGlobal(QCursor::pos())) &&
      !row_new_thread_->geometry().contains(list_->viewport()->mapFromGlobal(QCursor::pos()))) {
    row_menu_->hide();
    row_new_thread_->hide();
    row_menu_index_ = -1;
  }
  // A bot row's "…" and a right click on it open the row's menu.
  if (watched == list_->viewport() && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::ContextMenu)) {
    const bool context = event->type() == QEvent::ContextMenu;
    // Both positions are relative to the viewport, so itemAt() and visualItemRect() can use them
    // unmapped.
    const QPoint at = context ? static_cast<QContextMenuEvent*>(event)->pos()
                              : static_cast<QMouseEvent*>(event)->position().toPoint();
    QListWidgetItem* item = list_->itemAt(at);
    const int i = item ? item->data(kSidebarRowIndexRole).toInt() : -1;
    const SidebarRow* row = i >= 0 && static_cast<size_t>(i) < rows_.size() ? &rows_[static_cast<size_t>(i)] : nullptr;
    const bool bot_row = row && row->kind == SidebarRowKind::Bot && row->bot;
    // The order matters: context is tested first, so the cast to a mouse event happens only for a
    // real press. A right click counts anywhere on a bot row, a left press just inside the menu's
    // rectangle.
    const bool on_menu = context || (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && bot_row &&
                                     bots_row_menu_rect(list_->visualItemRect(item)).contains(at));
    if (bot_row && on_menu && bot_row_menu) {
      // Copied before the callback runs, because what it does may replace rows_ and the look with
      // it. With no callback set the event passes on to the list.
      const BotsRowLook look = *row->bot;
      bot_row_menu(look, list_->viewport()->mapToGlobal(at));
      return true;
    }
  }
  // A middle press opens a thread in a tab of its own.
  if (watched == list_->viewport() && event->type() == QEvent::MouseButtonPress) {
    auto* press = static_cast<QMouseEvent*>(event);
    if (press->button() == Qt::MiddleButton) {
      if (QListWidgetItem* item = list_->itemAt(press->position().toPoint())) {
        const int i = item->data(kSidebarRowIndexRole).toInt();
        if (i >= 0 && static_cast<size_t>(i) < rows_.size() && rows_[static_cast<size_t>(i)].kind == SidebarRowKind::Thread)
          panel_.open_thread_in_tab(rows_[static_cast<size_t>(i)].thread);
      }
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace mirvane::desktop
