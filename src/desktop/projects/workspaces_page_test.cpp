/*
 * Runs the page offscreen with stub sources and real Qt events. Widgets are found by object name
 * and clicked or typed into; a click goes through the model and back into a redraw, so widgets
 * have to be looked up again after it. New widgets reuse the object names while dropped ones may
 * still be waiting for deletion, which is why the find helpers skip those with the dropped mark.
 * The mirror state is a local variable that the stubs leave alone, so a deleted workspace stays
 * listed unless the test removes it.
 */
#include "desktop/projects/workspaces_page.h"

#include "base/codec/codec.h"
#include "core/links/remote/local_device_name.h"
#include "core/model/devices/device_entry.h"
#include "desktop/settings/settings_calls_stub.h"
#include "desktop/style/window_style.h"
#include "desktop/theme/theme_build.h"
#include "offscreen_app.h"
#include "shots.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

namespace codec = base::codec;

TEST(WorkspacesPageView, CreatesAWorkspaceAndDeletesOne) {
  testing::OffscreenApp app;
  MirrorState state;
  for (const char* id : {"w1", "w2"}) {
    core::Workspace w;
    w.id = id;
    w.title = std::string("Title ") + id;
    state.store.workspaces.push_back(w);
  }
  std::vector<WorkspaceSave> saves;
  std::vector<std::string> sent;
  WorkspacesPageSources s;
  s.state = [&] { return &state; };
  s.active_workspace = [] { return std::optional<std::string>("w2"); };
  s.save = [&](const WorkspaceSave& w) { saves.push_back(w); };
  // Answers with success inside the call, so no step has to wait for the hub.
  s.act = [&](codec::Value v, auto done) {
    sent.push_back(codec::to_json(v).value());
    done(codec::Value());
  };
  Keymap keymap{std::nullopt};
  Settings settings(std::make_shared<SettingsCallsStub>(), keymap);
  WorkspacesPage page(settings, s, std::weak_ptr<Hub>(), nullptr);
  page.resize(800, 800);
  page.show();
  // With no event loop running, processEvents alone does not carry out deleteLater; the second
  // call does, so widgets dropped by a redraw are really gone.
  auto settle = [] {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  };
  // Checks only the widget's own mark. That is enough for direct children of the body; nested ones
  // rely on settle having deleted their dropped parent.
  auto find = [&](const char* name) -> QWidget* {
    for (QWidget* w : page.findChildren<QWidget*>(QString::fromUtf8(name)))
      if (!w->property("dropped").toBool()) return w;
    return nullptr;
  };
  auto text = [&](const char* name) {
    auto* l = qobject_cast<QLabel*>(find(name));
    return l ? l->text().toStdString() : std::string("(missing)");
  };
  EXPECT_EQ(text("workspace-count"), "2 workspaces set up");
  // The window's own workspace carries a badge beside its title.
  EXPECT_EQ(text("workspace-title-1"), "Title w2");
  EXPECT_EQ(text("workspace-this-window-1"), "This window");
  EXPECT_EQ(find("workspace-this-window-0"), nullptr);
  EXPECT_EQ(qobject_cast<QAbstractButton*>(find("workspace-add"))->text().toStdString(), "New workspace");
  EXPECT_FALSE(qobject_cast<QAbstractButton*>(find("workspace-add"))->icon().isNull());
  // addAction makes the menu the parent of its action, so the action is found by name below it.
  for (const char* item : {"workspace-edit", "workspace-delete"})
    EXPECT_FALSE(qobject_cast<QToolButton*>(find("workspace-menu-0"))->menu()->findChild<QAction*>(item)->icon().isNull())
        << item;
  EXPECT_EQ(text("workspace-detail-0"), "0 projects · 0 conversations");

  // In a dark theme the line between the rows is the theme's border, not
  // a light etched line.
  const BuiltTheme dark = build_theme("default-dark", true, Typography{});
  // The palette change redraws the page, so the divider is looked up after settling.
  page.setPalette(theme_palette(dark));
  settle();
  QWidget* divider = find("row-divider");
  ASSERT_NE(divider, nullptr);
  const QImage picture = page.grab().toImage();
  // Samples the middle of the divider's top pixel row, in the page's coordinates because the grab
  // covers the whole page. Lightness runs from 0 to 255, so below 128 is the dark half.
  const QColor line = picture.pixelColor(divider->mapTo(&page, QPoint(divider->width() / 2, 0)));
  EXPECT_LT(line.lightness(), 128) << line.name().toStdString();
  testing::save_shot(&page, "settings-workspaces-dark");

  qobject_cast<QAbstractButton*>(find("workspace-add"))->click();
  settle();
  ASSERT_NE(find("workspace-editor"), nullptr);
  EXPECT_FALSE(find("workspace-add")->isEnabled());
  EXPECT_FALSE(find("workspace-menu-0")->isEnabled());
  // Index 23 is the emoji expected in the save below. Picking it rebuilds the editor, which is why
  // the title field is fetched only afterwards.
  qobject_cast<QAbstractButton*>(find("workspace-emoji-23"))->click();
  settle();
  auto* title = qobject_cast<QLineEdit*>(find("workspace-editor-title"));
  ASSERT_NE(title, nullptr);
  // Typed keys raise textEdited, which a setText call would not, so the model gets the text. The
  // blanks are there to be trimmed.
  QTest::keyClicks(title, " Lab ");
  QTest::keyClick(title, Qt::Key_Return);
  settle();
  ASSERT_EQ(saves.size(), 1u);
  EXPECT_EQ(saves[0].title, "Lab");
  EXPECT_EQ(saves[0].icon, "\U0001F9E0");
  EXPECT_EQ(find("workspace-editor"), nullptr);

  // Deleting takes two clicks: the menu entry only puts the question under the row, and the
  // confirm button sends the action.
  auto* menu = qobject_cast<QToolButton*>(find("workspace-menu-1"))->menu();
  menu->findChild<QAction*>("workspace-delete")->trigger();
  settle();
  qobject_cast<QAbstractButton*>(find("workspace-delete-confirm-1"))->click();
  settle();
  EXPECT_EQ(sent, std::vector<std::string>{R"({"DeleteWorkspace":"w2"})"});

  // Settings opened from a window on another device: an open editor keeps
  // the listed device, a closed one lets it follow.
  qobject_cast<QAbstractButton*>(find("workspace-add"))->click();
  settle();
  settings.follow_device(std::string("studio"));
  settle();
  EXPECT_EQ(page.model().device(), std::nullopt);
  ASSERT_NE(find("workspace-editor"), nullptr);
  qobject_cast<QAbstractButton*>(find("workspace-editor-cancel"))->click();
  settle();
  ASSERT_EQ(find("workspace-editor"), nullptr);
  // Cancelling does not catch up with the device missed while editing; this second call is what
  // moves the page.
  settings.follow_device(std::string("studio"));
  settle();
  EXPECT_EQ(page.model().device(), std::optional<std::string>("studio"));
}

