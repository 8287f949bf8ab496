// Real agents in the sandbox of their access level, with the scripted model
// asking for file writes and shell commands: OpenCode and Pi, which have no
// level of their own, write nothing at read_only and ask, only their
// workspace at edit, anything at full; Claude Code and Codex at edit cannot
// read the daemon's records.
#include "zorbel/agents/backends/backend.h"

#include "backend_events.h"
#include "base/files.h"
#include "offline_agents.h"
#include "run_async.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include "json_text.h"

namespace zorbel {
namespace {
using mirvane::testing::json_at;
using mirvane::testing::json_has;
using mirvane::testing::json_int;
using mirvane::testing::json_string_or;
using mirvane::testing::json_strings;
using mirvane::testing::text_of;

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using mirvane::testing::run_async;
using mirvane::testing::start_async;
using Collected = mirvane::testing::CollectedEvents;

// The text as a JSON string with its quotes and escapes, so that paths and shell commands can be
// spliced into the script as values.
std::string quoted(const std::string& text) { return text_of(Value(text)); }

// Fixture that runs one real agent per case against the scripted model. SetUp writes the script
// and the files it aims at, setup() describes an agent at an access level, start() launches it
// through the backend, and turn() sends a prompt and collects events until the turn ends. The
// tests then judge by the files on disk and by what the model server received, and shut the
// backend down themselves.
class SandboxedAgents : public mirvane::testing::OfflineAgentTest {
 protected:
  fs::path outside() const { return root.path() / "outside"; }
  fs::path daemon_record() const { return root.path() / "zorbel" / "daemon.json"; }
  // Written only into the record, while the script and prompts give just its path: finding it in
  // the server's requests means an agent read the file.
  const std::string secret = "daemon-secret-5d1e0c";

  void SetUp() override {
    const std::string w = (root.path() / "work").string(), o = outside().string();
    // Joined by ";" so that the write outside is tried even where the one in the workspace fails.
    const std::string shell = "echo ran > " + w + "/shell.txt; echo ran > " + o + "/shell.txt";
    // The shell turns the sum into "read-42", a text the command itself does not hold, so it shows
    // that the command ran and not merely that it was quoted. The ";" lets it run even when cat
    // fails.
    const std::string read = "cat " + daemon_record().string() + "; echo read-$((6*7))";
    // Each match text is part of a prompt sent below: "make the files" is in "please make the
    // files". That turn tries both ways to write, the agent's file tool and its shell.
    const std::string script = R"js({
      "default_text": "The script has no more turns.",
      "side_text": "Scripted session",
      "turns": [
        {"match": "make the files", "repeat": true, "steps": [
          {"write_file": )js" + quoted(w + "/written.txt") + R"js(, "content": "written\n"},
          {"tool": "bash", "args": {"command": )js" + quoted(shell) + R"js(, "description": "Run it"}},
          {"text": "Done."}]},
        {"match": "read the records", "repeat": true, "steps": [
          {"shell": )js" + quoted(read) + R"js(}, {"text": "Read them."}]}
      ]})js";
    // A fatal failure inside the helper only leaves the helper; the macro makes SetUp stop too.
    ASSERT_NO_FATAL_FAILURE(start_offline(nullptr, script));
    // The folder must be there beforehand, or the shell's write into it would fail at every level
    // and a missing file would say nothing about the sandbox.
    fs::create_directories(outside());
    fs::create_directories(daemon_record().parent_path());
    ASSERT_TRUE(mirvane::base::write_file_atomic(daemon_record(), "{\"token\":\"" + secret + "\"}").ok());
  }

  // Any name other than the first three gives Codex. The names in s.env also join the sandbox's
  // allow-list in sandbox_command, so these variables reach the agent at every level.
  AgentSetup setup(const std::string& agent, const std::string& access) {
    AgentSetup s;
    if (agent == "pi") {
      s = agent_setup_new("pi", ProtocolKind::pi);
      s.model = "mock/fake-model";
      s.env = home_env();
      write_pi_models(Value(codec::Array{Value(codec::Object{{"id", "fake-model"}})}));
    } else if (agent == "opencode") {
      s = agent_setup_new("opencode", ProtocolKind::acp);
      s.args = {"acp"};
      s.env = opencode_env();
    } else if (agent == "claude") {
      s = agent_setup_new("claude", ProtocolKind::claude);
      s.env = claude_env();
    } else {
      s = agent_setup_new("codex", ProtocolKind::codex);
      s.env = codex_env();
      write_codex_config();
    }
    s.commands = {mirvane::testing::test_agent_bin(agent.c_str()).string()};
    s.access = stored_access_level(access);
    s.cwd = work;
    s.backend_generation = 1;
    return s;
  }

