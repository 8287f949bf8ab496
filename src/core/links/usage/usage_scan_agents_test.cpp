// The usage scan over the files that real agent CLIs write when they run
// offline against the scripted model server: one event per model reply the
// server sent, each with the server's 10 output tokens, and the same totals
// that ccusage (an outside usage tool) reads from the same home.
#include "core/links/usage/usage_scan.h"

#include "base/codec/codec.h"
#include "offline_agents.h"
#include "eventually.h"
#include "platform/process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <set>

namespace mirvane::core {
namespace {

namespace codec = base::codec;

// Each step of a turn is one model reply, so "say hello" costs one and "run the command" two: the
// shell call, then the text after it. The tests' lower bounds come from this. The shell works out
// 6*7 itself, and the ten-second delay in "slow turn" keeps that run open long enough to be
// scanned while it is alive.
constexpr const char* kScript = R"js({"default_text": "Nothing more.", "side_text": "Title",
  "turns": [
    {"match": "say hello", "steps": [{"text": "Hello there."}]},
    {"match": "run the command", "steps": [{"shell": "echo usage-$((6*7))"}, {"text": "It printed usage-42."}]},
    {"match": "and again", "steps": [{"text": "Again."}]},
    {"match": "fork here", "steps": [{"text": "Forked."}]},
    {"match": "slow turn", "steps": [{"shell": "echo step-1"}, {"text": "Finished.", "delay_ms": 10000}]}
  ]})js";

using Totals = mirvane::testing::UsageTotals;

// Adds up the four token counters over all events. Only sums are compared with ccusage, so neither
// the order of events nor their split into sessions matters here; the tests check sessions on
// their own.
Totals totals_of(const UsageScan& scan) {
  Totals t;
  for (const UsageEvent& e : scan.events) {
    t.input += e.uncached_input;
    t.cache_read += e.cache_read;
    t.cache_write += e.cache_write;
    t.output += e.output;
  }
  return t;
}

// Ties the tests to one temporary home: the agent runs there, then the scan reads what it left
// behind. The expected number of events is the number of replies the server counted, not a fixed
// figure.
class UsageScanAgents : public mirvane::testing::OfflineAgentTest {
 protected:
  // Compares this scan's totals of `agent` with ccusage's (skipped outside
  // CI when ccusage is not installed).
  void expect_ccusage_totals(const char* agent, const mirvane::testing::EnvList& env) {
    if (!ccusage_expected()) return;
    // Scans afresh at the moment of the call, so the place of this call in a test decides which
    // runs are compared.
    EXPECT_EQ(totals_of(scan(agent)), ccusage_totals(agent, env)) << agent;
  }

  // Builds the places by hand under the test's home instead of asking the process environment. The
  // cache is new on each call, so no parsed file carries over from an earlier scan. No threads are
  // passed and the cut is 0, so events come from the agent's files alone and none is too old.
  UsageScan scan(const char* agent) {
    UsageScanPlaces places;
    places.home = home;
    places.agent_homes = root.path() / "zorbel" / "agents";
    places.codex_home = (home / ".codex").string();
    places.claude_config_dir = (home / ".claude").string();
    UsageFileCache cache;
    return scan_agent_usage(places, cache, {agent}, {}, 0);
  }
};

// Gives an empty string when the output does not parse, lacks the key or holds another type there.
// Callers have to notice the empty id themselves.
std::string json_text(const std::string& out, std::string_view key) {
  auto v = codec::parse(out);
  if (!v.ok()) return {};
  const codec::Value* m = v->find(key);
  return m && m->is_string() ? m->as_string() : std::string();
}

