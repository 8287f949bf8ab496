// The editor window's file tree of another device against the real far
// side: two `mirvane serve`, the first taking the second as the SSH server
// "b"; b's service answers the window's listings ("fs.ls", through the
// first, as the window asks) and b's agent service its "fs.read". The
// folder lists when the window opens on it (a name with a line break as one
// row), a sub-folder when it is opened, a file opens in a tab read there,
// and a new folder drops the old one's listing. Then two real services paired by code: the window of the first
// lists and reads the second's folder over their peer link, as the editor
// does for any other device.
#include "desktop/editor/editor_window.h"

#include "core/links/control_socket/control_client.h"
#include "desktop/surfaces/file_tree.h"
#include "desktop/surfaces/file_tree_testing.h"
#include "desktop/surfaces/views/file_tree_view.h"
#include "offscreen_app.h"
#include "net_namespace.h"
#include "paired_serves.h"
#include "run_async.h"
#include "serve_child.h"
#include "service_call.h"
#include "temp_home.h"
#include "zorbel/daemon/client.h"

#include <QApplication>
#include <QTabBar>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace mirvane::desktop {
namespace {

namespace fs = std::filesystem;
namespace codec = base::codec;

std::vector<std::string> row_names(const FileTree& tree) { return testing::file_tree_row_names(tree); }
std::string joined(const std::vector<std::string>& names) { return testing::joined_names(names); }
std::optional<std::size_t> row_named(const FileTree& tree, const std::string& name) {
  return testing::file_tree_row_named(tree, name);
}

std::optional<fs::path> daemon_home(const fs::path& root) {
  for (const auto& e : fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied))
    if (e.path().filename() == "daemon.json") return e.path().parent_path();
  return std::nullopt;
}

TEST(EditorTreeOfADevice, ListsTheDevicesFolderLazilyAndOpensItsFile) {
  testing::TempHome home;
  const fs::path project = home.root() / "far-project";
  fs::create_directories(project / "src");
  fs::create_directories(project / ".git");
  fs::create_directories(project / "two\nlines");
  std::ofstream(project / "README.md") << "# far\n";
  std::ofstream(project / "a\nb.txt") << "odd\n";
  std::ofstream(project / "src" / "main.rs") << "fn main() {}\n";
  fs::create_directory_symlink(project / "src", project / "to-src");
  const fs::path other = home.root() / "-other";
  fs::create_directories(other);
  std::ofstream(other / "notes.txt") << "n\n";
  testing::ServeChild serve(home);
  ASSERT_TRUE(serve.wait_ready()) << serve.err();
  // Made last, this home is the process's: the window's service calls go
  // to a, which takes them to b.
  testing::TempHome home_a;
  testing::ServeChild serve_a(home_a, testing::follow_as_server_b(home_a, home));
  ASSERT_TRUE(serve_a.wait_ready()) << serve_a.err();
  ASSERT_TRUE(testing::poll_until([] {
    return core::device_rpc_call(std::string("ssh:b"), "workspaces.list", codec::Value::object(), std::nullopt).ok();
  })) << serve_a.err();
  std::optional<fs::path> zhome;
  ASSERT_TRUE(testing::poll_until([&] { return (zhome = daemon_home(home.root())).has_value(); }));
  std::shared_ptr<zorbel::DaemonClient> client;
  ASSERT_TRUE(testing::poll_until([&] {
    auto c = testing::run_async(zorbel::DaemonClient::connect_home(*zhome));
    if (c.ok()) client = *c;
    return c.ok();
  }));
  auto methods = std::make_shared<std::vector<std::string>>();
  testing::OffscreenApp app;
  app.app().setQuitOnLastWindowClosed(false);

  EditorWindowSetup setup;
  setup.io = default_editor_io();
  // b's agent service, reached directly: through a it would need an SSH
  // login.
  setup.io.device_call = [client, methods](const std::string&, std::string method, codec::Value params) {
    methods->push_back("agent " + method);
    return testing::run_async(client->request(std::move(method), std::move(params)));
  };
  setup.io.service_call = [methods, service = setup.io.service_call](const std::string& device, std::string method,
                                                                     codec::Value params) {
    methods->push_back(device + " " + method);
    return service(device, std::move(method), std::move(params));
  };
  auto* window = new EditorWindow(std::move(setup), FolderLocation{std::string("ssh:b"), project});
  window->show();
  FileTree& tree = *window->remote_tree();
  EXPECT_TRUE(window->remote_tree_view()->isVisible());
  // Folders first (a link to one too); ".git" is never listed; the
  // sub-folder waits.
  const std::vector<std::string> top{"src", "to-src", "two\nlines", "a\nb.txt", "README.md"};
  ASSERT_TRUE(testing::ui_eventually([&] { return row_names(tree) == top; }, std::chrono::seconds(60)))
      << joined(row_names(tree)) << serve_a.err();
  EXPECT_FALSE(tree.has_listing(project / "src"));
  EXPECT_EQ(*methods, (std::vector<std::string>{"ssh:b fs.ls", "ssh:b fs.stat"}));
  tree.activate_row(*row_named(tree, "src"));
  ASSERT_TRUE(testing::ui_eventually([&] {
    return row_names(tree) == std::vector<std::string>{"src", " main.rs", "to-src", "two\nlines", "a\nb.txt",
                                                       "README.md"};
  })) << joined(row_names(tree));

  // A file row opens a tab read there.
  tree.activate_row(*row_named(tree, "main.rs"));
  ASSERT_TRUE(testing::ui_eventually([&] { return window->tab_bar()->count() == 1; }));
  EXPECT_TRUE(testing::ui_eventually([&] {
    const auto& files = window->session().files().files();
    return !files.empty() && files.front().path == project / "src" / "main.rs" &&
           files.front().view == OpenFile::View::editor;
  }));
  // The odd name opens as the one file it is.
  tree.activate_row(*row_named(tree, "a\nb.txt"));
  EXPECT_TRUE(testing::ui_eventually([&] {
    for (const auto& f : window->session().files().files())
      if (f.path == project / "a\nb.txt") return f.view == OpenFile::View::editor && f.text == "odd\n";
    return false;
  }));

  // Another folder (its name like an option): only its own rows.
  window->set_project(FolderLocation{std::string("ssh:b"), other});
  ASSERT_TRUE(testing::ui_eventually([&] { return row_names(tree) == std::vector<std::string>{"notes.txt"}; }))
      << joined(row_names(tree));
  // A folder of this computer hides the device's tree.
  window->set_project(FolderLocation{std::nullopt, home.root()});
  EXPECT_FALSE(window->remote_tree_view()->isVisible());
  EXPECT_TRUE(tree.rows().empty());
  delete window;
}

