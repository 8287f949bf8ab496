// The MCP entries we write, read back by the agents' own CLIs, each with a
// private home.
#include "core/links/agents/mcp_entries.h"

#include "base/codec/parse.h"
#include "base/codec/writer.h"
#include "base/files.h"
#include "platform/process.h"
#include "temp_home.h"
#include "test_agents.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace mirvane::core {
namespace {

namespace fs = std::filesystem;
using mirvane::testing::TempDir;
using mirvane::testing::test_agent_bin;

// Handed to run_capture as the limit for one CLI run; real agent programs are started here, not
// stubs.
constexpr std::chrono::seconds kCliLimit{120};

// Runs an installed agent with its home, config, cache and temporary folders all pointed into
// `home`, so the developer's own settings are neither read nor changed through them.
platform::Captured run_cli(const char* agent, std::vector<std::string> args, const fs::path& home,
                           std::map<std::string, std::optional<std::string>> env = {}) {
  platform::ProcessSetup setup;
  setup.argv = {test_agent_bin(agent).string()};
  setup.argv.insert(setup.argv.end(), args.begin(), args.end());
  setup.cwd = home;
  setup.env = std::move(env);
  // Set after the caller's map was moved in, so these fixed values win over a test that passes the
  // same name.
  setup.env["HOME"] = home.string();
  setup.env["XDG_CONFIG_HOME"] = (home / ".config").string();
  setup.env["XDG_CACHE_HOME"] = (home / ".cache").string();
  setup.env["TMPDIR"] = (home / "tmp").string();
  setup.env["NO_COLOR"] = "1";
  setup.new_process_group = true;
  setup.die_with_parent = true;
  // TMPDIR has to exist before the start, as programs commonly expect the folder to be there.
  fs::create_directories(home / "tmp");
  auto r = platform::run_capture(setup, {}, kCliLimit);
  EXPECT_TRUE(r.ok());
  // ASSERT macros need a function returning void, so a failed start is recorded by EXPECT above
  // and an empty result goes back to the caller's own checks.
  return r.ok() ? *r : platform::Captured{};
}

TEST(McpEntriesAgents, GeminiListsTheAutomationEntry) {
  ASSERT_TRUE(fs::exists(test_agent_bin("gemini"))) << "scripts/install-deps installs the test agents";
  TempDir dir;
  const fs::path home = dir.path();
  // The sync passes over agents without a folder, so this must come before it.
  fs::create_directories(home / ".gemini");
  // Settings the user already had stay usable next to our entry.
  ASSERT_TRUE(base::write_file_atomic(home / ".gemini/settings.json",
                                      "{\n  \"general\": {\"enableAutoUpdate\": false},\n"
                                      "  \"mcpServers\": {\n    \"mine\": {\"command\": \"/bin/cat\"}\n  }\n}\n")
                  .ok());
  // What the sync remembers belongs to the process and outlives a single test.
  mcp_sync_forget_seen();
  sync_automation_mcp_entries(home, std::nullopt, "/opt/m/bin/mirvane", "/apps/m", {"browser"});
  auto out = run_cli("gemini", {"mcp", "list"}, home,
                     {{"GEMINI_CLI_HOME", home.string()}, {"GEMINI_API_KEY", "dummy"}});
  EXPECT_EQ(out.status.code, 0) << out.err;
  // Both streams are searched, so it does not matter which one the CLI prints its list to.
  const std::string all = out.out + out.err;
  EXPECT_NE(all.find("mirvane_automation: /opt/m/bin/mirvane mcp --domains browser"),
            std::string::npos)
      << all;
  EXPECT_NE(all.find("mine: /bin/cat"), std::string::npos) << all;
}

// Puts the overrides ahead of the subcommand and asks Codex for its own view of the configuration,
// so quoting or key mistakes in the -c values would show up here.
TEST(McpEntriesAgents, CodexAcceptsTheTasksServerOverrides) {
  ASSERT_TRUE(fs::exists(test_agent_bin("codex")));
  TempDir dir;
  TasksMcpOptions o;
  o.protocol = zorbel::ProtocolKind::codex;
  o.executable = "/opt/m/bin/mirvane";
  o.app_home_var = "/apps/m";
  o.thread_id = 7;
  o.from_name = "Ann";
  o.delegation = kestun::Delegation{1, {"claude", "codex"}};
  auto args = tasks_mcp_launch_args(o);
  args.insert(args.end(), {"mcp", "list", "--json"});
  fs::create_directories(dir.path() / "codex");
  auto out = run_cli("codex", args, dir.path(), {{"CODEX_HOME", (dir.path() / "codex").string()}});
  ASSERT_EQ(out.status.code, 0) << out.err;
  auto list = base::codec::parse(out.out);
  ASSERT_TRUE(list.ok() && list->is_array()) << out.out;
  // The checks sit inside the loop, so without this flag a list that lacks the server would pass.
  bool found = false;
  for (const auto& server : list->as_array()) {
    if (!server.find("name") || server.find("name")->as_string() != "mirvane_tasks") continue;
    found = true;
    const auto* transport = server.find("transport");
    ASSERT_NE(transport, nullptr);
    EXPECT_EQ(transport->find("command")->as_string(), "/opt/m/bin/mirvane");
    std::vector<std::string> server_args;
    for (const auto& a : transport->find("args")->as_array()) server_args.push_back(a.as_string());
    // The thread id 7 and the name arrive as separate words; no --with flags for connectors,
    // browser or computer appear because those options were left off.
    EXPECT_EQ(server_args, (std::vector<std::string>{"mcp", "--tasks-only", "--with-peers",
                                                     "--thread", "7", "--from", "Ann"}));
    EXPECT_EQ(transport->find("env")->find("MIRVANE_HOME")->as_string(), "/apps/m");
    // A delegated thread's server learns its place in the chain.
    EXPECT_EQ(transport->find("env")->find("KESTUN_DELEGATION_DEPTH")->as_string(), "1");
    EXPECT_EQ(transport->find("env")->find("KESTUN_CALL_CHAIN")->as_string(), "claude,codex");
  }
  EXPECT_TRUE(found) << out.out;
}

// Claude Code is given the entry through its own add-json command and asked to show it again,
// which proves that it accepts the shape we generate.
TEST(McpEntriesAgents, ClaudeAcceptsTheTasksServerConfig) {
  ASSERT_TRUE(fs::exists(test_agent_bin("claude")));
  TempDir dir;
  TasksMcpOptions o;
  o.protocol = zorbel::ProtocolKind::claude;
  o.executable = "/opt/m/bin/mirvane";
  o.app_home_var = "/apps/m";
  o.thread_id = 9;
  o.access = AccessLevel::read_only;
  o.with_connectors = true;
  auto args = tasks_mcp_launch_args(o);
  std::map<std::string, std::optional<std::string>> env{
      {"CLAUDE_CONFIG_DIR", (dir.path() / "claude").string()}, {"DISABLE_AUTOUPDATER", "1"}};
  // The server entry itself, stored through Claude Code's own command.
  auto config = base::codec::parse(args[1]);
  ASSERT_TRUE(config.ok());
  base::codec::TextWriter w;
  // The arguments start with --mcp-config and then the JSON, so index 1 holds the config. add-json
  // takes the name and the entry apart, hence just the inner object is written out.
  w.value(*config->find("mcpServers")->find("mirvane_tasks"));
  auto added = run_cli("claude", {"mcp", "add-json", "-s", "user", "mirvane_tasks", w.take()},
                       dir.path(), env);
  ASSERT_EQ(added.status.code, 0) << added.err;
  // Uses the same environment as the run before; with another CLAUDE_CONFIG_DIR the stored entry
  // would not be found.
  auto got = run_cli("claude", {"mcp", "get", "mirvane_tasks"}, dir.path(), env);
  EXPECT_NE(got.out.find("Args: mcp --tasks-only --with-peers --thread 9 --with-connectors"),
            std::string::npos)
      << got.out << got.err;
  EXPECT_NE(got.out.find("MIRVANE_HOME=/apps/m"), std::string::npos) << got.out;
}

}  // namespace
}  // namespace mirvane::core
