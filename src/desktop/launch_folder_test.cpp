/*
 * Runs the folder lookup against a temporary directory holding two folders and a file, with
 * argument lists shaped like a real command line.
 */
#include "desktop/launch_folder.h"

#include "temp_home.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace mirvane::desktop {
namespace {

// Takes the strings by value because argv needs mutable character pointers, which stay valid only
// while args lives, here until the call returns.
std::optional<std::filesystem::path> folder_of(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  return command_line_folder(static_cast<int>(argv.size()), argv.data());
}

// Option words, missing paths and files are passed over; the first
// existing folder counts, made canonical.
TEST(LaunchFolder, TheFirstArgumentThatIsAFolderCounts) {
  testing::TempDir dir;
  const std::filesystem::path app = dir.path() / "app";
  const std::filesystem::path other = dir.path() / "other";
  std::filesystem::create_directories(app);
  std::filesystem::create_directories(other);
  std::ofstream(dir.path() / "notes.txt") << "x";
  const std::filesystem::path canonical = std::filesystem::canonical(app);
  EXPECT_EQ(folder_of({"mirvane"}), std::nullopt);
  EXPECT_EQ(folder_of({"mirvane", app.string()}), canonical);
  // The path through ".." must come back in its short form, and the second folder at the end must
  // not win over it.
  EXPECT_EQ(folder_of({"mirvane", "--new-window", (dir.path() / "gone").string(),
                       (dir.path() / "notes.txt").string(), (app / ".." / "app").string(), other.string()}),
            canonical);
  EXPECT_EQ(folder_of({"mirvane", "--flag", (dir.path() / "gone").string()}), std::nullopt);
}

}  // namespace
}  // namespace mirvane::desktop
