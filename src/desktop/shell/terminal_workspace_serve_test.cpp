// The window's terminal workspace against a real `mirvane serve`, on Qt's
// offscreen platform: the toggle shows it with a first pane whose shell is
// a session of the service's PTY host, typed keys run in it, a split adds
// a second session, the layout reaches the database and reads back, and
// closing a pane ends its session.
#include "base/codec/codec.h"
#include "core/links/control_socket/control_client.h"
#include "core/model/terminal_model/workspace_store.h"
#include "desktop/mirror/hub_mirror.h"
#include "desktop/service/act_lane.h"
#include "desktop/service/blocking_job.h"
#include "desktop/service/service_call.h"
#include "desktop/service/service_link.h"
#include "desktop/shell/desktop_app.h"
#include "desktop/shell/main_window.h"
#include "desktop/shell/mirror_apply.h"
#include "desktop/shell/terminal_screen_testing.h"
#include "desktop/shell/workspace.h"
#include "desktop/terminal/terminal_view.h"
#include "desktop/terminal_workspace/terminal_workspace_view.h"
#include "offscreen_app.h"
#include "serve_child.h"

#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace mirvane::desktop {
namespace {

namespace codec = base::codec;

TEST(TerminalWorkspaceOnAService, PanesAreSessionsOfTheServiceAndTheLayoutIsStored) {
  testing::TempHome home;
  testing::ServeChild serve(home);
  ASSERT_TRUE(serve.wait_ready()) << serve.err();
  auto attached = start_or_attach_service(true, MIRVANE_EXE);
  ASSERT_TRUE(attached.ok()) << attached.error().full();
  codec::Value params = codec::Value::object();
  params.set("deltas", codec::Value(true));
  auto first = core::service_command(std::nullopt, core::command_desktop("snapshot", params));
  ASSERT_TRUE(first.ok()) << first.error().full();
  const auto env = testing::child_env(home);
  auto sessions = [&] { return testing::run_mirvane({"term", "list", "--json"}, env).out; };

  testing::OffscreenApp app;
  app.app().setQuitOnLastWindowClosed(false);
  auto mirror = std::make_shared<HubMirror>();
  const Post post = [](std::function<void()> f) { QMetaObject::invokeMethod(qApp, std::move(f)); };
  DesktopLaunch launch;
  launch.lane = ActLane::create(local_service_transport(), blocking_pool_runner(), post, mirror_diff(mirror));
  launch.apply = mirror_apply(mirror, launch.lane);
  launch.state = [mirror] { return static_cast<const MirrorState*>(&mirror->state); };
  launch.mirror = [mirror] { return mirror.get(); };
  auto applied = launch.apply(first.value());
  ASSERT_TRUE(applied.ok()) << applied.error().full();
  launch.first = std::move(applied.value());
  auto shell = std::make_unique<DesktopShell>(std::move(launch));
  ASSERT_EQ(shell->windows().windows().size(), 1u);
  MainWindow* window = shell->windows().windows().front();
  window->show();
  Workspace* workspace = window->workspace();
  TerminalWorkspaceView* terminals = workspace->terminal_workspace();
  ASSERT_NE(terminals, nullptr);
  EXPECT_FALSE(terminals->isVisible());

  // The toggle shows the terminal workspace with a first page and pane.
  workspace->toggle_terminal();
  ASSERT_TRUE(testing::ui_eventually([&] { return terminals->isVisible() && terminals->model().active_tab(); }));
  TerminalWorkspace& model = terminals->model();
  std::string pane = model.active_tab()->focused_pane;
  TerminalView* view = nullptr;
  ASSERT_TRUE(testing::ui_eventually([&] {
    view = terminals->pane_view(pane);
    return view && view->isVisible() && window->findChild<QWidget*>(QString::fromStdString("terminal-pane-" + pane));
  }));
  // The shell is the service's session named by the pane, not one of this
  // process.
  ASSERT_TRUE(testing::ui_eventually([&] { return sessions().find(pane) != std::string::npos; },
                                     std::chrono::seconds(90)))
      << sessions() << serve.err();

  view->write_input("echo hi\r");
  ASSERT_TRUE(testing::ui_eventually([&] { return testing::has_line(testing::screen_text(*view), "hi"); }, std::chrono::seconds(90)))
      << testing::screen_text(*view);

  // An ended shell (exit, as Ctrl+D) takes its pane, tab and page with it:
  // nothing stays behind showing "[process exited]". A new page from the
  // empty canvas's button has a new shell.
  const std::string ended_page = model.active_page()->id;
  QTest::keyClick(view, Qt::Key_D, Qt::ControlModifier);
  ASSERT_TRUE(testing::ui_eventually([&] {
    return !terminals->pane_view(pane) && !model.pane_terminals().contains(pane) &&
           !window->findChild<QWidget*>(QString::fromStdString("terminal-pane-" + pane)) &&
           (!model.active_page() || model.active_page()->id != ended_page);
  }, std::chrono::seconds(90))) << testing::screen_text(*view);
  EXPECT_TRUE(testing::ui_eventually([&] {
    for (QWidget* w : window->findChildren<QWidget*>(QString::fromStdString("terminal-page-" + ended_page)))
      if (w->isVisible()) return false;
    return true;
  }));
  if (!model.active_tab()) {
    auto* new_page = window->findChild<QPushButton*>("terminal-empty-new-page");
    ASSERT_TRUE(testing::ui_eventually([&] { return new_page && new_page->isVisible(); }));
    QTest::mouseClick(new_page, Qt::LeftButton);
  }
  ASSERT_TRUE(testing::ui_eventually([&] { return model.active_tab() != nullptr; }));
  pane = model.active_tab()->focused_pane;
  ASSERT_TRUE(testing::ui_eventually([&] {
    view = terminals->pane_view(pane);
    return view && view->isVisible() && sessions().find(pane) != std::string::npos;
  }, std::chrono::seconds(90))) << sessions();
  view->write_input("echo again\r");
  ASSERT_TRUE(testing::ui_eventually([&] { return testing::has_line(testing::screen_text(*view), "again"); }, std::chrono::seconds(90)))
      << testing::screen_text(*view);

  // A split through the workspace's action: a second pane and session.
  ASSERT_TRUE(shell->keys().dispatch(view, "terminal_workspace::SplitPaneRight"));
  ASSERT_EQ(model.active_tab()->root.leaf_count(), 2u);
  const std::string second = model.active_tab()->focused_pane;
  EXPECT_NE(second, pane);
  ASSERT_TRUE(testing::ui_eventually([&] {
    return window->findChild<QWidget*>(QString::fromStdString("terminal-pane-" + second)) &&
           window->findChild<QWidget*>(QString::fromStdString("split-gutter-" + model.active_tab()->root.id)) &&
           sessions().find(second) != std::string::npos;
  }, std::chrono::seconds(90))) << sessions();

  // The layout is written off the UI thread and reads back whole.
  ASSERT_TRUE(testing::ui_eventually([&] { return !model.saving() && !model.save_pending(); }));
  const core::TerminalWorkspaceStore stored = core::TerminalWorkspaceStore::load();
  EXPECT_EQ(stored, model.store());
  const auto* page = stored.workspace(std::nullopt)->active_page_ref();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->tabs[page->active_tab].root.leaf_ids(), (std::vector<std::string>{pane, second}));