// The first service pairs with the second by code, in a network namespace
// with only `lo` (a stand-in `tailscale` names "localhost"); the window of
// the first lists and reads the second's folder over the paired link.
TEST(EditorTreeOfADevice, InNamespace) {
  if (!testing::in_net_namespace()) GTEST_SKIP() << "runs inside the namespace test below";
  testing::net_namespace_lo_up();
  testing::TempHome b;
  // Made last, this home is the process's: the window's calls go to a.
  testing::TempHome a;
  const fs::path bin = testing::tailscale_stand_in(a.root());
  const testing::ChildEnv env_a = testing::peer_device_env(a, bin), env_b = testing::peer_device_env(b, bin);
  const fs::path project = b.root() / "on-b";
  fs::create_directories(project / "lib");
  std::ofstream(project / "lib" / "util.py") << "def f():\n    return 1\n";
  std::ofstream(project / "notes.md") << "# on b\n";
  testing::ServeChild serve_a(a, env_a), serve_b(b, env_b);
  // An invitation of b, taken by a, accepted on b.
  const std::string peer = testing::ready_and_paired(serve_a, serve_b, env_a, env_b);
  ASSERT_FALSE(peer.empty());
  // The service takes calls for b once it has measured their link.
  ASSERT_TRUE(testing::poll_until([&] {
    return core::device_rpc_call(peer, "workspaces.list", codec::Value::object(), std::nullopt).ok();
  })) << serve_a.err();

  testing::OffscreenApp app;
  app.app().setQuitOnLastWindowClosed(false);
  // The editor's own device calls: "fs.ls" and "fs.read" travel to b.
  EditorWindowSetup setup;
  setup.io = default_editor_io();
  auto* window = new EditorWindow(std::move(setup), FolderLocation{peer, project});
  window->show();
  FileTree& tree = *window->remote_tree();
  ASSERT_TRUE(testing::ui_eventually([&] { return row_names(tree) == std::vector<std::string>{"lib", "notes.md"}; },
                                     std::chrono::seconds(90)))
      << joined(row_names(tree)) << (tree.status() ? *tree.status() : std::string()) << serve_a.err()
      << serve_b.err();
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
  EXPECT_EQ(opened.path, project / "lib" / "util.py");
  EXPECT_EQ(opened.device, std::optional<std::string>(peer));
  EXPECT_EQ(opened.text, "def f():\n    return 1\n");
  delete window;
}

// Runs the test above in a fresh user and network namespace.
TEST(EditorTreeOfADevice, APairedDevicesFolderOverItsPeerLink) {
  if (testing::in_net_namespace()) GTEST_SKIP();
  testing::run_in_net_namespace("EditorTreeOfADevice.InNamespace");
}

}  // namespace
}  // namespace mirvane::desktop
