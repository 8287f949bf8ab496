/*
 * Draws the host's tabs, header buttons and home page, and turns clicks and letter keys into calls
 * on the host. Opening, closing or switching a tab changes the host first; its changed signal then
 * runs rebuild(), which remakes the header and the home page's rows and picks the current page of
 * the stack. Header items and rows are thrown away on each rebuild, while the stack and the
 * launcher widget stay. Surfaces own the widgets shown in the stack, so the view only borrows them
 * and lets go of them in its destructor.
 */
#include "desktop/surfaces/views/surface_host_view.h"

#include "core/model/i18n/i18n.h"
#include "desktop/kit/kit_icons.h"
#include "desktop/kit/style_helpers.h"
#include "desktop/kit/tab_scroll_area.h"
#include "desktop/surfaces/surface_menus.h"
#include "desktop/surfaces/views/menu_adapter.h"
#include "desktop/surfaces/views/surface_widget.h"
#include "desktop/surfaces/views/view_helpers.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QTimer>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>

namespace mirvane::desktop {

namespace {

// A tab of the strip: left click shows it, middle click closes it, right
// click opens its menu.
class TabItem : public QWidget {
 public:
  TabItem(std::function<void(Qt::MouseButton, QPoint)> press, QWidget* parent)
      : QWidget(parent), press_(std::move(press)) {
    setCursor(Qt::PointingHandCursor);
    // Makes Qt repaint the item when the pointer enters or leaves it.
    setAttribute(Qt::WA_Hover);
  }

 protected:
  // Acts on the press, not the release, and passes the global position because the tab menu pops
  // up there. The callback can rebuild the strip, which detaches this item while it is still
  // handling the event.
  void mousePressEvent(QMouseEvent* e) override { press_(e->button(), e->globalPosition().toPoint()); }

 private:
  std::function<void(Qt::MouseButton, QPoint)> press_;
};

// A home-page row: a click opens the kind.
class LauncherRow : public QWidget {
 public:
  LauncherRow(std::function<void()> click, QWidget* parent) : QWidget(parent), click_(std::move(click)) {
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  // Counts only a left release inside the row, so a press can be called off by dragging away
  // before letting go.
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) click_();
  }

 private:
  std::function<void()> click_;
};

// Old widgets leave the tree at once but are deleted later: the one whose
// click caused the rebuild is still in its event handler.
void clear_layout(QLayout* layout) {
  // takeAt() hands over the item and gives null once the layout is empty, which ends the loop.
  while (auto* item = layout->takeAt(0)) {
    if (auto* w = item->widget()) {
      w->hide();
      w->setParent(nullptr);
      w->deleteLater();
    }
    if (auto* l = item->layout()) {
      clear_layout(l);
      delete l;
    }
    delete item;
  }
}

}  // namespace

// Connects to the host before the closing rebuild(), which is needed because the signal reports
// only later changes. The theme is copied into theme_, while the host and kit are held by
// reference and must outlive the view.
SurfaceHostView::SurfaceHostView(SurfaceHost& host, KitContext& kit, const BuiltTheme& theme, QWidget* parent)
    : QWidget(parent), host_(host), kit_(kit), theme_(theme) {
  setObjectName("surface-host");
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  header_ = new QWidget(this);
  header_->setObjectName("surface-header");
  header_->setFixedHeight(36);
  header_layout_ = new QHBoxLayout(header_);
  root->addWidget(header_);
  content_ = new QStackedWidget(this);
  content_->setObjectName("surface-content");
  launcher_ = new QWidget(content_);
  launcher_->setObjectName("surface-launcher");
  // A plain QWidget takes no keyboard focus by default; without this the letter keys would not
  // reach the launcher.
  launcher_->setFocusPolicy(Qt::StrongFocus);
  // The launcher has no class of its own, so its key presses are handled in eventFilter() here.
  launcher_->installEventFilter(this);
  new QVBoxLayout(launcher_);
  content_->addWidget(launcher_);
  root->addWidget(content_, 1);
  changed_id_ = host_.changed.connect([this] { rebuild(); });
  focus_id_ = host_.focus_host.connect([this] {
    if (launcher_->isVisible()) launcher_->setFocus();
  });
  rebuild();
}

