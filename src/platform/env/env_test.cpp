#include "platform/env/env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>

namespace mirvane::platform {
namespace {

constexpr const char* kName = "MIRVANE_ENV_READER_TEST";

// An empty value is a value only where the reader keeps it; an unset
// variable is nothing either way.
TEST(Env, EmptyAndUnsetTable) {
  struct Case {
    std::optional<std::string> set;
    std::optional<std::string> as_unset, as_kept;
  } cases[] = {
      {std::nullopt, std::nullopt, std::nullopt},
      {"", std::nullopt, ""},
      {"/some/folder", "/some/folder", "/some/folder"},
      {" ", " ", " "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.set.value_or("(unset)"));
    if (c.set) {
      set_env(kName, *c.set);
    } else {
      unset_env(kName);
    }
    EXPECT_EQ(env(kName), c.as_unset);
    EXPECT_EQ(env(kName, Empty::unset), c.as_unset);
    EXPECT_EQ(env(kName, Empty::kept), c.as_kept);
    EXPECT_EQ(get_env(kName), c.as_kept);
  }
  unset_env(kName);
}

// What the process was started with stays readable after it was changed
// here: the first value before any change, set or unset.
TEST(Env, TheValueAtStartOutlivesChanges) {
  const char* started_with = "MIRVANE_ENV_AT_START_TEST";
  const char* started_without = "MIRVANE_ENV_AT_START_UNSET_TEST";
  ::setenv(started_with, "first", 1);
  ::unsetenv(started_without);
  EXPECT_EQ(env_at_start(started_with), "first");
  set_env(started_with, "second");
  set_env(started_with, "third");
  unset_env(started_with);
  EXPECT_EQ(env_at_start(started_with), "first");
  EXPECT_EQ(get_env(started_with), std::nullopt);
  set_env(started_without, "later");
  EXPECT_EQ(env_at_start(started_without), std::nullopt);
  EXPECT_EQ(get_env(started_without), "later");
  unset_env(started_without);
}

// The name need not end where its text ends: a view into a longer text
// names only its own characters.
TEST(Env, NameIsTheViewAlone) {
  set_env(kName, "v");
  const std::string longer = std::string(kName) + "_AND_MORE";
  EXPECT_EQ(env(std::string_view(longer).substr(0, std::string_view(kName).size())), "v");
  EXPECT_EQ(env(longer), std::nullopt);
  unset_env(kName);
}

// Every variable is listed whole, an empty one too, and an unset one not.
TEST(Env, EntriesListEveryVariable) {
  auto count = [](const std::string& entry) {
    const auto all = env_entries();
    return std::count(all.begin(), all.end(), entry);
  };
  set_env(kName, "a=b");
  EXPECT_EQ(count(std::string(kName) + "=a=b"), 1);
  set_env(kName, "");
  EXPECT_EQ(count(std::string(kName) + "="), 1);
  unset_env(kName);
  for (const std::string& entry : env_entries()) EXPECT_NE(entry.rfind(std::string(kName) + "=", 0), 0u);
}

// A change the system refuses says why and leaves the environment as it
// was; one it makes says nothing.
TEST(Env, RefusedChangeGivesTheSystemError) {
  EXPECT_EQ(set_env_or_errno("", "v"), EINVAL);
  EXPECT_EQ(set_env_or_errno("MIRVANE_ENV=BAD", "v"), EINVAL);
  EXPECT_EQ(unset_env_or_errno("MIRVANE_ENV=BAD"), EINVAL);
  EXPECT_EQ(get_env("MIRVANE_ENV"), std::nullopt);
  EXPECT_EQ(set_env_or_errno(kName, "v"), 0);
  EXPECT_EQ(get_env(kName), "v");
  EXPECT_EQ(unset_env_or_errno(kName), 0);
  EXPECT_EQ(get_env(kName), std::nullopt);
}

}  // namespace
}  // namespace mirvane::platform
