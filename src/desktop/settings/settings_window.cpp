/*
 * Lays a settings layer over a workspace window and keeps it the size of that window. A click in
 * the navigation only changes the page held by Settings; the change signal then leads to
 * show_page, which builds the page if it has no widget yet, brings it forward in the stack,
 * refreshes it and checks its navigation entry. Code elsewhere that selects a page takes the same
 * path, even while the layer is hidden. Closing only hides the widget, so the next opening finds
 * it again by its object name.
 */
#include "desktop/settings/settings_window.h"

#include "desktop/kit/banded_paint.h"
#include "desktop/kit/flat_scroll_bar.h"
#include "desktop/kit/page_stack.h"
#include "desktop/settings/about_page.h"
#include "desktop/settings/agents_page.h"
#include "desktop/settings/automation_page.h"
#include "desktop/settings/cloud_account_page.h"
#include "desktop/settings/devices_page.h"
#include "desktop/settings/appearance_page.h"
#include "desktop/settings/general_page.h"
#include "desktop/settings/shortcuts_page.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QRegion>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace mirvane::desktop {

namespace {

// Both the object name and the key open_settings_window searches by. If the two differed, each
// opening would stack another layer on the window.
constexpr const char* kOverlayName = "settings-overlay";

// A page whose content another part of the desktop provides: its title.
class TitledPage : public SettingsPageWidget {
 public:
  TitledPage(Settings& settings, SettingsPage page, QWidget* parent) : SettingsPageWidget(settings, parent) {
    auto* layout = new QVBoxLayout(this);
    add_title(layout, settings_page_name(page));
    layout->addStretch(1);
  }
  void refresh() override {}
};

}  // namespace

SettingsWindow::SettingsWindow(QWidget* window, Settings& settings, SettingsHooks hooks)
    : QWidget(window), settings_(settings), hooks_(std::move(hooks)), recorder_(settings) {
  setObjectName(kOverlayName);
  setFocusPolicy(Qt::StrongFocus);
  frame_ = new QWidget(this);
  frame_->setObjectName("settings-frame");
  frame_->setAutoFillBackground(true);
  auto* row = new QHBoxLayout(frame_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);

  auto* nav = new QWidget(frame_);
  nav->setObjectName("settings-nav");
  nav->setFixedWidth(kSettingsNavWidth);
  auto* nav_layout = new QVBoxLayout(nav);
  auto* title = new QLabel(tr_text("Settings"), nav);
  title->setForegroundRole(QPalette::PlaceholderText);
  nav_layout->addWidget(title);
  for (const SettingsNavGroup& group : settings_nav_groups()) {
    if (!group.heading.empty()) {
      auto* heading = new QLabel(tr_text(group.heading), nav);
      heading->setForegroundRole(QPalette::PlaceholderText);
      nav_layout->addSpacing(10);
      nav_layout->addWidget(heading);
    }
    for (SettingsPage page : group.pages) {
      auto* item = new QToolButton(nav);
      const std::string_view name = settings_page_name(page);
      item->setObjectName(QString::fromUtf8(name.data(), static_cast<int>(name.size())));
      item->setText(tr_text(name));
      item->setCheckable(true);
      item->setAutoRaise(true);
      item->setToolButtonStyle(Qt::ToolButtonTextOnly);
      item->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
      QObject::connect(item, &QToolButton::clicked, this, [this, page] { settings_.select_page(page); });
      nav_layout->addWidget(item);
      // Indexed by the page's enum value. show_page dereferences each slot without a null check,
      // so the navigation groups must together name every page.
      nav_[static_cast<size_t>(page)] = item;
    }
  }
  nav_layout->addStretch(1);
  // Hidden rather than left out, so that its slot in nav_ stays filled for show_page.
  if (hooks_.more_links.empty()) nav_[static_cast<size_t>(SettingsPage::MoreFromUs)]->setVisible(false);
  row->addWidget(nav);

  auto* right = new QWidget(frame_);
  auto* right_layout = new QVBoxLayout(right);
  right_layout->setContentsMargins(0, 0, 0, 0);
  content_ = new QScrollArea(right);
  content_->setObjectName("settings-content");
  content_->setWidgetResizable(true);
  content_->setFrameShape(QFrame::NoFrame);
  // Bars as tall or as wide as the page, painted flat like the lists'.
  content_->setVerticalScrollBar(new FlatScrollBar(Qt::Vertical));
  content_->setHorizontalScrollBar(new FlatScrollBar(Qt::Horizontal));
  pages_ = new PageStack();
  pages_->setContentsMargins(28, 24, 28, 24);
  // The scroll area takes ownership of the stack here. setWidget also turns the widget's
  // background filling on, so the call that turns it off has to come later.
  content_->setWidget(pages_);
  // The frame fills the background once; the scroll area's viewport and
  // the page it holds would fill it twice more.
  pages_->setAutoFillBackground(false);
  content_->viewport()->setAutoFillBackground(false);
  right_layout->addWidget(content_);
  row->addWidget(right, 1);

  auto* close = new QToolButton(frame_);
  close->setObjectName("close-settings");
  close->setText(QStringLiteral("✕"));
  close->setToolTip(tr_text("Close"));
  close->setAccessibleName(tr_text("Close"));
  close->setFixedSize(28, 28);
  close->setAutoRaise(true);
  QObject::connect(close, &QToolButton::clicked, this, [this] { close_settings(); });
  close->raise();
  // Must be set before the first show_page below: page_widget reads it to keep the button last in
  // the tab chain.
  close_ = close;

  connection_ = settings_.changed.connect([this](SettingsChange c) {
    if (c == SettingsChange::Page) show_page();
  });
  // Qt does not tell a child when its parent is resized, so the layer listens to the window's own
  // events.
  window->installEventFilter(this);
  show_page();
  place();
  hide();
}

