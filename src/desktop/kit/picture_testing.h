// Test support for the kept pictures of widgets (kit/widget_picture.h,
// kit/text_picture.h): painting a window until a picture is made.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QPalette>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace mirvane::desktop::testing {

// Shows `window` at `size`, filled with `ground` (its Window colour), waits
// until it is exposed and active, and gives `focus` the keyboard's focus.
inline void show_on_ground(QWidget& window, QColor ground, QSize size, QWidget& focus) {
  QPalette p = window.palette();
  p.setColor(QPalette::Window, ground);
  window.setPalette(p);
  window.setAutoFillBackground(true);
  window.resize(size);
  window.show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
  focus.setFocus(Qt::OtherFocusReason);
}

// Paints `window` until `made()` says the picture under test is made: a
// change that comes meanwhile (the window made active late on a loaded
// machine) drops a picture on its way, and the next paints make it again.
// False if it is not made within a minute.
inline bool paint_until_pictured(QWidget& window, const std::function<bool()>& made) {
  return QTest::qWaitFor(
      [&] {
        (void)window.grab();
        return made();
      },
      60000);
}

// The ground under a pictured widget takes a new colour: `pictured` (a
// window whose picture `made` tells of) and `direct` (the same window with
// the widget painted directly) both take `colour` as their Window colour;
// `pictured` must then draw what `direct` draws at once (not the picture
// made on the old colour) and again once its picture is made anew.
// Returns what `direct` draws.
inline QImage expect_follows_window_colour(QWidget& pictured, QWidget& direct, const std::function<bool()>& made,
                                           QColor colour) {
  for (QWidget* window : {&pictured, &direct}) {
    QPalette p = window->palette();
    p.setColor(QPalette::Window, colour);
    window->setPalette(p);
  }
  const QImage want = direct.grab().toImage();
  EXPECT_EQ(pictured.grab().toImage(), want);
  EXPECT_TRUE(paint_until_pictured(pictured, made));
  EXPECT_EQ(pictured.grab().toImage(), want);
  return want;
}

// For each change of what a pictured widget draws, by the user's mouse and
// keyboard or by its owner, the widget painted from its picture draws what
// one painted directly draws through the same change: its first paint
// after the change is not the stale picture, and the picture made again
// draws the same. `shown(pictured)` makes a window with the widget, as
// `Shown` (its `window`, and `pictured`, the widget when pictured);
// `Change` has a `name`, an `apply`, an optional `prepare` (what sets the
// widget up before its picture is made) and whether the change is
// `visible` at all.
template <typename Shown, typename Change>
void expect_draws_as_direct(const std::vector<Change>& changes, Shown (*shown)(bool)) {
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    // The reference first: the window shown last stays the active one, and
    // a button held down is let go when its window is left.
    Shown direct = shown(false);
    if (change.prepare) change.prepare(direct);
    change.apply(direct);
    const QImage want = direct.window->grab().toImage();
    Shown pictured = shown(true);
    if (change.prepare) change.prepare(pictured);
    const auto made = [&] { return pictured.pictured->picture_valid(); };
    ASSERT_TRUE(paint_until_pictured(*pictured.window, made));
    const QImage unchanged = pictured.window->grab().toImage();
    change.apply(pictured);
    EXPECT_EQ(pictured.window->grab().toImage(), want);
    if (change.visible) {
      EXPECT_NE(want, unchanged);
    }
    ASSERT_TRUE(paint_until_pictured(*pictured.window, made));
    EXPECT_EQ(pictured.window->grab().toImage(), want);
  }
}

// A widget that can have no picture: painted a few times, `window` has
// still none (`made` says false) and draws `want`.
inline void expect_painted_directly(QWidget& window, const std::function<bool()>& made, const QImage& want) {
  for (int i = 0; i < 4; ++i) {
    (void)window.grab();
    QTest::qWait(1);
  }
  EXPECT_FALSE(made());
  EXPECT_EQ(window.grab().toImage(), want);
}

// A button painted from its picture (in `window`, `made` telling of it)
// clicks by the keyboard's space, the focus moved to it by Tab from
// `before`, and by the mouse at `at`: two clicks in all.
inline void expect_clicks_by_keys_and_mouse(QWidget& window, QAbstractButton& before, QAbstractButton& button,
                                            const std::function<bool()>& made, QPoint at) {
  int clicks = 0;
  const QMetaObject::Connection counting = QObject::connect(&button, &QAbstractButton::clicked, [&] { ++clicks; });
  QTest::keyClick(&before, Qt::Key_Tab);
  EXPECT_TRUE(button.hasFocus());
  QTest::keyClick(&button, Qt::Key_Space);
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(paint_until_pictured(window, made));
  QTest::mouseClick(&button, Qt::LeftButton, {}, at);
  EXPECT_EQ(clicks, 2);
  QObject::disconnect(counting);
}

}  // namespace mirvane::desktop::testing
