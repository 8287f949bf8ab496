/*
 * Tests the login entry against real files in a temporary folder: which texts count as enabled,
 * that turning it on and off changes one file and leaves a neighbour alone, and which error comes
 * back when the folder cannot be made. The on/off test points XDG_CONFIG_HOME at the temporary
 * folder before it asks for the path, so the user's own autostart folder stays out of it.
 */
#include "desktop/settings/login_entry.h"

#include "scoped_env.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace mirvane::desktop {
namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& p) {
  std::ifstream in(p);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(LoginEntry, WhichTextsStartTheDesktop) {
  struct Case {
    const char* text;
    bool enabled;
  };
  const std::vector<Case> cases = {
      {"[Desktop Entry]\nType=Application\nExec=mirvane\n", true},
      {"[Desktop Entry]\nHidden=true\n", false},
      {"[Desktop Entry]\nHidden = true \r\n", false},
      {"[Desktop Entry]\nHidden=false\n", true},
      {"[Desktop Entry]\n[Other]\nHidden=true\n", true},  // another group's key
      {"# comment\n\n[Desktop Entry]\nExec=x", true},
      {"", false},
      {"\x01\x02garbage without groups", false},
      {"Hidden=false\n", false},
  };
  for (const Case& c : cases) EXPECT_EQ(desktop_login_entry_enabled(c.text), c.enabled) << c.text;
}

TEST(LoginEntry, TurningOnAndOffWritesAndRemovesOnlyOurFile) {
  testing::TempDir dir;
  testing::ScopedEnv env;
  env.set("XDG_CONFIG_HOME", dir.path().string());
  const fs::path path = desktop_login_entry_path();
  EXPECT_EQ(path, dir.path() / "autostart" / "mirvane-desktop.desktop");
  const fs::path other = dir.path() / "autostart" / "mirvane-0123456789ABCDEF.desktop";

  EXPECT_EQ(read_desktop_login_entry(path).value(), false);
  // A path with a space, double quotes, a dollar and a percent, which the Exec line has to quote
  // or escape.
  const fs::path exe = "/opt/My \"Apps\"/$HOME/mir%vane";
  ASSERT_TRUE(write_desktop_login_entry(path, true, exe).ok());
  EXPECT_EQ(read_desktop_login_entry(path).value(), true);
  const std::string text = read(path);
  // In the file a quote becomes \\" and the dollar \\$, with two backslashes: reading the string
  // value takes one away and leaves one for the quoting rule. The percent is doubled because a
  // single one starts a field code such as %f.
  EXPECT_NE(text.find("Exec=\"/opt/My \\\\\"Apps\\\\\"/\\\\$HOME/mir%%vane\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Type=Application\n"), std::string::npos);
  const std::string validate = "desktop-file-validate '" + path.string() + "' 2>&1";
  // Needs the external desktop-file-validate on the PATH; without it the shell returns non-zero
  // and the test fails here.
  EXPECT_EQ(std::system(validate.c_str()), 0) << validate;

  { std::ofstream(other) << "[Desktop Entry]\nExec=mirvane serve\n"; }
  ASSERT_TRUE(write_desktop_login_entry(path, false, exe).ok());
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(fs::exists(other));
  EXPECT_EQ(read_desktop_login_entry(path).value(), false);
  // Off when already off is no failure.
  EXPECT_TRUE(write_desktop_login_entry(path, false, exe).ok());

  // A garbled file of ours reads as off, and turning on replaces it.
  { std::ofstream(path) << "not an entry"; }
  EXPECT_EQ(read_desktop_login_entry(path).value(), false);
  ASSERT_TRUE(write_desktop_login_entry(path, true, exe).ok());
  EXPECT_EQ(read_desktop_login_entry(path).value(), true);
}

TEST(LoginEntry, AFolderThatCannotBeWrittenGivesTheStartupEntryError) {
  testing::TempDir dir;
  // A plain file takes the folder's name, so creating the folder fails even for a user whom
  // permission bits would not stop.
  const fs::path blocker = dir.path() / "autostart";
  { std::ofstream(blocker) << "a file where the folder should be"; }
  auto r = write_desktop_login_entry(blocker / "mirvane-desktop.desktop", true, "/usr/bin/mirvane");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "update the startup entry");
  EXPECT_FALSE(r.error().causes().empty());
}

}  // namespace
}  // namespace mirvane::desktop
