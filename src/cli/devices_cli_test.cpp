#include "cli/devices_cli.h"

#include "scoped_env.h"

#include <gtest/gtest.h>

namespace mirvane::cli {
namespace {

TEST(DevicesCli, RemoteDestinations) {
  struct Case {
    const char* destination;  // nullptr: none given
    const char* want;
  } cases[] = {
      {nullptr, "~/Downloads/notes.txt"},
      {"~/Desktop", "~/Desktop/notes.txt"},
      {"~/work", "~/work"},
      {"~", "~/notes.txt"},
      {"/", "/notes.txt"},
      {"//", "/notes.txt"},
      {"/srv/in///", "/srv/in/notes.txt"},
      {"~/downloads", "~/downloads"},
      {"tmp/", "a path on the other device starts with / or ~/ (got tmp/)"},
      {"~x", "a path on the other device starts with / or ~/ (got ~x)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.destination ? c.destination : "(none)");
    auto r = remote_destination(c.destination ? std::optional<std::string_view>(c.destination)
                                              : std::nullopt,
                                "notes.txt");
    EXPECT_EQ(r.ok() ? r.value() : r.error().full(), c.want);
  }
}

TEST(DevicesCli, LocalPaths) {
  testing::ScopedEnv env;
  env.set("HOME", "/h");
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"~/a", "/h/a"}, {"~", "/h"}, {"~\\a", "/cwd/~\\a"}, {"rel/x", "/cwd/rel/x"}, {"/abs", "/abs"},
      {".", "/cwd/."},
  };
  for (const auto& c : cases) EXPECT_EQ(expand_local_path("/cwd", c.text).native(), c.want) << c.text;
}

}  // namespace
}  // namespace mirvane::cli
