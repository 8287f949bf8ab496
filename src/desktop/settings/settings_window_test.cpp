/*
 * Drives the settings window and its pages offscreen, mostly by clicking widgets found by object
 * name and then reading back their state. The Window fixture ties a main window, a Settings object
 * and in-memory hooks together, so a test can see both what a page shows and what it stored. The
 * device calls are answered synchronously, which lets many checks follow an action directly; tests
 * of scrolling and focus run the event loop first. Page widgets are looked up as
 * "settings-page-N", where N is the page's enum value: 1 is Appearance, 6 Devices, 9 Shortcuts, 10
 * About and 11 More from Us.
 */
#include "desktop/settings/settings_window.h"

#include "core/model/i18n/i18n.h"
#include "core/model/themes/themes.h"
#include "desktop/hub/hub_connection.h"
#include "desktop/mirror/mirror_state.h"
#include "desktop/settings/about_links.h"
#include "desktop/settings/about_page.h"
#include "desktop/settings/agents_page_state.h"
#include "desktop/settings/appearance_page.h"
#include "desktop/settings/general_page.h"
#include "offscreen_app.h"
#include "shots.h"

#include <QCheckBox>
#include <QAbstractButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>

namespace mirvane::desktop {
namespace {

// Answers every call at once with what the test set.
struct AnsweringCalls : SettingsCalls {
  // Starts as an error, so a General page opened before a test sets a state shows its error line.
  base::Result<DeviceServiceState> state = base::Error("not loaded");
  // The ports in the order they were saved; an empty optional is a save of a blank field.
  std::vector<std::optional<uint16_t>> saved;
  bool login = false;
  void device_state(std::function<void(base::Result<DeviceServiceState>)> done) override { done(state); }
  void save_port(std::optional<uint16_t> port, std::function<void(base::Status)> done) override {
    saved.push_back(port);
    done(base::Status());
  }
  void login_start(std::function<void(base::Result<bool>)> done) override { done(login); }
  // The setter stores the value before it answers, so a page that reads it back inside the
  // callback sees the new one. set_run_in_background works the same way.
  void set_login_start(bool on, std::function<void(base::Status)> done) override {
    login = on;
    done(base::Status());
  }
  bool background = true;
  void run_in_background(std::function<void(bool)> done) override { done(background); }
  void set_run_in_background(bool on, std::function<void(base::Status)> done) override {
    background = on;
    done(base::Status());
  }
  // The integration pages are not shown here: their calls fail.
  static base::Error unanswered() { return base::Error("not loaded"); }
  void connectors_overview(const Device&, std::function<void(base::Result<core::pelluro::Overview>)> done) override {
    done(unanswered());
  }
  void connectors_config(const Device&, std::function<void(base::Result<core::pelluro::PublicConfig>)> done) override {
    done(unanswered());
  }
  void jovix_overview(const Device&, std::function<void(base::Result<core::jovix::Overview>)> done) override {
    done(unanswered());
  }
  void jovix_set_enabled(bool, const Device&,
                         std::function<void(base::Result<core::jovix::PublicConfig>)> done) override {
    done(unanswered());
  }
  void jovix_create_link(const std::string&, const Device&,
                         std::function<void(base::Result<core::jovix::StartLink>)> done) override {
    done(unanswered());
  }
};

// The order of the members matters. The app comes before the widgets, and the calls and keymap
// before the settings built from them. Members are destroyed in reverse, so main takes the
// settings window with it while the settings are still alive, and the window's destructor can
// disconnect from them.
struct Window {
  testing::OffscreenApp app;
  std::shared_ptr<AnsweringCalls> calls = std::make_shared<AnsweringCalls>();
  Keymap keymap{std::nullopt};
  Settings settings{calls, keymap};
  std::string theme = "system";
  Typography typography;
  std::vector<std::string> opened;
  QWidget main;
  SettingsWindow* window = nullptr;

  // Hooks a test passes in are kept, except the six set here, which always point at this fixture's
  // fields. Those lambdas capture this, so a Window must stay where it was made.
  explicit Window(SettingsHooks hooks = {}) {
    hooks.current_theme = [this] { return theme; };
    hooks.set_theme = [this](const std::string& id) { theme = id; };
    hooks.typography = [this] { return typography; };
    hooks.set_typography = [this](Typography t) { typography = std::move(t); };
    // A name with a leading dot and an empty name are in the list on purpose: the font menu is
    // expected to leave both out.
    hooks.font_families = [] { return std::vector<std::string>{"Noto Sans", ".Hidden", "", "DejaVu Sans"}; };
    hooks.open_address = [this](const std::string& a) { opened.push_back(a); };
    main.resize(1200, 1000);
    main.show();
    window = open_settings_window(&main, settings, std::move(hooks));
  }
  // Returns null when nothing of that name and type exists, which includes widgets of a page that
  // has not been built yet.
  template <class W = QWidget>
  W* find(const char* name) const {
    return window->findChild<W*>(name);
  }
  // The assertion ends only this helper, not the test that called it. QAbstractButton::click works
  // on a hidden button too but does nothing on a disabled one, so a test that cares about either
  // has to check it separately.
  void click(const char* name) {
    auto* b = find<QAbstractButton>(name);
    ASSERT_NE(b, nullptr) << name;
    b->click();
  }
};

TEST(SettingsWindow, FrameNavigationAndReopening) {
  Window w;
  EXPECT_EQ(w.settings.page(), SettingsPage::Appearance);
  EXPECT_TRUE(w.find<QToolButton>("Appearance")->isChecked());
  // isVisibleTo asks whether the entry would show if the settings window did, so the answer does
  // not depend on the window being on screen.
  EXPECT_FALSE(w.find<QToolButton>("More from Us")->isVisibleTo(w.window));
  EXPECT_NE(w.find("settings-content"), nullptr);

  // 1040 px wide, centred, (1000 − 720) / 2 from the top; at 700 px high, 24.
  EXPECT_EQ(w.window->frame()->geometry(), QRect(80, 140, 1040, 720));
  // Only the main window is resized; the frame follows through the event filter. The height left
  // is 700 - 2 * 24 = 652.
  w.main.resize(1200, 700);
  EXPECT_EQ(w.window->frame()->geometry(), QRect(80, 24, 1040, 652));

  w.click("Shortcuts");
  EXPECT_EQ(w.settings.page(), SettingsPage::Shortcuts);
  EXPECT_TRUE(w.find<QToolButton>("Shortcuts")->isChecked());
  EXPECT_FALSE(w.find<QToolButton>("Appearance")->isChecked());

  w.click("close-settings");
  EXPECT_FALSE(w.window->isVisible());
  // The empty hooks are ignored here because the window already exists; the same pointer must come
  // back.
  EXPECT_EQ(open_settings_window(&w.main, w.settings, {}), w.window);
  EXPECT_TRUE(w.window->isVisible());
  EXPECT_EQ(w.settings.page(), SettingsPage::Shortcuts);

  // Enter never closes; Escape does.
  QTest::keyClick(w.window, Qt::Key_Return);
  EXPECT_TRUE(w.window->isVisible());
  QTest::keyClick(w.window, Qt::Key_Escape);
  EXPECT_FALSE(w.window->isVisible());
}

// Pages are built when first shown. A shortcut rebound before its page
// was ever built shows on it; a page asked for while the window is closed
// (as a search result opens one) is the one that shows at the next
// opening; and every built page comes before the close button when Tab
// walks the window.
TEST(SettingsWindow, PagesBuiltLateShowTheCurrentStateAndKeepTheTabOrder) {
  Window w;
  EXPECT_EQ(w.find("settings-page-9"), nullptr);
  w.settings.toggle_recording("new-tab");
  // Ctrl+W recorded for "new-tab" while the Shortcuts page has no widget. It is also the key of
  // "close-tab", which is why the chip built later has to show a conflict as well as the new keys.
  EXPECT_TRUE(w.settings.record_key(Keystroke{"w", true}));

  QTest::mouseClick(w.find<QToolButton>("Shortcuts"), Qt::LeftButton);
  auto* chip = w.find<QPushButton>("new-tab");
  ASSERT_NE(chip, nullptr);
  EXPECT_TRUE(chip->isVisibleTo(w.window));
  EXPECT_EQ(chip->text().toStdString(), "Ctrl+W");
  EXPECT_TRUE(chip->property("conflict").toBool());
  EXPECT_TRUE(w.find<QPushButton>("reset-shortcuts")->isVisibleTo(w.window));

  w.click("close-settings");
  // The change signal reaches the hidden window too, so the Devices page is built and selected
  // before the next opening.
  w.settings.select_page(SettingsPage::Devices);
  EXPECT_EQ(open_settings_window(&w.main, w.settings, {}), w.window);
  QWidget* devices = w.find("settings-page-6");
  ASSERT_NE(devices, nullptr);
  EXPECT_TRUE(devices->isVisibleTo(w.window));
  // The Shortcuts page still exists, since built pages are kept; it is just not the one on show.
  EXPECT_FALSE(w.find("settings-page-9")->isVisibleTo(w.window));
  EXPECT_TRUE(w.find<QToolButton>("Devices")->isChecked());

  // From the first navigation entry on: every focusable widget of the
  // pages built so far, then the close button.
  QWidget* close = w.find("close-settings");
  std::vector<QWidget*> chain;
  QWidget* first = w.find("General");
  // The walk stops at the close button, so a widget that sits behind the button in the chain is
  // missing from the list and fails the check below. Stopping at the first widget again keeps it
  // from running forever if the button is not in the ring.
  for (QWidget* n = first->nextInFocusChain(); n != first && n != close; n = n->nextInFocusChain()) chain.push_back(n);
  for (QWidget* page : {w.find("settings-page-1"), w.find("settings-page-9"), devices})
    for (QWidget* child : page->findChildren<QWidget*>())
      if (child->focusPolicy() & Qt::TabFocus) {
        EXPECT_NE(std::find(chain.begin(), chain.end(), child), chain.end()) << page->objectName().toStdString() << " " << child->objectName().toStdString();
      }
}

// Linux names keys as the search palette does: the Shortcuts page shows
// "Ctrl+…" forms, the composer's keys included, and no Mac glyph.
TEST(SettingsWindow, TheShortcutsPageNamesKeysInThePlatformsWords) {
  Window w;
  QTest::mouseClick(w.find<QToolButton>("Shortcuts"), Qt::LeftButton);
  ASSERT_EQ(w.settings.page(), SettingsPage::Shortcuts);
  QStringList texts;
  // Tooltips are gathered with the visible texts, since a key name can appear in either. The
  // search covers the whole window, navigation included.
  for (auto* b : w.window->findChildren<QAbstractButton*>()) texts << b->text() << b->toolTip();
  for (auto* l : w.window->findChildren<QLabel*>()) texts << l->text() << l->toolTip();
  for (const QString& t : texts)
    for (const char* glyph : {"\u2318", "\u2303", "\u21e7", "\u2325", "\u21a9"})
      EXPECT_FALSE(t.contains(QString::fromUtf8(glyph))) << t.toStdString();
  // QStringList::contains compares whole strings, so these two must be the full text of some
  // widget; the last check only needs a prefix.
  EXPECT_TRUE(texts.contains("Ctrl+1 \u2026 Ctrl+9"));
  EXPECT_TRUE(texts.contains("Shift+Return"));
  EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const QString& t) { return t.startsWith("Ctrl+"); }));
}

