#include "zorbel/home.h"

#include "platform/home_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace zorbel {
namespace {

// ZORBEL_HOME is taken as it is when set to valid Unicode, an empty value
// naming the current folder; a value that is not Unicode counts as unset.
TEST(ZorbelHome, FollowsTheVariableWhenItIsText) {
  const auto user = mirvane::platform::home_dir();
  ASSERT_TRUE(user.ok());
  const std::filesystem::path fallback = *user / ".zorbel";
  const struct {
    const char* value;
    std::filesystem::path home;
  } cases[] = {
      {"/srv/agents", "/srv/agents"},
      {"relative/home", "relative/home"},
      {"", "."},
      {"/srv/\xff", fallback},
      {nullptr, fallback},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    if (c.value) ::setenv("ZORBEL_HOME", c.value, 1);
    else ::unsetenv("ZORBEL_HOME");
    EXPECT_EQ(zorbel_home_dir(), c.home);
  }
  ::unsetenv("ZORBEL_HOME");
}

}  // namespace
}  // namespace zorbel