// A workspace of another device is deleted there first: the page says why
// when that device could not, and keeps the workspace; only a device that
// deleted its copy lets it go here too.
TEST(WorkspacesPageView, AnotherDevicesWorkspaceIsDeletedThereFirst) {
  testing::OffscreenApp app;
  MirrorState state;
  for (const char* id : {"s1", "s2"}) {
    core::Workspace w;
    w.id = id;
    w.title = std::string("Title ") + id;
    w.device = "studio";
    w.device_name = "Studio";
    state.store.workspaces.push_back(w);
  }
  std::vector<std::string> acts, asked;
  // Holds the device's callback until the test answers it.
  std::function<void(base::Status)> answer;
  WorkspacesPageSources s;
  s.state = [&] { return &state; };
  s.active_workspace = [] { return std::optional<std::string>(); };
  s.save = [](const WorkspaceSave&) {};
  s.act = [&](codec::Value v, auto done) {
    acts.push_back(codec::to_json(v).value());
    done(codec::Value());
  };
  s.device_usable = [](const std::string&) { return true; };
  s.delete_on_device = [&](std::string device, std::string id, std::function<void(base::Status)> done) {
    asked.push_back(device + " " + id);
    answer = std::move(done);
  };
  Keymap keymap{std::nullopt};
  Settings settings(std::make_shared<SettingsCallsStub>(), keymap);
  WorkspacesPage page(settings, s, std::weak_ptr<Hub>(), nullptr);
  page.resize(800, 600);
  page.show();
  settings.follow_device(std::string("studio"));
  auto settle = [] {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  };
  settle();
  // Looks up through the parents, as a widget inside a dropped card carries no mark of its own.
  auto find = [&](const char* name) -> QWidget* {
    for (QWidget* w : page.findChildren<QWidget*>(QString::fromUtf8(name))) {
      bool dropped = false;
      for (QWidget* p = w; p && !dropped; p = p->parentWidget()) dropped = p->property("dropped").toBool();
      if (!dropped) return w;
    }
    return nullptr;
  };
  // A failed ASSERT leaves only this lambda, not the test; the check of asked after the call then
  // fails too and ends it.
  auto delete_row = [&](const char* menu, const char* confirm) {
    auto* button = qobject_cast<QToolButton*>(find(menu));
    ASSERT_NE(button, nullptr) << menu;
    button->menu()->findChild<QAction*>("workspace-delete")->trigger();
    settle();
    auto* yes = qobject_cast<QAbstractButton*>(find(confirm));
    ASSERT_NE(yes, nullptr) << confirm;
    yes->click();
    settle();
  };
  auto error = [&] {
    auto* l = qobject_cast<QLabel*>(find("workspace-error"));
    return l ? l->text().toStdString() : std::string();
  };
  // failure is what the device answers, shown the error text the page must have. The failing cases
  // come first, so the last one also proves that a new confirmation clears the old error.
  struct Case {
    const char* name;
    std::optional<std::string> failure;  // none: the device deleted it
    std::string shown;
  } cases[] = {
      {"older device", "device studio: unknown method 'workspaces.delete'",
       "Mirvane on Studio is too old to delete its workspaces from here: update it there first."},
      {"unreachable device", "device studio: not reachable",
       "Could not delete the workspace on Studio: device studio: not reachable"},
      {"deleted there", std::nullopt, ""},
  };
  // The cases share one page and one row, which stays because the state is not changed; only the
  // recordings are emptied.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    asked.clear();
    acts.clear();
    delete_row("workspace-menu-1", "workspace-delete-confirm-1");
    ASSERT_EQ(asked, std::vector<std::string>{"studio s2"});
    EXPECT_TRUE(acts.empty());  // nothing here before the device answers
    answer(c.failure ? base::Status(base::Error(*c.failure)) : base::ok_status());
    settle();
    // The message names the device Studio, from the name recorded on the workspace, though the
    // device's own text uses the id. An empty text stands for no error label at all.
    EXPECT_EQ(error(), c.shown);
    if (c.failure) {
      EXPECT_TRUE(acts.empty());
      if (std::string(c.name) == "unreachable device") testing::save_shot(&page, "settings-workspaces-device-failed");
    } else {
      EXPECT_EQ(acts, std::vector<std::string>{R"({"DeleteWorkspace":"s2"})"});
    }
  }
}

