/*
 * Drives a TasksPage in an offscreen application and checks what it shows and what it sends.
 * Widgets are reached by object name, clicks and menu actions go through the fixture, and a
 * request the page makes lands in a queue as JSON together with its callback. The tests therefore
 * decide when the service answers and with what, and can look at the page while a request is still
 * open. State is changed directly in the fixture and reaches the page through a refresh or a
 * rebuild.
 */
#include "desktop/tasks/tasks_page.h"

#include "core/model/i18n/i18n.h"
#include "desktop/settings/device_picker.h"
#include "desktop/settings/settings_calls_stub.h"
#include "offscreen_app.h"
#include "shots.h"
#include "scoped_env.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <deque>

namespace mirvane::desktop {
namespace {

namespace codec = base::codec;
using Done = std::function<void(base::Result<codec::Value>)>;

// Member order matters at teardown: the page goes first, then the settings it was given by
// reference, then the state and queue its callbacks reach through `this`. The application object
// goes last.
struct Fixture {
  testing::OffscreenApp app;
  testing::ScopedEnv env;
  MirrorState state;
  // The mirrored state gone (the panel it came from closed).
  bool gone = false;
  // Requests not yet answered, oldest first. A test that does not answer leaves its entries here,
  // so later requests are found behind them.
  std::deque<std::pair<std::string, Done>> sent;
  Keymap keymap{std::nullopt};
  std::unique_ptr<Settings> settings;
  std::unique_ptr<TasksPage> page;