TEST_F(UsageScanAgents, ClaudeCodeRepliesIncludingResumedAndForkedSessions) {
  ASSERT_NO_FATAL_FAILURE(start_offline("claude", kScript));
  auto env = claude_env();
  // JSON output is asked for because the session id needed for the later resume and fork is read
  // from it.
  std::string first = run_agent("claude", {"-p", "say hello", "--output-format", "json"}, env);
  std::string session = json_text(first, "session_id");
  ASSERT_FALSE(session.empty()) << first;
  std::string second = json_text(
      run_agent("claude", {"-p", "run the command", "--allowedTools", "Bash", "--output-format", "json"}, env),
      "session_id");
  // ccusage merges Claude records only on a request id the server does not
  // send: compared before the resumed and forked sessions repeat replies.
  expect_ccusage_totals("claude", env);
  // Resuming adds a reply under the first session's id, so this run brings no further entry to the
  // set of sessions checked at the end.
  run_agent("claude", {"-p", "and again", "--resume", session, "--output-format", "json"}, env);
  std::string fork = json_text(
      run_agent("claude", {"-p", "fork here", "--resume", session, "--fork-session", "--output-format", "json"}, env),
      "session_id");
  // Were both ids equal, the expected set below would shrink and no longer show that the fork is a
  // session of its own.
  ASSERT_NE(fork, session);

  const size_t sent = replies("anthropic");
  // One reply for the hello, two for the command, one resumed and one forked make five. It is a
  // lower bound; the exact comparison uses the count from the server.
  ASSERT_GE(sent, 5u);
  // The fork repeats its parent's replies in its own file.
  size_t records = 0;
  // Counts raw lines by plain text search, without the scan's own parser, so that the figure is
  // independent of the code under test.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home / ".claude" / "projects")) {
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);)
      records += line.find("\"usage\"") != std::string::npos && line.find("\"assistant\"") != std::string::npos;
  }
  // Proves that the files do hold repeated replies. Without that, the equality below would pass
  // even if the scan merged nothing.
  EXPECT_GT(records, sent);
  UsageScan got = scan("claude");
  EXPECT_EQ(got.events.size(), sent);
  std::set<std::string> sessions;
  for (const UsageEvent& e : got.events) {
    EXPECT_EQ(e.agent, "claude");
    EXPECT_EQ(e.output, 10u);
    // Input may be split between fresh, cache-read and cache-write tokens, so only the sum is sure
    // to be above zero.
    EXPECT_GT(e.uncached_input + e.cache_read + e.cache_write, 0u);
    EXPECT_GT(e.timestamp, 1'700'000'000);
    sessions.insert(e.session_id);
  }
  // The fork's copies of the first session's replies count once, for the
  // session that first wrote them: three sessions, as ccusage counts them.
  EXPECT_EQ(sessions, (std::set<std::string>{session, second, fork}));
}

TEST_F(UsageScanAgents, CodexTurnsWithToolCalls) {
  ASSERT_NO_FATAL_FAILURE(start_offline("codex", kScript));
  ASSERT_NO_FATAL_FAILURE(write_codex_config());
  auto env = codex_env();
  const std::vector<std::string> exec = {"exec", "--skip-git-repo-check",
                                         "--dangerously-bypass-approvals-and-sandbox"};
  // Copies the shared arguments and puts the prompt last, leaving `exec` unchanged for the next
  // run.
  auto with = [&](const char* prompt) {
    auto a = exec;
    a.push_back(prompt);
    return a;
  };
  run_agent("codex", with("say hello"), env);
  run_agent("codex", with("run the command"), env);

  const size_t sent = replies("responses");
  // One reply for the hello plus two for the command.
  ASSERT_GE(sent, 3u);
  UsageScan got = scan("codex");
  EXPECT_EQ(got.events.size(), sent);
  std::set<std::string> sessions;
  for (const UsageEvent& e : got.events) {
    EXPECT_EQ(e.agent, "codex");
    EXPECT_EQ(e.model, "gpt-5.5");
    EXPECT_EQ(e.output, 10u);
    EXPECT_GT(e.uncached_input, 0u);
    sessions.insert(e.session_id);
  }
  // Two runs give two sessions; both replies of the tool-call run must carry the same session id.
  EXPECT_EQ(sessions.size(), 2u);
  expect_ccusage_totals("codex", env);
  // Offline, Codex writes its rate-limit windows as null: none to report.
  EXPECT_FALSE(got.codex_limits.has_value());
}

TEST_F(UsageScanAgents, GeminiCliTurnsWithAToolCall) {
  ASSERT_NO_FATAL_FAILURE(start_offline("gemini", kScript));
  ASSERT_NO_FATAL_FAILURE(write_gemini_settings());
  auto env = gemini_env();
  run_agent("gemini", {"-p", "say hello"}, env);
  // The tool call has to run without a prompt for approval, since nobody is there to answer one.
  run_agent("gemini", {"--yolo", "-p", "run the command"}, env);

  const size_t sent = replies("gemini");
  ASSERT_GE(sent, 3u);
  UsageScan got = scan("gemini");
  EXPECT_EQ(got.events.size(), sent);
  std::set<std::string> sessions;
  for (const UsageEvent& e : got.events) {
    EXPECT_EQ(e.agent, "gemini");
    EXPECT_EQ(e.output, 10u);
    EXPECT_GT(e.uncached_input + e.cache_read, 0u);
    sessions.insert(e.session_id);
  }
  EXPECT_EQ(sessions.size(), 2u);
  expect_ccusage_totals("gemini", env);
}

