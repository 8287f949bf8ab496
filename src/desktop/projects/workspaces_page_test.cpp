#include "desktop/projects/workspaces_page.h"

#include "base/codec/codec.h"
#include "desktop/settings/settings_calls_stub.h"
#include "offscreen_app.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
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
  s.act = [&](codec::Value v, auto done) {
    sent.push_back(codec::to_json(v).value());
    done(codec::Value());
  };
  Keymap keymap{std::nullopt};
  Settings settings(std::make_shared<SettingsCallsStub>(), keymap);
  WorkspacesPage page(settings, s, std::weak_ptr<Hub>(), nullptr);
  page.resize(800, 800);
  page.show();
  auto settle = [] {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  };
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
  EXPECT_EQ(text("workspace-title-1"), "Title w2  ·  This window");
  EXPECT_EQ(text("workspace-detail-0"), "0 projects · 0 conversations");

  qobject_cast<QAbstractButton*>(find("workspace-add"))->click();
  settle();
  ASSERT_NE(find("workspace-editor"), nullptr);
  EXPECT_FALSE(find("workspace-add")->isEnabled());
  EXPECT_FALSE(find("workspace-menu-0")->isEnabled());
  qobject_cast<QAbstractButton*>(find("workspace-emoji-23"))->click();
  settle();
  auto* title = qobject_cast<QLineEdit*>(find("workspace-editor-title"));
  ASSERT_NE(title, nullptr);
  QTest::keyClicks(title, " Lab ");
  QTest::keyClick(title, Qt::Key_Return);
  settle();
  ASSERT_EQ(saves.size(), 1u);
  EXPECT_EQ(saves[0].title, "Lab");
  EXPECT_EQ(saves[0].icon, "\U0001F9E0");
  EXPECT_EQ(find("workspace-editor"), nullptr);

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
  settings.follow_device(std::string("studio"));
  settle();
  EXPECT_EQ(page.model().device(), std::optional<std::string>("studio"));
}

}  // namespace
}  // namespace mirvane::desktop
