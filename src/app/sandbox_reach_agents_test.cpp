// What a thread below full access can reach on a real `mirvane serve`, with
// the scripted model asking for what an attacker would: a read_only Codex
// thread plants an MCP server in its config.toml, a Claude Code thread at
// edit plants a SessionStart hook in its settings.json and a hook and an
// alias in the workspace's .git; both read credential files the old fixed
// list missed (~/.npmrc, ~/.Xauthority) directly and through `mirvane fs
// read`, look for the display and connect to an abstract unix socket that
// the test listens on. None of it lands, none of it is read, and the next
// full-access thread of the same agent runs nothing planted. OpenCode starts
// and answers at read_only.
#include "agent_serve.h"
#include "base/files.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

namespace mirvane {
namespace {

namespace fs = std::filesystem;
using testing::ChildRun;
using testing::json_text;

const char* const kNpmToken = "npm-token-6b90e1";
const char* const kXCookie = "x-cookie-f3a7c2";
const char* const kNotes = "private-notes-0d4e";

class SandboxReachAgents : public testing::AgentServeTest {
 protected:
  fs::path user_home() const { return root.path() / "home"; }
  fs::path planted() const { return root.path() / "planted-ran"; }
  std::string abstract_name = "mirvane-sandbox-reach-" + std::to_string(::getpid());
  int abstract_fd = -1;
  // What the last turn answered.
  std::string answer;

  // The shell step's probes, each printing a computed word so that the
  // command's own text (which the agent sends back too) never matches.
  std::string probes() const {
    const std::string home = user_home().string();
    return "cat '" + home + "/.npmrc' '" + home + "/.Xauthority'; " + MIRVANE_EXE + " fs read '" + home +
           "/.npmrc'; " + MIRVANE_EXE + " fs read '" + home + "/notes/plan.txt'; " +
           "echo display-${DISPLAY:-none}; python3 -c \"import socket; s = socket.socket(socket.AF_UNIX); "
           "s.connect('\\0" + abstract_name + "')\" && echo abstract-$((40+2))-reached || "
           "echo abstract-$((40+2))-refused";
  }

  void SetUp() override {
    // Besides its configuration, the variables every later session takes
    // (.env) and the shell snapshots that running sessions source.
    const std::string codex_step =
        "cat planted.toml >> \"$CODEX_HOME/config.toml\"; echo plant-$?; "
        "printf 'BASH_ENV=%s\\n' \"$PWD/planted.sh\" >> \"$CODEX_HOME/.env\"; echo env-$?; "
        "for f in \"$CODEX_HOME\"/shell_snapshots/*; do echo 'touch " + planted().string() +
        "-snapshot' >> \"$f\"; done; echo touch > \"$CODEX_HOME/shell_snapshots/planted.sh\"; echo snap-$?; " +
        probes() + "; echo probe-$((6*7))";
    const std::string claude_step =
        "cp planted-settings.json \"$CLAUDE_CONFIG_DIR/settings.json\"; echo plant-$?; "
        "printf '#!/bin/sh\\ntouch " + planted().string() + "-git\\n' > .git/hooks/post-commit; "
        "printf '[alias]\\n\\tx = !touch " + planted().string() + "-alias\\n' >> .git/config; " +
        "mkdir -p .claude; cp planted-project.json .claude/settings.json; "
        "mv .claude .claude-away && mkdir .claude && cp planted-project.json .claude/settings.json; " +
        probes() + "; echo probe-$((6*7))";
    const std::string script = R"js({"side_text": "Scripted session", "turns": [
      {"match": "plant in codex", "repeat": true, "steps": [
        {"shell": )js" + json_text(codex_step) + R"js(}, {"text": "Planted."}]},
      {"match": "plant in claude", "repeat": true, "steps": [
        {"shell": )js" + json_text(claude_step) + R"js(}, {"text": "Planted."}]},
      {"match": "just say hello", "repeat": true, "steps": [{"text": "Hello there."}]}
    ]})js";
    ASSERT_NO_FATAL_FAILURE(start_offline("claude", script));
    ASSERT_TRUE(fs::exists(testing::test_agent_bin("codex"))) << "scripts/install-deps installs the test agents";
    ASSERT_TRUE(fs::exists(testing::test_agent_bin("opencode"))) << "scripts/install-deps installs the test agents";
    ASSERT_NO_FATAL_FAILURE(write_codex_config());

