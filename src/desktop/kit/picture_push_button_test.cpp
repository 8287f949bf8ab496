#include "desktop/kit/picture_push_button.h"

#include "desktop/kit/kit_test_app.h"

#include <QAccessible>
#include <QImage>
#include <QPixmap>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace mirvane::desktop {
namespace {

const QColor kGround(236, 236, 240);

// A window of a solid colour with a plain button before the one under
// test (for the keyboard's focus to move from): the button painted from
// its picture (`pictured`) or a plain flat QPushButton set up the same
// way, for the reference.
struct Shown {
  std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
  QPushButton* before = nullptr;
  QPushButton* button = nullptr;
  PicturePushButton* pictured = nullptr;
};

Shown shown(bool pictured) {
  Shown s;
  QPalette p = s.window->palette();
  p.setColor(QPalette::Window, kGround);
  s.window->setPalette(p);
  s.window->setAutoFillBackground(true);
  s.before = new QPushButton(QStringLiteral("Before"), s.window.get());
  s.before->setGeometry(10, 6, 80, 30);
  if (pictured) {
    s.pictured = new PicturePushButton(QStringLiteral("Worked for 4s"), s.window.get());
    s.pictured->set_picture_ground(s.window.get());
    s.button = s.pictured;
  } else {
    s.button = new QPushButton(QStringLiteral("Worked for 4s"), s.window.get());
  }
  s.button->setFlat(true);
  s.button->setFocusPolicy(Qt::StrongFocus);
  s.button->setGeometry(10, 46, 160, 30);
  s.window->resize(200, 90);
  s.window->show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(s.window.get()));
  s.window->activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowActive(s.window.get()));
  s.before->setFocus(Qt::OtherFocusReason);
  return s;
}

// Paints the window until the button paints from its picture.
bool pictured_now(Shown& s) {
  return QTest::qWaitFor(
      [&] {
        (void)s.window->grab();
        return s.pictured->picture_valid();
      },
      60000);
}

QImage drawn(Shown& s) { return s.window->grab().toImage(); }

struct Change {
  const char* name;
  std::function<void(Shown&)> apply;
  // What sets the button up before its picture is made.
  std::function<void(Shown&)> prepare = {};
  // Whether the style draws the change at all (a flat button shows no
  // focus frame; the style draws no hover on a push button).
  bool visible = true;
};

// After each change of what the button draws, by the user's mouse and
// keyboard or by its owner, the button painted from its picture draws what
// a plain button drawn through the same change draws: its first paint
// after the change is not the stale picture, and the picture made again
// draws the same.
TEST(PicturePushButton, DrawsWhatAPlainButtonDrawsAfterEachChange) {
  testing::offscreen_app();
  const QPoint middle(80, 15);
  const auto raised = [](Shown& s) { s.button->setFlat(false); };
  const std::vector<Change> changes = {
      {"nothing", [](Shown&) {}, {}, false},
      {"hovered", [&](Shown& s) { QTest::mouseMove(s.button, middle); }, raised, false},
      {"held down", [&](Shown& s) { QTest::mousePress(s.button, Qt::LeftButton, {}, middle); }},
      {"keyboard focus", [](Shown& s) { QTest::keyClick(s.before, Qt::Key_Tab); }, raised},
      {"text", [](Shown& s) { s.button->setText(QStringLiteral("Worked for 1m 35s")); }},
      {"icon",
       [](Shown& s) {
         QPixmap icon(12, 12);
         icon.fill(QColor(200, 40, 40));
         s.button->setIcon(QIcon(icon));
       }},
      {"checked",
       [](Shown& s) {
         s.button->setCheckable(true);
         s.button->setChecked(true);
       }},
      {"not flat", raised},
      {"resized", [](Shown& s) { s.button->resize(120, 26); }},
      {"text colour",
       [](Shown& s) {
         QPalette p = s.button->palette();
         p.setColor(QPalette::ButtonText, QColor(200, 40, 40));
         s.button->setPalette(p);
       }},
      {"font",
       [](Shown& s) {
         QFont f = s.button->font();
         f.setPixelSize(17);
         f.setBold(true);
         s.button->setFont(f);
       }},
      {"disabled", [](Shown& s) { s.button->setEnabled(false); }},
      {"right to left", [](Shown& s) { s.button->setLayoutDirection(Qt::RightToLeft); },
       [](Shown& s) {
         QPixmap icon(12, 12);
         icon.fill(QColor(40, 40, 200));
         s.button->setIcon(QIcon(icon));
       }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    // The reference first: the window shown last stays the active one, and
    // a button held down is let go when its window is left.
    Shown direct = shown(false);
    if (change.prepare) change.prepare(direct);
    change.apply(direct);
    const QImage want = drawn(direct);
    Shown pictured = shown(true);
    if (change.prepare) change.prepare(pictured);
    ASSERT_TRUE(pictured_now(pictured));
    const QImage unchanged = drawn(pictured);
    change.apply(pictured);
    EXPECT_EQ(drawn(pictured), want);
    if (change.visible) {
      EXPECT_NE(want, unchanged);
    }
    ASSERT_TRUE(pictured_now(pictured));
    EXPECT_EQ(drawn(pictured), want);
  }
}

// A new colour of the ground is never painted over by the picture made on
// the old one; with no ground the button paints directly.
TEST(PicturePushButton, FollowsItsGroundsColour) {
  testing::offscreen_app();
  Shown pictured = shown(true);
  ASSERT_TRUE(pictured_now(pictured));
  auto darken = [](Shown& s) {
    QPalette p = s.window->palette();
    p.setColor(QPalette::Window, QColor(24, 24, 27));
    s.window->setPalette(p);
  };
  darken(pictured);
  Shown direct = shown(false);
  darken(direct);
  const QImage want = drawn(direct);
  EXPECT_EQ(drawn(pictured), want);
  ASSERT_TRUE(pictured_now(pictured));
  EXPECT_EQ(drawn(pictured), want);

  pictured.pictured->set_picture_ground(nullptr);
  for (int i = 0; i < 4; ++i) {
    (void)drawn(pictured);
    QTest::qWait(1);
  }
  EXPECT_FALSE(pictured.pictured->picture_valid());
  EXPECT_EQ(drawn(pictured), want);
}

// Painted from its picture, the button still clicks by mouse and by the
// keyboard's space and tells accessibility its text as its name.
TEST(PicturePushButton, ClicksAndReadsAsTheButtonItIs) {
  testing::offscreen_app();
  Shown s = shown(true);
  ASSERT_TRUE(pictured_now(s));
  int clicks = 0;
  QObject::connect(s.button, &QPushButton::clicked, [&] { ++clicks; });
  QTest::keyClick(s.before, Qt::Key_Tab);
  ASSERT_TRUE(s.button->hasFocus());
  QTest::keyClick(s.button, Qt::Key_Space);
  EXPECT_EQ(clicks, 1);
  ASSERT_TRUE(pictured_now(s));
  QTest::mouseClick(s.button, Qt::LeftButton, {}, QPoint(80, 15));
  EXPECT_EQ(clicks, 2);
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(s.button);
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(face->role(), QAccessible::Button);
  EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("Worked for 4s"));
}

}  // namespace
}  // namespace mirvane::desktop