// Settings whose Agents page lists `count` agents of this computer, over a
// main window `height` pixels high.
struct AgentsList {
  // The ids count from 0, so a list of 14 ends with "agent-13". The Agents page names its boxes
  // after them, as in "enable-agent-local-agent-13".
  explicit AgentsList(int count) {
    std::vector<AgentInfo> agents;
    for (int i = 0; i < count; ++i) {
      AgentInfo a;
      a.id = "agent-" + std::to_string(i);
      a.name = "Agent " + std::to_string(i);
      a.available = true;
      agents.push_back(a);
    }
    state.agents[std::nullopt] = agents;
  }
  // The main window shown and active; false when Qt did not get there.
  bool show(int height) {
    main.resize(1200, height);
    main.show();
    main.activateWindow();
    return QTest::qWaitForWindowActive(&main);
  }

  std::shared_ptr<AnsweringCalls> calls = std::make_shared<AnsweringCalls>();
  Keymap keymap{std::nullopt};
  MirrorState state;
  // Made before the settings, which take it as it is then.
  SettingsDesktop desktop = [this] {
    // The page reads the agents through a pointer to the state member above, so that member must
    // outlive the settings. The act and save hooks are stubs that do nothing.
    SettingsDesktop d;
    d.agents.state = [this] { return &state; };
    d.agents.act = [](base::codec::Value) {};
    d.agents.save = [] {};
    return d;
  }();
  Settings settings{calls, keymap, desktop};
  // Declared last so that it is destroyed first, together with the settings window it holds, which
  // still refers to the settings.
  QWidget main;
};

