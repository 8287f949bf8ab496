#include "desktop/kit/selectable_label.h"

#include "desktop/kit/kit_test_app.h"

#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace mirvane::desktop {
namespace {

struct Shown {
  std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
  QLabel* label = nullptr;
};

// A window holding `label` at `width`, its height measured as a list row
// measures it (plus `taller`, as a row beside a taller widget gives it),
// shown and laid out.
Shown show_in_window(QLabel* label, const QString& text, int width, int taller = 0,
                     const QString& style = QString()) {
  Shown s;
  s.label = label;
  label->setParent(s.window.get());
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setText(text);
  if (!style.isEmpty()) label->setStyleSheet(style);
  label->setGeometry(0, 0, width, label->heightForWidth(width) + taller);
  s.window->resize(width, label->height());
  s.window->show();
  return s;
}

// Before its first use the label measures and paints as the selectable
// label it stands for, without making the text machinery where it can;
// used, it still does. Given more height than its text takes, or styled by
// a style sheet, it draws as the selectable label too.
TEST(SelectableLabel, MeasuresAndPaintsAsASelectableLabel) {
  testing::offscreen_app();
  const QString texts[] = {
      QStringLiteral("Deploy"),
      QStringLiteral("The agent is still working; send this again when it has finished."),
      QStringLiteral("first line\nsecond line that is long enough to wrap at the narrow width"),
      QStringLiteral("a-very-long-word-without-any-break-in-it-at-all-that-overflows"),
      QStringLiteral("部署到生产环境之前请先确认所有检查都已通过"),
  };
  struct Look {
    int taller;
    QString style;
    bool plain;  // drawn without the text machinery
  };
  const Look looks[] = {
      {0, QString(), true},
      {9, QString(), false},
      {0, QStringLiteral("QLabel{padding:3px 8px;background:#eef;border-radius:4px;}"), false},
  };
  for (const QString& text : texts) {
    for (int width : {60, 180, 420}) {
      for (const Look& look : looks) {
        SCOPED_TRACE(text.toStdString() + " at " + std::to_string(width) + " taller " +
                     std::to_string(look.taller) + " " + look.style.toStdString());
        auto* reference_label = new QLabel;
        reference_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        Shown reference = show_in_window(reference_label, text, width, look.taller, look.style);
        auto* lazy_label = new SelectableLabel;
        Shown lazy = show_in_window(lazy_label, text, width, look.taller, look.style);

        EXPECT_EQ(lazy_label->heightForWidth(width), reference_label->heightForWidth(width));
        EXPECT_EQ(lazy_label->sizeHint(), reference_label->sizeHint());
        EXPECT_EQ(lazy_label->minimumSizeHint(), reference_label->minimumSizeHint());
        const QImage want = reference.window->grab().toImage();
        EXPECT_EQ(lazy.window->grab().toImage(), want);
        EXPECT_EQ(lazy_label->selection_ready(), !look.plain);

        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(lazy_label, &enter);
        EXPECT_TRUE(lazy_label->selection_ready());
        EXPECT_EQ(lazy_label->focusPolicy(), reference_label->focusPolicy());
        EXPECT_EQ(lazy_label->heightForWidth(width), reference_label->heightForWidth(width));
        EXPECT_EQ(lazy_label->sizeHint(), reference_label->sizeHint());
        EXPECT_EQ(lazy.window->grab().toImage(), want);
      }
    }
  }
}

// A drag over a label never entered (no hover on this platform) selects
// its text, a click takes the focus, a double click selects a word.
TEST(SelectableLabel, MouseSelectsOnFirstPress) {
  testing::offscreen_app();
  auto* label = new SelectableLabel;
  Shown s = show_in_window(label, QStringLiteral("alpha beta gamma"), 400);
  s.window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(s.window.get()));
  ASSERT_FALSE(label->hasSelectedText());

  const int y = label->height() / 2;
  QTest::mousePress(label, Qt::LeftButton, Qt::NoModifier, QPoint(1, y));
  QTest::mouseMove(label, QPoint(label->width() - 2, y));
  QTest::mouseRelease(label, Qt::LeftButton, Qt::NoModifier, QPoint(label->width() - 2, y));
  EXPECT_EQ(label->selectedText(), QStringLiteral("alpha beta gamma"));
  EXPECT_TRUE(label->hasFocus());

  auto* other = new SelectableLabel;
  Shown t = show_in_window(other, QStringLiteral("alpha beta gamma"), 400);
  const int x = other->fontMetrics().horizontalAdvance(QStringLiteral("alpha be"));
  QTest::mouseDClick(other, Qt::LeftButton, Qt::NoModifier, QPoint(x, y));
  EXPECT_EQ(other->selectedText(), QStringLiteral("beta"));
}

}  // namespace
}  // namespace mirvane::desktop
