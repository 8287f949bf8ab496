// Another device's terminal workspace in a window, with two real `mirvane
// serve` on one machine. Linked as the SSH server "b": a window of the
// first that shows a workspace hosted by b makes its terminal workspace for
// b, whose pages and panes are stored there, and a change made on b comes
// back (the panes' shells would need an SSH login to b). Two devices of one
// account at the stand-in relay: a pane is a shell on the other device.
#include "base/codec/codec.h"
#include "core/links/control_socket/control_client.h"
#include "core/model/terminal_model/workspace_store.h"
#include "desktop/shell/serve_desktop_testing.h"
#include "desktop/shell/sidebar_view.h"
#include "desktop/surfaces/views/surface_host_view.h"
#include "desktop/surfaces/views/terminal_surface.h"
#include "desktop/shell/terminal_screen_testing.h"
#include "desktop/terminal/terminal_view.h"
#include "desktop/terminal_workspace/terminal_page_sidebar.h"
#include "desktop/terminal_workspace/terminal_workspace_view.h"
#include "relay_standin.h"
#include "serve_child.h"

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mirvane::desktop {
namespace {

namespace codec = base::codec;

// The panes of the layout b keeps for `workspace`, in page and tab order.
std::vector<std::string> panes_stored_on_b(const std::string& workspace) {
  codec::Value params = codec::Value::object();
  params.set("workspace", codec::Value(workspace));
  auto reply = core::device_rpc_call(std::string("ssh:b"), "terminal.layout.get", params, std::nullopt);
  if (!reply.ok() || !reply->is_object() || !reply->find("layout")) return {};
  auto layout = codec::from_value<core::WorkspaceTerminals>(*reply->find("layout"));
  if (!layout.ok()) return {};
  std::vector<std::string> panes;
  for (const auto& page : layout->pages)
    for (const auto& tab : page.tabs)
      for (const auto& id : tab.root.leaf_ids()) panes.push_back(id);
  return panes;
}

// Saves the workspace "wb" hosted by `device` and has the desktop's window
// show it; its terminal workspace is made for that device.
Workspace* show_device_workspace(ServeDesktop& d, const std::string& device, const std::string& device_name) {
  auto saved = serve_desktop_call(
      "act", codec::parse_value(R"({"Save":{"prefs":{},"workspaces":{"wb":{"id":"wb","title":"On b","device":")" +
                                device + R"(","device_name":")" + device_name +
                                R"("}},"threads":{},"new_threads":[]}})")
                 .value());
  EXPECT_TRUE(saved.ok()) << saved.error().full();
  d.window()->show();
  Workspace* workspace = d.window()->workspace();
  EXPECT_TRUE(testing::ui_eventually([&] {
    for (const auto& ws : d.mirror->state.store.workspaces)
      if (ws.id == "wb") return true;
    return false;
  }));
  EXPECT_EQ(workspace->terminal_workspace()->model().device_id(), std::nullopt);
  workspace->show_workspace(std::string("wb"));
  EXPECT_TRUE(testing::ui_eventually(
      [&] { return workspace->terminal_workspace()->model().device_id() == std::optional<std::string>(device); }));
  return workspace;
}

TEST(TerminalWorkspaceOfADevice, AWindowShowsTheTerminalsOfTheWorkspacesDevice) {
  testing::TempHome home_b;
  testing::ServeChild b(home_b);
  ASSERT_TRUE(b.wait_ready()) << b.err();
  // Made last, this home is the process's: the desktop below is a's.
  testing::TempHome home_a;
  testing::ServeChild a(home_a, testing::follow_as_server_b(home_a, home_b));
  ASSERT_TRUE(attached_to(a));
  const auto env_b = testing::child_env(home_b);
  // b answers through a once the link is up.
  ASSERT_TRUE(testing::poll_until([] {
    return core::device_rpc_call(std::string("ssh:b"), "terminal.sessions", codec::Value::object(), std::nullopt)
        .ok();
  })) << a.err();
  ServeApp app;
  ServeDesktop d;
  MainWindow* window = d.window();
  // Showing b's workspace makes the terminal workspace again, for b.
  Workspace* workspace = show_device_workspace(d, "ssh:b", "b");
  ASSERT_FALSE(HasFailure());
  TerminalWorkspaceView* terminals = workspace->terminal_workspace();
  TerminalWorkspace& model = terminals->model();
  EXPECT_EQ(model.workspace_key(), "wb");

  // Its first page and pane are sent to b, which keeps them under the
  // workspace.
  workspace->toggle_terminal();
  ASSERT_TRUE(testing::ui_eventually([&] { return terminals->isVisible() && model.active_tab(); }));
  const std::string pane = model.active_tab()->focused_pane;
  ASSERT_TRUE(testing::ui_eventually([&] { return panes_stored_on_b("wb") == std::vector<std::string>{pane}; },
                                     std::chrono::seconds(90)))
      << b.err();
  // A split goes there too.
  ASSERT_TRUE(d.shell->keys().dispatch(terminals, "terminal_workspace::SplitPaneDown"));
  const std::string second = model.active_tab()->focused_pane;
  ASSERT_NE(second, pane);
  ASSERT_TRUE(testing::ui_eventually([&] { return panes_stored_on_b("wb") == std::vector<std::string>{pane, second}; },
                                     std::chrono::seconds(90)))
      << b.err();

  // A change made on b reaches the window within seconds.
  ASSERT_TRUE(testing::ui_eventually([&] { return !model.save_pending() && !model.saving(); }));
  core::WorkspaceTerminals changed = *model.shown();
  changed.pages[0].name = "named on b";
  codec::Value put = codec::Value::object();
  put.set("workspace", codec::Value(std::string("wb")));
  put.set("layout", codec::to_value(changed).value());
  ASSERT_TRUE(core::device_rpc_call(std::string("ssh:b"), "terminal.layout.put", put, std::nullopt).ok());
  ASSERT_TRUE(testing::ui_eventually([&] { return model.shown()->pages[0].name == "named on b"; },
                                     std::chrono::seconds(90)));

  // The sidebar's Terminal section lists the pages of the same workspace.
  TerminalPageSidebar* embedded = terminals->embedded_pages(workspace->sidebar());
  EXPECT_TRUE(workspace->sidebar()->isAncestorOf(embedded));
  ASSERT_TRUE(testing::ui_eventually([&] {
    return embedded->findChild<QWidget*>(QString::fromStdString("terminal-page-" + model.shown()->pages[0].id)) !=
           nullptr;
  }));

  // A file that could not be pasted onto b is told in the window.
  TerminalView* view = terminals->pane_view(pane);
  ASSERT_NE(view, nullptr);
  window->activateWindow();
  ASSERT_TRUE(testing::ui_eventually([&] { return QApplication::activeWindow() == window; }));
  Q_EMIT view->pasteFailed("could not copy notes.txt to b");
  QMessageBox* box = nullptr;
  ASSERT_TRUE(testing::ui_eventually([&] {
    box = window->findChild<QMessageBox*>("failure_prompt");
    return box != nullptr;
  }));
  EXPECT_EQ(box->informativeText(), "could not copy notes.txt to b");
  box->close();

  workspace->toggle_terminal();
}