// A window too short for the agents list: every page opens at its top,
// ticking an agent's box (a real click) leaves the list where it was, and
// the close button sits on top of the frame and closes it.
TEST(SettingsWindow, PagesOpenAtTheirTopTickingAnAgentKeepsTheListAndTheCloseButtonCloses) {
  // Comes before the list because that holds a QWidget, and no widget may be made without an
  // application.
  testing::OffscreenApp app;
  AgentsList f(14);
  ASSERT_TRUE(f.show(520));
  Settings& settings = f.settings;
  SettingsWindow* window = open_settings_window(&f.main, settings, {});
  auto* content = window->findChild<QScrollArea*>("settings-content");
  ASSERT_NE(content, nullptr);
  QScrollBar* bar = content->verticalScrollBar();
  auto settle = [] {
    for (int i = 0; i < 5; ++i) {
      QCoreApplication::processEvents();
      // processEvents alone does not carry out deleteLater when no event loop is running, so
      // deferred deletions are sent by hand. Several rounds are made because handling one event
      // can post more.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  };

  QTest::mouseClick(window->findChild<QToolButton*>("Agents"), Qt::LeftButton);
  settle();
  ASSERT_EQ(settings.page(), SettingsPage::Agents);
  // The range of the bar is known only after the layout has run. More than 200 px of travel leaves
  // room for the check below that the list has moved by over 100.
  ASSERT_TRUE(QTest::qWaitFor([&] { return bar->maximum() > 200; })) << bar->maximum();
  EXPECT_EQ(bar->value(), 0);
  // Down to the last agent, whose box is ticked by a click.
  auto* box = window->findChild<QCheckBox*>("enable-agent-local-agent-13");
  ASSERT_NE(box, nullptr);
  content->ensureWidgetVisible(box);
  settle();
  const int scrolled = bar->value();
  // Guards the later comparison: in a list that had never moved, an unchanged position would prove
  // nothing.
  ASSERT_GT(scrolled, 100);
  const bool was = box->isChecked();
  QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
  settle();
  // Looked up again rather than reusing box, since a refresh after the click may have replaced the
  // row and deleted the old widget.
  auto* now = window->findChild<QCheckBox*>("enable-agent-local-agent-13");
  ASSERT_NE(now, nullptr);
  EXPECT_NE(now->isChecked(), was);
  EXPECT_EQ(bar->value(), scrolled);

  // Another page opens at its top, and so does the Agents page again.
  QTest::mouseClick(window->findChild<QToolButton*>("Shortcuts"), Qt::LeftButton);
  settle();
  EXPECT_EQ(bar->value(), 0);
  // The pages share one scroll bar. It is pushed to the end on this page so that the Agents page
  // would open scrolled if switching did not reset it.
  bar->setValue(bar->maximum());
  QTest::mouseClick(window->findChild<QToolButton*>("Agents"), Qt::LeftButton);
  settle();
  EXPECT_EQ(bar->value(), 0);

  // The close button: what a click on its place reaches, and it closes.
  auto* close = window->findChild<QToolButton*>("close-settings");
  ASSERT_NE(close, nullptr);
  // Mapped to the frame's coordinates because childAt expects them. childAt returns the topmost
  // child at that point, so anything lying over the button would be found in its place.
  const QPoint centre = close->mapTo(window->frame(), close->rect().center());
  EXPECT_EQ(window->frame()->childAt(centre), close);
  EXPECT_FALSE(close->toolTip().isEmpty());
  QTest::mouseClick(close, Qt::LeftButton);
  EXPECT_FALSE(window->isVisible());
}

// A list of agents much taller than the window, scrolled to its middle:
// a real click ticks an agent's box there (the box takes the focus), and
// the list stays scrolled where it was, the box under the pointer.
TEST(SettingsWindow, TickingAnAgentInTheMiddleOfALongListKeepsItsScroll) {
  testing::OffscreenApp app;
  AgentsList f(30);
  ASSERT_TRUE(f.show(560));
  SettingsWindow* window = open_settings_window(&f.main, f.settings, {});
  auto* content = window->findChild<QScrollArea*>("settings-content");
  ASSERT_NE(content, nullptr);
  QScrollBar* bar = content->verticalScrollBar();
  QTest::mouseClick(window->findChild<QToolButton*>("Agents"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return bar->maximum() > 800; })) << bar->maximum();

  // The second box is clicked in the state the first click left behind, so a shift that appears
  // only on a repeated tick is caught too.
  for (const char* id : {"enable-agent-local-agent-12", "enable-agent-local-agent-13"}) {
    auto* box = window->findChild<QCheckBox*>(id);
    ASSERT_NE(box, nullptr) << id;
    // A margin of half the viewport's height brings the box to about the middle of the view rather
    // than to its nearest edge.
    content->ensureWidgetVisible(box, 0, content->viewport()->height() / 2);
    // The bar must be at neither end. There the value is clamped, and a jump towards that end
    // would go unnoticed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->value() > 0 && bar->value() < bar->maximum(); })) << id;
    const int scrolled = bar->value();
    // The box's place on the screen is kept besides the scroll value: if rows above it changed
    // height, the value could stay the same while the box moved.
    const QPoint at = box->mapToGlobal(box->rect().center());
    const bool was = box->isChecked();
    QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
    // The answer is drawn: the ticked box is the one under the pointer.
    ASSERT_TRUE(QTest::qWaitFor([&] {
      auto* now = window->findChild<QCheckBox*>(id);
      return now && now->isVisible() && now->isChecked() != was;
    })) << id;
    // More rounds after the tick has shown, so that a late layout or deletion that moves the list
    // happens before the checks, not after them.
    for (int i = 0; i < 10; ++i) {
      QCoreApplication::processEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_EQ(bar->value(), scrolled) << id;
    auto* now = window->findChild<QCheckBox*>(id);
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now->mapToGlobal(now->rect().center()), at) << id;
  }
}

TEST(SettingsWindow, RecordingGoesThroughAnInterceptorOnlyWhileRecording) {
  Window w;
  // Selecting the page builds it, so its buttons can be found from here on.
  w.settings.select_page(SettingsPage::Shortcuts);
  auto* chip = w.find<QPushButton>("new-tab");
  ASSERT_NE(chip, nullptr);
  EXPECT_FALSE(w.find<QPushButton>("reset-shortcuts")->isVisibleTo(w.window));

  chip->click();
  EXPECT_EQ(chip->text().toStdString(), "Press keys…");
  // A letter alone is ignored; Escape ends without change and keeps the
  // window open (the interceptor took it).
  QTest::keyClick(w.window, Qt::Key_A);
  EXPECT_EQ(w.settings.recording_shortcut(), "new-tab");
  QTest::keyClick(w.window, Qt::Key_Escape);
  EXPECT_FALSE(w.settings.recording_shortcut());
  EXPECT_TRUE(w.window->isVisible());
  EXPECT_TRUE(w.keymap.overrides().empty());
  // The interceptor goes in a deferred step: Escape now closes the window.
  QCoreApplication::processEvents();
  QTest::keyClick(w.window, Qt::Key_Escape);
  EXPECT_FALSE(w.window->isVisible());
  // Opened again directly, since the Escape above has closed it. The chip found earlier is still
  // valid because closing keeps the pages.
  w.window->open();

  // Rebinding new-tab to close-tab's keys marks both rows.
  chip->click();
  QTest::keyClick(w.window, Qt::Key_W, Qt::ControlModifier);
  // The keymap holds keys in lower case joined by hyphens, while the chip shows "Ctrl+W"; both
  // forms are checked against the same press.
  EXPECT_EQ(w.keymap.effective_keys("new-tab"), std::vector<std::string>{"ctrl-w"});
  EXPECT_EQ(chip->text().toStdString(), "Ctrl+W");
  EXPECT_TRUE(chip->property("conflict").toBool());
  EXPECT_TRUE(w.find<QPushButton>("close-tab")->property("conflict").toBool());
  EXPECT_FALSE(w.find<QPushButton>("search")->property("conflict").toBool());
  EXPECT_TRUE(w.find<QPushButton>("reset-shortcuts")->isVisibleTo(w.window));
  // The number is the row's index: row 0 is "new-tab", the only one rebound. Row 1 has nothing to
  // reset.
  EXPECT_TRUE(w.find<QPushButton>("reset-shortcut-0")->isVisibleTo(w.window));
  EXPECT_FALSE(w.find<QPushButton>("reset-shortcut-1")->isVisibleTo(w.window));
  const auto texts = [&] {
    std::vector<std::string> out;
    // Hidden labels are skipped, so conflict notes on rows without a conflict do not count.
    for (QLabel* l : w.window->findChildren<QLabel*>())
      if (l->isVisibleTo(w.window) && l->text().startsWith("Also used by")) out.push_back(l->text().toStdString());
    return out;
  }();
  // Each row names the other one: the "new-tab" row mentions Close tab and comes first, the
  // "close-tab" row mentions New tab.
  EXPECT_EQ(texts, (std::vector<std::string>{"Also used by “Close tab”", "Also used by “New tab”"}));

  // While recording, the row's Reset hides and its conflict stays.
  chip->click();
  EXPECT_FALSE(w.find<QPushButton>("reset-shortcut-0")->isVisibleTo(w.window));
  EXPECT_TRUE(chip->property("conflict").toBool());
  // Clicked while the chip is still recording: the reset has to end the recording as well as drop
  // the override, and with it the conflict on the other row.
  w.click("reset-shortcuts");
  EXPECT_FALSE(w.settings.recording_shortcut());
  EXPECT_TRUE(w.keymap.overrides().empty());
  EXPECT_FALSE(w.find<QPushButton>("close-tab")->property("conflict").toBool());
}

TEST(SettingsWindow, AppearanceThemesAndTypography) {
  Window w;
  // Appearance is the page a new window opens on, so its widget exists without a click.
  auto* page = dynamic_cast<AppearancePage*>(w.find("settings-page-1"));
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(w.find<QPushButton>("appearance-font")->text().toStdString(), "System");
  EXPECT_EQ(w.find<QPushButton>("appearance-text-size")->text().toStdString(), "14 px");
  EXPECT_TRUE(w.find("system")->property("current").toBool());

  QMenu sizes;
  page->fill_size_menu(&sizes);
  // The menu is filled directly instead of being popped up. Of its ten sizes, entry 3 is the
  // current 14 px and entry 5 is 16 px, the value expected in the typography below.
  ASSERT_EQ(sizes.actions().size(), 10);
  EXPECT_TRUE(sizes.actions()[3]->isChecked());
  sizes.actions()[5]->trigger();
  QMenu fonts;
  page->fill_font_menu(&fonts);
  // Entry 0 is the system font, followed by the two usable families in the order the hook gave
  // them: Noto Sans at 1 and DejaVu Sans at 2.
  ASSERT_EQ(fonts.actions().size(), 3);
  EXPECT_TRUE(fonts.actions()[0]->isChecked());
  fonts.actions()[2]->trigger();
  EXPECT_EQ(w.typography, (Typography{std::string("DejaVu Sans"), 16}));
  EXPECT_EQ(w.find<QPushButton>("appearance-font")->text().toStdString(), "DejaVu Sans");

  QTest::mouseClick(w.find("gruvbox"), Qt::LeftButton);
  EXPECT_EQ(w.theme, "gruvbox");
  EXPECT_TRUE(w.find("gruvbox")->property("current").toBool());
  EXPECT_FALSE(w.find("system")->property("current").toBool());
  // A stored id that no card has: after the refresh none of the cards checked may be marked as
  // current.
  w.theme = "retired-theme";
  page->refresh();
  for (const char* id : {"system", "codex", "gruvbox", "phosphor"})
    EXPECT_FALSE(w.find(id)->property("current").toBool()) << id;

  // The number of columns depends on the font's pixel size as well as the width, and that size
  // varies between machines. The page is always compared with theme_grid_columns, and with the
  // literal counts only when the font is 16 px.
  const float rem = static_cast<float>(QFontInfo(w.main.font()).pixelSize());
  // The width shrinks and then grows, so the grid is laid out again in both directions. The resize
  // reaches the page through place, which refreshes the page on show.
  for (auto [width, columns] : std::vector<std::pair<int, int>>{{1100, 3}, {700, 1}, {900, 2}}) {
    w.main.resize(width, 900);
    EXPECT_EQ(page->columns(), theme_grid_columns(static_cast<float>(width), 0, rem)) << width;
    if (rem == 16) {
      EXPECT_EQ(page->columns(), columns) << width;
    }
  }
}

TEST(SettingsWindow, GeneralPortAndLoginEntry) {
  Window w;
  w.settings.select_page(SettingsPage::General);
  auto* error = w.find<QLabel>("device-state-error");
  EXPECT_TRUE(error->isVisibleTo(w.window));
  EXPECT_EQ(error->text().toStdString(), "not loaded");
  EXPECT_EQ(w.find<QLineEdit>("device-port")->isVisibleTo(w.window), false);

  DeviceServiceState state;
  state.default_port = 47100;
  state.configured_port = 9000;
  state.port = 9000;
  w.calls->state = state;
  w.calls->login = true;
  // Selecting the page already on show refreshes it again, and that is how the new state gets from
  // the calls to the widgets.
  w.settings.select_page(SettingsPage::General);
  auto* input = w.find<QLineEdit>("device-port");
  EXPECT_TRUE(input->isVisibleTo(w.window));
  EXPECT_EQ(input->text().toStdString(), "9000");
  EXPECT_EQ(input->placeholderText().toStdString(), "47100");
  EXPECT_TRUE(w.find<QCheckBox>("launch-at-login")->isChecked());

  // A port with a letter in it has to be turned down before any call is made, so saved stays empty
  // and only the error line changes.
  input->setText("80a");
  w.click("save-device-port");
  EXPECT_TRUE(w.calls->saved.empty());
  EXPECT_EQ(w.find<QLabel>("port-error")->text().toStdString(), "Enter a port from 1 to 65535.");
  // A blank field, here a single space, is valid input and is saved as an empty optional. The save
  // also has to clear the error left by the attempt before.
  input->setText(" ");
  w.click("save-device-port");
  EXPECT_EQ(w.calls->saved, std::vector<std::optional<uint16_t>>{std::nullopt});
  EXPECT_TRUE(w.find<QLabel>("port-saved")->isVisibleTo(w.window));
  EXPECT_FALSE(w.find<QLabel>("port-error")->isVisibleTo(w.window));

  w.find<QCheckBox>("launch-at-login")->click();
  EXPECT_FALSE(w.calls->login);
  auto* background = w.find<QCheckBox>("run-in-background");
  EXPECT_TRUE(background->isChecked());
  background->click();
  EXPECT_FALSE(w.calls->background);
  EXPECT_FALSE(background->isChecked());

  // With an override in the state, the port can no longer be edited from the page. The input
  // pointer from above is used again, so this also relies on the refresh keeping the widget.
  state.port_override = 9100;
  w.calls->state = state;
  w.settings.select_page(SettingsPage::General);
  EXPECT_FALSE(input->isEnabled());
  EXPECT_FALSE(w.find<QPushButton>("save-device-port")->isEnabled());
  EXPECT_TRUE(w.find<QLabel>("port-managed")->isVisibleTo(w.window));
}

// The General page's language menu: the system's language first, marked
// until a language is picked; a pick goes to the desktop and is marked.
TEST(SettingsWindow, GeneralLanguageMenuPicksTheInterfaceLanguage) {
  SettingsHooks hooks;
  // Shared pointers because the hooks are moved into the window: the lambdas and the test keep
  // hold of the same values.
  auto stored = std::make_shared<std::optional<std::string>>();
  auto picked = std::make_shared<std::vector<int>>();
  hooks.language = [stored] { return *stored; };
  // Index 255 means following the system's language; other values are positions in the language
  // table. Each pick is logged as well as stored.
  hooks.set_language = [stored, picked](std::uint8_t index) {
    picked->push_back(index);
    *stored = index == 255 ? std::string("system") : std::string(*core::i18n_language_code(index));
  };
  Window w(std::move(hooks));
  w.settings.select_page(SettingsPage::General);
  auto* button = w.find<QPushButton>("language-menu");
  ASSERT_TRUE(button);
  // rfind with position 0 tests for a prefix. Only the prefix is compared because the name in the
  // brackets depends on the system's language.
  EXPECT_EQ(button->text().toStdString().rfind("System (", 0), 0u) << button->text().toStdString();

  // Turns a menu into plain strings: "-" for a separator and a leading "*" for a checked entry, so
  // one comparison covers texts, order and marks.
  auto entries = [](QMenu* menu) {
    std::vector<std::string> out;
    for (QAction* a : menu->actions())
      out.push_back(a->isSeparator() ? "-" : (a->isChecked() ? "*" : "") + a->text().toStdString());
    return out;
  };
  button->click();
  auto* menu = w.window->findChild<QMenu*>("language-menu-items");
  ASSERT_TRUE(menu);
  std::vector<std::string> got = entries(menu);
  // The system entry, a separator and five languages.
  ASSERT_EQ(got.size(), 7u);
  EXPECT_EQ(got[0].rfind("*System (", 0), 0u) << got[0];
  // None of these strings has a star, so the comparison also proves that the system entry is the
  // only one marked.
  EXPECT_EQ(std::vector<std::string>(got.begin() + 1, got.end()),
            (std::vector<std::string>{"-", "English", "\u7b80\u4f53\u4e2d\u6587", "\u7e41\u9ad4\u4e2d\u6587",
                                      "\u65e5\u672c\u8a9e", "\ud55c\uad6d\uc5b4"}));
  testing::save_shot_with_popup(w.window, menu, "settings-language-menu");
  menu->findChild<QAction*>("language-3")->trigger();
  menu->close();
  EXPECT_EQ(*picked, std::vector<int>{3});
  EXPECT_EQ(button->text().toStdString(), "\u65e5\u672c\u8a9e");
  button->click();
  menu = nullptr;
  // The first menu may still exist under the same name after it was closed, so the visible one is
  // taken.
  for (auto* m : w.window->findChildren<QMenu*>("language-menu-items"))
    if (m->isVisible()) menu = m;
  ASSERT_TRUE(menu);
  // Language 3 is entry 5: the system entry and the separator come before language 0.
  EXPECT_EQ(entries(menu)[5], "*\u65e5\u672c\u8a9e");
  EXPECT_EQ(entries(menu)[0].rfind("System (", 0), 0u);
  menu->findChild<QAction*>("language-255")->trigger();
  EXPECT_EQ(*picked, (std::vector<int>{3, 255}));
}

// The General page's sidebar switches: each shows its section's flag, the
// last one on is held on, and a click goes to the window's panel.
TEST(SettingsWindow, GeneralSidebarSectionSwitches) {
  SettingsHooks hooks;
  auto flags = std::make_shared<std::array<bool, 4>>(std::array<bool, 4>{false, false, true, false});
  auto panel = std::make_shared<bool>(true);
  // An empty optional stands for a window without a panel, which is different from a panel whose
  // flags are all off.
  hooks.sidebar_sections = [flags, panel]() -> std::optional<std::array<bool, 4>> {
    if (!*panel) return std::nullopt;
    return *flags;
  };
  // Acts as the panel would: a change that would turn the last section off is dropped, and so is
  // any change once the panel is gone.
  hooks.set_sidebar_section = [flags, panel](std::uint8_t i, bool on) {
    if (!*panel) return;
    std::array<bool, 4> next = *flags;
    next[i] = on;
    if (next != std::array<bool, 4>{}) *flags = next;
  };
  Window w(std::move(hooks));
  w.settings.select_page(SettingsPage::General);
  const char* ids[] = {"sidebar-show-projects", "sidebar-show-chats", "sidebar-show-bots", "sidebar-show-terminal"};
  // One word for each switch, from its checked and enabled states: "on" and "off" can be clicked,
  // "held" is on but disabled, "stuck" is off and disabled.
  auto states = [&] {
    std::string out;
    for (const char* id : ids) {
      auto* box = w.find<QAbstractButton>(id);
      if (!box) return std::string("missing ") + id;
      out += box->isChecked() ? (box->isEnabled() ? "on " : "held ") : (box->isEnabled() ? "off " : "stuck ");
    }
    return out;
  };
  // Only Bots shows: its switch is held on, the others can be turned on.
  EXPECT_EQ(states(), "off off held off ");
  QTest::mouseClick(w.find<QAbstractButton>("sidebar-show-chats"), Qt::LeftButton);
  EXPECT_EQ(*flags, (std::array<bool, 4>{false, true, true, false}));
  EXPECT_EQ(states(), "off on on off ");
  testing::save_shot(w.window, "settings-general-sidebar");
  // Turning Bots off leaves Chats as the only section on, so the hold has to pass from one switch
  // to the other.
  QTest::mouseClick(w.find<QAbstractButton>("sidebar-show-bots"), Qt::LeftButton);
  EXPECT_EQ(states(), "off held off off ");
  // All flags off reads as Projects on (the sidebar shows it then).
  *flags = {};
  // The flags were changed behind the page's back. Going to another page and returning makes
  // show_page refresh the switches.
  w.settings.select_page(SettingsPage::Appearance);
  w.settings.select_page(SettingsPage::General);
  EXPECT_EQ(states(), "held off off off ");
  // The window's panel gone: nothing can be switched, a click does nothing.
  *panel = false;
  *flags = {true, true, false, false};
  w.settings.select_page(SettingsPage::Appearance);
  w.settings.select_page(SettingsPage::General);
  // Two flags are set, yet the switches show off: without a panel the flags are not read at all.
  EXPECT_EQ(states(), "stuck stuck stuck stuck ");
}

// A row's description is one line however narrow the page: cut with "…"
// (the whole text in its tooltip), the switch in its place at the right.
TEST(SettingsWindow, ARowsDescriptionStaysOneLine) {
  testing::OffscreenApp app;
  auto calls = std::make_shared<AnsweringCalls>();
  Keymap keymap{std::nullopt};
  Settings settings{calls, keymap};
  SettingsHooks hooks;
  hooks.sidebar_sections = [] { return std::optional<std::array<bool, 4>>(std::array<bool, 4>{true, true, true, true}); };
  // The page stands alone, without a settings window or a parent, so its width can be set far
  // below what the frame would give it. Being declared last, it is destroyed before the settings
  // and hooks it was given.
  GeneralPage page(settings, hooks, nullptr);
  page.resize(380, 600);
  page.show();
  QCoreApplication::processEvents();
  auto* box = page.findChild<QAbstractButton*>("sidebar-show-bots");
  ASSERT_NE(box, nullptr);
  QWidget* row = box->parentWidget();
  auto* description = row->findChild<QLabel*>("settings-row-description");
  ASSERT_NE(description, nullptr);
  const QString whole = "Show Bots in the sidebar and picker. Scheduled tasks keep running when turned off.";
  // text() still returns the whole sentence, so the cut is made in the drawing and not in the
  // label's content.
  EXPECT_EQ(description->text(), whole);
  // Less than two line spacings high means the text has not wrapped.
  EXPECT_LT(description->height(), 2 * description->fontMetrics().lineSpacing());
  (void)page.grab();
  // Read after the grab above, which makes the page paint itself.
  EXPECT_EQ(description->toolTip(), whole);
  EXPECT_LE(box->geometry().right(), row->width());
  // The switch must begin to the right of where the description ends, so the two never overlap
  // however little room the text gets.
  EXPECT_GT(box->geometry().left(), description->geometry().right());
  testing::save_shot(&page, "settings-row-narrow");
}

// With both the layout and the section switches, the Toolbar section is one
// card: the layout cards, then the four switches, then the Usage row.
TEST(SettingsWindow, GeneralToolbarHoldsTheSectionSwitchesAboveUsage) {
  SettingsHooks hooks;
  hooks.sidebar_layout = [] { return core::SidebarLayout::Bottom; };
  hooks.set_sidebar_layout = [](core::SidebarLayout) {};
  hooks.sidebar_usage = [] { return true; };
  hooks.set_sidebar_usage = [](bool) {};
  hooks.sidebar_sections = [] { return std::optional<std::array<bool, 4>>(std::array<bool, 4>{true, true, true, true}); };
  hooks.set_sidebar_section = [](std::uint8_t, bool) {};
  Window w(std::move(hooks));
  QTest::mouseClick(w.find<QToolButton>("General"), Qt::LeftButton);
  auto* card = w.find<QWidget>("sidebar-toolbar-card");
  auto* layout_card = w.find<QWidget>("sidebar-layout-list");
  auto* terminal = w.find<QAbstractButton>("sidebar-show-terminal");
  auto* projects = w.find<QAbstractButton>("sidebar-show-projects");
  auto* usage = w.find<QAbstractButton>("sidebar-show-usage");
  ASSERT_TRUE(card && layout_card && terminal && projects && usage);
  // The widgets may sit at different depths inside the card, so their own y values cannot be
  // compared; mapping the top left corners to the card puts them on one scale.
  auto top_in_card = [card](QWidget* x) { return x->mapTo(card, QPoint(0, 0)).y(); };
  for (QWidget* x : {layout_card, static_cast<QWidget*>(projects), static_cast<QWidget*>(terminal),
                     static_cast<QWidget*>(usage)})
    EXPECT_TRUE(card->isAncestorOf(x)) << x->objectName().toStdString();
  EXPECT_LT(top_in_card(layout_card), top_in_card(projects));
  EXPECT_LT(top_in_card(projects), top_in_card(terminal));
  EXPECT_LT(top_in_card(terminal), top_in_card(usage));
  testing::save_shot(w.window, "settings-general-toolbar-sections");
}

// The Toolbar section: the stored layout's card is checked, a click on
// another card stores that layout, the stored one clicked again stores
// nothing, and the Usage switch names the panel's key as bound.
TEST(SettingsWindow, GeneralToolbarLayoutCardsAndTheUsageSwitch) {
  SettingsHooks hooks;
  auto layout = std::make_shared<core::SidebarLayout>(core::SidebarLayout::Left);
  auto usage = std::make_shared<bool>(true);
  // The two lists log each store, while layout and usage hold the current value. A store of the
  // value already set would show only in the log.
  auto layouts = std::make_shared<std::vector<core::SidebarLayout>>();
  auto usages = std::make_shared<std::vector<bool>>();
  hooks.sidebar_layout = [layout] { return *layout; };
  hooks.set_sidebar_layout = [layout, layouts](core::SidebarLayout l) {
    layouts->push_back(l);
    *layout = l;
  };
  hooks.sidebar_usage = [usage] { return *usage; };
  hooks.set_sidebar_usage = [usage, usages](bool on) {
    usages->push_back(on);
    *usage = on;
  };
  Window w(std::move(hooks));
  QTest::mouseClick(w.find<QToolButton>("General"), Qt::LeftButton);
  ASSERT_EQ(w.settings.page(), SettingsPage::General);
  auto* bottom = w.find<QPushButton>("sidebar-layout-bottom");
  auto* left = w.find<QPushButton>("sidebar-layout-left");
  auto* list = w.find<QPushButton>("sidebar-layout-list");
  ASSERT_TRUE(bottom && left && list);
  EXPECT_TRUE(bottom->isVisibleTo(w.window));
  EXPECT_FALSE(bottom->isChecked());
  EXPECT_TRUE(left->isChecked());
  EXPECT_FALSE(list->isChecked());
  testing::save_shot(w.window, "settings-general-toolbar");

  // Clicking a checked button could uncheck it. The card has to stay checked and the log empty.
  QTest::mouseClick(left, Qt::LeftButton);
  EXPECT_TRUE(layouts->empty()) << "the stored layout again changes nothing";
  EXPECT_TRUE(left->isChecked());
  QTest::mouseClick(list, Qt::LeftButton);
  EXPECT_EQ(*layouts, std::vector<core::SidebarLayout>{core::SidebarLayout::List});
  EXPECT_TRUE(list->isChecked());
  EXPECT_FALSE(left->isChecked());

  auto* show_usage = w.find<QCheckBox>("sidebar-show-usage");
  ASSERT_TRUE(show_usage);
  EXPECT_TRUE(show_usage->isChecked());
  // The keys in the sentence come from the binding of the Usage panel, here the one it has without
  // overrides.
  EXPECT_EQ(w.find<QLabel>("sidebar-show-usage-description")->text().toStdString(),
            "Show the Usage button in the sidebar. You can always open it with Ctrl+Shift+U.");
  QTest::mouseClick(show_usage, Qt::LeftButton);
  EXPECT_EQ(*usages, std::vector<bool>{false});
  EXPECT_FALSE(show_usage->isChecked());
}

// Every page's title stands at the same place in the same font, and the
// device selector of the device pages keeps clear of the close button.
TEST(SettingsWindow, PageTitlesLineUpAndTheDeviceSelectorClearsTheCloseButton) {
  Window w;
  QWidget* close = w.find("close-settings");
  // Where a title starts and how tall its text is.
  std::optional<QRect> title_at;
  std::optional<QFont> title_font;
  for (const char* nav : {"General", "Appearance", "Agents", "Automation", "Shortcuts", "About"}) {
    QTest::mouseClick(w.find<QToolButton>(nav), Qt::LeftButton);
    QCoreApplication::processEvents();
    QLabel* title = nullptr;
    // Pages stay alive once built and their titles share one object name, so from the second page
    // on there are several; the one on show is picked.
    for (auto* l : w.window->findChildren<QLabel*>("settings-page-title"))
      if (l->isVisibleTo(w.window)) title = l;
    ASSERT_TRUE(title) << nav;
    // The width is fixed at 1 because the titles differ in length: only the position and the text
    // height are compared.
    const QRect at(title->mapTo(w.window, QPoint(0, 0)), QSize(1, title->sizeHint().height()));
    // The first page in the list sets the reference that the later ones are measured against.
    if (!title_at) {
      title_at = at;
      title_font = title->font();
    }
    EXPECT_EQ(at, *title_at) << nav;
    EXPECT_EQ(title->font(), *title_font) << nav;
    testing::save_shot(w.window, std::string("settings-page-") + nav);
    for (const char* id : {"agent-device-filter", "automation-device-filter"}) {
      auto* picker = w.find<QPushButton>(id);
      // Most pages in this loop have neither picker, and one built earlier may be on a hidden
      // page, so a missing or hidden picker is skipped.
      if (!picker || !picker->isVisibleTo(w.window)) continue;
      // Both rectangles are mapped to the settings window, because the picker and the close button
      // have different parents.
      const QRect button(picker->mapTo(w.window, QPoint(0, 0)), picker->size());
      const QRect cross(close->mapTo(w.window, QPoint(0, 0)), close->size());
      EXPECT_FALSE(button.intersects(cross)) << id;
      // The label is not cut.
      EXPECT_GE(picker->width(), picker->sizeHint().width()) << id;
    }
  }
}

TEST(SettingsWindow, AboutLinksOpenOnlyWebAddresses) {
  SettingsHooks hooks;
  // The three addresses become links 0, 1 and 2: website, source code and feedback. The middle one
  // is a file address, which the page has to refuse to open.
  hooks.about_links = about_links_of("https://example.org", "file:///etc/passwd", "https://example.org/issues");
  // The scheme is in capitals to show that it is matched without regard to case and that the
  // address is passed on as written.
  hooks.more_links = {{"Other", "HTTP://example.org/other"}};
  Window w(std::move(hooks));
  EXPECT_TRUE(w.find<QToolButton>("More from Us")->isVisibleTo(w.window));
  w.settings.select_page(SettingsPage::About);
  auto* about = w.find("settings-page-10");
  // Searched inside the page: the About and More from Us pages number their links the same way, so
  // a search of the whole window could find the wrong one.
  about->findChild<QPushButton*>("about-link-1")->click();
  EXPECT_TRUE(w.opened.empty());
  auto* error = about->findChild<QLabel*>("about-error");
  EXPECT_EQ(error->text().toStdString(), "refusing to open an address that is not a web address");
  // The site says where the visit came from.
  EXPECT_EQ(about->findChild<QPushButton*>("about-link-0")->text().toStdString().rfind("Website", 0), 0u);
  about->findChild<QPushButton*>("about-link-0")->click();
  EXPECT_EQ(w.opened,
            std::vector<std::string>{"https://example.org?utm_source=mirvane_app&utm_medium=settings_about"});
  // The refusal from the earlier click has to disappear once another link opens.
  EXPECT_FALSE(error->isVisibleTo(w.window));
  EXPECT_EQ(about->findChild<QPushButton*>("about-link-2")->text().toStdString().rfind("Feedback", 0), 0u);
  w.settings.select_page(SettingsPage::MoreFromUs);
  w.find("settings-page-11")->findChild<QPushButton*>("about-link-0")->click();
  // This link gets no source parameters, unlike the website link.
  EXPECT_EQ(w.opened.back(), "HTTP://example.org/other");
}

TEST(SettingsWindow, AboutLinksOfTheBuild) {
  // The parameters follow a "?" when there is no query and an "&" when there is one, and they stay
  // before the "#" part. A bare "?" at the end is already the separator, so nothing is added to
  // it.
  struct Case {
    const char* website;
    const char* want;
  } cases[] = {
      {"https://mirvane.app", "https://mirvane.app?utm_source=mirvane_app&utm_medium=settings_about"},
      {"https://mirvane.app/?ref=x#top", "https://mirvane.app/?ref=x&utm_source=mirvane_app&utm_medium=settings_about#top"},
      {"https://mirvane.app/?", "https://mirvane.app/?utm_source=mirvane_app&utm_medium=settings_about"},
  };
  for (const auto& c : cases) EXPECT_EQ(about_website_address(c.website), c.want) << c.website;
  // Addresses the build leaves empty show no row.
  const std::vector<SettingsLink> links = about_links_of("", "https://src.example/m", "");
  // Two of the three addresses are empty, so the source link moves up to index 0.
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].label, "Source code");
  EXPECT_EQ(links[0].address, "https://src.example/m");
}

