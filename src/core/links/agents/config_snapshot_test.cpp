#include "core/links/agents/config_snapshot.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

namespace codec = base::codec;

TEST(AgentConfigSnapshotRecord, WrittenForm) {
  struct Case {
    AgentConfigSnapshot snap;
    const char* json;
  } cases[] = {
      {{std::nullopt, false, {}, {}, true, "claude", true},
       R"({"command":null,"custom_command":false,"env":[],"args":[],"editable":true,"base":"claude","builtin":true})"},
      {{"/opt/codex", true, {{"B", "1"}, {"A", "x y"}}, {"--flag"}, false, "codex", false},
       R"({"command":"/opt/codex","custom_command":true,"env":[["B","1"],["A","x y"]],"args":["--flag"],)"
       R"("editable":false,"base":"codex","builtin":false})"},
      {{"", true, {}, {}, true, "mine", false},
       R"({"command":"","custom_command":true,"env":[],"args":[],"editable":true,"base":"mine","builtin":false})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(*codec::to_json(c.snap), c.json);
    auto back = codec::from_json<AgentConfigSnapshot>(c.json);
    ASSERT_TRUE(back.ok()) << back.error().message();
    EXPECT_EQ(*back, c.snap);
  }
  auto bad = codec::from_json<AgentConfigSnapshot>(
      R"({"command":null,"custom_command":false,"env":[["A"]],"args":[],"editable":true,"base":"b","builtin":true})");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "invalid length 1, expected a tuple of size 2 at line 1 column 51");
}

}  // namespace
}  // namespace mirvane::core
