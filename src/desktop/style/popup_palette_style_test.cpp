/*
 * Opens a menu, a popover and a parentless menu under PopupPaletteStyle and checks both the
 * palette each reports and, for the first two, the colour painted. Those two hang from a label
 * inside a window with its own dark palette, so the window's colours must reach them through that
 * label. They are opened, hidden and opened again after the window's palette changes, which shows
 * that the link outlasts the first polish.
 */
#include "desktop/style/popup_palette_style.h"

#include "offscreen_app.h"
#include "painted_colour.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMenu>
#include <QStyleFactory>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>

namespace mirvane::desktop {
namespace {

QPalette dark_palette(QColor window) {
  QPalette p;
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::WindowText, QColor("#e4e4e7"));
  p.setColor(QPalette::Base, window);
  p.setColor(QPalette::Text, QColor("#e4e4e7"));
  p.setColor(QPalette::Button, window.lighter(130));
  p.setColor(QPalette::ButtonText, QColor("#e4e4e7"));
  return p;
}

// Fusion paints a menu a shade lighter than its window colour.
bool near(QColor a, QColor b) {
  // Each channel may differ by up to 4 of 255: #18181b (24, 24, 27) matches (28, 28, 31) but not
  // (29, 24, 27).
  return std::abs(a.red() - b.red()) <= 4 && std::abs(a.green() - b.green()) <= 4 && std::abs(a.blue() - b.blue()) <= 4;
}

// Menus and popovers opened from a window that has a palette of its own
// (a theme) show that palette and font, in their own widgets too, and
// follow a later change; a pop-up of no window keeps the application's.
TEST(PopupPaletteStyle, PopUpsShowTheirWindowsPaletteAndFollowIt) {
  testing::OffscreenApp app;
  QApplication::setStyle(new PopupPaletteStyle(QStyleFactory::create("Fusion")));
  // Read after setStyle(), which may reset the application's palette.
  const QColor app_window = QApplication::palette().color(QPalette::Window);
  QWidget window;
  window.setPalette(dark_palette(QColor("#18181b")));
  QFont font = window.font();
  font.setPixelSize(17);
  window.setFont(font);
  auto* anchor = new QLabel("anchor", &window);
  window.resize(400, 300);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  QMenu menu(anchor);
  menu.addAction("First");
  menu.addAction("Second");
  auto* popover = new QFrame(anchor, Qt::Popup);
  auto* row = new QLabel("row", popover);
  (new QVBoxLayout(popover))->addWidget(row);
  struct Opened {
    const char* what;
    QWidget* popup;
    QWidget* inner;
    std::function<void()> open;
  };
  // The menu is its own inner widget; for the popover the check is on the row, so the palette must
  // also pass from the pop-up to its child.
  const std::vector<Opened> opened{
      {"menu", &menu, &menu, [&] { menu.popup(window.mapToGlobal(QPoint(10, 10))); }},
      {"popover", popover, row, [&] { popover->show(); }},
  };
  for (const Opened& o : opened) {
    SCOPED_TRACE(o.what);
    o.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(o.popup));
    EXPECT_EQ(o.inner->palette().color(QPalette::Window), QColor("#18181b"));
    EXPECT_EQ(o.inner->font().pixelSize(), 17);
    EXPECT_PRED2(near, testing::most_painted(o.popup), QColor("#18181b"));
    o.popup->hide();
  }

  // Both pop-ups are hidden at this point, so the second round covers a change made while they are
  // closed.
  window.setPalette(dark_palette(QColor("#101010")));
  for (const Opened& o : opened) {
    SCOPED_TRACE(o.what);
    o.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(o.popup));
    EXPECT_EQ(o.inner->palette().color(QPalette::Window), QColor("#101010"));
    EXPECT_PRED2(near, testing::most_painted(o.popup), QColor("#101010"));
    o.popup->hide();
  }

  QMenu lone;
  lone.addAction("Alone");
  lone.popup(QPoint(0, 0));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&lone));
  EXPECT_EQ(lone.palette().color(QPalette::Window), app_window);
}

}  // namespace
}  // namespace mirvane::desktop
