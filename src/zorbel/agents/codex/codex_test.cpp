#include "zorbel/agents/codex/codex.h"

#include <gtest/gtest.h>

namespace zorbel::codex {
namespace {

Json parse(const char* s) { return *agent_json_parse(s); }

TEST(CodexThreadParams, AccessTable) {
  struct Case {
    const char* access;
    const char* json;
  };
  const Case cases[] = {
      {"full", R"({"cwd":"/w","sandbox":"danger-full-access","approvalPolicy":{"granular":{"sandbox_approval":false,"rules":false,"skill_approval":false,"request_permissions":false,"mcp_elicitations":true}},"config":{}})"},
      {"edit", R"({"cwd":"/w","sandbox":"workspace-write","approvalPolicy":"on-request","config":{"sandbox_workspace_write.network_access":true}})"},
      {"read_only", R"({"cwd":"/w","sandbox":"read-only","approvalPolicy":"never","config":{}})"},
      {"Full", R"({"cwd":"/w","sandbox":"workspace-write","approvalPolicy":"untrusted","config":{"sandbox_workspace_write.network_access":true}})"},
  };
  for (const auto& c : cases) {
    AgentSpec s = agent_spec_new("codex", ProtocolKind::codex);
    s.cwd = "/w";
    s.access = c.access;
    EXPECT_EQ(json_compact(thread_params(s)), c.json) << c.access;
  }
  AgentSpec s = agent_spec_new("codex", ProtocolKind::codex);
  s.cwd = "/w";
  s.effort = "high";
  s.model = "m";
  s.instructions = "";
  EXPECT_EQ(json_compact(thread_params(s)),
            R"({"cwd":"/w","sandbox":"read-only","approvalPolicy":"never","config":{"model_reasoning_effort":"high"},"model":"m","developerInstructions":""})");
  auto cmd = app_server_command("/bin/codex", s);
  EXPECT_EQ(cmd.args, (std::vector<std::string>{"app-server", "-c", "notify=[]", "--listen", "stdio://"}));
}

TEST(CodexNotifications, TurnFlow) {
  TurnState st;
  st.thread_id = "th";
  auto kinds = [&](const char* method, const char* params) {
    std::vector<std::string> out;
    for (auto& e : handle_notification(method, parse(params), st)) {
      if (auto* a = std::get_if<backend::Agent>(&e)) out.push_back(a->event["kind"]);
      else out.push_back("turn_done");
    }
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(kinds("turn/started", R"({"turn":{"id":"t1"}})"), V{});
  EXPECT_EQ(st.turn_id, "t1");
  EXPECT_EQ(kinds("item/agentMessage/delta", R"({"threadId":"other","delta":"x"})"), V{});
  EXPECT_EQ(kinds("item/agentMessage/delta", R"({"delta":"Hi"})"), V{"text_delta"});
  EXPECT_EQ(kinds("item/started", R"({"item":{"type":"agentMessage","id":"m2"}})"), V{"text_delta"});
  EXPECT_EQ(kinds("item/completed", R"({"item":{"type":"agentMessage","id":"m2","text":"Hi"}})"), V{});
  EXPECT_EQ(kinds("item/started", R"({"item":{"type":"commandExecution","id":"c1","command":"ls"}})"), V{"tool_start"});
  auto end = handle_notification("item/completed",
      parse(R"({"item":{"type":"commandExecution","id":"c1","status":"completed","exitCode":2,"aggregatedOutput":"oops"}})"), st);
  EXPECT_EQ(std::get<backend::Agent>(end[0]).event["ok"], false);
  EXPECT_EQ(kinds("item/completed", R"({"item":{"type":"agentMessage","id":"m3","text":"Final."}})"), V{});
  EXPECT_EQ(kinds("thread/tokenUsage/updated", R"({"tokenUsage":{"total":5}})"), V{});
  EXPECT_EQ(kinds("error", R"({"error":{"message":"net"},"willRetry":true})"), V{"retrying"});
  auto done = handle_notification("turn/completed", parse(R"({"turn":{"status":"completed"}})"), st);
  auto& td = std::get<backend::TurnDone>(done[0]);
  EXPECT_EQ(td.outcome, "completed");
  EXPECT_EQ(td.text, "Final.");
  EXPECT_EQ((*td.usage)["total"], 5);
  EXPECT_FALSE(st.turn_id);

  handle_notification("error", parse(R"({"message":"quota"})"), st);
  auto failed = handle_notification("turn/completed", parse(R"({"turn":{"status":"failed"}})"), st);
  EXPECT_EQ(std::get<backend::TurnDone>(failed[0]).error, "quota");
  auto aborted = handle_notification("turn/completed", parse(R"({"turn":{"status":"interrupted"}})"), st);
  EXPECT_EQ(std::get<backend::TurnDone>(aborted[0]).outcome, "aborted");
}

TEST(CodexApprovals, AnswerTable) {
  OpenRequest approval{Json(1), RequestKind::approval, {}};
  OpenRequest legacy{Json(1), RequestKind::legacy_approval, {}};
  OpenRequest elicit{Json(1), RequestKind::elicitation, {"session"}};
  OpenRequest elicit_plain{Json(1), RequestKind::elicitation, {}};
  using D = PermissionDecision;
  EXPECT_EQ(json_compact(permission_answer(approval, D::allow)), R"({"decision":"accept"})");
  EXPECT_EQ(json_compact(permission_answer(approval, D::allow_session)), R"({"decision":"acceptForSession"})");
  EXPECT_EQ(json_compact(permission_answer(approval, D::deny)), R"({"decision":"decline"})");
  EXPECT_EQ(json_compact(permission_answer(legacy, D::allow_session)), R"({"decision":"approved_for_session"})");
  EXPECT_EQ(json_compact(permission_answer(legacy, D::deny)), R"({"decision":"denied"})");
  EXPECT_EQ(json_compact(permission_answer(elicit, D::allow_session)),
            R"({"action":"accept","content":{},"_meta":{"persist":"session"}})");
  EXPECT_EQ(json_compact(permission_answer(elicit, D::allow)), R"({"action":"accept","content":{}})");
  EXPECT_EQ(json_compact(permission_answer(elicit_plain, D::allow_session)), R"({"action":"accept","content":{}})");
  EXPECT_EQ(json_compact(permission_answer(elicit, D::deny)), R"({"action":"decline","content":null})");
}

}  // namespace
}  // namespace zorbel::codex
