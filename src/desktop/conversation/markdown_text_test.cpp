#include "desktop/conversation/markdown_text.h"

#include "offscreen_app.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace mirvane::desktop {
namespace {

// A reply's height for a width is the height of its text laid out afresh
// at that width, also when it was asked for that width before: after text
// streamed in at the same width, after other widths, and back at the first
// width.
TEST(MarkdownText, HeightForAWidthFollowsTheTextAndTheWidth) {
  testing::OffscreenApp app;
  const std::string words = "Some words of a reply that wrap when the line is narrow enough.";
  MarkdownText view(words, nullptr);
  // The height of a copy of the view's document laid out at `width`.
  const auto fresh = [&](int width) {
    std::unique_ptr<QTextDocument> copy(view.document()->clone());
    copy->setTextWidth(width);
    return static_cast<int>(copy->size().height()) + 2;
  };
  // The first question makes the text edit lay its document out at its own
  // width.
  (void)view.heightForWidth(300);
  const int wide = view.heightForWidth(600);
  EXPECT_EQ(wide, fresh(600));
  EXPECT_EQ(view.heightForWidth(600), wide);
  const int narrow = view.heightForWidth(120);
  EXPECT_GT(narrow, wide);
  EXPECT_EQ(narrow, fresh(120));
  EXPECT_EQ(view.heightForWidth(600), wide);

  std::string longer = words;
  for (int i = 0; i < 6; ++i) longer += "\n\nAnd paragraph " + std::to_string(i) + ".";
  view.show_markdown(longer);
  const int grown = view.heightForWidth(600);
  EXPECT_GT(grown, wide + 5 * 10);
  EXPECT_EQ(grown, fresh(600));
  EXPECT_EQ(view.heightForWidth(120), fresh(120));
  EXPECT_EQ(view.heightForWidth(600), grown);

  view.show_markdown(words);
  EXPECT_EQ(view.heightForWidth(600), wide);
}

// A reply painted from its picture still takes the mouse and keys as its
// text does: a drag selects and shows the selection, Ctrl+C copies it, a
// click clears it and draws the reply as before, a click on a link reports
// it; text streamed in shows at once.
TEST(MarkdownText, MouseAndKeysWorkOnThePaintedReply) {
  testing::OffscreenApp app;
  const std::string words = "Step **two** is done, see [the notes](docs/notes.md) for more.";
  const auto shown = [](std::string_view markdown) {
    auto view = std::make_unique<MarkdownText>(markdown, nullptr);
    view->resize(420, view->heightForWidth(420));
    view->show();
    view->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(view.get()));
    return view;
  };
  auto view = shown(words);
  std::vector<QString> links;
  view->on_link = [&](const QString& link) { links.push_back(link); };
  const QImage before = view->grab().toImage();
  QWidget* port = view->viewport();
  const int y = view->cursorRect(QTextCursor(view->document())).center().y();

  QTest::mousePress(port, Qt::LeftButton, Qt::NoModifier, QPoint(1, y));
  QTest::mouseMove(port, QPoint(60, y));
  QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, QPoint(60, y));
  const QString selected = view->textCursor().selectedText();
  ASSERT_FALSE(selected.isEmpty());
  EXPECT_TRUE(QStringLiteral("Step two is done").startsWith(selected)) << selected.toStdString();
  EXPECT_NE(view->grab().toImage(), before);
  QTest::keyClick(port, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), selected);

  QTest::mouseClick(port, Qt::LeftButton, Qt::NoModifier, QPoint(view->width() - 2, y));
  EXPECT_FALSE(view->textCursor().hasSelection());
  EXPECT_EQ(view->grab().toImage(), before);

  // The middle of the link's first letters.
  QTextCursor at(view->document());
  at.setPosition(static_cast<int>(view->document()->toPlainText().indexOf(QStringLiteral("the notes"))) + 2);
  const QPoint link = view->cursorRect(at).center();
  QTest::mouseClick(port, Qt::LeftButton, Qt::NoModifier, link);
  EXPECT_EQ(links, std::vector<QString>{QStringLiteral("docs/notes.md")});

  const QImage settled = view->grab().toImage();
  view->show_markdown("Other " + words);
  EXPECT_NE(view->grab().toImage(), settled);
}

}  // namespace
}  // namespace mirvane::desktop