TEST(SettingsWindow, AboutShowsTheUpdatersOfferAndProgressOrTheReleasedAppHint) {
  {
    // The inner block destroys the first Window, with the app it owns, before the second is made.
    // No update hooks are given here, so the page has to show the hint instead of a button.
    Window w;
    w.settings.select_page(SettingsPage::About);
    auto* about = w.find("settings-page-10");
    EXPECT_EQ(about->findChild<QPushButton*>("check-updates"), nullptr);
    bool hint = false;
    for (auto* l : about->findChildren<QLabel*>())
      hint = hint || l->text() == "Automatic updates are available in the released app.";
    EXPECT_TRUE(hint);
  }
  SettingsHooks hooks;
  hooks.available_update = std::make_shared<AvailableUpdate>();
  hooks.update_status = std::make_shared<UpdateStatusValue>();
  int requests = 0;
  hooks.request_update = [&requests] { ++requests; };
  // Copies of the shared pointers are taken before the hooks are moved away; they are how the test
  // changes what the page shows.
  auto offer = hooks.available_update;
  auto status = hooks.update_status;
  Window w(std::move(hooks));
  w.settings.select_page(SettingsPage::About);
  auto* about = w.find("settings-page-10");
  auto* line = about->findChild<QLabel*>("update-status");
  ASSERT_NE(line, nullptr);
  EXPECT_FALSE(line->isVisibleTo(w.window));
  about->findChild<QPushButton*>("check-updates")->click();
  EXPECT_EQ(requests, 1);
  struct Case {
    UpdateStatus status;
    std::string line;
    // Whether the button shows, and the line's tone.
    bool button;
    const char* tone;
  };
  // The button is hidden while work is under way and back after a result, a failure included, so
  // the user can try again. Idle has an empty line, and an empty line must be hidden.
  const std::vector<Case> cases = {
      {UpdateStatus(UpdateStatusKind::Checking), "Checking for updates…", false, "muted"},
      {UpdateStatus(UpdateStatusKind::UpToDate), "Mirvane is up to date.", true, "muted"},
      {UpdateStatus(UpdateStatusKind::Downloading), "Downloading the update…", false, "muted"},
      {UpdateStatus(UpdateStatusKind::Installing), "Installing the update…", false, "muted"},
      {UpdateStatus(UpdateStatusKind::Failed, "unexpected package name"), "The update failed: unexpected package name",
       true, "danger"},
      {UpdateStatus(UpdateStatusKind::Idle), "", true, "muted"},
  };
  auto* button = about->findChild<QPushButton*>("check-updates");
  for (const auto& c : cases) {
    // The page has to follow the value at once: the event loop is not run between the change and
    // the checks.
    status->set(c.status);
    EXPECT_EQ(line->text().toStdString(), c.line);
    EXPECT_EQ(line->isVisibleTo(w.window), !c.line.empty()) << c.line;
    EXPECT_EQ(button->isVisibleTo(w.window), c.button) << c.line;
    EXPECT_EQ(line->property("tone").toString().toStdString(), c.tone) << c.line;
  }
  // The failure is drawn in the danger colour.
  status->set(UpdateStatus(UpdateStatusKind::Failed, "x"));
  // The tone property says only what was asked for, so the drawn pixels are examined as well.
  const QImage picture = line->grab().toImage();
  bool red = false;
  for (int y = 0; y < picture.height() && !red; ++y)
    for (int x = 0; x < picture.width() && !red; ++x) {
      const QColor c = picture.pixelColor(x, y);
      // One clearly red pixel is enough. The bounds are loose because the smoothing of the letters
      // mixes the text colour with the background.
      red = c.red() > 150 && c.green() < 110 && c.blue() < 110;
    }
  EXPECT_TRUE(red);
  status->set(UpdateStatus(UpdateStatusKind::Idle));
  // An offered version replaces the check button with an install button that names it.
  offer->set("0.1.45");
  auto* install = about->findChild<QPushButton*>("install-update");
  ASSERT_NE(install, nullptr);
  EXPECT_EQ(install->text().toStdString(), "Update to v0.1.45");
  install->click();
  // Both buttons use the same request hook, so the count goes on from the click on
  // "check-updates".
  EXPECT_EQ(requests, 2);
  offer->set(std::nullopt);
  // With the offer withdrawn, the check button is looked up afresh, since the row may have been
  // rebuilt.
  EXPECT_NE(about->findChild<QPushButton*>("check-updates"), nullptr);
}

