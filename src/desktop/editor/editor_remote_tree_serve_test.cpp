// The editor window's file tree of another device against the real far
// side: a running `mirvane serve`'s agent service answers the window's
// "exec" listings and "fs.read", the device standing on this machine. The
// folder lists when the window opens on it, a sub-folder when it is opened,
// a file opens in a tab read there, and a new folder drops the old one's
// listing.
#include "desktop/editor/editor_window.h"
#include "desktop/surfaces/file_tree.h"
#include "desktop/surfaces/views/file_tree_view.h"
#include "offscreen_app.h"
#include "run_async.h"
#include "serve_child.h"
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

std::vector<std::string> row_names(const FileTree& tree) {
  std::vector<std::string> out;
  for (const auto& r : tree.rows()) out.push_back(std::string(r.depth, ' ') + r.entry.name);
  return out;
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += "[" + n + "]";
  return out;
}

std::optional<std::size_t> row_named(const FileTree& tree, const std::string& name) {
  for (std::size_t i = 0; i < tree.rows().size(); ++i)
    if (tree.rows()[i].entry.name == name) return i;
  return std::nullopt;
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
  std::ofstream(project / "README.md") << "# far\n";
  std::ofstream(project / "src" / "main.rs") << "fn main() {}\n";
  const fs::path other = home.root() / "-other";
  fs::create_directories(other);
  std::ofstream(other / "notes.txt") << "n\n";
  testing::ServeChild serve(home);
  ASSERT_TRUE(serve.wait_ready()) << serve.err();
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
  setup.io.device_call = [client, methods](const std::string&, std::string method, codec::Value params) {
    methods->push_back(method);
    return testing::run_async(client->request(std::move(method), std::move(params)));
  };
  auto* window = new EditorWindow(std::move(setup), FolderLocation{std::string("far"), project});
  window->show();
  FileTree& tree = *window->remote_tree();
  EXPECT_TRUE(window->remote_tree_view()->isVisible());
  // Folders first; ".git" is never listed; the sub-folder waits.
  ASSERT_TRUE(testing::ui_eventually([&] { return row_names(tree) == std::vector<std::string>{"src", "README.md"}; }))
      << joined(row_names(tree));
  EXPECT_FALSE(tree.has_listing(project / "src"));
  EXPECT_EQ(*methods, std::vector<std::string>{"exec"});
  tree.activate_row(*row_named(tree, "src"));
  ASSERT_TRUE(testing::ui_eventually(
      [&] { return row_names(tree) == std::vector<std::string>{"src", " main.rs", "README.md"}; }))
      << joined(row_names(tree));

  // A file row opens a tab read there.
  tree.activate_row(*row_named(tree, "main.rs"));
  ASSERT_TRUE(testing::ui_eventually([&] { return window->tab_bar()->count() == 1; }));
  EXPECT_TRUE(testing::ui_eventually([&] {
    const auto& files = window->session().files().files();
    return !files.empty() && files.front().path == project / "src" / "main.rs" &&
           files.front().view == OpenFile::View::editor;
  }));

  // Another folder (its name like an option): only its own rows.
  window->set_project(FolderLocation{std::string("far"), other});
  ASSERT_TRUE(testing::ui_eventually([&] { return row_names(tree) == std::vector<std::string>{"notes.txt"}; }))
      << joined(row_names(tree));
  // A folder of this computer hides the device's tree.
  window->set_project(FolderLocation{std::nullopt, home.root()});
  EXPECT_FALSE(window->remote_tree_view()->isVisible());
  EXPECT_TRUE(tree.rows().empty());
  delete window;
}

}  // namespace
}  // namespace mirvane::desktop
