// The composer widget on Qt's offscreen platform: the keys that send and
// those that do not, and the action button's form.
#include "desktop/composer/composer_widget.h"

#include "core/model/i18n/i18n.h"
#include "desktop/composer/access_picker.h"
#include "desktop/composer/agents_area.h"
#include "desktop/kit/picture_label.h"
#include "desktop/kit/picture_tool_button.h"

#include "offscreen_app.h"
#include "shots.h"

#include <gtest/gtest.h>

#include <QInputMethodEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QToolButton>

#include <functional>
#include <memory>
#include <vector>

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

// A key moves the text and what follows it (the action's form, the height);
// the rest of the composer (pickers, context row, chips) is left as it is.
TEST(ComposerWidget, TypingRedrawsOnlyWhatTheTextDrives) {
  testing::OffscreenApp app;
  ComposerWidget w;
  w.show();
  int state_reads = 0;
  w.set_choice_writer([&]() -> MirrorState* {
    ++state_reads;
    return nullptr;
  }, [] {});
  w.model().set_context(idle_thread());
  QToolButton* button = w.action_button();
  EXPECT_FALSE(button->isEnabled());

  state_reads = 0;
  QTest::keyClicks(w.input(), "fix");
  EXPECT_TRUE(button->isEnabled());
  EXPECT_EQ(button->property("form").toString(), "send");
  const qint64 picture = button->icon().cacheKey();
  QTest::keyClicks(w.input(), " it now");
  EXPECT_EQ(button->icon().cacheKey(), picture);
  EXPECT_EQ(state_reads, 0);

  QTest::keyClick(w.input(), Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(w.input(), Qt::Key_Backspace);
  EXPECT_EQ(w.input()->toPlainText(), "");
  EXPECT_FALSE(button->isEnabled());
  // A change of context still redraws all of it.
  ComposerContext running = idle_thread();
  running.running = running.busy = true;
  w.model().set_context(running);
  EXPECT_EQ(button->property("form").toString(), "stop");
  EXPECT_GT(state_reads, 0);
}

TEST(ComposerWidget, StaleNoticeAgentsAreaAndAccessPicker) {
  testing::OffscreenApp app;
  ComposerWidget w;
  w.show();
  QSignalSpy new_thread(&w, &ComposerWidget::new_thread);
  QSignalSpy settings(&w, &ComposerWidget::open_agent_settings);
  QSignalSpy retry(&w, &ComposerWidget::retry_agents);
  QSignalSpy access(&w, &ComposerWidget::access_chosen);

  ComposerContext c = idle_thread();
  c.stale_tokens = 250000;
  c.access = core::AccessLevel::read_only;
  c.agents = AgentsArea::Failed;
  c.agents_error = "<i>no daemon</i>";
  w.model().set_context(c);
  auto* notice = w.findChild<QWidget*>("stale-notice");
  ASSERT_NE(notice, nullptr);
  EXPECT_FALSE(notice->isHidden());
  EXPECT_NE(w.findChild<QLabel*>("stale-text")->text().indexOf("250k tokens"), -1);
  w.resize(640, w.sizeHint().height());
  testing::save_shot(&w, "composer-stale-notice");
  w.findChild<QPushButton*>("stale-new-thread")->click();
  EXPECT_EQ(new_thread.count(), 1);
  w.findChild<QPushButton*>("stale-continue")->click();
  EXPECT_TRUE(notice->isHidden());

  // The detection's error opens in its card as plain text; "Try again".
  auto* error_button = w.findChild<QToolButton*>("agents-error-button");
  ASSERT_NE(error_button, nullptr);
  EXPECT_FALSE(error_button->isHidden());
  EXPECT_EQ(error_button->text(), "Agents unavailable");
  // Each button's icon is there once the button shows.
  EXPECT_FALSE(error_button->icon().isNull());
  error_button->click();
  QWidget* card = w.agents_area()->card();
  ASSERT_NE(card, nullptr);
  auto* error_text = card->findChild<QLabel*>("agents-error-text");
  EXPECT_EQ(error_text->textFormat(), Qt::PlainText);
  EXPECT_EQ(error_text->text(), "<i>no daemon</i>");
  card->findChild<QPushButton*>("agents-retry")->click();
  EXPECT_EQ(retry.count(), 1);
  EXPECT_TRUE(testing::ui_eventually([&] { return w.agents_area()->card() == nullptr; }));

  c.agents = AgentsArea::Install;
  w.model().set_context(c);
  EXPECT_TRUE(error_button->isHidden());
  auto* install = w.findChild<QToolButton*>("install-agents");
  EXPECT_FALSE(install->isHidden());
  EXPECT_EQ(install->text(), "Install a local agent first");
  EXPECT_FALSE(install->icon().isNull());
  install->click();
  EXPECT_EQ(settings.count(), 1);

  // The access picker: the shown level checked, a choice reported; an
  // unknown level reads "Full access" with nothing checked.
  auto* picker = w.findChild<QToolButton*>("access-picker");
  ASSERT_NE(picker, nullptr);
  EXPECT_EQ(picker->text(), "Read only");
  auto* menu = picker->menu();
  ASSERT_EQ(menu->actions().size(), 4);
  QStringList labels;
  for (QAction* a : menu->actions()) labels << a->text();
  EXPECT_EQ(labels, QStringList({"Full access", "Auto edit", "Ask first", "Read only"}));
  EXPECT_TRUE(menu->actions()[3]->isChecked());
  EXPECT_FALSE(menu->actions()[0]->isChecked());
  // Opened by a click, the menu shows every level with its icon.
  std::vector<bool> icons_shown;
  QTimer::singleShot(0, menu, [&] {
    EXPECT_TRUE(testing::ui_eventually([&] { return menu->isVisible(); }));
    for (QAction* a : menu->actions()) icons_shown.push_back(!a->icon().isNull());
    menu->close();
  });
  QTest::mouseClick(picker, Qt::LeftButton);
  ASSERT_TRUE(testing::ui_eventually([&] { return !icons_shown.empty() && !menu->isVisible(); }));
  EXPECT_EQ(icons_shown, std::vector<bool>(4, true));
  menu->actions()[1]->trigger();
  ASSERT_EQ(access.count(), 1);
  EXPECT_EQ(access[0][0].toString(), "edit");

  // A bot's chat shows neither.
  c.bot = true;
  c.agent = "claude";
  w.model().set_context(c);
  EXPECT_TRUE(picker->isHidden());
  EXPECT_TRUE(w.agents_area()->isHidden());
}

// In Simplified Chinese: the queue's controls, the stale notice, the tasks
// header, the access level and the placeholder are translated.
TEST(ComposerWidget, ItsTextsInSimplifiedChinese) {
  struct Chinese {
    Chinese() : before(core::i18n_current_language()) { core::i18n_set_language(core::kLangSimplifiedChinese); }
    ~Chinese() { core::i18n_set_language(before); }
    std::uint8_t before;
  } chinese;
  testing::OffscreenApp app;
  ComposerWidget w;
  w.resize(640, 420);
  w.show();
  ComposerContext c = idle_thread();
  c.stale_tokens = 250000;
  c.access = core::AccessLevel::read_only;
  c.agents = AgentsArea::Chosen;
  std::deque<core::PendingPrompt> queue(2);
  queue[0].turn_id = "t1";
  queue[0].message.text = "\u68c0\u67e5\u6d4b\u8bd5";
  queue[1].turn_id = "t2";
  queue[1].message.text = "later";
  c.queued = queued_rows(queue, true);
  zorbel::BackgroundTask task;
  task.id = "b";
  task.kind = "bash";
  task.description = "npm test";
  task.status = zorbel::TaskStatus::running;
  c.tasks = {task};
  w.model().set_context(c);

  auto* steer = w.findChild<QToolButton*>("steer-prompt");
  ASSERT_NE(steer, nullptr);
  EXPECT_EQ(steer->text(), "\u5f15\u5bfc");
  EXPECT_EQ(w.findChild<QPushButton*>("stale-new-thread")->text(), "\u65b0\u5efa\u5bf9\u8bdd");
  EXPECT_EQ(w.findChild<QPushButton*>("stale-continue")->text(), "\u5728\u8fd9\u91cc\u7ee7\u7eed");
  const QString stale = w.findChild<QLabel*>("stale-text")->text();
  EXPECT_NE(stale.indexOf("250k"), -1);
  EXPECT_EQ(stale.indexOf("Over an hour"), -1);
  EXPECT_EQ(w.findChild<QToolButton*>("access-picker")->text(), "\u53ea\u8bfb");
  EXPECT_TRUE(w.findChild<QToolButton*>("background-tasks-header")->text().startsWith(
      "1 \u4e2a\u540e\u53f0\u4efb\u52a1\u6b63\u5728\u8fd0\u884c"));
  EXPECT_EQ(w.input()->placeholderText().indexOf("Ask anything"), -1);
  testing::save_shot(&w, "composer-zh-CN");
}

// A composer in a window of a solid colour, in a running thread: its "+"
// and action buttons and its "Enter to queue" text paint from kept
// pictures on that colour.
struct ShownComposer {
  std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
  ComposerWidget* composer = nullptr;
  PictureToolButton* add = nullptr;
  PictureToolButton* action = nullptr;
  PictureLabel* hint = nullptr;
  AccessPicker* access = nullptr;

  bool pictured() const { return add->picture_valid() && action->picture_valid() && access->picture_valid(); }
};

ShownComposer shown_composer() {
  ShownComposer s;
  auto* column = new QVBoxLayout(s.window.get());
  s.composer = new ComposerWidget(s.window.get());
  column->addWidget(s.composer);
  ComposerContext c = idle_thread();
  c.running = c.busy = true;
  s.composer->model().set_context(c);
  s.add = s.composer->findChild<PictureToolButton*>("composer-add");
  s.action = s.composer->findChild<PictureToolButton*>("composer-action");
  s.hint = s.composer->findChild<PictureLabel*>("enter-to-queue");
  s.access = s.composer->findChild<AccessPicker*>();
  EXPECT_TRUE(s.add && s.action && s.hint && s.access);
  QPalette p = s.window->palette();
  p.setColor(QPalette::Window, QColor(236, 236, 240));
  s.window->setPalette(p);
  s.window->setAutoFillBackground(true);
  s.window->resize(600, 160);
  s.window->show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(s.window.get()));
  s.window->activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowActive(s.window.get()));
  return s;
}

