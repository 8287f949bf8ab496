#include "core/links/setup/links_init.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

TEST(AgentPath, Table) {
  using O = std::optional<std::string>;
  struct Case {
    const char* name;
    O path, home, profile, local;
    O expected;
  };
  const std::string tail = ":/u/.local/bin:/u/.antigravity/antigravity/bin:/u/.antigravity/bin:/u/.cursor/bin";
  const Case cases[] = {
      {"appends the four home folders", "/usr/bin", "/u", {}, {}, "/usr/bin" + tail},
      {"profile stands in for home", "/usr/bin", {}, "/u", {}, "/usr/bin" + tail},
      {"no home: PATH untouched", "/usr/bin", {}, {}, "/l", {}},
      {"empty home: PATH untouched", "/usr/bin", "", "/u", {}, {}},
      {"unset PATH", {}, "/u", {}, {}, tail.substr(1)},
      {"local app data folders come first", "/b", "/u", {}, "/l",
       "/b:/l/Antigravity/bin:/l/agy/bin:/l/Programs/Antigravity/bin:"
       "/l/Programs/cursor/resources/app/bin" + tail},
      {"doubled and trailing separators count as present",
       "/u//.local/bin/:/u/.antigravity/antigravity/bin:/u/.antigravity/bin/:/u/.cursor//bin",
       "/u", {}, {}, {}},
      {"letter case counts", "/U/.local/bin", "/u", {}, {}, "/U/.local/bin" + tail},
      {"a folder holding the separator cannot be added", "/b", "/u:x", {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(extended_agent_path(c.path, c.home, c.profile, c.local), c.expected);
  }
}

}  // namespace
}  // namespace mirvane::core