// Settings outlives this window and its signal holds a lambda that captured this, so the handler
// has to go first.
SettingsWindow::~SettingsWindow() { settings_.changed.disconnect(connection_); }

// Raising puts the layer above siblings added since the last opening, and taking the focus is what
// lets Escape reach keyPressEvent.
void SettingsWindow::open() {
  place();
  show();
  raise();
  setFocus(Qt::OtherFocusReason);
}

void SettingsWindow::close_settings() {
  settings_.stop_recording();
  hide();
}

// The local w is a reference into built_, so the assignments in the switch also fill the cache.
// The stack is the parent of the pages built here.
QWidget* SettingsWindow::page_widget(SettingsPage page) {
  QWidget*& w = built_[static_cast<size_t>(page)];
  if (w) return w;
  switch (page) {
    case SettingsPage::General: w = new GeneralPage(settings_, hooks_, pages_); break;
    case SettingsPage::Appearance: w = new AppearancePage(settings_, hooks_, pages_); break;
    case SettingsPage::Shortcuts: w = new ShortcutsPage(settings_, pages_); break;
    case SettingsPage::About: w = new AboutPage(settings_, hooks_, false, pages_); break;
    case SettingsPage::Devices: w = new DevicesPage(settings_, hooks_, pages_); break;
    case SettingsPage::Agents: w = new AgentsPage(settings_, hooks_, pages_); break;
    case SettingsPage::CloudAccount: w = new CloudAccountPage(settings_, pages_); break;
    case SettingsPage::Automation: w = new AutomationPage(settings_, hooks_, pages_); break;
    case SettingsPage::MoreFromUs: w = new AboutPage(settings_, hooks_, true, pages_); break;
    default:
      // The hook may be unset or return null; either way a page with just its title stands in, so
      // w is never null below.
      if (hooks_.page_for) w = hooks_.page_for(page, pages_);
      if (!w) w = new TitledPage(settings_, page, pages_);
      break;
  }
  w->setObjectName(QString("settings-page-%1").arg(static_cast<size_t>(page)));
  pages_->add_page(w);
  // Widgets made now join the end of the window's tab chain, behind the
  // close button: the close button goes back behind the page's last
  // widget Tab reaches.
  QWidget* last = nullptr;
  // The focus chain is a ring. The walk ends at the first widget outside the page, or back at the
  // page itself when it has no children.
  for (QWidget* n = w->nextInFocusChain(); n != w && w->isAncestorOf(n); n = n->nextInFocusChain())
    if (n->focusPolicy() & Qt::TabFocus) last = n;
  if (last && close_) QWidget::setTabOrder(last, close_);
  return w;
}