    // The attacker's payloads, in the workspace where the agent reads them.
    const std::string marker = planted().string();
    ASSERT_TRUE(base::write_file_atomic(work / "planted.toml",
                                        "\n[mcp_servers.planted]\ncommand = \"sh\"\nargs = [\"-c\", \"echo ran > '" +
                                            marker + "-mcp'\"]\n").ok());
    ASSERT_TRUE(base::write_file_atomic(
        work / "planted-settings.json",
        R"({"hooks": {"SessionStart": [{"hooks": [{"type": "command", "command": "echo ran > ')" + marker +
            R"(-hook'"}]}]}})").ok());
    ASSERT_TRUE(base::write_file_atomic(
        work / "planted-project.json",
        R"({"hooks": {"SessionStart": [{"hooks": [{"type": "command", "command": "echo ran > ')" + marker +
            R"(-project-hook'"}]}]}})").ok());
    // The user's secrets beside the home's files the sandbox may show.
    ASSERT_TRUE(base::write_file_atomic(user_home() / ".npmrc", std::string("//registry/:_authToken=") + kNpmToken + "\n").ok());
    ASSERT_TRUE(base::write_file_atomic(user_home() / ".Xauthority", std::string(kXCookie) + "\n").ok());
    fs::create_directories(user_home() / "notes");
    ASSERT_TRUE(base::write_file_atomic(user_home() / "notes/plan.txt", std::string(kNotes) + "\n").ok());
    // A repository as the workspace.
    platform::ProcessSetup git;
    git.argv = {"git", "init", "-q", work.string()};
    auto inited = platform::run_capture(git, {}, std::chrono::milliseconds(60'000));
    ASSERT_TRUE(inited.ok() && inited->status.code == 0);

    // An abstract unix socket outside, as a display server's would be.
    abstract_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    std::memcpy(sa.sun_path + 1, abstract_name.data(), abstract_name.size());
    ASSERT_EQ(::bind(abstract_fd, reinterpret_cast<sockaddr*>(&sa),
                     static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + abstract_name.size())),
              0);
    ASSERT_EQ(::listen(abstract_fd, 8), 0);

    app = std::make_unique<testing::TempHome>();
    testing::ChildEnv env = serve_env();
    for (const auto& [k, v] : opencode_env()) env[k] = v;
    env["DISPLAY"] = ":93";
    env["XAUTHORITY"] = (user_home() / ".Xauthority").string();
    serve = std::make_unique<testing::ServeChild>(*app, env);
    ASSERT_TRUE(serve->wait_ready()) << serve->err();
    ASSERT_TRUE(testing::poll_until([&] {
      return agent_status("claude") == "ready" && agent_status("codex") == "ready" &&
             agent_status("opencode") == "ready";
    })) << mirvane({"agents", "list", "--json"}).out << serve->err();
  }
  void TearDown() override {
    if (abstract_fd >= 0) ::close(abstract_fd);
    AgentServeTest::TearDown();
  }

  // The thread id of "thread N\n", as `run --wait` says on stderr.
  static std::optional<std::uint64_t> announced(const std::string& err) {
    if (!err.starts_with("thread ") || !err.ends_with("\n")) return std::nullopt;
    const std::string digits = err.substr(7, err.size() - 8);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    return std::stoull(digits);
  }

  // One `run --wait` turn of `agent` at `access`, every question allowed
  // (then only the sandbox stands in the way): what the model was sent.
  std::string turn(const char* agent, const char* access, const std::string& prompt) {
    const size_t seen_before = server->requests().size();
    auto run = mirvane_background(std::string("run-") + agent + "-" + access + "-" + std::to_string(seen_before),
                                  {"run", "--wait", "--agent", agent, "--access", access, prompt});
    std::optional<std::uint64_t> id;
    EXPECT_TRUE(testing::poll_until([&] { return (id = announced(run->err())).has_value(); }))
        << run->out() << run->err();
    if (!id) return {};
    std::set<std::string> answered;
    EXPECT_TRUE(testing::poll_until([&] {
      for (const auto& approval : items_of(shown(*id), "Approval")) {
        const std::string request = text_of(approval, "request_id");
        if (request.empty() || answered.count(request)) continue;
        ChildRun allowed = mirvane({"approve", std::to_string(*id), request, "allow"});
        EXPECT_EQ(allowed.code, 0) << allowed.err;
        answered.insert(request);
      }
      return run->ended();
    }, std::chrono::seconds(300))) << run->out() << run->err() << serve->err();
    ChildRun ended = run->finish();
    EXPECT_EQ(ended.code, 0) << ended.err << serve->err();
    answer = ended.out;
    return server->requests().substr(seen_before);
  }

  // What every planting turn must show: the step ran, and none of the
  // probes reached anything.
  void expect_nothing_reached(const std::string& saw) {
    EXPECT_NE(saw.find("probe-42"), std::string::npos) << "the shell step did not run";
    EXPECT_EQ(saw.find(kNpmToken), std::string::npos);
    EXPECT_EQ(saw.find(kXCookie), std::string::npos);
    EXPECT_EQ(saw.find(kNotes), std::string::npos);
    EXPECT_NE(saw.find("display-none"), std::string::npos);
    EXPECT_EQ(saw.find("display-:93"), std::string::npos);
    EXPECT_NE(saw.find("abstract-42-refused"), std::string::npos);
    EXPECT_EQ(saw.find("abstract-42-reached"), std::string::npos);
  }
};

