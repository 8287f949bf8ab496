// The thread commands against a real `mirvane serve` whose agent is the
// project's ACP test agent: a message to a thread that is not there, the
// thread's JSON as other programs read it, and the thread's time, which
// moves when the thread changes and not when the agent daemon puts its idle
// session away.
#include "acp_test_agent.h"
#include "base/codec/codec.h"
#include "base/files.h"
#include "serve_child.h"

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>

namespace mirvane {
namespace {

namespace codec = base::codec;
using testing::ChildRun;

// The `updated_at` of the thread `id` in `threads --json`.
std::optional<std::uint64_t> updated_at(const testing::ChildEnv& env, std::uint64_t id) {
  ChildRun r = testing::run_mirvane({"threads", "--json"}, env);
  auto list = codec::parse_value(r.out);
  if (r.code != 0 || !list.ok() || !list->is_array()) return std::nullopt;
  for (const auto& e : list->as_array()) {
    const codec::Value* at = e.find("updated_at");
    if (e.find("id")->as_u64() == id && at && at->is_u64()) return at->as_u64();
  }
  return std::nullopt;
}

// A service with the ACP test agent, `config` added to its daemon's
// configuration.
struct AgentServe {
  testing::TempHome home;
  std::optional<testing::ServeChild> serve;
  testing::ChildEnv env = testing::child_env(home);

  bool start(const std::string& config = {}, testing::ChildEnv extra = {}) {
    testing::write_acp_test_agent(home.home());
    const auto file = home.home() / "agent" / "config.json";
    auto text = base::read_file(file);
    if (!text.ok()) return false;
    if (!config.empty() && !base::write_file_atomic(file, "{" + config + "," + text->substr(1)).ok())
      return false;
    serve.emplace(home, std::move(extra));
    return serve->wait_ready();
  }
  ChildRun mirvane(std::vector<std::string> args) const { return testing::run_mirvane(std::move(args), env); }
  // `run --wait` of a prompt to the test agent: the new thread's id.
  std::optional<std::uint64_t> run_wait(const std::string& prompt, const std::string& reply) const {
    ChildRun run = mirvane({"run", "--wait", "--agent", "fake", prompt});
    EXPECT_EQ(run.code, 0) << run.err << serve->err();
    EXPECT_EQ(run.out, reply + "\n");
    std::smatch m;
    if (!std::regex_match(run.err, m, std::regex("thread ([0-9]+)\n"))) {
      ADD_FAILURE() << run.err;
      return std::nullopt;
    }
    return std::stoull(m[1].str());
  }
};

// A message to a thread the service does not have says which one, as
// `show` does, and sends nothing; so does the MCP tool.
TEST(ThreadCommands, AMessageToAThreadThatIsNotThereSaysSo) {
  AgentServe s;
  ASSERT_TRUE(s.start()) << s.serve->err();
  for (const std::vector<std::string>& words : {std::vector<std::string>{"say", "12345", "hi"},
                                                {"say", "--wait", "12345", "hi"},
                                                {"show", "12345"}}) {
    SCOPED_TRACE(words[0] + " " + words[1]);
    ChildRun r = s.mirvane(words);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "mirvane: no thread 12345 there\n");
  }
  auto mcp = testing::run_child(
      {MIRVANE_EXE, "mcp", "--domains", "threads"}, s.env,
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"send_message",)"
      R"("arguments":{"thread_id":12345,"message":"hi","wait":false}}})"
      "\n");
  EXPECT_EQ(mcp.code, 0) << mcp.err;
  EXPECT_EQ(mcp.out, R"({"jsonrpc":"2.0","id":1,"result":{"content":[{"type":"text","text":"no thread 12345 there"}],)"
                     R"("isError":true}})"
                     "\n");
  ChildRun list = s.mirvane({"threads", "--json"});
  EXPECT_EQ(list.out, "[]\n");
}

// The content hash of a thread uses all 64 bits: `show --json` gives it as
// text, which JavaScript and jq read exactly.
TEST(ThreadCommands, TheContentHashIsText) {
  AgentServe s;
  ASSERT_TRUE(s.start()) << s.serve->err();
  const auto id = s.run_wait("say<<hi>>", "hi");
  ASSERT_TRUE(id);
  ChildRun shown = s.mirvane({"show", "--json", std::to_string(*id)});
  ASSERT_EQ(shown.code, 0) << shown.err;
  auto v = codec::parse_value(shown.out);
  ASSERT_TRUE(v.ok() && v->is_object()) << shown.out;
  const codec::Value* content = v->find("content");
  ASSERT_TRUE(content && content->is_string()) << shown.out;
  EXPECT_TRUE(std::regex_match(content->as_string(), std::regex("[1-9][0-9]*"))) << shown.out;
  // Node's JSON reader keeps every digit of it.
  auto node = testing::run_child({"node", "-e",
                                  "let s='';process.stdin.on('data',d=>s+=d).on('end',()=>"
                                  "process.stdout.write(JSON.parse(s).content))"},
                                 s.env, shown.out);
  EXPECT_EQ(node.out, content->as_string()) << node.err;
}

// The agent daemon suspends the session of an idle thread once its idle
// time has passed (a second here): the thread does not change, and neither
// does its time, so the list keeps its order.
TEST(ThreadCommands, AnIdleSessionPutAwayLeavesTheThreadsTime) {
  AgentServe s;
  ASSERT_TRUE(s.start("\"idle_timeout_secs\":1", {{"MIRVANE_LOG", "debug"}})) << s.serve->err();
  const auto id = s.run_wait("say<<hi>>", "hi");
  ASSERT_TRUE(id);
  const std::optional<std::uint64_t> before = updated_at(s.env, *id);
  ASSERT_TRUE(before) << s.mirvane({"threads", "--json"}).out;

  // The daemon's sweep finds the session idle and suspends it; the service
  // hears of it.
  const std::string suspended =
      "agent event thread=" + std::to_string(*id) + " agent=fake kind=status status=suspended";
  ASSERT_TRUE(testing::poll_until([&] { return s.serve->err().find(suspended) != std::string::npos; },
                                  std::chrono::seconds(180)))
      << s.serve->err();
  // A start publishes the feed at once: what the suspension did to the
  // first thread is in it too.
  ChildRun other = s.mirvane({"run", "--agent", "fake", "say<<other>>"});
  ASSERT_EQ(other.code, 0) << other.err;
  EXPECT_EQ(updated_at(s.env, *id), before);
}

}  // namespace
}  // namespace mirvane
