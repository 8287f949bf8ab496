#include "platform/home_dir.h"

#include "platform/env/env.h"
#include "scoped_env.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace mirvane::platform {
namespace {

// Only an absolute HOME (or, without one, an absolute USERPROFILE) is a
// home; anything else is the one error that says so.
TEST(HomeDir, RefusesEmptyUnsetAndRelativeHomes) {
  struct Case {
    std::optional<std::string> home, profile;
    std::optional<std::string> want;  // nothing: refused
  } cases[] = {
      {"/h", "/p", "/h"},
      {"/h/", std::nullopt, "/h/"},
      {"", std::nullopt, std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
      {"rel/h", std::nullopt, std::nullopt},
      {"./h", std::nullopt, std::nullopt},
      {"~", std::nullopt, std::nullopt},
      {"", "/p", "/p"},
      {"rel", "/p", "/p"},
      {std::nullopt, "rel", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.home.value_or("(unset)") + " / " + c.profile.value_or("(unset)"));
    testing::ScopedEnv env;
    env.set("HOME", c.home);
    env.set("USERPROFILE", c.profile);
    auto home = home_dir();
    if (c.want) {
      ASSERT_TRUE(home.ok()) << home.error().full();
      EXPECT_EQ(home->native(), *c.want);
    } else {
      ASSERT_FALSE(home.ok()) << home->native();
      EXPECT_EQ(home.error().full(), kNoHomeDir);
    }
  }
}

}  // namespace
}  // namespace mirvane::platform
