// The composer widget on Qt's offscreen platform: the keys that send and
// those that do not, and the action button's form.
#include "desktop/composer/composer_widget.h"

#include "offscreen_app.h"

#include <gtest/gtest.h>

#include <QInputMethodEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QToolButton>

namespace mirvane::desktop {
namespace {

ComposerContext idle_thread() {
  ComposerContext c;
  c.thread = 3;
  c.choice_agent = "claude";
  return c;
}

TEST(ComposerWidget, EnterSendsShiftEnterBreaksTheLineAndACompositionsEnterNever) {
  testing::OffscreenApp app;
  ComposerWidget w;
  w.model().set_context(idle_thread());
  ASSERT_TRUE(testing::OffscreenApp::focus(&w, w.input()));
  QSignalSpy submits(&w, &ComposerWidget::submit);

  // Nothing to send: Enter does nothing, not even a line break.
  QTest::keyClick(w.input(), Qt::Key_Return);
  EXPECT_EQ(submits.count(), 0);
  EXPECT_EQ(w.input()->toPlainText(), "");

  QTest::keyClicks(w.input(), "fix it");
  QTest::keyClick(w.input(), Qt::Key_Return, Qt::ShiftModifier);
  QTest::keyClicks(w.input(), "now");
  EXPECT_EQ(w.input()->toPlainText(), "fix it\nnow");
  EXPECT_EQ(w.model().text(), "fix it\nnow");
  EXPECT_EQ(submits.count(), 0);

  // An open composition takes its Enter.
  QInputMethodEvent preedit("ni", {});
  QApplication::sendEvent(w.input(), &preedit);
  QTest::keyClick(w.input(), Qt::Key_Return);
  EXPECT_EQ(submits.count(), 0);
  QInputMethodEvent commit;
  commit.setCommitString("你");
  QApplication::sendEvent(w.input(), &commit);

  QTest::keyClick(w.input(), Qt::Key_Return);
  EXPECT_EQ(submits.count(), 1);
  QTest::keyClick(w.input(), Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(submits.count(), 2);
  EXPECT_EQ(w.input()->toPlainText(), "fix it\nnow你");
}

TEST(ComposerWidget, TheActionButtonSendsQueuesOrStops) {
  testing::OffscreenApp app;
  ComposerWidget w;
  w.show();
  QSignalSpy submits(&w, &ComposerWidget::submit);
  QSignalSpy stops(&w, &ComposerWidget::stop);
  QToolButton* button = w.action_button();
  EXPECT_EQ(button->objectName(), "composer-action");

  ComposerContext c = idle_thread();
  w.model().set_context(c);
  EXPECT_FALSE(button->isEnabled());
  EXPECT_EQ(w.input()->placeholderText(), "Ask anything, or describe a change to make");

  c.running = c.busy = true;
  w.model().set_context(c);
  EXPECT_EQ(button->property("form").toString(), "stop");
  button->click();
  EXPECT_EQ(stops.count(), 1);

  auto* hint = w.findChild<QLabel*>("enter-to-queue");
  ASSERT_NE(hint, nullptr);
  EXPECT_TRUE(hint->isHidden());
  w.input()->setPlainText("next");
  EXPECT_EQ(button->property("form").toString(), "queue");
  EXPECT_FALSE(hint->isHidden());
  EXPECT_EQ(hint->text(), "Enter to queue");
  button->click();
  EXPECT_EQ(submits.count(), 1);
  EXPECT_EQ(stops.count(), 1);

  c.running = c.busy = false;
  w.model().set_context(c);
  EXPECT_EQ(button->property("form").toString(), "send");

  // The text area grows with its lines, within the row range.
  const int two_rows = w.input()->height();
  w.input()->setPlainText("1\n2\n3\n4\n5");
  EXPECT_GT(w.input()->height(), two_rows);
  const int five_rows = w.input()->height();
  w.input()->setPlainText(QString("x\n").repeated(40));
  EXPECT_GT(w.input()->height(), five_rows);
  const int capped = w.input()->height();
  w.input()->setPlainText(QString("x\n").repeated(80));
  EXPECT_EQ(w.input()->height(), capped);
}

}  // namespace
}  // namespace mirvane::desktop
