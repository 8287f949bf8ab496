// Calls on another device: two real `mirvane serve` on one machine, the
// first following the second as the SSH server "b" over a link to its sync
// listener. The command line of the first reaches the second's methods and
// files; a file-changing call that names an agent thread is judged as a
// transfer.
#include "base/files.h"
#include "serve_child.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace mirvane {
namespace {

namespace fs = std::filesystem;
using testing::ChildRun;

TEST(DeviceCallServe, CallsReachTheOtherDevicesService) {
  testing::TempHome home_a, home_b;
  testing::ServeChild b(home_b);
  ASSERT_TRUE(b.wait_ready()) << b.err();
  testing::ServeChild a(home_a, testing::follow_as_server_b(home_a, home_b));
  ASSERT_TRUE(a.wait_ready()) << a.err();
  const auto env_a = testing::child_env(home_a), env_b = testing::child_env(home_b);

  // A task of b, listed from a once the link is up.
  ChildRun made = testing::run_mirvane({"tasks", "create", "--title", "On b", "--prompt", "p", "--at",
                                        "2099-01-01 10:00"},
                                       env_b);
  ASSERT_EQ(made.code, 0) << made.err;
  const std::string id = made.out.substr(std::string("Created ").size(), made.out.find(' ', 8) - 8);
  ChildRun listed;
  ASSERT_TRUE(testing::poll_until([&] {
    listed = testing::run_mirvane({"tasks", "--device", "b"}, env_a);
    return listed.code == 0;
  })) << listed.err << a.err();
  EXPECT_TRUE(listed.out.starts_with(id + "  [enabled]  On b  (")) << listed.out;
  EXPECT_EQ(testing::run_mirvane({"tasks"}, env_a).out, "No scheduled tasks.\n");

  // A file change on b for a thread a does not know is nobody's.
  const std::string target = (home_b.root() / "from-a.txt").string();
  auto as_thread = env_a;
  as_thread["MIRVANE_THREAD"] = "41";
  ChildRun claimed =
      testing::run_mirvane({"fs", "write", target, "--content", "x", "--device", "b"}, as_thread);
  EXPECT_EQ(claimed.code, 1);
  EXPECT_EQ(claimed.err, "mirvane: the calling thread 41 does not exist\n");
  EXPECT_FALSE(fs::exists(target));
  // The user's own file calls are served there, kept off its credential
  // files as any other device's are.
  ChildRun wrote = testing::run_mirvane({"fs", "write", target, "--content", "from a", "--device", "b"}, env_a);
  ASSERT_EQ(wrote.code, 0) << wrote.err;
  EXPECT_EQ(base::read_file(target).value(), "from a");
  ChildRun read = testing::run_mirvane({"fs", "read", target, "--device", "b", "--json"}, env_a);
  ASSERT_EQ(read.code, 0) << read.err;
  EXPECT_NE(read.out.find("from a"), std::string::npos) << read.out;
  ChildRun secret =
      testing::run_mirvane({"fs", "read", (home_b.home() / "cli.json").string(), "--device", "b"}, env_a);
  EXPECT_EQ(secret.code, 1);
  EXPECT_EQ(secret.out, "");
  EXPECT_EQ(secret.err, "mirvane: `fs.read`: not shared with hubs (zorbel's own files, or a path with `..`)\n");

  // A device that cannot be reached is named before anything is sent.
  ChildRun nobody = testing::run_mirvane({"tasks", "--device", "nobody"}, env_a);
  EXPECT_EQ(nobody.code, 1);
  EXPECT_TRUE(nobody.err.starts_with("mirvane: ")) << nobody.err;
}

}  // namespace
}  // namespace mirvane
