#include "desktop/kit/text_picture.h"

#include "desktop/kit/kit_test_app.h"
#include "desktop/kit/picture_testing.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QScrollBar>
#include <QTest>
#include <QTextBrowser>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::desktop {
namespace {

// A read-only text view painted through its picture, as the transcript's
// texts are; `pictured` false paints it directly, for the reference.
class PicturedText : public QTextBrowser {
 public:
  explicit PicturedText(bool pictured, QColor background = QColor()) {
    setOpenLinks(false);
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QTextEdit::NoWrap);
    if (pictured) picture = new TextPicture(*this, background);
  }
  TextPicture* picture = nullptr;

 protected:
  void paintEvent(QPaintEvent* e) override {
    if (!picture) {
      QTextBrowser::paintEvent(e);
      return;
    }
    picture->paint(e, [this](QPaintEvent* event) { QTextBrowser::paintEvent(event); });
  }
};

const QString kText = QStringLiteral(
    "<p>The first line of a reply that runs on well past the width of its view</p>"
    "<p>A <b>second</b> line with a <a href=\"next.md\">link</a></p><p>Third</p><p>Fourth</p>");

std::unique_ptr<PicturedText> shown(bool pictured, const std::function<void(PicturedText&)>& change = {}) {
  auto view = std::make_unique<PicturedText>(pictured);
  view->setHtml(kText);
  view->resize(220, 70);
  view->show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
  if (change) change(*view);
  return view;
}

// Paints `view` until it paints from its picture.
bool pictured_now(PicturedText& view) {
  return testing::paint_until_pictured(view, [&] { return view.picture->valid(); });
}

// After each change that alters what the view draws, driven as a user or
// the transcript drives it, the view painted from its picture draws what
// the same view painted directly draws: its first paint after the change
// is not the stale picture, and the picture made again draws the same.
TEST(TextPicture, DrawsWhatADirectPaintDrawsAfterEachChange) {
  testing::offscreen_app();
  const auto drag = [](PicturedText& v) {
    QWidget* port = v.viewport();
    QTest::mousePress(port, Qt::LeftButton, Qt::NoModifier, QPoint(2, 8));
    QTest::mouseMove(port, QPoint(150, 30));
    QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, QPoint(150, 30));
  };
  struct Change {
    const char* name;
    std::function<void(PicturedText&)> apply;
  };
  const std::vector<Change> changes = {
      {"nothing", [](PicturedText&) {}},
      {"drag selects", drag},
      {"click clears the selection",
       [&](PicturedText& v) {
         drag(v);
         (void)v.grab();
         QTest::mouseClick(v.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 60));
       }},
      {"select all", [](PicturedText& v) { v.selectAll(); }},
      {"text comes in", [](PicturedText& v) { QTextCursor(v.document()).insertText(QStringLiteral("New ")); }},
      {"new text", [](PicturedText& v) { v.setHtml(QStringLiteral("<p>Other words</p>")); }},
      {"format of a word",
       [](PicturedText& v) {
         QTextCursor c(v.document());
         c.setPosition(4);
         c.setPosition(9, QTextCursor::KeepAnchor);
         QTextCharFormat f;
         f.setForeground(Qt::red);
         c.mergeCharFormat(f);
       }},
      {"scrolled down", [](PicturedText& v) { v.verticalScrollBar()->setValue(v.verticalScrollBar()->maximum()); }},
      {"scrolled right", [](PicturedText& v) { v.horizontalScrollBar()->setValue(40); }},
      {"resized", [](PicturedText& v) { v.resize(180, 90); }},
      {"palette",
       [](PicturedText& v) {
         QPalette p = v.palette();
         p.setColor(QPalette::Base, QColor(30, 30, 40));
         p.setColor(QPalette::Text, QColor(230, 230, 200));
         v.setPalette(p);
       }},
      {"font",
       [](PicturedText& v) {
         QFont f = v.font();
         f.setPixelSize(17);
         v.setFont(f);
       }},
  };
  for (const Change& change : changes) {
    auto pictured = shown(true);
    // The picture the change must not leave in place.
    ASSERT_TRUE(pictured_now(*pictured)) << change.name;
    const QImage unchanged = pictured->grab().toImage();
    change.apply(*pictured);
    const QImage drawn = pictured->grab().toImage();
    auto direct = shown(false, change.apply);
    const QImage want = direct->grab().toImage();
    EXPECT_EQ(drawn, want) << change.name;
    if (std::string_view(change.name) != "nothing" && std::string_view(change.name) != "click clears the selection") {
      EXPECT_NE(want, unchanged) << change.name;
    }
    ASSERT_TRUE(pictured_now(*pictured)) << change.name;
    EXPECT_EQ(pictured->grab().toImage(), want) << change.name;
  }
}

// A drag over the text selects it and Ctrl+C copies it, and the selection
// shows: the picture does not stand in for the text's own handling.
TEST(TextPicture, DragSelectsAndCopyCopies) {
  testing::offscreen_app();
  auto view = shown(true);
  view->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
  ASSERT_TRUE(pictured_now(*view));
  const QImage before = view->grab().toImage();
  QWidget* port = view->viewport();
  QTest::mousePress(port, Qt::LeftButton, Qt::NoModifier, QPoint(2, 8));
  QTest::mouseMove(port, QPoint(60, 8));
  QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, QPoint(60, 8));
  const QString selected = view->textCursor().selectedText();
  ASSERT_FALSE(selected.isEmpty());
  EXPECT_TRUE(QStringLiteral("The first line").startsWith(selected) || selected.startsWith(QStringLiteral("The first")))
      << selected.toStdString();
  EXPECT_NE(view->grab().toImage(), before);
  QTest::keyClick(port, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), selected);
}

// Where the picture could draw apart it paints the view directly: a
// viewport that fills no background and no opaque colour to paint on; and
// so does a view whose picture would be too large to keep.
TEST(TextPicture, PaintsDirectlyWithoutAnOpaqueBackground) {
  testing::offscreen_app();
  struct Case {
    const char* name;
    QColor background;  // what the view is pictured on
    bool own_fill;      // the viewport fills its background
    QSize size;
    bool pictured;
  };
  const Case cases[] = {
      {"no fill, nothing to paint on", QColor(), false, QSize(220, 70), false},
      {"no fill, a translucent colour", QColor(10, 20, 30, 128), false, QSize(220, 70), false},
      {"too large to keep (a long reply shown whole)", QColor(), true, QSize(1000, 2400), false},
      {"no fill, an opaque colour", QColor(10, 20, 30), false, QSize(220, 70), true},
  };
  for (const Case& c : cases) {
    auto view = std::make_unique<PicturedText>(true, c.background);
    view->viewport()->setAutoFillBackground(c.own_fill);
    view->setHtml(kText);
    view->resize(c.size);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get())) << c.name;
    if (c.pictured) {
      EXPECT_TRUE(pictured_now(*view)) << c.name;
      continue;
    }
    (void)view->grab();
    (void)view->grab();
    QApplication::processEvents();
    EXPECT_FALSE(view->picture->valid()) << c.name;
  }
}

}  // namespace
}  // namespace mirvane::desktop
