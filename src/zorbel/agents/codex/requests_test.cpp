#include "zorbel/agents/codex/requests.h"

#include <gtest/gtest.h>
#include "json_text.h"

namespace zorbel {
namespace {
using mirvane::testing::json_at;
using mirvane::testing::json_has;
using mirvane::testing::json_int;
using mirvane::testing::json_string_or;
using mirvane::testing::json_strings;
using mirvane::testing::text_of;

// What a request turns into, rendered: "ask tool|title" or "answer <json>"
// or "refuse".
std::string classify(const char* method, const char* params) {
  auto action = codex_classify_request(method, mirvane::testing::json(params), 1'700'000'000);
  if (auto* ask = std::get_if<CodexAsk>(&action)) return "ask " + ask->tool + "|" + ask->title;
  auto& now = std::get<CodexAnswerNow>(action);
  return now.result ? "answer " + json_compact(*now.result) : "refuse";
}

TEST(CodexRequests, DispatchTitlesAndImmediateAnswers) {
  struct Case {
    const char* method;
    const char* params;
    std::string want;
  } cases[] = {
      {"item/commandExecution/requestApproval", R"({"command": "ls -la", "reason": "look"})",
       "ask shell|ls -la"},
      {"item/commandExecution/requestApproval", R"({"reason": "look"})", "ask shell|look"},
      {"item/commandExecution/requestApproval", R"({"command": ["ls"]})", "ask shell|run a command"},
      {"item/fileChange/requestApproval", R"({"reason": ""})", "ask edit|"},
      {"item/fileChange/requestApproval", "null", "ask edit|edit files"},
      {"execCommandApproval", R"({"command": ["git", 7, "status"]})", "ask shell|git status"},
      {"execCommandApproval", R"({"command": "git status"})", "ask shell|"},
      {"applyPatchApproval", "{}", "ask edit|apply a patch"},
      {"mcpServer/elicitation/request",
       R"({"serverName": "docs", "message": "Go ahead?", "requestedSchema": {"properties": {}}})",
       "ask mcp:docs|Go ahead?"},
      {"mcpServer/elicitation/request", R"({"requestedSchema": {"properties": []}})",
       "ask mcp:mcp|confirm"},
      {"mcpServer/elicitation/request",
       R"({"serverName": "docs", "requestedSchema": {"properties": {"name": {"type": "string"}}}})",
       R"(answer {"action":"decline","content":null})"},
      {"currentTime/read", "{}", R"(answer {"currentTimeAt":1700000000})"},
      {"item/tool/requestUserInput", R"({"questions": [1]})", R"(answer {"answers":{}})"},
      {"account/chatgptAuthTokens/refresh", "{}", "refuse"},
  };
  for (const auto& c : cases) EXPECT_EQ(classify(c.method, c.params), c.want) << c.method;
}

TEST(CodexRequests, AskRecordsTheQuestionUnderTheIdText) {
  CodexOpenRequests open;
  Value params(codec::Object{{"command", "make"}});
  auto action = codex_classify_request("item/commandExecution/requestApproval", params, 0);
  auto q = codex_ask_permission(open, Value(12), std::get<CodexAsk>(action), params);
  EXPECT_EQ(q.request_id, "12");
  EXPECT_EQ(q.tool, "shell");
  EXPECT_EQ(q.title, "make");
  EXPECT_EQ(q.options, (std::vector<std::string>{"allow", "allow_session", "deny"}));
  EXPECT_EQ(q.input, params);

  auto q2 = codex_ask_permission(open, Value("x"), CodexAsk{"edit", "t", CodexAnswerStyle::legacy_approval, {}},
                                 Value());
  EXPECT_EQ(q2.request_id, "\"x\"");
  // The same id again replaces the first entry: one answer for it.
  codex_ask_permission(open, Value(12), CodexAsk{"edit", "t", CodexAnswerStyle::legacy_approval, {}},
                       Value());
  auto taken = open.take("12");
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->style, CodexAnswerStyle::legacy_approval);
  EXPECT_EQ(taken->id, Value(12));
  EXPECT_FALSE(open.take("12"));
  EXPECT_EQ(open.take("\"x\"")->id, Value("x"));
}

TEST(CodexRequests, AnswerFormsByStyleAndDecision) {
  using D = PermissionDecision;
  using S = CodexAnswerStyle;
  struct Case {
    S style;
    std::vector<std::string> persist;
    D decision;
    const char* want;
  } cases[] = {
      {S::item_approval, {}, D::allow, R"({"decision":"accept"})"},
      {S::item_approval, {}, D::allow_session, R"({"decision":"acceptForSession"})"},
      {S::item_approval, {}, D::deny, R"({"decision":"decline"})"},
      {S::legacy_approval, {}, D::allow, R"({"decision":"approved"})"},
      {S::legacy_approval, {}, D::allow_session, R"({"decision":"approved_for_session"})"},
      {S::legacy_approval, {}, D::deny, R"({"decision":"denied"})"},
      {S::elicitation, {"session"}, D::allow_session,
       R"({"action":"accept","content":{},"_meta":{"persist":"session"}})"},
      {S::elicitation, {"session"}, D::allow, R"({"action":"accept","content":{}})"},
      {S::elicitation, {"always", "Session"}, D::allow_session, R"({"action":"accept","content":{}})"},
      {S::elicitation, {"session"}, D::deny, R"({"action":"decline","content":null})"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(json_compact(codex_permission_answer(CodexPending{Value(1), c.style, c.persist},
                                                   c.decision)),
              c.want)
        << c.want;
}

TEST(CodexRequests, ElicitationKeepsItsPersistChoices) {
  auto action = codex_classify_request(
      "mcpServer/elicitation/request", mirvane::testing::json(R"({"_meta": {"persist": ["session", 3, "always"]}})"),
      0);
  EXPECT_EQ(std::get<CodexAsk>(action).persist, (std::vector<std::string>{"session", "always"}));
}

}  // namespace
}  // namespace zorbel