codec::Value host(const char* id, const char* name, bool shares, bool ssh) {
  core::peer::Device d;
  d.id = id;
  d.name = name;
  d.shares = shares;
  d.ssh = ssh;
  return d.serialize();
}

// The heading's selector offers this device, the shared and SSH devices and
// the devices workspaces name, each once; choosing one lists its
// workspaces. A device nobody uses is offered only while it is chosen.
TEST(WorkspacesPageView, TheDeviceSelectorChoosesTheDeviceWhoseWorkspacesShow) {
  testing::OffscreenApp app;
  MirrorState state;
  // One shared, one neither shared nor SSH, one SSH: the selector leaves out the middle one until
  // it is chosen.
  state.hosts = {host("studio", "Studio", true, false), host("idle", "Idle box", false, false),
                 host("ssh:box", "Box", false, true)};
  auto workspace = [&](const char* id, std::optional<std::string> device, std::optional<std::string> name) {
    core::Workspace w;
    w.id = id;
    w.title = std::string("Title ") + id;
    w.device = std::move(device);
    w.device_name = std::move(name);
    state.store.workspaces.push_back(w);
  };
  workspace("here", std::nullopt, std::nullopt);
  // Studio has a host entry, so the menu uses that name and not the recorded one; gone-device has
  // no entry and is known only as Old laptop.
  workspace("on-studio", "studio", "Studio (recorded)");
  workspace("far", "gone-device", "Old laptop");
  WorkspacesPageSources s;
  s.state = [&] { return &state; };
  s.active_workspace = [] { return std::optional<std::string>(); };
  s.save = [](const WorkspaceSave&) {};
  s.act = [](codec::Value, auto done) { done(codec::Value()); };
  s.device_usable = [](const std::string&) { return true; };
  Keymap keymap{std::nullopt};
  Settings settings(std::make_shared<SettingsCallsStub>(), keymap);
  WorkspacesPage page(settings, s, std::weak_ptr<Hub>(), nullptr);
  page.resize(800, 800);
  page.show();
  // Skips what a redraw dropped (the dropped mark is on the body's child).
  auto find = [&](const char* name) -> QWidget* {
    for (QWidget* w : page.findChildren<QWidget*>(QString::fromUtf8(name))) {
      bool dropped = false;
      for (QWidget* p = w; p && !dropped; p = p->parentWidget()) dropped = p->property("dropped").toBool();
      if (!dropped) return w;
    }
    return nullptr;
  };
  auto picker = [&] { return qobject_cast<QPushButton*>(find("workspace-device-filter")); };
  // Opens the menu with a click and returns its items' texts and checks.
  auto open_menu = [&]() -> QMenu* {
    QTest::mouseClick(picker(), Qt::LeftButton);
    for (QMenu* m : picker()->findChildren<QMenu*>())
      if (m->isVisible()) return m;
    return nullptr;
  };
  auto items = [](QMenu* m) {
    std::vector<std::string> out;
    // Qt puts what follows a tab in the menu's shortcut column, so "This device" stands apart from
    // the name.
    for (QAction* a : m->actions()) out.push_back(a->text().toStdString() + (a->isChecked() ? " [x]" : ""));
    return out;
  };
  ASSERT_NE(picker(), nullptr);
  const std::string me = core::local_device_name();
  EXPECT_EQ(picker()->text().toStdString(), me);
  QMenu* menu = open_menu();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(items(menu), (std::vector<std::string>{me + "\tThis device [x]", "Studio", "Box", "Old laptop"}));

  // Item 3 is Old laptop, from the order checked above. A trigger from code leaves the popup open,
  // so it is closed by hand.
  menu->actions()[3]->trigger();
  menu->close();
  QCoreApplication::processEvents();
  EXPECT_EQ(picker()->text().toStdString(), "Old laptop");
  auto* description = qobject_cast<QLabel*>(find("workspace-description"));
  ASSERT_NE(description, nullptr);
  EXPECT_EQ(description->text().toStdString(), "Manage the workspaces on Old laptop.");
  auto* title = qobject_cast<QLabel*>(find("workspace-title-0"));
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->text().toStdString(), "Title far");

  // The editor open, the selector waits.
  qobject_cast<QAbstractButton*>(find("workspace-add"))->click();
  QCoreApplication::processEvents();
  EXPECT_FALSE(picker()->isEnabled());
  qobject_cast<QAbstractButton*>(find("workspace-editor-cancel"))->click();
  QCoreApplication::processEvents();
  EXPECT_TRUE(picker()->isEnabled());

  // The workspace on that device goes: the chosen device stays offered,
  // now under the name the device list has, else "another machine".
  state.store.workspaces.pop_back();
  page.model().choose_device(std::string("idle"));
  menu = open_menu();
  ASSERT_NE(menu, nullptr);
  // Old laptop was offered for its workspace alone and is gone; Idle box stands at the end because
  // it is chosen.
  EXPECT_EQ(items(menu), (std::vector<std::string>{me + "\tThis device", "Studio", "Box", "Idle box [x]"}));
  // Item 0 is this device, which the model holds as no device.
  menu->actions()[0]->trigger();
  menu->close();
  QCoreApplication::processEvents();
  EXPECT_FALSE(page.model().device());
  page.model().choose_device(std::string("nowhere"));
  // Read without handling events first, as choosing redraws within the call. No host or workspace
  // has this id, so there is no name to show.
  EXPECT_EQ(picker()->text().toStdString(), "another machine");
}

}  // namespace
}  // namespace mirvane::desktop