// Two services of one account at the stand-in relay: a pane of a
// workspace hosted by the other device is a shell there.
TEST(TerminalWorkspaceOfADevice, APaneOfAnAccountDeviceRunsThere) {
  testing::RelayStandIn relay;
  testing::TempHome home_b;
  testing::TempHome home_a;
  auto cred_a = relay.add_device("alpha-box"), cred_b = relay.add_device("beta-box");
  testing::relay_sign_in(home_a.home(), relay, cred_a);
  testing::relay_sign_in(home_b.home(), relay, cred_b);
  ASSERT_TRUE(base::write_file_atomic(home_b.home() / "wumbra-peers.json", "{\"share\":true}").ok());
  testing::ServeChild b(home_b, {{"MIRVANE_PEER_PORT", "0"}});
  testing::ServeChild a(home_a, {{"MIRVANE_PEER_PORT", "0"}});
  ASSERT_TRUE(b.wait_ready()) << b.err();
  ASSERT_TRUE(a.wait_ready()) << a.err();
  const std::string id_b = cred_b["device_id"];
  ASSERT_TRUE(testing::poll_until([&] { return relay.online_with(id_b, "mirvane.pty"); })) << b.err();
  ASSERT_TRUE(attached_to_service());
  ServeApp app;
  ServeDesktop d;
  Workspace* workspace = show_device_workspace(d, id_b, "beta-box");
  ASSERT_FALSE(HasFailure());
  TerminalWorkspaceView* terminals = workspace->terminal_workspace();
  TerminalWorkspace& model = terminals->model();
  workspace->toggle_terminal();
  ASSERT_TRUE(testing::ui_eventually([&] { return terminals->isVisible() && model.active_tab(); }));
  const std::string pane = model.active_tab()->focused_pane;
  TerminalView* view = nullptr;
  ASSERT_TRUE(testing::ui_eventually([&] {
    view = terminals->pane_view(pane);
    return view && view->isVisible();
  }));
  const auto env_b = testing::child_env(home_b);
  auto sessions_on_b = [&] { return testing::run_mirvane({"term", "list", "--json"}, env_b).out; };
  ASSERT_TRUE(testing::ui_eventually([&] { return sessions_on_b().find(pane) != std::string::npos; },
                                     std::chrono::seconds(90)))
      << sessions_on_b() << testing::screen_text(*view) << a.err();
  view->write_input("echo hi\r");
  ASSERT_TRUE(testing::ui_eventually([&] { return testing::has_line(testing::screen_text(*view), "hi"); }, std::chrono::seconds(90)))
      << testing::screen_text(*view);
  workspace->toggle_terminal();

  // The side area's terminal of that workspace is a shell on the device
  // too, typed into with keys.
  ASSERT_TRUE(d.shell->keys().dispatch(workspace, "mirvane::OpenSurface"));
  QWidget* launcher = nullptr;
  ASSERT_TRUE(testing::ui_eventually([&] {
    launcher = workspace->surface_view() ? workspace->surface_view()->findChild<QWidget*>("surface-launcher") : nullptr;
    return launcher && launcher->isVisible();
  }));
  QTest::keyClick(launcher, Qt::Key_T);
  TerminalSurface* surface = nullptr;
  ASSERT_TRUE(testing::ui_eventually([&] {
    for (const auto& tab : workspace->surfaces().tabs())
      if (auto* t = dynamic_cast<TerminalSurface*>(tab.view.get())) surface = t;
    return surface && surface->terminal() && surface->terminal()->isVisible();
  }));
  QTest::keyClicks(surface->terminal(), "echo side-$((6*7))");
  QTest::keyClick(surface->terminal(), Qt::Key_Return);
  ASSERT_TRUE(testing::ui_eventually(
      [&] { return testing::has_line(testing::screen_text(*surface->terminal()), "side-42"); }, std::chrono::seconds(90)))
      << testing::screen_text(*surface->terminal()) << a.err();
}

}  // namespace
}  // namespace mirvane::desktop
