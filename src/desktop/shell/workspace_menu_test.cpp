/*
 * Checks the workspace menu first as a bare model and then as a popup in real windows. The model
 * tests feed `WorkspaceMenu` plain lists through `set_data`, read back its rows, form and device
 * options, and collect what it emits in a `Recorder`. The fixture tests run `DesktopWindows` over
 * an in-memory mirror, so a workspace added to the mirror's state is what the next menu lists.
 * They click widgets found by object name. A click that redraws or closes the popup takes effect
 * in the event loop, so those results are polled with `ui_eventually`.
 */
#include "desktop/shell/workspace_menu.h"

#include "desktop/hub/hub.h"
#include "desktop/mirror/hub_mirror.h"
#include "desktop/mirror/mirror_state.h"
#include "desktop/projects/avatars.h"
#include "desktop/shell/desktop_windows.h"
#include "desktop/shell/main_window.h"
#include "desktop/shell/sidebar_view.h"
#include "desktop/shell/workspace.h"
#include "desktop/shell/workspace_menu_view.h"
#include "offscreen_app.h"
#include "shots.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

namespace mirvane::desktop {
namespace {

using testing::ui_eventually;

// Without a device the workspace is on this computer; the cases below hold an empty device id to
// the same meaning.
core::Workspace workspace(std::string id, std::string title, std::optional<std::string> device = std::nullopt,
                          std::optional<std::string> device_name = std::nullopt) {
  core::Workspace w;
  w.id = std::move(id);
  w.title = std::move(title);
  w.device = std::move(device);
  w.device_name = std::move(device_name);
  return w;
}

// Keeps the menu's events in the order they were emitted. The connection holds `this` and is not
// undone here, so a recorder must stay where it was built, and its menu may emit nothing once the
// recorder is gone.
struct Recorder {
  explicit Recorder(WorkspaceMenu& m) {
    m.event.connect([this](const WorkspaceMenuEvent& e) { events.push_back(e); });
  }
  std::vector<WorkspaceMenuEvent> events;
};

// Each case puts one workspace into a fresh menu and compares the single row, or the lack of one.
// A workspace on a device that cannot take work is hidden unless it is the current one; an `ssh:`
// device missing from the list still gets its row, marked offline.
TEST(WorkspaceMenuModel, ListsWhatCanBeWorkedOnWithDeviceLabels) {
  struct Case {
    const char* what;
    core::Workspace ws;
    bool current;
    bool listed;
    // Compared only when the row is listed, as is `offline`; in the unlisted cases both are
    // fillers.
    std::optional<std::string> label;
    bool offline;
  };
  const std::vector<Case> cases = {
      {"this computer", workspace("a", "Here"), false, true, std::nullopt, false},
      {"an empty device is this computer", workspace("a", "Here", ""), false, true, std::nullopt, false},
      {"a usable device, named by the device list", workspace("a", "Away", "dev-up", "Stored"), false, true,
       "Studio", false},
      {"a device that cannot take work", workspace("a", "Away", "dev-down"), false, false, std::nullopt, false},
      {"a device missing from the list", workspace("a", "Away", "dev-gone", "Old laptop"), false, false,
       std::nullopt, false},
      {"the current one on a device that cannot take work", workspace("a", "Away", "dev-down"), true, true,
       "Attic", true},
      {"the current one on a missing device: its stored name", workspace("a", "Away", "dev-gone", "Old laptop"),
       true, true, "Old laptop", true},
      {"an SSH server missing from the list: its id", workspace("a", "Box", "ssh:box"), false, true, "ssh:box",
       true},
  };
  // The device list's name wins over the one stored with the workspace: "dev-up" is labelled
  // "Studio", not "Stored". "dev-gone" and "ssh:box" are left out on purpose, to reach the
  // fallbacks to the stored name and then to the id.
  const std::vector<MenuDevice> devices = {{"dev-up", "Studio", true}, {"dev-down", "Attic", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WorkspaceMenu menu;
    // The cases share the id "a", so passing "a" as current marks whichever workspace the case
    // holds.
    menu.set_data({c.ws}, c.current ? std::optional<std::string>("a") : std::nullopt, {}, devices);
    const auto rows = menu.rows();
    // Has to be an ASSERT: the checks below index `rows[0]`, which does not exist when the list is
    // empty.
    ASSERT_EQ(rows.size(), c.listed ? 1u : 0u);
    if (!c.listed) continue;
    EXPECT_EQ(rows[0].device_label, c.label);
    EXPECT_EQ(rows[0].offline, c.offline);
    EXPECT_EQ(rows[0].current, c.current);
  }
}

// Rows take the order of the workspaces given, and row events carry the workspace's id, not its
// index. Only a row that is neither current nor shown in another window offers the open button.
TEST(WorkspaceMenuModel, MarksTheCurrentAndOtherWindowsAndEmitsRowEvents) {
  WorkspaceMenu menu;
  Recorder rec(menu);
  menu.set_data({workspace("cur", "Cur"), workspace("shown", "Shown"), workspace("free", "Free")}, "cur",
                {"cur", "shown"}, {});
  const auto rows = menu.rows();
  ASSERT_EQ(rows.size(), 3u);
  // The current one shown elsewhere too: the check and the mark, no button.
  EXPECT_TRUE(rows[0].current);
  EXPECT_TRUE(rows[0].other_window);
  EXPECT_FALSE(rows[0].open_button);
  EXPECT_FALSE(rows[1].current);
  EXPECT_TRUE(rows[1].other_window);
  EXPECT_FALSE(rows[1].open_button);
  EXPECT_TRUE(rows[2].open_button);

  menu.select(1);
  menu.open_in_window(2);
  // With three rows the last valid index is 2, so 3 here and 7 below must be ignored. Five calls
  // therefore leave three events.
  menu.select(3);
  menu.open_in_window(7);
  menu.manage();
  ASSERT_EQ(rec.events.size(), 3u);
  EXPECT_EQ(rec.events[0].kind, WorkspaceMenuEvent::Kind::Select);
  EXPECT_EQ(rec.events[0].text, "shown");
  EXPECT_EQ(rec.events[1].kind, WorkspaceMenuEvent::Kind::OpenInWindow);
  EXPECT_EQ(rec.events[1].text, "free");
  EXPECT_EQ(rec.events[2].kind, WorkspaceMenuEvent::Kind::Manage);
}

// The preselected icon is the workspace count modulo 24: 47 gives icon 23, 48 wraps to 0 and 25
// gives 1.
TEST(WorkspaceMenuModel, TheFormPreselectsTheIconByTheNumberOfWorkspaces) {
  const auto& emojis = workspace_emojis();
  for (auto [n, want] : std::vector<std::pair<size_t, size_t>>{{0, 0}, {1, 1}, {24, 0}, {25, 1}, {48, 0}, {47, 23}}) {
    SCOPED_TRACE(n);
    WorkspaceMenu menu;
    std::vector<core::Workspace> all;
    // Hidden ones count too.
    for (size_t i = 0; i < n; ++i) all.push_back(workspace("w" + std::to_string(i), "W", "dev-gone"));
    // With no devices given, each "dev-gone" workspace is unlisted, yet the count behind the icon
    // still includes it.
    menu.set_data(all, std::nullopt, {}, {});
    menu.open_form();
    ASSERT_TRUE(menu.form());
    EXPECT_EQ(menu.form()->emoji, std::string(emojis[want]));
    EXPECT_EQ(menu.form()->device, std::nullopt);
  }
}

// Follows one form through refused and accepted submits. A refused submit emits nothing and leaves
// the form open; an accepted one emits a single Create event and closes it.
TEST(WorkspaceMenuModel, SubmitTrimsTheNameAndCarriesTheIconAndDevice) {
  WorkspaceMenu menu;
  Recorder rec(menu);
  const std::vector<MenuDevice> devices = {{"dev-up", "Studio", true}, {"dev-down", "Attic", false}};
  menu.set_data({workspace("a", "A")}, std::nullopt, {}, devices);
  menu.submit_form();  // no form: nothing
  menu.open_form();
  // The ideographic space U+3000 counts as blank too, so trimming has to know more than ASCII
  // whitespace.
  for (const char* blank : {"", "   ", "\u3000\t"}) {
    menu.set_name(blank);
    menu.submit_form();
  }
  EXPECT_TRUE(rec.events.empty());
  ASSERT_TRUE(menu.form());

  // A device that cannot take work is not chosen; a usable one is.
  menu.choose_device("dev-down");
  EXPECT_EQ(menu.form()->device, std::nullopt);
  menu.choose_device("dev-up");
  EXPECT_EQ(menu.form()->device, "dev-up");
  menu.choose_emoji(2);
  // 24 is one past the last icon, so the earlier choice of 2 has to stand.
  menu.choose_emoji(24);
  EXPECT_EQ(menu.form()->emoji, std::string(workspace_emojis()[2]));
  menu.set_name("  Travel  ");
  menu.submit_form();
  ASSERT_EQ(rec.events.size(), 1u);
  const WorkspaceMenuEvent& e = rec.events[0];
  EXPECT_EQ(e.kind, WorkspaceMenuEvent::Kind::Create);
  EXPECT_EQ(e.text, "Travel");
  EXPECT_EQ(e.icon, std::string(workspace_emojis()[2]));
  // The event carries the device's id together with its name from the device list.
  EXPECT_EQ(e.device, std::make_pair(std::string("dev-up"), std::string("Studio")));
  // The form closes; the typed name stays in the field.
  EXPECT_FALSE(menu.form());
  EXPECT_EQ(menu.name(), "  Travel  ");

  // A chosen device gone by the submit: the workspace stays here.
  menu.open_form();
  // No name is set for this second form: the one kept from the first submit is not blank, so it is
  // enough to let the submit through.
  menu.choose_device("dev-up");
  // Empties the device list while the form still holds "dev-up", so the choice has to be checked
  // against the list as it is at the submit.
  menu.set_data({workspace("a", "A")}, std::nullopt, {}, {});
  menu.submit_form();
  ASSERT_EQ(rec.events.size(), 2u);
  EXPECT_EQ(rec.events[1].device, std::nullopt);
}

// With no usable device there are no options at all, not even this machine. Otherwise this machine
// comes first, without an id, followed by the usable devices in list order.
TEST(WorkspaceMenuModel, DeviceOptionsOnlyWhileADeviceIsUsable) {
  WorkspaceMenu menu;
  menu.set_data({}, std::nullopt, {}, {{"dev-down", "Attic", false}});
  menu.open_form();
  EXPECT_TRUE(menu.device_options("Desk").empty());
  // The form stays open across the new data. Of these three devices "dev-down" is skipped, which
  // leaves three options: this machine, "dev-up" and "ssh:b".
  menu.set_data({}, std::nullopt, {}, {{"dev-down", "Attic", false}, {"dev-up", "Studio", true}, {"ssh:b", "B", true}});
  menu.choose_device("ssh:b");
  const auto options = menu.device_options("Desk");
  ASSERT_EQ(options.size(), 3u);
  EXPECT_EQ(options[0].id, std::nullopt);
  EXPECT_EQ(options[0].label, "This machine (Desk)");
  EXPECT_FALSE(options[0].selected);
  EXPECT_EQ(options[1].id, "dev-up");
  EXPECT_FALSE(options[1].selected);
  EXPECT_EQ(options[2].label, "B");
  EXPECT_TRUE(options[2].selected);
  menu.choose_device(std::nullopt);
  EXPECT_TRUE(menu.device_options("Desk")[0].selected);
}

// Real windows over a mirror that the tests fill by hand. Each window's workspace and the
// `DesktopWindows` state getter look at the same `mirror_`, so a change to it needs no copying to
// reach them.
class WorkspaceMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Qt needs its application object before the first widget, so this comes ahead of the windows.
    app_ = std::make_unique<testing::OffscreenApp>();
    mirror_ = std::make_shared<HubMirror>();
    mirror_->state.store.workspaces = {workspace("ws", "Work"), workspace("lab", "Lab")};
    // Accepts each snapshot and applies nothing, so the hub never overwrites the workspaces put
    // into the mirror.
    ApplySnapshot apply = [](std::string_view) -> base::Result<HubApplied> { return HubApplied{}; };
    auto mirror = mirror_;
    // The lambdas hold a shared pointer of their own rather than the fixture's `this`. The getter
    // returns the address of the live state, so later edits are seen without being handed over.
    windows_ = std::make_unique<DesktopWindows>(std::make_shared<Hub>(std::move(apply), "{}"),
                                                [mirror] { return static_cast<const MirrorState*>(&mirror->state); });
    // Has to be registered before a test opens its first window, because this is where a window's
    // workspace is given the mirror.
    windows_->on_window_created(
        [mirror](MainWindow& w) { w.workspace()->set_mirror([mirror] { return mirror.get(); }); });
  }
  // The windows go while the application and the mirror still exist.
  void TearDown() override { windows_.reset(); }