// A deferred switch of the background service shows under the update row;
// "Restart Now" asks for the switch, and a switch under way hides it.
TEST(SettingsWindow, AboutShowsTheDeferredServiceSwitchWithRestartNow) {
  SettingsHooks hooks;
  hooks.upgrade_notice = std::make_shared<UpgradeNotice>();
  int restarts = 0;
  hooks.restart_service_now = [&restarts] { ++restarts; };
  auto notice = hooks.upgrade_notice;
  Window w(std::move(hooks));
  w.settings.select_page(SettingsPage::About);
  auto* about = w.find("settings-page-10");
  auto* icon = about->findChild<QLabel*>("about-app-icon");
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->size(), QSize(52, 52));
  EXPECT_FALSE(icon->pixmap().isNull());
  auto* banner = about->findChild<QWidget*>("about-service-switch");
  auto* text = about->findChild<QLabel*>("about-service-switch-text");
  auto* restart = about->findChild<QPushButton*>("about-restart-service-now");
  ASSERT_TRUE(banner && text && restart);
  EXPECT_FALSE(banner->isVisibleTo(w.window));

  // The text names the second version. The two notices in this test differ only in the last flag,
  // which says whether the switch is already under way.
  notice->set(DeferredUpgrade{"0.1.43", "0.1.44", 4242, true, false});
  EXPECT_TRUE(banner->isVisibleTo(w.window));
  EXPECT_EQ(text->text().toStdString(),
            "Updated to v0.1.44. The background service will switch automatically after active tasks finish.");
  EXPECT_TRUE(restart->isVisibleTo(w.window));
  EXPECT_EQ(restart->text(), "Restart Now");
  testing::save_shot(about, "about-service-switch");
  QTest::mouseClick(restart, Qt::LeftButton);
  // The click only calls the hook. The banner changes when the notice does, as the next steps
  // show.
  EXPECT_EQ(restarts, 1);

  notice->set(DeferredUpgrade{"0.1.43", "0.1.44", 4242, true, true});
  EXPECT_EQ(text->text().toStdString(), "Switching background service to v0.1.44\u2026");
  EXPECT_FALSE(restart->isVisibleTo(w.window));
  notice->set(std::nullopt);
  EXPECT_FALSE(banner->isVisibleTo(w.window));
}

