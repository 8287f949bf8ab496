#include "desktop/kit/picture_tool_button.h"

#include "desktop/kit/kit_test_app.h"
#include "desktop/kit/picture_testing.h"

#include <QAccessible>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace mirvane::desktop {
namespace {

const QColor kGround(236, 236, 240);

QIcon square_icon(QColor colour) {
  QPixmap icon(16, 16);
  icon.fill(colour);
  return QIcon(icon);
}

// A window of a solid colour with a plain button before the one under
// test (for the keyboard's focus to move from): the button painted from
// its picture (`pictured`) or a plain QToolButton set up the same way, for
// the reference. Both are icon buttons raised on hover, as a turn's copy
// button.
struct Shown {
  std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
  QToolButton* before = nullptr;
  QToolButton* button = nullptr;
  PictureToolButton* pictured = nullptr;
};

Shown shown(bool pictured) {
  Shown s;
  s.before = new QToolButton(s.window.get());
  s.before->setGeometry(10, 6, 28, 28);
  s.before->setFocusPolicy(Qt::StrongFocus);
  if (pictured) {
    s.pictured = new PictureToolButton(s.window.get());
    s.pictured->set_picture_ground(s.window.get());
    s.button = s.pictured;
  } else {
    s.button = new QToolButton(s.window.get());
  }
  s.button->setAutoRaise(true);
  s.button->setFocusPolicy(Qt::StrongFocus);
  s.button->setIcon(square_icon(QColor(90, 90, 100)));
  s.button->setToolTip(QStringLiteral("Copy"));
  s.button->setGeometry(10, 46, 28, 28);
  testing::show_on_ground(*s.window, kGround, QSize(120, 90), *s.before);
  return s;
}

bool pictured_now(Shown& s) {
  return testing::paint_until_pictured(*s.window, [&] { return s.pictured->picture_valid(); });
}

QImage drawn(Shown& s) { return s.window->grab().toImage(); }

struct Change {
  const char* name;
  std::function<void(Shown&)> apply;
  // Whether the change shows at all.
  bool visible = true;
  std::function<void(Shown&)> prepare = {};
};

// After each change of what the button draws, by the user's mouse and
// keyboard or by its owner, the button painted from its picture draws what
// a plain tool button drawn through the same change draws.
TEST(PictureToolButton, DrawsWhatAPlainToolButtonDrawsAfterEachChange) {
  testing::offscreen_app();
  const QPoint middle(14, 14);
  const std::vector<Change> changes = {
      {"nothing", [](Shown&) {}, false},
      // The style draws the hover of neither kind of tool button here.
      {"hovered", [&](Shown& s) { QTest::mouseMove(s.button, middle); }, false},
      {"held down", [&](Shown& s) { QTest::mousePress(s.button, Qt::LeftButton, {}, middle); }},
      {"keyboard focus", [](Shown& s) { QTest::keyClick(s.before, Qt::Key_Tab); }},
      {"icon", [](Shown& s) { s.button->setIcon(square_icon(QColor(200, 40, 40))); }},
      {"checked",
       [](Shown& s) {
         s.button->setCheckable(true);
         s.button->setChecked(true);
       }},
      {"not raised on hover", [](Shown& s) { s.button->setAutoRaise(false); }, false},
      {"hovered, not raised on hover",
       [&](Shown& s) {
         s.button->setAutoRaise(false);
         QTest::mouseMove(s.button, middle);
       },
       false},
      {"resized", [](Shown& s) { s.button->resize(40, 24); }},
      {"text beside the icon",
       [](Shown& s) {
         s.button->setText(QStringLiteral("Copy"));
         s.button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
         s.button->resize(70, 28);
       }},
      {"button colour",
       [](Shown& s) {
         s.button->setAutoRaise(false);
         QPalette p = s.button->palette();
         p.setColor(QPalette::Button, QColor(200, 40, 40));
         s.button->setPalette(p);
       }},
      {"disabled", [](Shown& s) { s.button->setEnabled(false); }},
      {"menu arrow",
       [](Shown& s) {
         s.button->setMenu(new QMenu(s.button));
         s.button->setPopupMode(QToolButton::MenuButtonPopup);
       }},
  };
  testing::expect_draws_as_direct(changes, &shown);
}

// On a ground that paints itself the button is told the colour under it;
// a new ground colour is never painted over by the picture made on the
// old one; with neither it paints directly.
TEST(PictureToolButton, StandsOnTheColourItIsTold) {
  testing::offscreen_app();
  Shown pictured = shown(true);
  pictured.pictured->set_picture_ground(nullptr);
  pictured.pictured->set_picture_background(kGround);
  ASSERT_TRUE(pictured_now(pictured));
  Shown direct = shown(false);
  EXPECT_EQ(drawn(pictured), drawn(direct));

  pictured.pictured->set_picture_ground(pictured.window.get());
  ASSERT_TRUE(pictured_now(pictured));
  const QImage want = testing::expect_follows_window_colour(
      *pictured.window, *direct.window, [&] { return pictured.pictured->picture_valid(); }, QColor(24, 24, 27));

  pictured.pictured->set_picture_ground(nullptr);
  testing::expect_painted_directly(*pictured.window, [&] { return pictured.pictured->picture_valid(); }, want);
}

// Painted from its picture, the button still clicks by mouse and by the
// keyboard's space and reads to accessibility as a plain tool button does.
TEST(PictureToolButton, ClicksAndReadsAsTheButtonItIs) {
  testing::offscreen_app();
  Shown s = shown(true);
  ASSERT_TRUE(pictured_now(s));
  testing::expect_clicks_by_keys_and_mouse(*s.window, *s.before, *s.button,
                                           [&] { return s.pictured->picture_valid(); }, QPoint(14, 14));
  Shown plain = shown(false);
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(s.button);
  QAccessibleInterface* plain_face = QAccessible::queryAccessibleInterface(plain.button);
  ASSERT_NE(face, nullptr);
  ASSERT_NE(plain_face, nullptr);
  EXPECT_EQ(face->role(), plain_face->role());
  EXPECT_EQ(face->text(QAccessible::Name), plain_face->text(QAccessible::Name));
  EXPECT_EQ(face->text(QAccessible::Description), plain_face->text(QAccessible::Description));
  EXPECT_TRUE(face->actionInterface() != nullptr);
}

}  // namespace
}  // namespace mirvane::desktop
