#include "desktop/kit/picture_push_button.h"

#include "desktop/kit/kit_test_app.h"
#include "desktop/kit/picture_testing.h"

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
  testing::show_on_ground(*s.window, kGround, QSize(200, 90), *s.before);
  return s;
}

// Paints the window until the button paints from its picture.
bool pictured_now(Shown& s) {
  return testing::paint_until_pictured(*s.window, [&] { return s.pictured->picture_valid(); });
}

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
  testing::expect_draws_as_direct(changes, &shown);
}

// A new colour of the ground is never painted over by the picture made on
// the old one; with no ground the button paints directly.
TEST(PicturePushButton, FollowsItsGroundsColour) {
  testing::offscreen_app();
  Shown pictured = shown(true);
  ASSERT_TRUE(pictured_now(pictured));
  Shown direct = shown(false);
  const QImage want = testing::expect_follows_window_colour(
      *pictured.window, *direct.window, [&] { return pictured.pictured->picture_valid(); }, QColor(24, 24, 27));

  pictured.pictured->set_picture_ground(nullptr);
  testing::expect_painted_directly(*pictured.window, [&] { return pictured.pictured->picture_valid(); }, want);
}

// Painted from its picture, the button still clicks by mouse and by the
// keyboard's space and tells accessibility its text as its name.
TEST(PicturePushButton, ClicksAndReadsAsTheButtonItIs) {
  testing::offscreen_app();
  Shown s = shown(true);
  ASSERT_TRUE(pictured_now(s));
  testing::expect_clicks_by_keys_and_mouse(*s.window, *s.before, *s.button,
                                           [&] { return s.pictured->picture_valid(); }, QPoint(80, 15));
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(s.button);
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(face->role(), QAccessible::Button);
  EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("Worked for 4s"));
}

}  // namespace
}  // namespace mirvane::desktop