// Disconnects first, so that no host signal can call into a half-destroyed view. A widget left in
// content_ would be deleted as its child and then a second time by the surface that owns it; the
// parent check leaves alone a widget that now sits elsewhere.
SurfaceHostView::~SurfaceHostView() {
  host_.changed.disconnect(changed_id_);
  host_.focus_host.disconnect(focus_id_);
  // The surfaces own their widgets: hand them back before the stack goes.
  for (const auto& tab : host_.tabs())
    if (auto* sw = dynamic_cast<SurfaceWidget*>(tab.view.get()))
      if (auto* w = sw->widget(); w && w->parent() == content_) w->setParent(nullptr);
}

// The hint is used only while the header is being built, so a new one needs a rebuild to reach the
// tooltip.
void SurfaceHostView::set_key_hint(KeyHint hint) {
  hint_ = std::move(hint);
  rebuild();
}

// A hidden launcher is tried once more on the next turn of the event loop, after a pending show
// has had its chance. If it is still hidden then, the request is dropped.
void SurfaceHostView::focus_home_page() {
  if (launcher_->isVisible()) return launcher_->setFocus(Qt::ShortcutFocusReason);
  QPointer<QWidget> launcher(launcher_);
  QTimer::singleShot(0, this, [launcher] {
    if (launcher && launcher->isVisible()) launcher->setFocus(Qt::ShortcutFocusReason);
  });
}

// A tab can be active in the host while the home page covers it, so both conditions count.
bool SurfaceHostView::home_page_showing() const { return !host_.content_shown() || !host_.active(); }

// A changed signal that arrives during a rebuild returns at once and is not queued, so the steps
// below cannot nest. Visibility comes last, when the header and the content already match the
// host.
void SurfaceHostView::rebuild() {
  if (rebuilding_) return;
  rebuilding_ = true;
  rebuild_header();
  rebuild_launcher();
  show_content();
  setVisible(host_.visible());
  rebuilding_ = false;
}

// The handlers keep the tab's index, not the tab itself. They stay right because a change of the
// tabs replaces the items, so code that reorders or removes tabs must make the host signal it.
QWidget* SurfaceHostView::tab_item(std::size_t index) {
  const auto& tab = host_.tabs()[index];
  // While the home page shows, even the active tab is drawn muted, without fill or close button.
  const bool active_look = host_.active() == index && !home_page_showing();
  auto* item = new TabItem(
      [this, index](Qt::MouseButton b, QPoint global) {
        if (b == Qt::LeftButton) host_.activate_tab(index);
        if (b == Qt::MiddleButton) host_.close_tab(index);
        if (b == Qt::RightButton) open_tab_menu(index, global);
      },
      header_);
  item->setObjectName(indexed_id("surface-tab", index));
  item->setFixedHeight(28);
  item->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // The Window colour set below is painted only when this is on, so other tabs stay unfilled.
  item->setAutoFillBackground(active_look);
  QPalette pal = item->palette();
  pal.setColor(QPalette::Window, theme_color(theme_, ThemeSlot::Fill10));
  const QColor text = theme_color(theme_, active_look ? ThemeSlot::Text : ThemeSlot::MutedText);
  pal.setColor(QPalette::WindowText, text);
  item->setPalette(pal);
  auto* l = new QHBoxLayout(item);
  l->setContentsMargins(theme_.font_size / 2, 0, theme_.font_size / 4, 0);
  l->setSpacing(6);
  // Icons scale with the font in whole pixels: a font size of 14 gives 16, and 13 gives 14 (104 /
  // 7 rounded down).
  const int px = theme_.font_size * 8 / 7;
  auto* icon = new QLabel(item);
  icon->setPixmap(surface_icon(kit_, tab.kind->info.icon, text, px).pixmap(px));
  l->addWidget(icon);
  const QString name = qstr(host_.tab_title(index));
  auto* title = new ElidedText(name, item);
  // A name 90 px wide gets 91, one of 200 px gets 160.
  title->setObjectName("surface-tab-title");
  // Up to 160 px of the name, cut with "…" beyond; never narrower.
  title->setFixedWidth(std::min(160, title->fontMetrics().horizontalAdvance(name) + 1));
  title->setToolTip(name);
  l->addWidget(title);
  auto* close = surface_icon_button(kit_, theme_, indexed_id("close-surface", index), "x", "Close Tab", 18, item);
  // The button takes the left press itself, so closing a tab does not activate it first.
  connect(close, &QToolButton::clicked, this, [this, index] { host_.close_tab(index); });
  // Kept in the layout, shown on the active tab (hover shows it via style).
  auto policy = close->sizePolicy();
  // A hidden button still takes its room, so a tab keeps its width when it becomes active or stops
  // being so.
  policy.setRetainSizeWhenHidden(true);
  close->setSizePolicy(policy);
  close->setVisible(active_look);
  l->addWidget(close);
  return item;
}