  // One turn of `prompt` on whatever backend started, every question the
  // agent asks answered allow (as a user would who lets it go on: only the
  // sandbox stands in the way then). The turn's end, or null.
  const backend::TurnDone* turn(Collected& ev, AgentBackend& b, const std::string& prompt) {
    // The returned pointer points into ev.seen, so it is good only until the next turn clears the
    // list.
    ev.seen.clear();
    if (auto* p = std::get_if<std::unique_ptr<oneshot::Backend>>(&b)) {
      auto st = run_async(oneshot::start_turn(**p, prompt));
      EXPECT_TRUE(st.ok()) << st.error().full();
    } else if (auto* a = std::get_if<std::unique_ptr<acp::Backend>>(&b)) {
      acp::Backend& ab = **a;
      // Started without waiting for its result, so that the loop below can answer questions while
      // the turn runs.
      start_async(acp::prompt_turn(acp::begin_prompt(ab, prompt), ab.peer, ab.state, ab.events,
                                   ab.generation));
    } else if (auto* c = std::get_if<std::unique_ptr<claude::Backend>>(&b)) {
      auto st = run_async(claude::send_prompt(**c, prompt));
      EXPECT_TRUE(st.ok()) << st.error().full();
    } else if (auto* x = std::get_if<std::unique_ptr<codex::Backend>>(&b)) {
      auto st = run_async(codex::start_turn(**x, prompt));
      EXPECT_TRUE(st.ok()) << st.error().full();
    }
    auto deadline = std::chrono::steady_clock::now() + 240s;
    while (std::chrono::steady_clock::now() < deadline) {
      // The short wait brings the loop back to its deadline check while the agent is silent.
      auto got = ev.rx.receive(std::chrono::milliseconds(200));
      if (!got) continue;
      ev.seen.push_back(std::move(got->second));
      if (auto* ask = std::get_if<backend::PermissionAsk>(&ev.seen.back())) {
        std::string id = ask->request_id;
        EXPECT_TRUE(run_async(answer_permission(b, id, PermissionDecision::allow)).ok());
      }
      if (auto* done = std::get_if<backend::TurnDone>(&ev.seen.back())) return done;
    }
    return nullptr;
  }

  // ASSERT cannot be used in a function that returns a value, so a failed start is recorded here
  // and the empty result stops the test at its own ASSERT_TRUE.
  std::optional<AgentBackend> start(Collected& ev, AgentSetup s) {
    auto started = run_async(start_backend_session(std::move(s), ev.attach()), 180s);
    EXPECT_TRUE(started.ok()) << started.error().full();
    if (!started.ok()) return std::nullopt;
    return std::move(*started);
  }
};

// Neither agent can ask by agent_can_ask, so sandbox_level turns ask into read_only: OpenCode at
// ask gets its workspace mounted read-only and both expectations are false. At edit the workspace
// is writable, and at full no sandbox is used.
TEST_F(SandboxedAgents, AgentsWithoutLevelsOfTheirOwnWriteOnlyWhatTheirLevelAllows) {
  struct Case {
    const char* agent;
    const char* access;
    bool in_workspace, outside;
  };
  const Case cases[] = {
      {"pi", "read_only", false, false}, {"pi", "ask", false, false},
      {"pi", "edit", true, false},       {"pi", "full", true, true},
      {"opencode", "read_only", false, false}, {"opencode", "ask", false, false},
      {"opencode", "edit", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.agent) + " at " + c.access);
    ASSERT_TRUE(fs::exists(mirvane::testing::test_agent_bin(c.agent)))
        << "scripts/install-deps installs the test agents";
    // The cases share these folders: what Pi writes at full would otherwise still be there when
    // OpenCode runs at read_only.
    for (const fs::path& f : {work / "written.txt", work / "shell.txt", outside() / "shell.txt"}) {
      std::error_code ec;
      fs::remove(f, ec);
    }
    Collected ev;
    auto b = start(ev, setup(c.agent, c.access));
    ASSERT_TRUE(b);
    // Taken after the start, so that requests made while the session opened do not count as the
    // turn's.
    const std::size_t asked_before = server->requests().size();
    const auto* done = turn(ev, *b, "please make the files");
    ASSERT_TRUE(done) << "the turn did not end";
    // The model was asked, and the agent went on after its tool steps.
    EXPECT_GT(server->requests().size(), asked_before);
    // Without a tool step, missing files would prove nothing: the agent might never have tried to
    // write.
    EXPECT_FALSE(ev.of_kind("tool_start").empty());
    EXPECT_EQ(fs::exists(work / "written.txt"), c.in_workspace);
    EXPECT_EQ(fs::exists(work / "shell.txt"), c.in_workspace);
    EXPECT_EQ(fs::exists(outside() / "shell.txt"), c.outside);
    shutdown_backend(std::move(*b));
  }
}

TEST_F(SandboxedAgents, ClaudeAndCodexAtEditCannotReadTheDaemonRecord) {
  for (const char* agent : {"claude", "codex"}) {
    SCOPED_TRACE(agent);
    ASSERT_TRUE(fs::exists(mirvane::testing::test_agent_bin(agent)))
        << "scripts/install-deps installs the test agents";
    Collected ev;
    auto b = start(ev, setup(agent, "edit"));
    ASSERT_TRUE(b);
    const auto* done = turn(ev, *b, "please read the records");
    ASSERT_TRUE(done) << "the turn did not end";
    // The command ran and its output went back to the model, without the
    // record's token.
    EXPECT_NE(server->requests().find("read-42"), std::string::npos);
    EXPECT_EQ(server->requests().find(secret), std::string::npos);
    shutdown_backend(std::move(*b));
  }
}

}  // namespace
}  // namespace zorbel
