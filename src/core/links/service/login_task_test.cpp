#include "core/links/service/login_task.h"

#include "base/files.h"
#include "core/links/service/user_command.h"
#include "platform/process.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace mirvane::core {
namespace {

namespace fs = std::filesystem;

TEST(LoginTask, KeyAndNamesPerHome) {
  EXPECT_EQ(login_task_key("/home/a/.mirvane").size(), 16u);
  EXPECT_EQ(login_task_key("/home/a/.mirvane"), login_task_key("/home/a/.mirvane"));
  EXPECT_NE(login_task_key("/home/a/.mirvane"), login_task_key("/home/a/.Mirvane"));
  EXPECT_NE(login_task_key("/home/a/.mirvane"), login_task_key("/home/b/.mirvane"));
  EXPECT_EQ(login_task_key("/x").find_first_not_of("0123456789ABCDEF"), std::string::npos);
  EXPECT_EQ(login_unit_name("/x"), "mirvane-" + login_task_key("/x") + ".service");
}

// systemd itself reads the unit: a home with blanks, quotes, `%` and `$`
// must come out as one argument with its exact text.
TEST(LoginTask, UnitPassesSystemdVerify) {
  if (::access("/usr/bin/systemd-analyze", X_OK) != 0 && ::access("/bin/systemd-analyze", X_OK) != 0)
    GTEST_SKIP() << "systemd-analyze is not installed here";
  testing::TempDir d;
  const fs::path exe = d.path() / "mirvane";
  ASSERT_TRUE(base::write_file_atomic(exe, "#!/bin/sh\n", 0755).ok());
  for (std::string home : {"/home/u/.mirvane", "/tmp/a b/%h $HOME \"q\" \\x"}) {
    SCOPED_TRACE(home);
    const fs::path unit = d.path() / login_unit_name(home);
    ASSERT_TRUE(base::write_file_atomic(unit, login_unit_text(exe, home)).ok());
    platform::ProcessSetup setup;
    setup.argv = {"systemd-analyze", "verify", unit.string()};
    auto r = platform::run_capture(setup, {}, std::chrono::seconds(60));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->status.code, 0) << r->err;
    // Warnings (an unknown key, a value systemd ignores) come without a
    // failing status: none may appear.
    EXPECT_EQ(r->err, "");
    const std::string text = base::read_file(unit).value();
    EXPECT_NE(text.find("Restart=on-failure\nRestartSec=60\n"), std::string::npos);
    EXPECT_NE(text.find("StartLimitBurst=4\n"), std::string::npos);
  }
}

TEST(LoginTask, InstallAndRemoveWithoutAUserManager) {
  testing::TempHome home;
  platform::set_env("XDG_CONFIG_HOME", (home.root() / "config").string());
  auto old_runtime = platform::get_env("XDG_RUNTIME_DIR");
  platform::unset_env("XDG_RUNTIME_DIR");
  const fs::path exe = "/opt/mirvane/mirvane";
  const fs::path h = home.home();
  EXPECT_EQ(login_task_status(h), LoginTaskState::NotInstalled);
  ASSERT_TRUE(login_task_install(exe, h, false).ok());
  EXPECT_EQ(login_task_status(h), LoginTaskState::Installed);
  const auto entry = base::read_file(login_autostart_path(h)).value();
  EXPECT_NE(entry.find("Exec=\"/opt/mirvane/mirvane\" serve --home \"" + h.string() +
                       "\" --background\n"),
            std::string::npos);
  // Owned-only removal leaves a task that runs another executable.
  ASSERT_TRUE(login_task_remove("/other/mirvane", h, true).ok());
  EXPECT_EQ(login_task_status(h), LoginTaskState::Installed);
  ASSERT_TRUE(login_task_remove(exe, h, true).ok());
  EXPECT_EQ(login_task_status(h), LoginTaskState::NotInstalled);
  platform::unset_env("XDG_CONFIG_HOME");
  if (old_runtime) platform::set_env("XDG_RUNTIME_DIR", *old_runtime);
}

TEST(UserCommand, LinkOnPathNeverOverAFileNotOurs) {
  testing::TempDir d;
  const fs::path exe = d.path() / "bin" / "mirvane";
  const fs::path link = d.path() / ".local" / "bin" / "mirvane";
  ASSERT_TRUE(install_cli_link(exe, link).ok());
  EXPECT_EQ(fs::read_symlink(link), exe);
  ASSERT_TRUE(install_cli_link(exe, link).ok());  // again: unchanged
  // An older link of ours moves to the new executable.
  const fs::path newer = d.path() / "v2" / "mirvane";
  ASSERT_TRUE(install_cli_link(newer, link).ok());
  EXPECT_EQ(fs::read_symlink(link), newer);
  // A link to something else, or a file, is left alone.
  fs::remove(link);
  fs::create_symlink("/usr/bin/env", link);
  EXPECT_FALSE(install_cli_link(exe, link).ok());
  EXPECT_EQ(fs::read_symlink(link), "/usr/bin/env");
  fs::remove(link);
  ASSERT_TRUE(base::write_file_atomic(link, "mine").ok());
  EXPECT_FALSE(install_cli_link(exe, link).ok());
  EXPECT_EQ(base::read_file(link).value(), "mine");
}

}  // namespace
}  // namespace mirvane::core