TEST_F(UsageScanAgents, PiTurnsWithAToolCall) {
  ASSERT_NO_FATAL_FAILURE(start_offline("pi", kScript));
  // Declares the one model the runs select. The command line names it as "mock/fake-model", while
  // the events are expected to carry only "fake-model".
  ASSERT_NO_FATAL_FAILURE(write_pi_models(mirvane::base::codec::Value(mirvane::base::codec::Array{mirvane::base::codec::Object{{"id", "fake-model"}}})));
  auto env = home_env();
  run_agent("pi", {"--model", "mock/fake-model", "-p", "say hello"}, env);
  run_agent("pi", {"--model", "mock/fake-model", "-p", "run the command"}, env);

  const size_t sent = replies("chat");
  ASSERT_GE(sent, 3u);
  UsageScan got = scan("pi");
  EXPECT_EQ(got.events.size(), sent);
  std::set<std::string> sessions;
  for (const UsageEvent& e : got.events) {
    EXPECT_EQ(e.agent, "pi");
    EXPECT_EQ(e.model, "fake-model");
    EXPECT_EQ(e.output, 10u);
    EXPECT_GT(e.uncached_input + e.cache_read, 0u);
    sessions.insert(e.session_id);
  }
  EXPECT_EQ(sessions.size(), 2u);
  expect_ccusage_totals("pi", env);
}

TEST_F(UsageScanAgents, OpencodeTurnsWithAToolCall) {
  ASSERT_NO_FATAL_FAILURE(start_offline("opencode", kScript));
  auto env = opencode_env();
  run_agent("opencode", {"run", "say hello"}, env);
  run_agent("opencode", {"run", "run the command"}, env);

  const size_t sent = replies("chat");
  ASSERT_GE(sent, 3u);
  UsageScan got = scan("opencode");
  EXPECT_EQ(got.events.size(), sent);
  std::set<std::string> sessions;
  for (const UsageEvent& e : got.events) {
    EXPECT_EQ(e.agent, "opencode");
    EXPECT_EQ(e.model, "mock-model");
    EXPECT_EQ(e.output, 10u);
    EXPECT_GT(e.uncached_input + e.cache_read, 0u);
    EXPECT_GT(e.timestamp, 1'700'000'000);
    sessions.insert(e.session_id);
  }
  EXPECT_EQ(sessions.size(), 2u);
  expect_ccusage_totals("opencode", env);
}

TEST_F(UsageScanAgents, OpencodeIsReadWhileAnotherRunWrites) {
  ASSERT_NO_FATAL_FAILURE(start_offline("opencode", kScript));
  auto env = opencode_env();
  run_agent("opencode", {"run", "say hello"}, env);
  // Sets the starting point: the poll below waits for a second event, so it relies on this first
  // run having left just one.
  ASSERT_EQ(scan("opencode").events.size(), replies("chat"));

  // A second run answers its tool call, then waits on the server's slow
  // last reply with the database open for writing.
  platform::ProcessSetup setup;
  // Started directly rather than through run_agent, whose result is the finished run's output;
  // here the test must go on while the agent works.
  setup.argv = {mirvane::testing::test_agent_bin("opencode").string(), "run", "slow turn"};
  setup.cwd = work;
  // The same environment as the first run, so both runs write below the same home.
  for (const auto& [k, v] : env) setup.env[k] = v;
  const std::filesystem::path log = root.path() / "opencode-run.log";
  int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  auto child = platform::spawn_to_fd(setup, fd);
  ::close(fd);
  ASSERT_TRUE(child.ok());
  // Holds the exit status from whichever call reaps the child. A child can be reaped only once, so
  // the blocking wait below runs only while this is empty.
  std::optional<platform::ExitStatus> ended;
  EXPECT_TRUE(mirvane::testing::eventually(
      [&] {
        // The scan comes before the reap attempt. If the child is still unreaped after the second
        // event was seen, that event was read while the run was alive.
        if (scan("opencode").events.size() < 2) return false;
        auto reaped = platform::try_reap(*child);
        if (reaped.ok()) ended = *reaped;
        return true;
      },
      std::chrono::seconds(120)));
  EXPECT_FALSE(ended.has_value()) << "the run ended before its first reply was read";
  // Also reached when the poll timed out: the checks above do not stop the test, so the child is
  // still waited for and not left behind.
  if (!ended) {
    auto status = platform::wait_child(*child);
    ASSERT_TRUE(status.ok());
    ended = *status;
  }
  // A clean exit shows that the repeated scans did not disturb the agent's own writing.
  EXPECT_EQ(ended->code, 0);
  EXPECT_EQ(scan("opencode").events.size(), replies("chat"));
  expect_ccusage_totals("opencode", env);
}

}  // namespace
}  // namespace mirvane::core
