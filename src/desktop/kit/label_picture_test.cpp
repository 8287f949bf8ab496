#include "desktop/kit/label_picture.h"

#include "desktop/kit/kit_test_app.h"
#include "desktop/kit/picture_label.h"
#include "desktop/kit/picture_testing.h"
#include "desktop/kit/selectable_label.h"

#include <QCursor>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace mirvane::desktop {
namespace {

// A window of a solid colour holding one label at a fixed place: the
// label painted from its picture (`pictured`) or a plain QLabel set up the
// same way, for the reference.
const QColor kUnder(236, 236, 240);

struct Shown {
  std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
  QLabel* label = nullptr;
  PictureLabel* pictured = nullptr;
};

// `under`: the colour the pictured label is told it stands on.
Shown shown(bool pictured, const std::function<void(QLabel&)>& change = {}, QColor under = kUnder) {
  Shown s;
  QPalette p = s.window->palette();
  p.setColor(QPalette::Window, kUnder);
  s.window->setPalette(p);
  s.window->setAutoFillBackground(true);
  if (pictured) {
    s.pictured = new PictureLabel(QStringLiteral("rust"), under, s.window.get());
    s.label = s.pictured;
  } else {
    s.label = new QLabel(QStringLiteral("rust"), s.window.get());
  }
  s.label->setTextFormat(Qt::PlainText);
  s.label->setGeometry(10, 6, 160, 40);
  s.window->resize(200, 60);
  s.window->show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(s.window.get()));
  if (change) change(*s.label);
  return s;
}

// Paints the window until the label paints from its picture.
bool pictured_now(Shown& s) {
  return testing::paint_until_pictured(*s.window, [&] { return s.pictured->picture_valid(); });
}

// After each change of what the label draws from, the label painted from
// its picture draws what a plain label draws: its first paint after the
// change is not the stale picture, and the picture made again draws the
// same.
TEST(LabelPicture, DrawsWhatAPlainLabelDrawsAfterEachChange) {
  testing::offscreen_app();
  struct Change {
    const char* name;
    std::function<void(QLabel&)> apply;
  };
  const std::vector<Change> changes = {
      {"nothing", [](QLabel&) {}},
      {"text", [](QLabel& l) { l.setText(QStringLiteral("python")); }},
      {"wrapped text",
       [](QLabel& l) {
         l.setWordWrap(true);
         l.setText(QStringLiteral("a longer text that wraps onto a second line"));
       }},
      {"resized", [](QLabel& l) { l.resize(40, 30); }},
      {"text colour",
       [](QLabel& l) {
         QPalette p = l.palette();
         p.setColor(QPalette::WindowText, QColor(200, 40, 40));
         l.setPalette(p);
       }},
      {"font",
       [](QLabel& l) {
         QFont f = l.font();
         f.setPixelSize(19);
         f.setBold(true);
         l.setFont(f);
       }},
      {"disabled", [](QLabel& l) { l.setEnabled(false); }},
      {"aligned right", [](QLabel& l) { l.setAlignment(Qt::AlignRight | Qt::AlignVCenter); }},
      {"indented", [](QLabel& l) { l.setIndent(24); }},
      {"margins", [](QLabel& l) { l.setContentsMargins(30, 12, 0, 0); }},
      {"right to left", [](QLabel& l) { l.setLayoutDirection(Qt::RightToLeft); }},
      {"framed", [](QLabel& l) { l.setFrameStyle(QFrame::Box | QFrame::Plain); }},
      {"foreground role", [](QLabel& l) { l.setForegroundRole(QPalette::Highlight); }},
  };
  for (const Change& change : changes) {
    Shown pictured = shown(true);
    ASSERT_TRUE(pictured_now(pictured)) << change.name;
    const QImage unchanged = pictured.window->grab().toImage();
    change.apply(*pictured.label);
    const QImage drawn = pictured.window->grab().toImage();
    Shown direct = shown(false, change.apply);
    const QImage want = direct.window->grab().toImage();
    EXPECT_EQ(drawn, want) << change.name;
    // A plain text's direction follows its letters, not the label's.
    if (std::string_view(change.name) != "nothing" && std::string_view(change.name) != "right to left") {
      EXPECT_NE(want, unchanged) << change.name;
    }
    ASSERT_TRUE(pictured_now(pictured)) << change.name;
    EXPECT_EQ(pictured.window->grab().toImage(), want) << change.name;
  }
}