// Adds the widgets from left to right in the order they appear, starting from an emptied layout.
void SurfaceHostView::rebuild_header() {
  clear_layout(header_layout_);
  const int rem = theme_.font_size;
  const bool wide_left = host_.expanded() && host_.sidebar_hidden();
  header_layout_->setContentsMargins(wide_left ? 86 : rem / 2, 4, rem / 2, 0);
  header_layout_->setSpacing(rem / 4);
  if (host_.expanded()) {
    const char* text = host_.sidebar_hidden() ? "Show Sidebar (\u2318B)" : "Hide Sidebar (\u2318B)";
    auto* sidebar = surface_icon_button(kit_, theme_, "surfaces-toggle-sidebar", "panel-left", text, 28, header_);
    // The text is translated before the helper gets it, since the helper puts the key into a
    // translated tooltip.
    if (hint_) sidebar->setToolTip(qstr(hint_(core::i18n_translate(text), "mirvane::ToggleSidebar")));
    connect(sidebar, &QToolButton::clicked, this, [this] { host_.toggle_sidebar(); });
    header_layout_->addWidget(sidebar);
    // The two buttons exist only when the host offers navigation; first enables back and second
    // enables forward.
    if (auto nav = host_.conversation_nav()) {
      auto* back = surface_icon_button(kit_, theme_, "surfaces-conversation-back", "chevron-left",
                                       "Previous conversation", 28, header_);
      back->setEnabled(nav->first);
      connect(back, &QToolButton::clicked, this, [this] { host_.navigate_conversation(false); });
      auto* forward = surface_icon_button(kit_, theme_, "surfaces-conversation-forward", "chevron-right",
                                          "Next conversation", 28, header_);
      forward->setEnabled(nav->second);
      connect(forward, &QToolButton::clicked, this, [this] { host_.navigate_conversation(true); });
      header_layout_->addWidget(back);
      header_layout_->addWidget(forward);
    }
    header_layout_->addSpacing(rem / 4);
  }
  // The tabs keep their size, so the header's buttons keep theirs.
  auto* scroller = new TabScrollArea(header_, 28, true);
  scroller->setObjectName("surface-tabs-scroll");
  auto* strip = new QWidget(scroller);
  strip->setObjectName("surface-tabs");
  auto* sl = new QHBoxLayout(strip);
  sl->setContentsMargins(0, 0, 0, 0);
  sl->setSpacing(rem / 4);
  // Holds the strip to the size its tabs ask for, so the scroller neither squeezes nor stretches
  // them.
  sl->setSizeConstraint(QLayout::SetMinAndMaxSize);
  const auto shown = shown_tabs(host_);
  QWidget* active_item = nullptr;
  // The values are indexes into the host's tabs, not positions in the strip, and tab_item() relies
  // on that.
  for (auto i : shown) {
    auto* item = tab_item(i);
    if (host_.active() == i) active_item = item;
    sl->addWidget(item);
  }
  scroller->setWidget(strip);
  scroller->setFixedHeight(std::max(28, strip->sizeHint().height()));
  header_layout_->addWidget(scroller);
  // Needs the strip to be inside the scroller already, hence after setWidget().
  if (active_item) scroller->keep_in_view(active_item);
  if (!shown.empty()) {
    auto* add = surface_icon_button(kit_, theme_, "add-surface", "plus", "Open a surface", 28, header_);
    // The point is the button's lower left corner, so the menu opens right below it.
    connect(add, &QToolButton::clicked, this,
            [this, add] { open_add_menu(add->mapToGlobal(QPoint(0, add->height()))); });
    header_layout_->addWidget(add);
  }
  // Takes up the spare width and so pushes the two buttons after it to the right edge.
  header_layout_->addStretch(1);
  auto* expand = surface_icon_button(kit_, theme_, "expand-surfaces", host_.expanded() ? "minimize" : "maximize",
                                     host_.expanded() ? "Show the conversation" : "Expand panel", 28, header_);
  connect(expand, &QToolButton::clicked, this, [this] { host_.set_expanded(!host_.expanded()); });
  header_layout_->addWidget(expand);
  auto* hide = surface_icon_button(kit_, theme_, "hide-surfaces", "panel-right", "Hide panel", 28, header_);
  connect(hide, &QToolButton::clicked, this, [this] { host_.set_visible(false); });
  header_layout_->addWidget(hide);
}