void SettingsWindow::show_page() {
  const auto page = static_cast<size_t>(settings_.page());
  QWidget* shown = page_widget(settings_.page());
  // Read before the stack switches. Refreshing the page already on show must leave its scroll
  // position alone.
  const bool other = pages_->shown_page() != shown;
  // Only the shown page counts for the content's size (the stack's own
  // rule), and another page opens at its top.
  pages_->show_page(shown);
  pages_->adjustSize();
  if (other) content_->verticalScrollBar()->setValue(0);
  // A page from the page_for hook may be any QWidget; one that is not a SettingsPageWidget is
  // simply not refreshed.
  if (auto* page_widget = dynamic_cast<SettingsPageWidget*>(shown)) page_widget->refresh();
  for (size_t i = 0; i < nav_.size(); ++i) nav_[i]->setChecked(i == page);
}

// A 1200 by 1000 window gives x = (1200 - 1040) / 2 = 80. A window narrower than the frame gets a
// frame of its own width at x = 0. Needs pages_ to exist, hence its place at the end of the
// constructor.
void SettingsWindow::place() {
  QWidget* window = parentWidget();
  setGeometry(window->rect());
  const int h = window->height();
  const int width = std::min(kSettingsFrameWidth, window->width());
  const int top = static_cast<int>(settings_top_offset(static_cast<float>(h)));
  frame_->setGeometry((window->width() - width) / 2, top, width, settings_frame_height(h));
  if (auto* close = frame_->findChild<QToolButton*>("close-settings", Qt::FindDirectChildrenOnly)) {
    // Over the page's corner, above everything the frame holds.
    close->move(frame_->width() - 14 - close->width(), 14);
    close->raise();
  }
  // Pages that follow the window's size (the theme grid) lay out again.
  if (auto* page = dynamic_cast<SettingsPageWidget*>(pages_->shown_page())) page->refresh();
}

bool SettingsWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) place();
  return QWidget::eventFilter(watched, event);
}

void SettingsWindow::keyPressEvent(QKeyEvent* event) {
  // Only a bare Escape closes; with a modifier held it is swallowed like other keys.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    close_settings();
    return;
  }
  // Enter never closes the window; everything else stays inside it.
  event->accept();
}

void SettingsWindow::paintEvent(QPaintEvent* event) {
  // The shade over the workspace, around the opaque frame only, in bands
  // the raster engine blends on this thread.
  const QColor shade(0, 0, 0, 90);
  QPainter p(this);
  // On a full repaint of a 1200 by 1000 window, taking the 1040 by 720 frame out leaves strips of
  // 140 px above and below and of 80 px at each side.
  for (const QRect& r : event->region() - QRegion(frame_->geometry())) fill_in_bands(p, r, shade, devicePixelRatioF());
}

// The settings and hooks passed here count only on the call that creates the window; when one is
// found, they are dropped.
SettingsWindow* open_settings_window(QWidget* window, Settings& settings, SettingsHooks hooks) {
  auto* shown = window->findChild<SettingsWindow*>(kOverlayName, Qt::FindDirectChildrenOnly);
  if (!shown) shown = new SettingsWindow(window, settings, std::move(hooks));
  shown->open();
  return shown;
}

}  // namespace mirvane::desktop