TEST(SettingsWindow, AddressesThatMayBeOpened) {
  struct Case {
    const char* address;
    bool ok;
  };
  for (const Case& c : std::vector<Case>{{"https://a.example", true}, {"http://a.example/x?y", true},
                                         {"HTTPS://A.EXAMPLE", true}, {"https://", false},
                                         {"javascript:alert(1)", false}, {"file:///etc/passwd", false},
                                         {"mailto:a@b", false}, {"", false}}) {
    EXPECT_EQ(checked_web_address(c.address).ok(), c.ok) << c.address;
  }
}

TEST(SettingsWindow, KeyPressesAsKeystrokes) {
  struct Case {
    int key;
    Qt::KeyboardModifiers mods;
    std::optional<std::string> text;
  };
  // Modifiers are written in the order ctrl, alt, shift, cmd, then the key, so "ctrl--" is Ctrl
  // with minus. A shifted key goes back to its base: "}" becomes "]" with shift, and Backtab
  // becomes tab. A modifier alone and a plain letter give nothing, while a function key needs no
  // modifier.
  const std::vector<Case> cases = {
      {Qt::Key_T, Qt::ControlModifier, "ctrl-t"},
      {Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier, "ctrl-shift-t"},
      {Qt::Key_BraceRight, Qt::ControlModifier | Qt::ShiftModifier, "ctrl-shift-]"},
      {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, "ctrl-shift-tab"},
      {Qt::Key_Left, Qt::AltModifier | Qt::ShiftModifier, "alt-shift-left"},
      {Qt::Key_F5, Qt::NoModifier, "f5"},
      {Qt::Key_Escape, Qt::ControlModifier, "ctrl-escape"},
      {Qt::Key_Minus, Qt::ControlModifier, "ctrl--"},
      {Qt::Key_Control, Qt::ControlModifier, std::nullopt},
      {Qt::Key_A, Qt::NoModifier, std::nullopt},
      {Qt::Key_A, Qt::MetaModifier, "cmd-a"},
      {Qt::Key_W, Qt::MetaModifier | Qt::ShiftModifier, "shift-cmd-w"},
      {Qt::Key_Super_L, Qt::MetaModifier, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(format_keystroke(keystroke_of_press(c.key, c.mods)), c.text) << c.key;
}

}  // namespace
}  // namespace mirvane::desktop

