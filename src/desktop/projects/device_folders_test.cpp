/*
 * Checks the device folder functions at three levels: path strings alone, parsed `fs.ls` replies,
 * and whole calls. The whole calls run against the real file methods on a temporary tree, through
 * a lambda that takes the place of the device link. That lambda also records each request, so the
 * tests can check which methods were asked and in what order.
 */
#include "desktop/projects/device_folders.h"

#include "base/codec/codec.h"
#include "core/links/fs_ops/fs_ops.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace mirvane::desktop {
namespace {

namespace codec = base::codec;
namespace fs = std::filesystem;

TEST(DeviceFolders, PathRules) {
  EXPECT_EQ(device_path_join("/", "etc"), "/etc");
  EXPECT_EQ(device_path_join("/home/user", "src"), "/home/user/src");
  EXPECT_EQ(device_path_join("/home/user/", "src"), "/home/user/src");
  EXPECT_EQ(device_path_join("", "src"), "src");
  // A name that looks like an option is joined like any other.
  EXPECT_EQ(device_path_join("/srv", "-x"), "/srv/-x");

  struct Case {
    const char* path;
    std::optional<std::string> parent;
  };
  // The pairs cover a trailing slash, a doubled slash, the step up to the root, and the paths
  // without a parent: the root in two spellings, the empty path and a bare relative name.
  for (const Case& c : std::vector<Case>{{"/home/user/", "/home"},
                                         {"/home/user", "/home"},
                                         {"/home", "/"},
                                         {"/", std::nullopt},
                                         {"", std::nullopt},
                                         {"//", std::nullopt},
                                         {"/a//b", "/a"},
                                         {"rel", std::nullopt}})
    EXPECT_EQ(device_path_parent(c.path), c.parent) << c.path;

  EXPECT_TRUE(device_paths_equal("/a//b/", "/a/b"));
  // The components match, and only the leading slash tells the two apart.
  EXPECT_FALSE(device_paths_equal("/a/b", "a/b"));
  EXPECT_FALSE(device_paths_equal("/a/b", "/a/c"));
}

TEST(DeviceFolders, ListingReplies) {
  struct Case {
    const char* reply;
    std::vector<std::string> names;
    // Set when the reply must be refused as a whole; `names` is then not looked at.
    std::optional<std::string> error;
  };
  // The first reply drops the file, the link and the empty name, and puts ".c" after "D" for its
  // dot. In the "É" reply both names start with the same letter once lowered, so "a" and "b"
  // decide. Entries with a missing or wrong field give an empty list, whereas a missing or
  // non-array `entries` gives the error.
  const std::vector<Case> cases = {
      {R"({"entries":[{"name":"a","kind":"dir"},{"name":"b","kind":"file"},{"name":".c","kind":"dir"},)"
       R"({"name":"D","kind":"dir"},{"name":"l","kind":"symlink"},{"name":"","kind":"dir"}]})",
       {"a", "D", ".c"}, std::nullopt},
      {R"({"entries":[{"name":"Zeta","kind":"dir"},{"name":"alpha","kind":"dir"},{"name":"Beta","kind":"dir"}]})",
       {"alpha", "Beta", "Zeta"}, std::nullopt},
      // Equal lower-case forms keep the listing's order; a prefix sorts
      // first; a name is one name whatever it holds.
      {R"({"entries":[{"name":"ab","kind":"dir"},{"name":"AB","kind":"dir"},{"name":"a","kind":"dir"},)"
       R"({"name":"-x","kind":"dir"},{"name":" with space ","kind":"dir"},{"name":"two\nlines/","kind":"dir"}]})",
       {" with space ", "-x", "a", "ab", "AB", "two\nlines/"}, std::nullopt},
      {R"({"entries":[{"name":"\u00c9a","kind":"dir"},{"name":"\u00e9b","kind":"dir"}]})", {"\u00c9a", "\u00e9b"},
       std::nullopt},
      {R"({"entries":[{"kind":"dir"},{"name":3,"kind":"dir"},{"name":"x"},"y"]})", {}, std::nullopt},
      {R"({"entries":[]})", {}, std::nullopt},
      {R"({})", {}, "cannot list the folder"},
      {R"({"entries":{}})", {}, "cannot list the folder"},
      {R"([])", {}, "cannot list the folder"},
  };
  for (const Case& c : cases) {
    auto names = folder_names_from_listing(codec::parse(c.reply).value());
    if (c.error) {
      ASSERT_FALSE(names.ok()) << c.reply;
      EXPECT_EQ(names.error().message(), *c.error) << c.reply;
    } else {
      ASSERT_TRUE(names.ok()) << c.reply << ": " << names.error().full();
      EXPECT_EQ(*names, c.names) << c.reply;
    }
  }
}

// The calls against the service's own file methods, as a paired device's
// request runs them.
TEST(DeviceFolders, OnTheServicesFileMethods) {
  testing::TempDir dir;
  const fs::path tree = dir.path() / "tree";
  // Names that a shell, a line-based listing or trimming would spoil: a leading dash, a line break
  // and a final space, next to a hidden one.
  for (const char* d : {"-x", "two\nlines", ".hidden", "ends in space "}) fs::create_directories(tree / d);
  std::ofstream(tree / "file.txt") << "not a folder";
  fs::create_directory_symlink(tree / "-x", tree / "link");
  std::vector<std::string> asked;
  const DeviceServiceCall call = [&](const std::string& device, std::string method,
                                     codec::Value params) -> base::Result<codec::Value> {
    // Noted before the dispatch, so a request that fails is recorded too.
    asked.push_back(device + " " + method);
    return core::fs_ops_dispatch(method, params, core::FsCaller::guarded);
  };

  auto home = device_home_folder(call, "ssh:box");
  ASSERT_TRUE(home.ok()) << home.error().full();
  EXPECT_EQ(*home, std::getenv("HOME"));
  EXPECT_EQ(asked, std::vector<std::string>{"ssh:box fs.stat"});

  auto names = list_device_folder(call, "ssh:box", tree.string());
  ASSERT_TRUE(names.ok()) << names.error().full();
  // The file and the link are absent, though the link leads to a folder. "-" sorts before the
  // letters, and the hidden folder comes last.
  EXPECT_EQ(*names, (std::vector<std::string>{"-x", "ends in space ", "two\nlines", ".hidden"}));
  // Works only if the final space survives the trip, which the slash added by `list_device_folder`
  // ensures; the folder exists and is empty.
  auto inner = list_device_folder(call, "ssh:box", (tree / "ends in space ").string());
  ASSERT_TRUE(inner.ok()) << inner.error().full();
  EXPECT_TRUE(inner->empty());
  auto missing = list_device_folder(call, "ssh:box", (tree / "none").string());
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().full().find("No such file or directory"), std::string::npos) << missing.error().full();