  Fixture() {
    // A fixed zone and the constant clock below keep what the page derives from time the same on
    // every machine.
    env.set("TZ", std::string("Europe/Berlin"));
    settings = std::make_unique<Settings>(std::make_shared<SettingsCallsStub>(), keymap);
    TasksPageSources s;
    s.state = [this] { return gone ? nullptr : &state; };
    s.act = [this](codec::Value v, Done d) { sent.emplace_back(codec::to_json(v).value(), std::move(d)); };
    s.composer = [] {
      core::Prefs prefs;
      prefs.agent = "codex";
      return composer_choice_from_prefs(prefs);
    };
    s.now = [] { return int64_t{1797768000}; };
    page = std::make_unique<TasksPage>(*settings, std::move(s), std::weak_ptr<Hub>(), nullptr);
    page->resize(900, 900);
    page->show();
  }
  // processEvents() does not carry out deleteLater() when called outside an event loop, so
  // deferred deletes are sent by hand. Without that, widgets already replaced would still be found
  // as children of the page.
  void settle() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  template <class W = QWidget>
  W* find(const char* name) const {
    // Skips widgets marked "dropped" and those hidden relative to the page. A null result is how
    // the tests check that something is not shown.
    for (W* w : page->findChildren<W*>(QString::fromUtf8(name)))
      if (!w->property("dropped").toBool() && w->isVisibleTo(page.get())) return w;
    return nullptr;
  }
  // "(missing)" keeps an absent label apart from one that is present with empty text.
  std::string label(const char* name) const {
    auto* l = find<QLabel>(name);
    return l ? l->text().toStdString() : std::string("(missing)");
  }
  // A failed ASSERT leaves this helper but not the test that called it. Clicking a disabled button
  // does nothing in Qt, so enabled states are checked separately.
  void click(const char* name) {
    auto* b = find<QAbstractButton>(name);
    ASSERT_NE(b, nullptr) << name;
    b->click();
    settle();
  }
  void trigger(const char* button, const char* action) {
    auto* b = find<QToolButton>(button);
    ASSERT_NE(b, nullptr) << button;
    auto* a = b->menu()->findChild<QAction*>(QString::fromUtf8(action));
    ASSERT_NE(a, nullptr) << action;
    a->trigger();
    settle();
  }
};

TEST(TasksPageView, ANewTaskIsWrittenAndSavedOnceTheServiceAnswers) {
  Fixture f;
  EXPECT_EQ(f.label("task-count"), "0 scheduled tasks set up");
  EXPECT_EQ(f.label("task-empty"), "No scheduled tasks yet.");
  auto* add = f.find<QAbstractButton>("task-add");
  EXPECT_EQ(add->text().toStdString(), "New task");
  EXPECT_FALSE(add->icon().isNull());
  f.click("task-add");
  ASSERT_NE(f.find("task-editor"), nullptr);
  // The name is typed first.
  EXPECT_EQ(f.page->focusWidget(), f.find("task-name"));
  EXPECT_EQ(f.find("task-empty"), nullptr);
  EXPECT_FALSE(f.find<QAbstractButton>("task-add")->isEnabled());
  EXPECT_FALSE(f.find("task-device-filter")->isEnabled());
  // "At a time of day" with its weekday buttons.
  EXPECT_NE(f.find("task-day-6"), nullptr);
  f.click("task-day-0");
  EXPECT_TRUE(f.find<QAbstractButton>("task-day-0")->isChecked());

  // Switching kinds keeps what was typed.
  f.trigger("task-kind", "task-kind-1");
  auto* every = f.find<QLineEdit>("task-every");
  ASSERT_NE(every, nullptr);
  // The field already holds "2", so the typed "0" makes "20"; going to kind 0 and back must bring
  // that text back.
  QTest::keyClicks(every, "0");
  f.trigger("task-kind", "task-kind-0");
  f.trigger("task-kind", "task-kind-1");
  EXPECT_EQ(f.find<QLineEdit>("task-every")->text().toStdString(), "20");
  f.trigger("task-unit", "task-unit-0");

  // Saving without a prompt must stop at the error. The queue size of 1 after the second save also
  // proves that this first one sent nothing.
  f.click("task-save");
  EXPECT_EQ(f.label("task-error"), "Write what the agent should do.");
  QTest::keyClicks(f.find<QPlainTextEdit>("task-prompt"), "Tidy the inbox");
  f.click("task-save");
  ASSERT_EQ(f.sent.size(), 1u);
  EXPECT_NE(f.sent[0].first.find(R"("expr":"20m")"), std::string::npos) << f.sent[0].first;
  // Not answered yet: the editor stays, Save is disabled.
  ASSERT_NE(f.find("task-editor"), nullptr);
  EXPECT_FALSE(f.find<QAbstractButton>("task-save")->isEnabled());

  // The answer is given by calling the stored callback, then the entry is popped so that the retry
  // below is again the sole one in the queue.
  f.sent.front().second(base::Error("the service is not running"));
  f.sent.pop_front();
  f.settle();
  EXPECT_EQ(f.label("task-error"), "the service is not running");
  EXPECT_EQ(f.find<QPlainTextEdit>("task-prompt")->toPlainText().toStdString(), "Tidy the inbox");
  EXPECT_TRUE(f.find<QAbstractButton>("task-save")->isEnabled());

  f.click("task-save");
  ASSERT_EQ(f.sent.size(), 1u);
  f.sent.front().second(codec::Value());
  f.settle();
  EXPECT_EQ(f.find("task-editor"), nullptr);
}

TEST(TasksPageView, TheRunSettingsSummaryNeedsTheState) {
  Fixture f;
  f.click("task-add");
  EXPECT_EQ(f.label("task-summary"), "Codex · This device · No project");
  // The flag alone tells the page nothing; switching the kind makes it build the summary again,
  // this time with a null state.
  f.gone = true;
  f.trigger("task-kind", "task-kind-1");
  ASSERT_NE(f.find("task-editor"), nullptr);
  EXPECT_EQ(f.label("task-summary"), "");
}

TEST(TasksPageView, TheListedDeviceFollowsSettingsWhileNoEditorIsOpen) {
  Fixture f;
  f.click("task-add");
  ASSERT_NE(f.find("task-editor"), nullptr);
  QTest::keyClicks(f.find<QPlainTextEdit>("task-prompt"), "Tidy the inbox");
  // Settings opened from a window on another device: the open editor and
  // its device stay.
  f.settings->follow_device(std::string("studio"));
  f.settle();
  EXPECT_EQ(f.page->model().task_device(), std::nullopt);
  ASSERT_NE(f.find("task-editor"), nullptr);
  EXPECT_EQ(f.find<QPlainTextEdit>("task-prompt")->toPlainText().toStdString(), "Tidy the inbox");
  // With the editor closed, the same call that had no effect on the listed device above now
  // changes it.
  f.click("task-cancel");
  f.settings->follow_device(std::string("studio"));
  f.settle();
  EXPECT_EQ(f.page->model().task_device(), std::optional<std::string>("studio"));
  // A device the device list does not hold goes by no name of its own.
  EXPECT_EQ(f.label("task-description"), "Manage the scheduled tasks on another machine.");
  // The selector shows it too, listed and checked, not "This device".
  auto* picker = f.find<QAbstractButton>("task-device-filter");
  ASSERT_NE(picker, nullptr);
  EXPECT_EQ(picker->text().toStdString(), "another machine");
  // The cast relies on the button's parent being the picker itself. The menu built here is deleted
  // by the test.
  QMenu* menu = static_cast<SettingsDevicePicker*>(picker->parentWidget())->build_menu();
  std::vector<std::string> checked;
  for (QAction* a : menu->actions())
    if (a->isChecked()) checked.push_back(a->text().toStdString());
  // Comparing the whole list also proves that no second entry is checked.
  EXPECT_EQ(checked, std::vector<std::string>{"another machine"});
  delete menu;
}

TEST(TasksPageView, RowsShowTheirStateAndActions) {
  Fixture f;
  core::ScheduledTask t;
  t.id = "task_a";
  t.title = "Nightly";
  t.prompt = "Check";
  t.enabled = true;
  t.schedule.kind = core::ScheduleKind::Every;
  t.schedule.expr = "2h";
  t.last_status = core::RunStatus::Failed;
  t.last_error = "agent crashed";
  f.state.store.tasks = {t};
  f.page->refresh();
  f.settle();
  EXPECT_EQ(f.label("task-count"), "1 scheduled tasks set up");
  EXPECT_EQ(f.label("task-status-0"), "Failed");
  EXPECT_EQ(f.label("task-last-error-0"), "agent crashed");
  EXPECT_EQ(f.label("task-meta-0"), "Every 2 hours · This device");
  testing::save_shot(f.page.get(), "tasks-page-row");

  f.click("task-enabled-0");
  ASSERT_EQ(f.sent.size(), 1u);
  EXPECT_EQ(f.sent[0].first, R"({"EnableTask":["task_a",false]})");
  f.trigger("task-menu-0", "task-run");
  // Index 1, because the enable request before it was never answered or popped.
  EXPECT_EQ(f.sent[1].first, R"({"RunTask":"task_a"})");
  QMenu* menu = f.find<QToolButton>("task-menu-0")->menu();
  EXPECT_FALSE(menu->findChild<QAction*>("task-open-last")->isEnabled());
  // Every entry has its icon, the menu button only its icon.
  for (const char* entry : {"task-edit", "task-run", "task-open-last", "task-delete"})
    EXPECT_FALSE(menu->findChild<QAction*>(entry)->icon().isNull()) << entry;
  EXPECT_FALSE(f.find<QToolButton>("task-menu-0")->icon().isNull());
  EXPECT_EQ(f.find<QToolButton>("task-menu-0")->toolButtonStyle(), Qt::ToolButtonIconOnly);

  // Editing opens the editor under the row, the name focused; a snapshot
  // keeps typed text and the focus.
  f.trigger("task-menu-0", "task-edit");
  EXPECT_EQ(f.page->focusWidget(), f.find("task-name"));
  auto* every = f.find<QLineEdit>("task-every");
  ASSERT_NE(every, nullptr);
  // The stored "2h" is split for editing: the count goes into this field, the hours into the unit
  // menu.
  EXPECT_EQ(every->text().toStdString(), "2");
  every->setFocus();
  QTest::keyClicks(every, "4");
  f.page->refresh();
  f.settle();
  // The same pointer means the refresh kept the widget; a rebuilt one would lose the typed "24"
  // and the focus.
  EXPECT_EQ(f.find<QLineEdit>("task-every"), every);
  EXPECT_EQ(every->text().toStdString(), "24");
  EXPECT_EQ(f.page->focusWidget(), every);

  // Deleting takes two steps: the menu entry brings up a confirm button, and the request goes out
  // when that is clicked. The editor closes without waiting for an answer.
  f.trigger("task-menu-0", "task-delete");
  f.click("task-delete-confirm-0");
  EXPECT_EQ(f.sent.back().first, R"({"DeleteTask":"task_a"})");
  EXPECT_EQ(f.find("task-editor"), nullptr);
}

// In Japanese the interval row reads "[2] [時間] ごと": the count and the
// unit menu come before the word.
TEST(TasksPageView, TheIntervalRowFollowsTheLanguagesWordOrder) {
  {
    // The inner scope destroys the page before the language, which is shared by the whole process,
    // is set back to English.
    Fixture f;
    core::i18n_set_language(core::kLangJapanese);
    f.click("task-add");
    f.trigger("task-kind", "task-kind-1");
    auto* every = f.find<QLineEdit>("task-every");
    auto* unit = f.find<QToolButton>("task-unit");
    auto* words = f.find<QLabel>("task-every-words");
    ASSERT_TRUE(every && unit && words);
    EXPECT_EQ(words->text().toStdString(), "ごと");
    EXPECT_EQ(unit->text().toStdString(), "時間");
    QLayout* row = every->parentWidget()->layout();
    // Positions can be compared only within one layout, since indexOf() gives -1 for a widget the
    // layout does not hold.
    ASSERT_EQ(unit->parentWidget()->layout(), row);
    EXPECT_LT(row->indexOf(every), row->indexOf(unit));
    EXPECT_LT(row->indexOf(unit), row->indexOf(words));
  }
  core::i18n_set_language(core::kLangEnglish);
}

}  // namespace
}  // namespace mirvane::desktop
