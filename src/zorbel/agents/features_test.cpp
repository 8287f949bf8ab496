#include "zorbel/agents/features.h"

#include <gtest/gtest.h>

namespace zorbel {
namespace {

using Names = std::vector<std::string>;

TEST(AgentFeatures, ByProtocolAndId) {
  const Names full = {"warm",   "approvals",  "steer",        "interrupt", "models",
                      "effort", "extra_args", "instructions", "ephemeral"};
  const Names acp = {"warm", "approvals", "interrupt", "models", "extra_args"};
  const Names cli = {"resume", "interrupt", "models", "extra_args"};
  auto plus = [](Names base, Names more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
  };
  struct Case {
    std::string id;
    ProtocolKind kind;
    Names want;
  };
  const Case cases[] = {
      {"claude", ProtocolKind::claude, full},
      {"codex", ProtocolKind::codex, full},
      // An id only counts with its own protocol kind.
      {"antigravity", ProtocolKind::claude, full},
      {"gemini", ProtocolKind::acp, acp},
      {"antigravity", ProtocolKind::acp, plus(acp, {"instructions", "effort"})},
      {"omp", ProtocolKind::acp, plus(acp, {"instructions"})},
      {"zari", ProtocolKind::acp, plus(acp, {"instructions"})},
      {"Zari", ProtocolKind::acp, acp},
      {"pi", ProtocolKind::acp, acp},
      {"cursor", ProtocolKind::cursor, cli},
      {"zari", ProtocolKind::cursor, cli},
      {"pi", ProtocolKind::pi, plus(cli, {"instructions"})},
      {"my-pi", ProtocolKind::pi, cli},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(agent_features(agent_setup_new(c.id, c.kind)), c.want)
        << c.id << " kind " << static_cast<int>(c.kind);
  }
}

}  // namespace
}  // namespace zorbel
