/*
 * Checks opening, folder creation and removal beneath a descriptor against real folders and
 * symbolic links in a temporary directory. The first test sends one table of paths through both
 * open_beneath and open_beneath_by_walk, so the two must give the same answer for each path. The
 * second makes and removes folders under one root descriptor. An `outside` folder beside the root
 * shows in both tests whether a link was followed.
 */
#include "platform/beneath.h"

#include "temp_home.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace mirvane::platform {
namespace {

namespace fs = std::filesystem;

using Opener = base::Result<UniqueFd> (*)(int, const fs::path&, int, mode_t);

// Both ways of opening beneath a folder keep to it: no link on the way or
// at the end, no "..", no root; what was opened stays what it was.
TEST(Beneath, OpensOnlyPlainNamesBelowTheFolder) {
  testing::TempDir dir;
  const fs::path root = dir.path() / "root";
  fs::create_directories(root / "a" / "b");
  fs::create_directories(dir.path() / "outside");
  { std::ofstream(root / "a" / "b" / "f") << "in"; }
  { std::ofstream(dir.path() / "outside" / "f") << "out"; }
  // Only `way-out` leaves the root. The other two links point back inside it and must still fail,
  // because a link is refused wherever it leads.
  fs::create_directory_symlink(dir.path() / "outside", root / "a" / "way-out");
  fs::create_directory_symlink(root / "a" / "b", root / "a" / "way-in");
  fs::create_symlink(root / "a" / "b" / "f", root / "a" / "file-link");
  UniqueFd rootfd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_GE(rootfd.get(), 0);
  // "a//b/f" opens because iterating the path yields just a, b and f. "a/../a/b/f" names the same
  // file but is refused for its "..".
  struct Case {
    const char* rel;
    bool opens;
  } cases[] = {
      {"a/b/f", true},         {"a//b/f", true},           {"a/way-out/f", false},
      {"a/way-in/f", false},   {"a/file-link", false},     {"a/../a/b/f", false},
      {"../root/a/b/f", false}, {"a/./b/f", false},         {"/etc/hostname", false},
  };
  for (Opener open : {&open_beneath, &open_beneath_by_walk}) {
    for (const auto& c : cases) {
      // The label names the function called: where the kernel has no openat2, open_beneath walks
      // as well.
      SCOPED_TRACE(std::string(open == &open_beneath ? "openat2 " : "walk ") + c.rel);
      auto r = open(rootfd.get(), c.rel, O_RDONLY, 0);
      EXPECT_EQ(r.ok(), c.opens) << (r.ok() ? std::string() : r.error().full());
      if (r.ok()) {
        char buf[8] = {};
        // Two bytes mean the inner file "in"; the outside one would give three.
        EXPECT_EQ(::read(r->get(), buf, sizeof buf), 2);
        EXPECT_STREQ(buf, "in");
      }
    }
  }
}

// Folders are made on the way, each asked about first; a link in the way
// stops the walk; removal takes links as links and folders through their
// parents' descriptors.
TEST(Beneath, MakesFoldersAndRemovesWithoutFollowingLinks) {
  testing::TempDir dir;
  const fs::path root = dir.path() / "root";
  fs::create_directories(root);
  fs::create_directories(dir.path() / "outside" / "keep");
  fs::create_directory_symlink(dir.path() / "outside", root / "link");
  UniqueFd rootfd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  std::vector<std::string> asked;
  // Refusing only "z" shows that the check runs before each mkdirat, and that x and y, already
  // made, stay behind.
  auto made = open_folder_beneath(rootfd.get(), "x/y/z", [&](int, const std::string& name) {
    asked.push_back(name);
    return name == "z" ? base::Status(base::Error("no z")) : base::ok_status();
  });
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(made.error().full(), "no z");
  EXPECT_EQ(asked, (std::vector<std::string>{"x", "y", "z"}));
  EXPECT_TRUE(fs::is_directory(root / "x" / "y"));
  EXPECT_FALSE(fs::exists(root / "x" / "y" / "z"));
  // The lookup fails on the link with an error other than ENOENT, so the function returns before
  // it creates anything.
  EXPECT_FALSE(open_folder_beneath(rootfd.get(), "link/new").ok());
  EXPECT_FALSE(fs::exists(dir.path() / "outside" / "new"));

  // Puts a link inside the tree, so the recursive removal has to unlink it without entering
  // `outside`.
  fs::create_directory_symlink(dir.path() / "outside", root / "x" / "y" / "inner-link");
  ASSERT_TRUE(remove_beneath(rootfd.get(), "x", true).ok());
  EXPECT_FALSE(fs::exists(root / "x"));
  ASSERT_TRUE(remove_beneath(rootfd.get(), "link", true).ok());
  // symlink_status looks at the link itself, so a link left behind would be noticed.
  EXPECT_FALSE(fs::exists(fs::symlink_status(root / "link")));
  EXPECT_TRUE(fs::is_directory(dir.path() / "outside" / "keep"));
  EXPECT_FALSE(remove_beneath(rootfd.get(), "..", true).ok());
  EXPECT_FALSE(remove_beneath(rootfd.get(), "a/b", true).ok());
}

}  // namespace
}  // namespace mirvane::platform
