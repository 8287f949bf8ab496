/*
 * These tests build agent settings in memory and check what the launch functions make of them,
 * without starting a process. Parameters are compared as compact JSON text and the arguments as a
 * whole list, so a changed member order or an extra entry fails as surely as a wrong value.
 */
#include "zorbel/agents/codex/launch.h"


#include <gtest/gtest.h>

namespace zorbel {
namespace {

// The level goes through stored_access_level first, so the table below covers the reading of the
// text together with the policy chosen for it.
AgentSetup codex_setup(std::string access) {
  AgentSetup s = agent_setup_new("codex", ProtocolKind::codex);
  s.cwd = "/work/project";
  s.access = stored_access_level(access);
  return s;
}

TEST(CodexLaunch, ThreadParamsFollowTheAccessTable) {
  const char* granular =
      R"({"granular":{"sandbox_approval":false,"rules":false,"skill_approval":false,)"
      R"("request_permissions":false,"mcp_elicitations":true}})";
  struct Case {
    const char* access;
    // Presence decides, not content: nullopt leaves config as {}, while "" is still written as
    // "model_reasoning_effort":"".
    std::optional<std::string> effort;
    std::string want;
  } cases[] = {
      // Codex's own sandbox is always off (the workspace's holds the
      // process); the approval policy follows the level.
      {"ask", std::nullopt,
       R"({"cwd":"/work/project","sandbox":"danger-full-access","approvalPolicy":"untrusted",)"
       R"("config":{}})"},
      {"full", "high",
       std::string(R"({"cwd":"/work/project","sandbox":"danger-full-access","approvalPolicy":)") +
           granular + R"(,"config":{"model_reasoning_effort":"high"}})"},
      {"edit", std::nullopt,
       R"({"cwd":"/work/project","sandbox":"danger-full-access","approvalPolicy":"on-request",)"
       R"("config":{}})"},
      {"read_only", std::nullopt,
       R"({"cwd":"/work/project","sandbox":"danger-full-access","approvalPolicy":"never","config":{}})"},
      // Exact comparison: other spellings are no level and read as read_only.
      {"Full", "", R"({"cwd":"/work/project","sandbox":"danger-full-access","approvalPolicy":"never",)"
                   R"("config":{"model_reasoning_effort":""}})"},
      {"read-only", std::nullopt,
       R"({"cwd":"/work/project","sandbox":"danger-full-access","approvalPolicy":"never",)"
       R"("config":{}})"},
  };
  for (const auto& c : cases) {
    AgentSetup s = codex_setup(c.access);
    s.effort = c.effort;
    EXPECT_EQ(json_compact(codex_thread_params(s)), c.want) << c.access;
  }
}

TEST(CodexLaunch, ModelAndInstructionsComeLastWhenSet) {
  AgentSetup s = codex_setup("read_only");
  s.model = "gpt-5.5";
  // Empty but set, so developerInstructions must still appear, after model.
  s.instructions = "";
  EXPECT_EQ(json_compact(codex_thread_params(s)),
            R"({"cwd":"/work/project","sandbox":"danger-full-access","approvalPolicy":"never","config":{},)"
            R"("model":"gpt-5.5","developerInstructions":""})");
}

TEST(CodexLaunch, CommandLineEndsWithTheExtraArguments) {
  AgentSetup s = codex_setup("ask");
  s.extra_args = {"--flag", "value"};
  s.env = {{"FOO", "bar"}};
  AgentCommand cmd = codex_app_server_command("/opt/bin/codex", s);
  EXPECT_EQ(cmd.program, "/opt/bin/codex");
  EXPECT_EQ(cmd.args, (std::vector<std::string>{"app-server", "-c", "notify=[]", "--listen",
                                                "stdio://", "--flag", "value"}));
  // The variable arrives through agent_launch_env, which codex_app_server_command calls before it
  // appends any argument.
  EXPECT_EQ(cmd.env.at("FOO"), "bar");
  EXPECT_EQ(cmd.cwd, std::filesystem::path("/work/project"));
}

}  // namespace
}  // namespace zorbel