namespace mirvane::desktop {
namespace {

// The shade covers the workspace wherever the frame is not, down every
// row, and the frame itself is not shaded.
TEST(SettingsWindow, TheShadeCoversTheWorkspaceAroundTheFrameOnly) {
  Window w;
  QPalette white = w.main.palette();
  white.setColor(QPalette::Window, Qt::white);
  w.main.setPalette(white);
  w.main.setAutoFillBackground(true);
  // Grabbing the main window draws its children too, so the picture holds the white workspace with
  // the layer over it.
  const QImage shot = w.main.grab().toImage();
  const QRect frame = w.window->frame()->geometry();
  ASSERT_EQ(frame, QRect(80, 140, 1040, 720));
  // White under black at 90/255.
  const int shaded = qRound(255.0 * (255 - 90) / 255);
  // White under the shade comes to 255 * 165 / 255 = 165. Both colours are grey, so reading the
  // red channel is enough; the checks allow 1 for rounding.
  const auto shade_at = [&](int x, int y) { return qRed(shot.pixel(x, y)); };
  // The shade is painted in bands, so each row is checked: a gap or an overlap between two bands
  // would show as one lighter or darker row. The columns at 10 and 1199 lie on either side of the
  // frame, which spans 80 to 1119.
  for (int y = 0; y < shot.height(); ++y) {
    ASSERT_NEAR(shade_at(10, y), shaded, 1) << y;
    ASSERT_NEAR(shade_at(shot.width() - 1, y), shaded, 1) << y;
  }
  // The rows just outside the frame, 139 and 860. QRect::bottom is the last row inside, 140 + 720
  // - 1 = 859.
  for (int x = 0; x < shot.width(); ++x) {
    ASSERT_NEAR(shade_at(x, frame.top() - 1), shaded, 1) << x;
    ASSERT_NEAR(shade_at(x, frame.bottom() + 1), shaded, 1) << x;
  }
  // The frame's own ground, at its bottom left below the navigation.
  EXPECT_EQ(shade_at(frame.left() + 4, frame.bottom() - 4), 255);
}

// A theme card's preview: the border all around, the sidebar and the
// window of the mock-up (the System card: its light and dark halves), and
// nothing painted outside the rounded border's corners.
TEST(SettingsWindow, ThemeCardsDrawTheirPreviewInsideTheBorder) {
  Window w;
  auto* page = dynamic_cast<AppearancePage*>(w.find("settings-page-1"));
  ASSERT_NE(page, nullptr);
  // Pure red and blue make the two border colours easy to tell apart: Highlight for the current
  // card and Mid for the others. Set on the main window, the palette passes down to the cards.
  QPalette p = page->palette();
  p.setColor(QPalette::Highlight, QColor("#ff0000"));
  p.setColor(QPalette::Mid, QColor("#0000ff"));
  w.main.setPalette(p);
  struct Case {
    const char* id;
    QColor border;
    QColor left;
    QColor right;
    // How much of the preview's width the left part takes.
    double left_share;
  };
  const core::BuiltinTheme* gruvbox = core::theme_by_id("gruvbox");
  ASSERT_NE(gruvbox, nullptr);
  const QColor shade1 = QColor(QString::fromUtf8(gruvbox->shade1.data(), static_cast<int>(gruvbox->shade1.size())));
  const QColor shade2 = QColor(QString::fromUtf8(gruvbox->shade2.data(), static_cast<int>(gruvbox->shade2.size())));
  // The fixture starts with the "system" theme, so that card is the current one and has the red
  // border. Its halves meet in the middle, while the other card's sidebar takes 0.3 of the width.
  for (const Case& c : {Case{"system", QColor("#ff0000"), QColor("#f7f7f8"), QColor("#18181b"), 0.5},
                        Case{"gruvbox", QColor("#0000ff"), shade2, shade1, 0.3}}) {
    QWidget* card = w.find(c.id);
    ASSERT_NE(card, nullptr) << c.id;
    QImage shot(card->size(), QImage::Format_ARGB32_Premultiplied);
    shot.fill(Qt::transparent);
    // Drawn onto a transparent image and without the card's own background, so a pixel the card
    // does not paint keeps an alpha of 0. The corner checks at the end depend on this.
    card->render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
    const int wd = card->width();
    const auto at = [&](int x, int y) { return QColor::fromRgba(shot.pixel(x, y)); };
    // The border: the 2 px along each side, at the middles.
    for (QPoint b : {QPoint(0, 54), QPoint(1, 54), QPoint(wd - 1, 54), QPoint(wd / 2, 0), QPoint(wd / 2, 107)})
      EXPECT_EQ(at(b.x(), b.y()), c.border) << c.id << " " << b.x() << "," << b.y();
    // Inside: the left part at its rounded outer corners and its square
    // inner ones, then the right part.
    const int left_end = static_cast<int>(1 + c.left_share * (wd - 2));
    // left_end leaves out the border's outermost pixel on each side: for a card 202 px wide, a
    // share of 0.3 gives 1 + 0.3 * 200 = 61. The samples stay 2 px short of it to keep away from
    // the seam.
    for (QPoint l : {QPoint(3, 54), QPoint(4, 5), QPoint(4, 102), QPoint(left_end - 2, 3), QPoint(left_end - 2, 104)})
      EXPECT_EQ(at(l.x(), l.y()), c.left) << c.id << " " << l.x() << "," << l.y();
    // There is no sample at the inner edge of the right part; the points lie at its middle and
    // near its two outer corners.
    for (QPoint r : {QPoint(wd - 4, 54), QPoint(wd - 5, 5), QPoint(wd - 5, 102)})
      EXPECT_EQ(at(r.x(), r.y()), c.right) << c.id << " " << r.x() << "," << r.y();
    // The corners outside the rounding are left alone.
    for (QPoint o : {QPoint(0, 0), QPoint(wd - 1, 0), QPoint(0, 107), QPoint(wd - 1, 107)})
      EXPECT_EQ(qAlpha(shot.pixel(o)), 0) << c.id << " " << o.x() << "," << o.y();
  }
}

}  // namespace
}  // namespace mirvane::desktop
