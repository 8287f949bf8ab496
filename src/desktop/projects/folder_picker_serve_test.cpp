// The folder picker on the agent service of a real `mirvane serve`: its
// home from "machine.info", a tree with hostile names listed by its "exec"
// (`ls -1Ap -- <path>`), a typed path that looks like an option read as a
// path, and a folder made with `mkdir -- <name>` inside the folder shown and
// nowhere else.
#include "desktop/projects/folder_picker.h"

#include "run_async.h"
#include "serve_child.h"
#include "zorbel/daemon/client.h"

#include <gtest/gtest.h>

#include <fstream>

namespace mirvane::desktop {
namespace {

namespace fs = std::filesystem;
namespace codec = base::codec;

std::optional<fs::path> daemon_home(const fs::path& root) {
  for (const auto& e : fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied))
    if (e.path().filename() == "daemon.json") return e.path().parent_path();
  return std::nullopt;
}

TEST(FolderPickerServe, BrowsesAndMakesFoldersThroughTheServicesExec) {
  testing::TempHome home;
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
  const DeviceServiceCall call = [client](const std::string&, std::string method, codec::Value params) {
    return testing::run_async(client->request(std::move(method), std::move(params)));
  };

  const fs::path tree = home.root() / "tree";
  for (const char* d : {"-x", "with space", ".hidden", "Beta", "alpha", "-x/inner"}) fs::create_directories(tree / d);
  std::ofstream(tree / "file.txt") << "not a folder";
  fs::create_directory_symlink(tree / "alpha", tree / "link");

  // Answered in place: the calls block this thread, not the runtime's.
  FolderPicker picker(device_folder_ops(
      call, "serve", [](std::function<void()> job) { job(); }, [](std::function<void()> f) { f(); }));
  auto info = call("serve", "machine.info", codec::Value::object());
  ASSERT_TRUE(info.ok()) << info.error().full();
  ASSERT_EQ(picker.current(), info->find("home")->as_string()) << picker.failure();
  EXPECT_EQ(picker.listing(), FolderListing::Entries) << picker.failure();

  picker.submit_path("  " + tree.string() + "  ");
  ASSERT_EQ(picker.listing(), FolderListing::Entries) << picker.failure();
  EXPECT_EQ(picker.entries(), (std::vector<std::string>{"-x", "alpha", "Beta", "with space", ".hidden"}));
  picker.open_entry(0);
  EXPECT_EQ(picker.current(), (tree / "-x").string());
  EXPECT_EQ(picker.entries(), std::vector<std::string>{"inner"});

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
  // The same name again: mkdir's own words, the row kept.
  picker.navigate(tree.string());
  picker.open_new_folder();
  picker.set_name_input("-new dir");
  picker.make_folder();
  ASSERT_TRUE(picker.notice());
  EXPECT_NE(picker.notice()->find("File exists"), std::string::npos) << *picker.notice();
  EXPECT_TRUE(picker.making_folder());
  // Names that would leave the folder are refused before the device.
  picker.set_name_input("../escape");
  picker.make_folder();
  EXPECT_EQ(picker.notice(), "A folder name cannot contain a slash.");
  EXPECT_FALSE(fs::exists(home.root() / "escape"));

  std::vector<std::optional<std::string>> chosen;
  picker.chosen.connect([&](const std::optional<std::string>& c) { chosen.push_back(c); });
  picker.use();
  EXPECT_EQ(chosen, std::vector<std::optional<std::string>>{tree.string()});
}

}  // namespace
}  // namespace mirvane::desktop