// A label told no colour under it (or a translucent one), or that fills
// its own background, is styled by a style sheet (its own or its
// window's) or lets the mouse select its text paints directly, as it did.
TEST(LabelPicture, PaintsDirectlyWhereAPictureCouldDrawApart) {
  testing::offscreen_app();
  struct Setup {
    QColor under;
    std::function<void(QLabel&)> apply;
  };
  const std::vector<Setup> setups = {
      {QColor(), {}},
      {QColor(236, 236, 240, 128), {}},
      {kUnder, [](QLabel& l) { l.setAutoFillBackground(true); }},
      {kUnder, [](QLabel& l) { l.setStyleSheet(QStringLiteral("QLabel{background:#fee;border-radius:4px;}")); }},
      {kUnder, [](QLabel& l) { l.setTextInteractionFlags(Qt::TextSelectableByMouse); }},
      {kUnder, [](QLabel& l) { l.parentWidget()->setStyleSheet(QStringLiteral("QLabel{color:#a33;}")); }},
  };
  for (const Setup& setup : setups) {
    Shown pictured = shown(true, setup.apply, setup.under);
    for (int i = 0; i < 4; ++i) {
      (void)pictured.window->grab();
      QTest::qWait(1);
    }
    EXPECT_FALSE(pictured.pictured->picture_valid());
    Shown direct = shown(false, setup.apply);
    EXPECT_EQ(pictured.window->grab().toImage(), direct.window->grab().toImage());
  }
}

// A selectable label paints from its picture until the pointer reaches
// it; then it is the selectable label, and a drag over it selects (and
// shows the selection) instead of showing the old picture.
TEST(LabelPicture, SelectableLabelPaintsItsSelectionOnceUsed) {
  testing::offscreen_app();
  // The pointer away from the window, which it enters later.
  QCursor::setPos(QPoint(-1000, -1000));
  QWidget window;
  QPalette p = window.palette();
  p.setColor(QPalette::Window, kUnder);
  window.setPalette(p);
  window.setAutoFillBackground(true);
  auto* label = new SelectableLabel(&window);
  label->set_picture_background(kUnder);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setText(QStringLiteral("Please do step 9996"));
  // As a row's layout places it: its height for its width.
  label->setGeometry(4, 4, 200, label->heightForWidth(200));
  window.resize(label->width() + 8, label->height() + 8);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ASSERT_FALSE(label->selection_ready());
  ASSERT_TRUE(testing::paint_until_pictured(window, [&] { return label->picture_valid(); }));
  const QImage before = window.grab().toImage();
  QTest::mouseMove(label, QPoint(2, label->height() / 2));
  ASSERT_TRUE(QTest::qWaitFor([&] { return label->selection_ready(); }, 60000));
  QTest::mousePress(label, Qt::LeftButton, Qt::NoModifier, QPoint(2, label->height() / 2));
  QTest::mouseMove(label, QPoint(label->width() - 2, label->height() / 2));
  QTest::mouseRelease(label, Qt::LeftButton, Qt::NoModifier, QPoint(label->width() - 2, label->height() / 2));
  EXPECT_EQ(label->selectedText(), label->text());
  EXPECT_FALSE(label->picture_valid());
  EXPECT_NE(window.grab().toImage(), before);
}

// A selectable label told the widget it stands on paints from a picture on
// that widget's colour, and a new colour of it is never painted over by the
// picture made on the old one.
TEST(LabelPicture, SelectableLabelFollowsItsGroundsColour) {
  testing::offscreen_app();
  QCursor::setPos(QPoint(-1000, -1000));
  struct Window {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    SelectableLabel* label = nullptr;
  };
  const auto make = [](bool ground) {
    Window w;
    QPalette p = w.window->palette();
    p.setColor(QPalette::Window, kUnder);
    w.window->setPalette(p);
    w.window->setAutoFillBackground(true);
    w.label = new SelectableLabel(w.window.get());
    if (ground) w.label->set_picture_ground(w.window.get());
    w.label->setTextFormat(Qt::PlainText);
    w.label->setText(QStringLiteral("Working"));
    w.label->setGeometry(4, 4, 120, w.label->heightForWidth(120));
    w.window->resize(130, w.label->height() + 8);
    w.window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w.window.get()));
    return w;
  };
  Window pictured = make(true);
  const auto made = [&] { return pictured.label->picture_valid(); };
  ASSERT_TRUE(testing::paint_until_pictured(*pictured.window, made));
  Window direct = make(false);
  EXPECT_EQ(pictured.window->grab().toImage(), direct.window->grab().toImage());
  (void)testing::expect_follows_window_colour(*pictured.window, *direct.window, made, QColor(24, 24, 27));
  EXPECT_FALSE(pictured.label->selection_ready());
}

}  // namespace
}  // namespace mirvane::desktop
