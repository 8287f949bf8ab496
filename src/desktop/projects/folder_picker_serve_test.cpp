// The folder picker on another device's real service: two `mirvane serve`,
// the first taking the second as the SSH server "b", and the picker's calls
// going through the first to b's file methods, as the desktop's do. Its
// home is b's, a tree with hostile names (one with a line break, one like
// an option) lists name by name, a typed path that looks like an option is
// a path, and a folder is made inside the folder shown and nowhere else.
// b's agent service is never asked: here it would need an SSH login, so
// any "exec" would fail the listing.
#include "desktop/projects/folder_picker.h"

#include "core/links/control_socket/control_client.h"
#include "serve_with_server_b.h"

#include <gtest/gtest.h>

#include <fstream>

namespace mirvane::desktop {
namespace {

namespace fs = std::filesystem;
namespace codec = base::codec;

TEST(FolderPickerServe, BrowsesAndMakesFoldersThroughTheDevicesFileMethods) {
  testing::ServeWithServerB serves;
  ASSERT_TRUE(serves.ready());
  auto& home_b = serves.home_b;

  const fs::path tree = home_b.root() / "tree";
  for (const char* d : {"-x", "with space", ".hidden", "Beta", "alpha", "-x/inner", "two\nlines"})
    fs::create_directories(tree / d);
  std::ofstream(tree / "file.txt") << "not a folder";
  fs::create_directory_symlink(tree / "alpha", tree / "link");

  // Answered in place: the calls block this thread, not the runtime's.
  FolderPicker picker(device_folder_ops(
      device_service_call_default(), "ssh:b", [](std::function<void()> job) { job(); },
      [](std::function<void()> f) { f(); }));
  ASSERT_EQ(picker.current(), home_b.user().string()) << picker.failure();
  EXPECT_EQ(picker.listing(), FolderListing::Entries) << picker.failure();

  picker.submit_path("  " + tree.string() + "  ");
  ASSERT_EQ(picker.listing(), FolderListing::Entries) << picker.failure();
  EXPECT_EQ(picker.entries(), (std::vector<std::string>{"-x", "alpha", "Beta", "two\nlines", "with space", ".hidden"}));
  picker.open_entry(0);
  EXPECT_EQ(picker.current(), (tree / "-x").string());
  EXPECT_EQ(picker.entries(), std::vector<std::string>{"inner"});
  picker.navigate((tree / "two\nlines").string());
  EXPECT_EQ(picker.listing(), FolderListing::Entries) << picker.failure();
  EXPECT_TRUE(picker.entries().empty());

  // A typed path that looks like an option is a path (and here none).
  picker.submit_path("--help");
  ASSERT_EQ(picker.listing(), FolderListing::Failed);
  EXPECT_NE(picker.failure().find("--help"), std::string::npos) << picker.failure();
  EXPECT_FALSE(picker.can_use());

  picker.navigate(tree.string());
  picker.open_new_folder();
  picker.set_name_input(" -new dir ");
  picker.make_folder();
  EXPECT_FALSE(picker.notice()) << *picker.notice();
  EXPECT_TRUE(fs::is_directory(tree / "-new dir"));
  EXPECT_EQ(picker.current(), (tree / "-new dir").string());
  // The same name again: refused, the row kept.
  picker.navigate(tree.string());
  picker.open_new_folder();
  picker.set_name_input("-new dir");
  picker.make_folder();
  ASSERT_TRUE(picker.notice());
  EXPECT_EQ(*picker.notice(), "-new dir already exists.");
  EXPECT_TRUE(picker.making_folder());
  // Names that would leave the folder are refused before the device.
  picker.set_name_input("../escape");
  picker.make_folder();
  EXPECT_EQ(picker.notice(), "A folder name cannot contain a slash.");
  EXPECT_FALSE(fs::exists(home_b.root() / "escape"));

  std::vector<std::optional<std::string>> chosen;
  picker.chosen.connect([&](const std::optional<std::string>& c) { chosen.push_back(c); });
  picker.use();
  EXPECT_EQ(chosen, std::vector<std::optional<std::string>>{tree.string()});
}

}  // namespace
}  // namespace mirvane::desktop