// Paints `window` until `made()` (its pictures are made).
bool painted_until(QWidget& window, const std::function<bool()>& made) {
  return mirvane::testing::ui_eventually([&] {
    (void)window.grab();
    return made();
  });
}

// After each change, typed or of the colour the composer stands on, the
// composer painted from its kept pictures draws what one shown afresh and
// changed alike draws (its first paint after the change, before any
// picture of it is made), and again once its pictures are made anew; the
// action button painted from its picture still runs its action on a click.
TEST(ComposerWidget, ToolbarPicturesNeverShowWhatChanged) {
  testing::OffscreenApp app;
  struct Change {
    const char* name;
    std::function<void(ShownComposer&)> apply;
  };
  const auto middle = [](QWidget* w) { return QPoint(w->width() / 2, w->height() / 2); };
  const std::vector<Change> changes = {
      {"typed", [](ShownComposer& s) { QTest::keyClicks(s.composer->input(), "next"); }},
      {"darker ground",
       [](ShownComposer& s) {
         QPalette p = s.window->palette();
         p.setColor(QPalette::Window, QColor(24, 24, 27));
         s.window->setPalette(p);
       }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    ShownComposer fresh = shown_composer();
    change.apply(fresh);
    const QImage want = fresh.window->grab().toImage();
    ShownComposer pictured = shown_composer();
    ASSERT_TRUE(painted_until(*pictured.window, [&] { return pictured.pictured(); }));
    const QImage unchanged = pictured.window->grab().toImage();
    change.apply(pictured);
    EXPECT_EQ(pictured.window->grab().toImage(), want);
    EXPECT_NE(want, unchanged);
    ASSERT_TRUE(painted_until(*pictured.window, [&] {
      return pictured.pictured() && (pictured.hint->isHidden() || pictured.hint->picture_valid());
    }));
    EXPECT_EQ(pictured.window->grab().toImage(), want);
  }

  ShownComposer s = shown_composer();
  QSignalSpy submits(s.composer, &ComposerWidget::submit);
  QTest::keyClicks(s.composer->input(), "next");
  ASSERT_FALSE(s.hint->isHidden());
  ASSERT_TRUE(painted_until(*s.window, [&] { return s.pictured() && s.hint->picture_valid(); }));
  QTest::mouseClick(s.action, Qt::LeftButton, {}, middle(s.action));
  EXPECT_EQ(submits.count(), 1);
}

}  // namespace
}  // namespace mirvane::desktop
