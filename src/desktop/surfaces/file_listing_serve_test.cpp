// The file tree of another device's folder on real services: two `mirvane
// serve`, the first taking the second as the SSH server "b", the tree's own
// listings going through the first to b's "fs.ls" as the side area's do.
// Every name is one row whatever bytes it holds (a line break too), links
// are what they lead to, ".git" is never listed, and a folder that is not
// there shows the service's own words. b's agent service is never asked:
// here it would need an SSH login, so any "exec" would fail the listing.
#include "desktop/surfaces/file_listing.h"

#include "core/links/control_socket/control_client.h"
#include "desktop/surfaces/background_testing.h"
#include "desktop/surfaces/file_tree.h"
#include "serve_child.h"

#include <gtest/gtest.h>

#include <fstream>

namespace mirvane::desktop {
namespace {

namespace fs = std::filesystem;
namespace codec = base::codec;

using Names = std::vector<std::string>;

Names names(const FileTree& tree) {
  Names out;
  for (const auto& r : tree.rows())
    out.push_back(std::string(r.depth * 2, ' ') + r.entry.name + (r.entry.is_dir ? "/" : ""));
  return out;
}

TEST(FileListingServe, ListsAnotherDevicesFolderNameByName) {
  mirvane::testing::TempHome home_b;
  mirvane::testing::ServeChild b(home_b);
  ASSERT_TRUE(b.wait_ready()) << b.err();
  // Made last, this home is the process's: the listings go to a.
  mirvane::testing::TempHome home_a;
  mirvane::testing::ServeChild a(home_a, mirvane::testing::follow_as_server_b(home_a, home_b));
  ASSERT_TRUE(a.wait_ready()) << a.err();
  ASSERT_TRUE(mirvane::testing::poll_until([] {
    return core::device_rpc_call(std::string("ssh:b"), "workspaces.list", codec::Value::object(), std::nullopt).ok();
  })) << a.err();

  const fs::path root = home_b.root() / "project";
  fs::create_directories(root / "sub");
  fs::create_directories(root / ".git");
  std::ofstream(root / "sub" / "inner.txt") << "i";
  std::ofstream(root / "two\nlines.txt") << "t";
  std::ofstream(root / "-x.txt") << "x";
  std::ofstream(root / ".hidden") << "h";
  std::ofstream(root / "ends in space ") << "e";
  fs::create_directory_symlink(root / "sub", root / "link-dir");
  fs::create_symlink(root / "missing", root / "dangling");

  testing::BackgroundQueue queue;
  FileTree tree(queue.background());
  tree.set_root(std::string("ssh:b"), root);
  queue.run_all();
  EXPECT_EQ(names(tree),
            (Names{"link-dir/", "sub/", "-x.txt", ".hidden", "dangling", "ends in space ", "two\nlines.txt"}))
      << (tree.status() ? *tree.status() : std::string()) << a.err();
  EXPECT_EQ(tree.rows()[6].entry.path, root / "two\nlines.txt");
  tree.activate_row(1);
  queue.run_all();
  EXPECT_EQ(names(tree), (Names{"link-dir/", "sub/", "  inner.txt", "-x.txt", ".hidden", "dangling", "ends in space ",
                                "two\nlines.txt"}));

  auto gone = list_remote_folder("ssh:b", root / "gone");
  ASSERT_FALSE(gone.ok());
  EXPECT_NE(gone.error().full().find("No such file or directory"), std::string::npos) << gone.error().full();
}

}  // namespace
}  // namespace mirvane::desktop