  // Searches the whole subtree and gives null when nothing matches. `in` itself must not be null,
  // which is why callers assert on a row before looking inside it.
  template <typename T>
  static T* child(QWidget* in, const QString& id) {
    return in->findChild<T*>(id);
  }
  static QString switcher_title(MainWindow* w) {
    return w->findChild<QLabel*>("workspace-switcher-title")->text();
  }
  // The result of the wait is dropped: after a timeout this returns whatever the last lookup
  // found, null or a menu that is still hidden.
  static WorkspaceMenuView* shown_menu(MainWindow* w) {
    WorkspaceMenuView* menu = nullptr;
    ui_eventually([&] {
      menu = w->findChild<WorkspaceMenuView*>("workspace-menu");
      return menu && menu->isVisible();
    });
    return menu;
  }
  // A closed menu is deleted a little later, so a hidden one counts as gone. It is looked up
  // afresh on every poll, since a kept pointer could dangle.
  static bool gone(MainWindow* w) {
    return ui_eventually([&] {
      auto* m = w->findChild<WorkspaceMenuView*>("workspace-menu");
      return !m || !m->isVisible();
    });
  }

  testing::TempHome home_;
  std::unique_ptr<testing::OffscreenApp> app_;
  std::shared_ptr<HubMirror> mirror_;
  std::unique_ptr<DesktopWindows> windows_;
};

// One long run in which each step starts from the state the last one left: switch to "lab", create
// "Fresh", then open "ws" in a second window and choose it again from the first.
TEST_F(WorkspaceMenuTest, SwitchCreateAndOpenInANewWindow) {
  MainWindow* first = windows_->open_project_window(std::nullopt, "ws");
  Workspace* view = first->workspace();
  EXPECT_EQ(switcher_title(first), "Work");

  // The switcher opens the menu: the shown workspace checked, the other
  // one with its open-in-window button.
  QTest::mouseClick(view->sidebar()->workspace_switcher(), Qt::LeftButton);
  WorkspaceMenuView* menu = shown_menu(first);
  ASSERT_NE(menu, nullptr);
  ASSERT_NE(child<QWidget>(menu, "workspace:0"), nullptr);
  EXPECT_NE(child<QLabel>(child<QWidget>(menu, "workspace:0"), "workspace-current"), nullptr);
  EXPECT_EQ(child<QToolButton>(menu, "window-workspace:0"), nullptr);
  ASSERT_NE(child<QToolButton>(menu, "window-workspace:1"), nullptr);
  QTest::mouseClick(child<QWidget>(menu, "workspace:1"), Qt::LeftButton);
  ASSERT_TRUE(gone(first));
  ASSERT_TRUE(ui_eventually([&] { return switcher_title(first) == "Lab"; }));
  EXPECT_EQ(view->workspace_id(), "lab");
  EXPECT_EQ(mirror_->state.store.workspaces.size(), 2u);

  // A new workspace from the form: the third icon, the name trimmed, made
  // here and shown.
  menu = view->open_workspace_menu();
  QTest::mouseClick(child<QWidget>(menu, "new-workspace"), Qt::LeftButton);
  // The old body of the popup lives until the event loop deletes it, so lookups after a redraw
  // wait for the new widgets.
  ASSERT_TRUE(ui_eventually([&] { return child<QToolButton>(menu, "emoji:2") != nullptr; }));
  EXPECT_TRUE(child<QToolButton>(menu, "emoji:2")->isChecked());  // two workspaces: the rocket
  // No device can take work: no device choice.
  EXPECT_EQ(child<QWidget>(menu, "device-self"), nullptr);
  QTest::mouseClick(child<QToolButton>(menu, "emoji:5"), Qt::LeftButton);
  ASSERT_TRUE(ui_eventually([&] { return child<QToolButton>(menu, "emoji:5")->isChecked(); }));
  // The blank submit adds nothing and keeps the popup open. The three spaces stay in the field, so
  // the typing that follows makes "   Fresh  ", which is trimmed at both ends.
  QTest::keyClicks(menu->name_input(), "   ");
  QTest::mouseClick(child<QPushButton>(menu, "submit-workspace-form"), Qt::LeftButton);
  EXPECT_EQ(mirror_->state.store.workspaces.size(), 2u);
  EXPECT_TRUE(menu->isVisible());
  QTest::keyClicks(menu->name_input(), "Fresh  ");
  QTest::keyClick(menu->name_input(), Qt::Key_Return);
  // Not polled: the new workspace is in the mirror by the time the key click returns.
  ASSERT_EQ(mirror_->state.store.workspaces.size(), 3u);
  // A copy, because the mirror's vector may change or reallocate while the steps below still need
  // the id.
  const core::Workspace made = mirror_->state.store.workspaces.back();
  EXPECT_EQ(made.title, "Fresh");
  EXPECT_EQ(made.icon, std::string(workspace_emojis()[5]));
  EXPECT_EQ(made.device, std::nullopt);
  ASSERT_TRUE(gone(first));
  ASSERT_TRUE(ui_eventually([&] { return switcher_title(first) == "Fresh"; }));
  EXPECT_EQ(view->workspace_id(), made.id);

  // Open in a new window: Work in a second window, which this window's
  // menu then marks as shown elsewhere.
  menu = view->open_workspace_menu();
  ASSERT_NE(child<QToolButton>(menu, "window-workspace:0"), nullptr);
  // `click()` works on a hidden button; this one is shown only while the pointer is over its row.
  child<QToolButton>(menu, "window-workspace:0")->click();
  ASSERT_TRUE(gone(first));
  ASSERT_EQ(windows_->windows().size(), 2u);
  MainWindow* second = windows_->windows().back();
  EXPECT_EQ(second->workspace()->workspace_id(), "ws");
  EXPECT_EQ(view->workspace_id(), made.id);
  menu = view->open_workspace_menu();
  auto* work = child<QWidget>(menu, "workspace:0");
  EXPECT_NE(child<QLabel>(work, "workspace-other-window"), nullptr);
  EXPECT_EQ(child<QToolButton>(menu, "window-workspace:0"), nullptr);
  EXPECT_EQ(switcher_title(first), "Fresh");
  EXPECT_EQ(switcher_title(second), "Work");
  testing::save_shot(first, "windows-two-workspaces-first");
  testing::save_shot(second, "windows-two-workspaces-second");
  testing::save_shot(menu, "windows-two-workspaces-menu");
  // Choosing it raises that window and leaves this one as it is.
  QTest::mouseClick(work, Qt::LeftButton);
  ASSERT_TRUE(gone(first));
  EXPECT_EQ(view->workspace_id(), made.id);
  ASSERT_EQ(windows_->windows().size(), 2u);
}

// The form belongs to the model, so closing the popup keeps the typed name and the chosen device,
// and only Cancel drops them.
TEST_F(WorkspaceMenuTest, TheFormOutlivesTheMenuAndOffersUsableDevices) {
  // A device whose feed is connected can take work; a workspace there is
  // listed with its device's name.
  mirror_->state.store.workspaces.push_back(workspace("far", "Far", "dev-up", "Studio"));
  // This is what makes "dev-up" usable, and with it the row's missing offline mark and the form's
  // device choice.
  mirror_->reach["dev-up"] = core::Reach::Connected;
  MainWindow* w = windows_->open_project_window(std::nullopt, "ws");
  Workspace* view = w->workspace();
  WorkspaceMenuView* menu = view->open_workspace_menu();
  ASSERT_NE(child<QWidget>(menu, "workspace:2"), nullptr);
  EXPECT_EQ(child<QLabel>(child<QWidget>(menu, "workspace:2"), "workspace-device")->text(), "Studio");
  EXPECT_EQ(child<QLabel>(child<QWidget>(menu, "workspace:2"), "workspace-offline"), nullptr);

  QTest::mouseClick(child<QWidget>(menu, "new-workspace"), Qt::LeftButton);
  ASSERT_TRUE(ui_eventually([&] { return child<QWidget>(menu, "device-self") != nullptr; }));
  QTest::keyClicks(menu->name_input(), "Remote");
  // `device:0` is the first remote device; this machine has a name of its own and takes no number.
  QTest::mouseClick(child<QWidget>(menu, "device:0"), Qt::LeftButton);
  ASSERT_TRUE(ui_eventually([&] { return child<QWidget>(child<QWidget>(menu, "device:0"), "device-selected"); }));
  menu->close();
  ASSERT_TRUE(gone(w));

  // Opened again: the same form, name and device.
  menu = view->open_workspace_menu();
  // No wait is needed here: a new view draws itself in its constructor and has no older body to be
  // confused with.
  ASSERT_NE(child<QPushButton>(menu, "submit-workspace-form"), nullptr);
  EXPECT_EQ(menu->name_input()->text(), "Remote");
  EXPECT_NE(child<QWidget>(child<QWidget>(menu, "device:0"), "device-selected"), nullptr);
  QTest::mouseClick(child<QPushButton>(menu, "cancel-workspace-form"), Qt::LeftButton);
  ASSERT_TRUE(ui_eventually([&] { return child<QWidget>(menu, "new-workspace") != nullptr; }));
  // Still the two workspaces from the fixture and "Far": cancelling created nothing.
  EXPECT_EQ(mirror_->state.store.workspaces.size(), 3u);
}

}  // namespace
}  // namespace mirvane::desktop
