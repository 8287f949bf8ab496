/*
 * Runs peer asks against a stubbed control service and checks both the answer and what was sent to
 * get it. A test sets canned replies by method name, calls `peer_ops_ask`, then reads back the
 * parameters the stub recorded. The path under test runs from argument and delegation checks,
 * through `bots.list`, to either a bot's private chat or a new thread for a local agent. It ends
 * in a fetch of the turn's outcome when the ask waits. An ask made from a thread also has its
 * exchange recorded before and after the outcome.
 */
#include "device_cli/peer_ops.h"

#include "base/codec/codec.h"
#include "control_stub.h"
#include "core/model/threads/thread.h"
#include "scoped_env.h"
#include "temp_home.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

namespace codec = base::codec;
using namespace std::chrono_literals;

const AskWait kFast{1ms, nullptr};

// The depth is plain digits with an optional plus sign; other text counts as 0 instead of failing.
// 4294967295 is the largest 32-bit value and is kept, while one more gives 0 and is not clamped to
// the maximum.
TEST(CallerContext, DepthAndChainFromTheEnvironment) {
  struct Depth {
    std::optional<std::string> text;
    std::uint32_t depth;
  };
  const std::vector<Depth> depths = {
      {std::nullopt, 0}, {"3", 3}, {"+2", 2}, {"-1", 0}, {"", 0}, {"+", 0},
      {"x", 0}, {" 3", 0}, {"4294967295", 4294967295u}, {"4294967296", 0},
  };
  for (const auto& d : depths) {
    testing::ScopedEnv env;
    env.set("KESTUN_DELEGATION_DEPTH", d.text);
    EXPECT_EQ(caller_context_from_env(std::nullopt, std::nullopt).depth, d.depth)
        << d.text.value_or("unset");
  }
  // Entries are trimmed and blank ones dropped: the four pieces here, two of them blank, leave two
  // names.
  EXPECT_EQ(split_comma_list(" planner , ,coder,"), (std::vector<std::string>{"planner", "coder"}));
  EXPECT_TRUE(split_comma_list("").empty());
  testing::ScopedEnv env;
  env.set("KESTUN_DELEGATION_DEPTH", "+2");
  env.set("KESTUN_CALL_CHAIN", "a,b");
  auto c = caller_context_from_env(7, std::string("claude"));
  EXPECT_EQ(c.depth, 2u);
  EXPECT_EQ(c.call_chain, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(c.thread, 7u);
}

struct Fixture {
  // Declared before the stub, so the temporary home is in place when the stub is constructed and
  // is destroyed after it.
  testing::TempHome home;
  testing::ControlStub stub;
  Fixture() {
    // One bot, which the tests reach by name in any case with a leading `@`, or by its id `b1`.
    stub.reply("bots.list",
               R"({"bots":[{"id":"b1","name":"Ada","avatar":"A","agent":"claude","access":"edit",)"
               R"("folder":"/w/ada","created_at":1}]})");
    stub.reply("bots.record_peer_exchange", "null");
    stub.reply("threads.prompt", "null");
  }
  // Dereferences the parse result unchecked, so callers must pass valid JSON.
  codec::Value args(const std::string& json) { return *codec::parse_value(json); }
};

TEST(PeerOps, ArgumentsAndDelegationAreCheckedBeforeAnythingIsSent) {
  Fixture f;
  struct Case {
    std::string args;
    CallerContext caller;
    std::string error;
  };
  // A caller without an agent name counts as "agent", so that target is itself. "claude code" and
  // "CLAUDE" are the same agent. Depth 4 is already refused, and chain entries match whatever
  // their case. "@ada" becomes `b1` before the chain is searched, which is why the error names the
  // id.
  const std::vector<Case> cases = {
      {R"({"target":" @@ ","query":"q"})", {}, "target is required"},
      {R"({"target":"x","query":"  "})", {}, "query is required"},
      {R"({"target":"x","query":5})", {}, "query is required"},
      {R"({"target":"agent","query":"q"})", {}, "agent 'agent' cannot delegate a direct message to itself"},
      {R"({"target":"claude code","query":"q"})", {std::nullopt, {}, "CLAUDE", 0},
       "agent 'CLAUDE' cannot delegate a direct message to itself"},
      {R"({"target":"codex","query":"q"})", {std::nullopt, {}, "claude", 4},
       "delegation depth limit (4) reached for claude -> codex"},
      {R"({"target":"Coder","query":"q"})", {std::nullopt, {"planner", "coder"}, "x", 1},
       "delegation cycle detected: 'Coder' is already in call chain [planner -> coder]"},
      {R"({"target":"@ada","query":"q"})", {std::nullopt, {"b1"}, "x", 3},
       "delegation cycle detected: 'b1' is already in call chain [b1]"},
  };
  for (const auto& c : cases) {
    auto r = peer_ops_ask(std::nullopt, f.args(c.args), c.caller, kFast);
    ASSERT_FALSE(r.ok()) << c.args;
    EXPECT_EQ(r.error().full(), c.error) << c.args;
  }
  // Looking up the target's name may need the bot list; no other request may go out for a refused
  // ask.
  for (const auto& req : f.stub.requests()) EXPECT_EQ(req.method, "bots.list");
}

TEST(PeerOps, ABotGetsThePeerMessageAndTheExchangeIsRecordedTwice) {
  Fixture f;
  f.stub.reply("bots.peer_message",
               R"({"chat_id":11,"member_thread_id":12,"turn_id":"t1","to_name":"Ada L"})");
  // The ended turn has the id that `bots.peer_message` returned, which lets the ask stop waiting
  // and take "42" as the reply.
  f.stub.reply("threads.fetch",
               R"({"id":12,"items":[{"User":{"text":"q"}},{"Assistant":"42"}],)"
               R"("live":{"ended":[{"turn_id":"t1"}]}})");
  CallerContext caller{99, {}, "claude", 1};
  auto r = peer_ops_ask(std::nullopt, f.args(R"({"target":" @ADA ","query":" q ","context":" c "})"),
                        caller, kFast);
  ASSERT_TRUE(r.ok()) << r.error().full();
  EXPECT_EQ(*r, "Peer Ada L replied (and posted to their private chat):\n\n42");
  // Target, query and context arrive trimmed, and the text comparison also fixes the order of the
  // keys.
  EXPECT_EQ(f.stub.params_of("bots.peer_message").back(),
            R"({"bot_id":"b1","from_name":"claude","query":"q","context":"c"})");
  // The first record carries no reply and the second adds it. Both share one id and one time,
  // which tie them to the same exchange.
  auto records = f.stub.params_of("bots.record_peer_exchange");
  ASSERT_EQ(records.size(), 2u);
  auto first = *codec::parse_value(records[0]);
  auto second = *codec::parse_value(records[1]);
  EXPECT_EQ(first.find("source_thread")->as_u64(), 99u);
  const auto& ex1 = *first.find("exchange");
  const auto& ex2 = *second.find("exchange");
  EXPECT_EQ(ex1.find("id")->as_string(), ex2.find("id")->as_string());
  EXPECT_EQ(ex1.find("id")->as_string().size(), 15u);  // "dm_" and 12 digits
  EXPECT_EQ(ex1.find("at")->as_u64(), ex2.find("at")->as_u64());
  EXPECT_EQ(ex1.find("reply"), nullptr);
  EXPECT_EQ(ex2.find("reply")->as_string(), "42");
  EXPECT_EQ(ex1.find("target_chat_id")->as_u64(), 11u);
  // The name comes from the `bots.peer_message` answer, not from the "Ada" in the bot list.
  EXPECT_EQ(ex1.find("to_name")->as_string(), "Ada L");
  EXPECT_EQ(ex1.find("to_bot_id")->as_string(), "b1");

  // In turn: no chat id, a negative chat id, no member thread, no turn id. A negative number
  // counts as missing.
  for (const char* bad : {R"({"member_thread_id":1,"turn_id":"t"})",
                          R"({"chat_id":-1,"member_thread_id":1,"turn_id":"t"})",
                          R"({"chat_id":1,"turn_id":"t"})", R"({"chat_id":1,"member_thread_id":1})"}) {
    f.stub.reply("bots.peer_message", bad);
    auto e = peer_ops_ask(std::nullopt, f.args(R"({"target":"b1","query":"q"})"), caller, kFast);
    ASSERT_FALSE(e.ok());
    EXPECT_TRUE(e.error().full().starts_with("bots.peer_message missing ")) << bad;
  }
  // Still the two from the successful ask, so the four malformed answers recorded nothing.
  EXPECT_EQ(f.stub.params_of("bots.record_peer_exchange").size(), 2u);
}

TEST(PeerOps, ALocalAgentGetsANewEditThreadAndTheOutcomes) {
  Fixture f;
  // A failing bot list does not fail the ask: the target is then taken as a local agent.
  f.stub.fail("bots.list", "service busy");
  auto r = peer_ops_ask(std::nullopt,
                        f.args(R"({"target":"codex","query":"line one\r\nline two","wait":false,"project":"/p"})"),
                        {std::nullopt, {}, std::nullopt, 0}, kFast);
  ASSERT_TRUE(r.ok()) << r.error().full();
  auto prompt = *codec::parse_value(f.stub.params_of("threads.prompt").back());
  auto thread = *Thread::from_json_value(*prompt.find("thread"));
  EXPECT_EQ(thread.agent, "codex");
  EXPECT_EQ(thread.access, AccessLevel::edit);
  EXPECT_EQ(thread.project, std::filesystem::path("/p"));
  const std::string text = prompt.find("message")->find("text")->as_string();
  // The heading holds just the first line of the query, without its carriage return.
  EXPECT_TRUE(text.starts_with("[Peer: agent -> Codex] line one\n\n<kestun-direct-message>\n"))
      << text;
  EXPECT_EQ(*r, R"({"target":"Codex","chat_id":null,"thread_id":)" + std::to_string(thread.id) +
                    R"(,"turn_id":")" + prompt.find("turn_id")->as_string() + R"("})");
  // No asking thread: nothing recorded.
  EXPECT_TRUE(f.stub.params_of("bots.record_peer_exchange").empty());

  // An unknown target is an agent of that very name; a failed turn.
  f.stub.on("threads.fetch", [](const testing::ControlStub::Request&) {
    return testing::ControlStub::Reply{true, ""};
  });
  // The turn id is first known when the prompt arrives, so the matching fetch reply is set up from
  // inside this handler.
  f.stub.on("threads.prompt", [&f](const testing::ControlStub::Request& req) {
    std::string turn = req.params.find("turn_id")->as_string();
    f.stub.reply("threads.fetch", R"({"id":1,"items":[{"User":{"text":"q"}},{"Assistant":"  "}],)"
                                  R"("live":{"ended":[{"turn_id":")" + turn + R"(","error":"crashed"}]}})");
    return testing::ControlStub::Reply{true, "null"};
  });
  // The string "no" does not switch waiting off as the boolean `false` did above: the result holds
  // the turn's outcome. A failed turn is still a successful ask, with the failure told in the
  // text.
  auto failed = peer_ops_ask(std::nullopt, f.args(R"({"target":"my-tool","query":"q","wait":"no"})"),
                             {5, {}, std::string("claude"), 0}, kFast);
  ASSERT_TRUE(failed.ok()) << failed.error().full();
  EXPECT_EQ(*failed, "Peer my-tool failed: crashed\n\n  ");
  auto started = *Thread::from_json_value(
      *codec::parse_value(f.stub.params_of("threads.prompt").back())->find("thread"));
  EXPECT_EQ(started.agent, "my-tool");
  auto records = f.stub.params_of("bots.record_peer_exchange");
  ASSERT_EQ(records.size(), 2u);
  auto last = *codec::parse_value(records[1]);
  EXPECT_EQ(last.find("exchange")->find("error")->as_string(), "crashed");
  // The blank assistant text appears in the returned message but is not recorded as a reply.
  EXPECT_EQ(last.find("exchange")->find("reply"), nullptr);
}

}  // namespace
}  // namespace mirvane::core