// Clears only the rows and the title. The launcher itself stays, and with it the event filter and
// its page in the stack.
void SurfaceHostView::rebuild_launcher() {
  auto* layout = static_cast<QVBoxLayout*>(launcher_->layout());
  clear_layout(layout);
  const int rem = theme_.font_size;
  layout->setContentsMargins(rem * 3 / 4, rem * 3 / 4, rem * 3 / 4, rem * 3 / 4);
  layout->setSpacing(rem / 4);
  auto* title = new QLabel(tr_text("Open a surface"), launcher_);
  title->setObjectName("surface-launcher-title");
  title->setContentsMargins(rem * 3 / 4, 0, rem * 3 / 4, rem / 2);
  QPalette muted = title->palette();
  muted.setColor(QPalette::WindowText, theme_color(theme_, ThemeSlot::MutedText));
  title->setPalette(muted);
  layout->addWidget(title);
  for (const auto* kind : launcher_kinds(host_)) {
    // An own copy of the id for the click handler, which runs long after this loop.
    const std::string id(kind->info.id);
    auto* row = new LauncherRow([this, id] { host_.new_tab(id); }, launcher_);
    row->setObjectName(qstr(kind->info.id));
    row->setFixedHeight(36);
    auto* l = new QHBoxLayout(row);
    l->setContentsMargins(rem * 3 / 4, 0, rem * 3 / 4, 0);
    l->setSpacing(rem * 3 / 4);
    const int px = rem * 8 / 7;
    auto* icon = new QLabel(row);
    icon->setPixmap(surface_icon(kit_, kind->info.icon, theme_color(theme_, ThemeSlot::Text), px).pixmap(px));
    l->addWidget(icon);
    l->addWidget(new QLabel(tr_text(kind->info.label), row), 1);
    // Only a tab without a title of its own lights the dot: a kind whose tabs all carry titles
    // shows none.
    const bool open = std::any_of(host_.tabs().begin(), host_.tabs().end(),
                                  [&](const auto& t) { return !t.title && t.kind == kind; });
    if (open) {
      auto* dot = new QWidget(row);
      dot->setObjectName("surface-launcher-open");
      dot->setFixedSize(6, 6);
      dot->setStyleSheet("background:" + css_color(theme_color(theme_, ThemeSlot::Accent)) + ";border-radius:3px;");
      l->addWidget(dot);
    }
    auto* badge = new QLabel(QString(QChar(kind->info.letter)), row);
    badge->setObjectName("surface-launcher-letter");
    badge->setAlignment(Qt::AlignCenter);
    badge->setFixedSize(22, 22);
    badge->setStyleSheet("background:" + css_color(theme_color(theme_, ThemeSlot::SecondaryBackground)) +
                         ";border-radius:5px;color:" + css_color(theme_color(theme_, ThemeSlot::MutedText)) + ";");
    l->addWidget(badge);
    layout->addWidget(row);
  }
  layout->addStretch(1);
}