  // Its close button closes the second pane and ends its session.
  auto* close = window->findChild<QToolButton*>(QString::fromStdString("pane-" + second + "-close"));
  ASSERT_NE(close, nullptr);
  close->click();
  EXPECT_EQ(model.active_tab()->root.leaf_ids(), std::vector<std::string>{pane});
  ASSERT_TRUE(testing::ui_eventually([&] {
    const std::string listed = sessions();
    return listed.find(second) == std::string::npos && listed.find(pane) != std::string::npos;
  }, std::chrono::seconds(90))) << sessions();
  // A split from the command line shows in the window within seconds, its
  // pane a card with its terminal.
  const auto split = testing::run_mirvane({"term", "split", "down", "--pane", pane, "--json"}, env);
  ASSERT_EQ(split.code, 0) << split.out << split.err;
  ASSERT_TRUE(testing::ui_eventually([&] {
    const core::TerminalTab* tab = model.active_tab();
    if (!tab || tab->root.leaf_count() != 2) return false;
    const std::string made = tab->root.leaf_ids()[1];
    return terminals->pane_view(made) &&
           window->findChild<QWidget*>(QString::fromStdString("terminal-pane-" + made));
  }, std::chrono::seconds(90))) << split.out;

  // Its buttons float the new pane, minimize it to a chip, restore and
  // dock it; the gutter's double click puts the split back to the middle.
  const std::string made = model.active_tab()->root.leaf_ids()[1];
  auto widget = [&](const std::string& name) { return window->findChild<QWidget*>(QString::fromStdString(name)); };
  auto click = [&](const std::string& name) {
    QToolButton* b = nullptr;
    EXPECT_TRUE(testing::ui_eventually([&] {
      b = window->findChild<QToolButton*>(QString::fromStdString(name));
      return b && b->isVisible();
    })) << name;
    if (b) b->click();
  };
  click("pane-" + made + "-float");
  ASSERT_TRUE(testing::ui_eventually([&] { return widget("floating-pane-" + made) != nullptr; }));
  click("pane-" + made + "-minimize");
  ASSERT_TRUE(testing::ui_eventually([&] { return widget("min-float-" + made) && !widget("floating-pane-" + made); }));
  click("min-float-" + made);
  ASSERT_TRUE(testing::ui_eventually([&] { return widget("floating-pane-" + made) != nullptr; }));
  click("pane-" + made + "-dock");
  ASSERT_TRUE(testing::ui_eventually([&] { return widget("terminal-pane-" + made) != nullptr; }));
  EXPECT_TRUE(model.active_tab()->floating_panes.empty());
  const std::string split_id = model.active_tab()->root.id;
  model.set_split_ratio(split_id, 0.3f);
  QWidget* gutter = nullptr;
  ASSERT_TRUE(testing::ui_eventually([&] {
    gutter = widget("split-gutter-" + split_id);
    return gutter && gutter->isVisible() && model.active_tab()->root.ratio < 0.31f;
  }));
  QTest::mouseDClick(gutter, Qt::LeftButton);
  EXPECT_FLOAT_EQ(model.active_tab()->root.ratio, 0.5f);

  // The toggle goes back to the section shown before.
  workspace->toggle_terminal();
  EXPECT_TRUE(testing::ui_eventually([&] { return !terminals->isVisible(); }));

  shell->release();
  EXPECT_TRUE(testing::ui_eventually([&] { return shell->link_finished(); }));
  shell.reset();
}

}  // namespace
}  // namespace mirvane::desktop