  // Forgets the earlier requests, so that the check below sees just those of this one creation.
  asked.clear();
  ASSERT_TRUE(make_device_folder(call, "ssh:box", tree.string(), "-new\ndir").ok());
  EXPECT_TRUE(fs::is_directory(tree / "-new\ndir"));
  // The look-up must come before the creation, since `fs.mkdir` alone would accept a name that is
  // taken.
  EXPECT_EQ(asked, (std::vector<std::string>{"ssh:box fs.stat", "ssh:box fs.mkdir"}));
  // A name taken by a folder or a file: refused, nothing changed.
  for (const char* taken : {"-x", "file.txt"}) {
    auto again = make_device_folder(call, "ssh:box", tree.string(), taken);
    ASSERT_FALSE(again.ok()) << taken;
    EXPECT_EQ(again.error().message(), std::string(taken) + " already exists.");
  }
  // The refused attempt has left the file a file.
  EXPECT_TRUE(fs::is_regular_file(tree / "file.txt"));
  // The device's refusal comes back as it is.
  const DeviceServiceCall refusing = [](const std::string&, std::string, codec::Value) -> base::Result<codec::Value> {
    return base::Error("the device is out of reach");
  };
  // Here the very first request, `fs.stat`, fails, and its text must come back without additions.
  EXPECT_EQ(make_device_folder(refusing, "ssh:box", "/srv", "x").error().full(), "the device is out of reach");
  EXPECT_EQ(list_device_folder(refusing, "ssh:box", "/srv").error().full(), "the device is out of reach");
}

}  // namespace
}  // namespace mirvane::desktop
