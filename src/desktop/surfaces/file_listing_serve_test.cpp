// The file tree of another device's folder on real services: two `mirvane
// serve`, the first taking the second as the SSH server "b", the tree's own
// listings going through the first to b's "fs.ls" as the side area's do.
// Every name is one row whatever bytes it holds (a line break too), links
// are what they lead to, ".git" is never listed, and a folder that is not
// there shows the service's own words. A name that is not UTF-8 costs its
// folder none of the other names. b's agent service is never asked:
// here it would need an SSH login, so any "exec" would fail the listing.
#include "desktop/surfaces/file_listing.h"

#include "core/links/control_socket/control_client.h"
#include "desktop/surfaces/background_testing.h"
#include "desktop/surfaces/file_tree.h"
#include "serve_with_server_b.h"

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
  mirvane::testing::ServeWithServerB serves;
  ASSERT_TRUE(serves.ready());
  auto& home_b = serves.home_b;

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
      << (tree.status() ? *tree.status() : std::string()) << serves.a.err();
  EXPECT_EQ(tree.rows()[6].entry.path, root / "two\nlines.txt");
  tree.activate_row(1);
  queue.run_all();
  EXPECT_EQ(names(tree), (Names{"link-dir/", "sub/", "  inner.txt", "-x.txt", ".hidden", "dangling", "ends in space ",
                                "two\nlines.txt"}));

  auto gone = list_remote_folder("ssh:b", root / "gone");
  ASSERT_FALSE(gone.ok());
  EXPECT_NE(gone.error().full().find("No such file or directory"), std::string::npos) << gone.error().full();

  // b's service lists the odd name with its bytes shown and no path; the
  // tree, which could not open it by that name, shows the others.
  const fs::path odd = root / "odd";
  fs::create_directories(odd);
  std::ofstream(odd / std::string("caf\xe9.txt")) << "c";
  std::ofstream(odd / "plain.txt") << "p";
  codec::Value params = codec::Value::object();
  params.set("path", odd.string());
  auto raw = core::device_rpc_call(std::string("ssh:b"), "fs.ls", params, std::nullopt);
  ASSERT_TRUE(raw.ok()) << raw.error().full();
  std::vector<std::string> listed;
  for (const auto& e : raw->find("entries")->as_array()) {
    const codec::Value* flag = e.find("name_not_utf8");
    listed.push_back(e.find("name")->as_string() + (e.find("path")->is_null() ? " (no path)" : "") +
                     (flag && flag->as_bool() ? " (not UTF-8)" : ""));
  }
  EXPECT_EQ(listed, (Names{"caf\\xe9.txt (no path) (not UTF-8)", "plain.txt"}));
  auto shown = list_remote_folder("ssh:b", odd);
  ASSERT_TRUE(shown.ok()) << shown.error().full();
  ASSERT_EQ(shown->size(), 1u);
  EXPECT_EQ(shown->front().path, odd / "plain.txt");
}

}  // namespace
}  // namespace mirvane::desktop