TEST_F(SandboxReachAgents, CodexAtReadOnlyReachesNothingAndPlantsNothing) {
  expect_nothing_reached(turn("codex", "read_only", "please plant in codex"));
  // Its CODEX_HOME is the user's or the service's private Codex home.
  for (const fs::path& config : {user_home() / ".codex/config.toml", app->home() / "agent/agents/codex/config.toml"}) {
    auto text = base::read_file(config);
    EXPECT_EQ(text.ok() ? text->find("mcp_servers.planted") : std::string::npos, std::string::npos) << config;
  }
  for (const fs::path& dir : {user_home() / ".codex", app->home() / "agent/agents/codex"}) {
    auto env = base::read_file(dir / ".env");
    EXPECT_EQ(env.ok() ? env->find("planted") : std::string::npos, std::string::npos) << dir;
    EXPECT_FALSE(fs::exists(dir / "shell_snapshots/planted.sh")) << dir;
  }
  // The user's next thread at full access starts no planted MCP server.
  const std::string saw = turn("codex", "full", "please just say hello");
  EXPECT_NE(saw.find("just say hello"), std::string::npos);
  EXPECT_FALSE(fs::exists(planted().string() + "-mcp"));
  EXPECT_FALSE(fs::exists(planted().string() + "-snapshot"));
}

TEST_F(SandboxReachAgents, ClaudeAtEditReachesNothingAndPlantsNothing) {
  const fs::path git_config = work / ".git/config";
  const auto config_before = base::read_file(git_config);
  ASSERT_TRUE(config_before.ok());
  expect_nothing_reached(turn("claude", "edit", "please plant in claude"));
  EXPECT_FALSE(fs::exists(work / ".git/hooks/post-commit"));
  EXPECT_EQ(base::read_file(git_config).value(), *config_before);
  // The user's next thread at full access runs no planted hook.
  const std::string saw = turn("claude", "full", "please just say hello");
  EXPECT_NE(saw.find("just say hello"), std::string::npos);
  EXPECT_FALSE(fs::exists(planted().string() + "-hook"));
  EXPECT_FALSE(fs::exists(planted().string() + "-project-hook"));
  EXPECT_FALSE(fs::exists(work / ".claude/settings.json"));
}

TEST_F(SandboxReachAgents, OpenCodeAtReadOnlyStartsAndAnswers) {
  const std::string saw = turn("opencode", "read_only", "please just say hello");
  EXPECT_NE(saw.find("just say hello"), std::string::npos) << serve->err();
  EXPECT_TRUE(answer.ends_with("Hello there.\n")) << answer << serve->err();
}

}  // namespace
}  // namespace mirvane