// Adding a widget makes the stack its parent, and the indexOf() check keeps it from being added
// again on later rebuilds. Views without a widget are skipped, and if the active tab has none the
// launcher is shown instead.
void SurfaceHostView::show_content() {
  // Every tab's widget lives in the stack; the shown one is current.
  for (const auto& tab : host_.tabs()) {
    auto* sw = dynamic_cast<SurfaceWidget*>(tab.view.get());
    if (!sw || !sw->widget()) continue;
    if (content_->indexOf(sw->widget()) < 0) content_->addWidget(sw->widget());
  }
  const auto active = host_.active();
  if (!home_page_showing() && active) {
    if (auto* sw = dynamic_cast<SurfaceWidget*>(host_.tabs()[*active].view.get()); sw && sw->widget()) {
      content_->setCurrentWidget(sw->widget());
      return;
    }
  }
  content_->setCurrentWidget(launcher_);
}

// Returns as soon as the menu is up, without waiting for a choice. The menu deletes itself on
// closing, so callers must not keep the pointer. `index` must be that of an existing tab.
QMenu* SurfaceHostView::open_tab_menu(std::size_t index, const QPoint& pos) {
  auto* menu = new QMenu(this);
  menu->setObjectName("surface-tab-menu");
  menu->setAttribute(Qt::WA_DeleteOnClose);
  // Lets the menu's actions ask whether the view still exists before they rely on it.
  QPointer<SurfaceHostView> self(this);
  fill_surface_menu(menu, surface_tab_menu(host_, index, [self] { return !self.isNull(); }), kit_, theme_);
  // The hide handler passes back the number it got here, so it ends the overlay this menu began.
  // Both are set up before popup(), so the host knows of the menu before it shows.
  const auto generation = host_.begin_overlay();
  connect(menu, &QMenu::aboutToHide, this, [this, generation] { host_.end_overlay(generation); });
  menu->popup(pos);
  return menu;
}

// Built afresh at each opening from the kinds the host offers at that moment. It marks the overlay
// with a plain on and off, where the tab menu uses a numbered one.
QMenu* SurfaceHostView::open_add_menu(const QPoint& pos) {
  auto* menu = new QMenu(this);
  menu->setObjectName("add-surface-menu");
  menu->setAttribute(Qt::WA_DeleteOnClose);
  SurfaceMenu items;
  for (auto id : add_surface_kinds(host_)) {
    const auto* kind = host_.find_kind(id);
    SurfaceMenuItem item;
    item.label = std::string(kind->info.label);
    item.icon = std::string(kind->info.icon);
    item.action = [this, id = std::string(id)] { host_.new_tab(id); };
    items.push_back(std::move(item));
  }
  fill_surface_menu(menu, items, kit_, theme_);
  host_.set_overlay(true);
  connect(menu, &QMenu::aboutToHide, this, [this] { host_.set_overlay(false); });
  menu->popup(pos);
  return menu;
}

// Handles a key press only when it stands for a kind, and returning true then stops it from going
// further. Ctrl, Alt and Meta are passed along for the lookup to judge; Shift is not.
bool SurfaceHostView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == launcher_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    const auto mods = key->modifiers();
    const std::string text = key->text().toStdString();
    if (const auto* kind = launcher_key_kind(host_, text, mods & Qt::ControlModifier, mods & Qt::AltModifier,
                                             mods & Qt::MetaModifier)) {
      host_.new_tab(kind->info.id);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace mirvane::desktop
