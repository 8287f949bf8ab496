// The editor's files on a device of the signed-in account, not paired by
// code, against real services at the stand-in relay. The window process
// never holds the account's credential: its device calls ("fs.ls" for the
// listing, "fs.stat" for the size, "fs.read") go to its own service, which
// reaches the other device's service and agent service through the relay.
// A service that is signed out knows no such device, and once it signs in
// while the window runs the same file opens.
#include "desktop/editor/editor_window.h"

#include "core/links/control_socket/control_client.h"
#include "desktop/editor/remote_files.h"
#include "desktop/service/service_link.h"
#include "desktop/surfaces/file_tree.h"
#include "desktop/surfaces/file_tree_testing.h"
#include "account_sign_in.h"
#include "offscreen_app.h"
#include "relay_standin.h"
#include "serve_child.h"
#include "temp_home.h"

#include <QApplication>
#include <QTabBar>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace mirvane::desktop {
namespace {

namespace fs = std::filesystem;

constexpr char kNoDevices[] = "no other devices are connected (Settings \u2192 Devices)";

std::vector<std::string> row_names(const FileTree& tree) { return testing::file_tree_row_names(tree); }
std::string joined(const std::vector<std::string>& names) { return testing::joined_names(names); }
std::optional<std::size_t> row_named(const FileTree& tree, const std::string& name) {
  return testing::file_tree_row_named(tree, name);
}

// The device B of the account: signed in, sharing with the account's
// devices, with a project of two files.
struct AccountDeviceB {
  testing::TempHome home;
  nlohmann::json cred;
  fs::path project;
  std::optional<testing::ServeChild> serve;

  explicit AccountDeviceB(const testing::RelayStandIn& relay) : cred(relay.add_device("beta-box")) {
    testing::relay_sign_in(home.home(), relay, cred);
    EXPECT_TRUE(base::write_file_atomic(home.home() / "wumbra-peers.json", "{\"share\":true}").ok());
    project = home.root() / "on-b";
    fs::create_directories(project / "lib");
    std::ofstream(project / "lib" / "util.py") << "def f():\n    return 1\n";
    std::ofstream(project / "notes.md") << "# on b\n";
    serve.emplace(home, testing::ChildEnv{{"MIRVANE_PEER_PORT", "0"}});
  }
  std::string id() const { return cred["device_id"]; }
};

TEST(EditorFileOfAnAccountDevice, TheWindowListsAndOpensItThroughItsService) {
  testing::RelayStandIn relay;
  AccountDeviceB b(relay);
  // Made last, this home is the process's: the window's service is a.
  testing::TempHome home_a;
  testing::relay_sign_in(home_a.home(), relay, relay.add_device("alpha-box"));
  testing::ServeChild a(home_a, {{"MIRVANE_PEER_PORT", "0"}});
  ASSERT_TRUE(b.serve->wait_ready()) << b.serve->err();
  ASSERT_TRUE(a.wait_ready()) << a.err();
  ASSERT_TRUE(testing::poll_until([&] { return relay.online_with(b.id(), "zorbel"); }))
      << relay.control("devices").dump() << b.serve->err();
  auto attached = start_or_attach_service(true, MIRVANE_EXE);
  ASSERT_TRUE(attached.ok()) << attached.error().full();
  // a takes calls for b once the relay has listed b to it.
  ASSERT_TRUE(testing::poll_until([&] {
    return core::device_rpc_call(b.id(), "workspaces.list", base::codec::Value::object(), std::nullopt).ok();
  })) << a.err();

  testing::OffscreenApp app;
  app.app().setQuitOnLastWindowClosed(false);
  EditorWindowSetup setup;
  setup.io = default_editor_io();
  auto* window = new EditorWindow(std::move(setup), FolderLocation{b.id(), b.project});
  window->show();
  FileTree& tree = *window->remote_tree();
  ASSERT_TRUE(testing::ui_eventually([&] { return row_names(tree) == std::vector<std::string>{"lib", "notes.md"}; },
                                     std::chrono::seconds(90)))
      << joined(row_names(tree)) << (tree.status() ? *tree.status() : std::string()) << a.err()
      << b.serve->err();
  tree.activate_row(*row_named(tree, "lib"));
  ASSERT_TRUE(testing::ui_eventually(
      [&] { return row_names(tree) == std::vector<std::string>{"lib", " util.py", "notes.md"}; },
      std::chrono::seconds(60)))
      << joined(row_names(tree));
  tree.activate_row(*row_named(tree, "util.py"));
  ASSERT_TRUE(testing::ui_eventually([&] { return window->tab_bar()->count() == 1; }));
  EXPECT_TRUE(testing::ui_eventually(
      [&] {
        const auto& files = window->session().files().files();
        return !files.empty() && files.front().view == OpenFile::View::editor;
      },
      std::chrono::seconds(60)))
      << window->session().files().files().front().message;
  const OpenFile& opened = window->session().files().files().front();
  EXPECT_EQ(opened.path, b.project / "lib" / "util.py");
  EXPECT_EQ(opened.device, std::optional<std::string>(b.id()));
  EXPECT_EQ(opened.text, "def f():\n    return 1\n");
  delete window;
  // The account's credential never reached a log line of the service.
  EXPECT_EQ(a.err().find(b.cred["device_token"].get<std::string>()), std::string::npos);
}

TEST(EditorFileOfAnAccountDevice, ASignedOutServiceOpensItOnceSignedIn) {
  testing::RelayStandIn relay;
  testing::AccountSiteStandIn site(relay);
  AccountDeviceB b(relay);
  testing::TempHome home_a;
  testing::ChildEnv env_a = testing::child_env(home_a);
  env_a["MIRVANE_PEER_PORT"] = "0";
  env_a["MIRVANE_SITE_URL"] = site.base() + "/";
  testing::ServeChild a(home_a, env_a);
  ASSERT_TRUE(b.serve->wait_ready()) << b.serve->err();
  ASSERT_TRUE(a.wait_ready()) << a.err();
  ASSERT_TRUE(testing::poll_until([&] { return relay.online_with(b.id(), "zorbel"); }))
      << relay.control("devices").dump() << b.serve->err();
  auto attached = start_or_attach_service(true, MIRVANE_EXE);
  ASSERT_TRUE(attached.ok()) << attached.error().full();

  const fs::path notes = b.project / "notes.md";
  EXPECT_EQ(read_remote_file(device_method_call_default(), device_zorbel_caller(), b.id(), notes),
            FileContent::message(kNoDevices));

  // Signed in while the window's process runs: its next read goes through.
  (void)testing::signed_in_env(home_a, site, env_a);
  ASSERT_FALSE(HasFailure()) << a.err();
  FileContent got = FileContent::message("");
  EXPECT_TRUE(testing::poll_until(
      [&] {
        got = read_remote_file(device_method_call_default(), device_zorbel_caller(), b.id(), notes);
        return got.is_text();
      },
      std::chrono::seconds(120)))
      << got.value() << a.err();
  EXPECT_EQ(got, FileContent::text("# on b\n"));
}

}  // namespace
}  // namespace mirvane::desktop
