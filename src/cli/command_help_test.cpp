// Help and argument errors of every command, as the real program answers
// them in a fresh home with no service: help on standard output with exit
// 0, creating nothing; a bad argument as one line and that command's usage.
#include "serve_child.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>

namespace mirvane::cli {
namespace {

using testing::ChildRun;
using testing::run_mirvane;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::set<std::string> tree_of(const std::filesystem::path& root) {
  std::set<std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root))
    out.insert(e.path().lexically_relative(root).string());
  return out;
}

// The words a usage line may use for the command: aliases list their forms
// under the main word.
std::string listed_as(const std::string& command) {
  static const std::map<std::string, std::string> aliases = {
      {"agent", "agents"},   {"bot", "bots"},         {"group", "groups"},
      {"skill", "skills"},   {"task", "tasks"},       {"connector", "connectors"},
      {"terminal", "term"},  {"projects", "project"}};
  auto it = aliases.find(command);
  return it == aliases.end() ? command : it->second;
}

// Every form line of a usage text names the command, and the subcommand
// when one was asked for; no other command's forms are mixed in.
void expect_usage_of(const std::string& text, const std::string& command,
                     const std::string& sub, const std::string& what) {
  auto lines = lines_of(text);
  ASSERT_FALSE(lines.empty()) << what;
  // A command with one form may name it on the first line ("usage: mirvane
  // update").
  const bool one_line = lines.front().starts_with("usage: mirvane ");
  if (!one_line) {
    EXPECT_EQ(lines.front(), "usage:") << what << "\n" << text;
  }
  size_t forms = 0;
  for (size_t i = one_line ? 0 : 1; i < lines.size(); ++i) {
    std::string line = one_line && i == 0 ? lines[i].substr(7) : lines[i];
    auto first = line.find_first_not_of(' ');
    if (first == std::string::npos || line.compare(first, 8, "mirvane ") != 0) continue;
    ++forms;
    std::string rest = line.substr(first + 8);
    std::string name = listed_as(command);
    EXPECT_TRUE(rest.starts_with(name + " ") || rest == name) << what << ": " << line;
    if (!sub.empty()) {
      EXPECT_NE(rest.find(sub), std::string::npos) << what << ": " << line;
    }
  }
  EXPECT_GE(forms, 1u) << what << "\n" << text;
  // The global usage lists every command; a command's own has a handful.
  EXPECT_LT(forms, 24u) << what << "\n" << text;
}

struct Fresh {
  testing::TempHome home;
  testing::ChildEnv env = testing::child_env(home);
};

// Each command with each of its subcommands ("" for the command alone).
const std::vector<std::pair<std::string, std::vector<std::string>>> kCommands = {
    {"status", {""}},
    {"doctor", {""}},
    {"serve", {""}},
    {"service", {"", "install", "uninstall", "status", "stop", "probe", "enroll", "remove-owned",
                 "prepare-update", "apply-update"}},
    {"login", {""}},
    {"link", {""}},
    {"update", {""}},
    {"mcp", {""}},
    {"pty-daemon", {""}},
    {"threads", {""}},
    {"run", {""}},
    {"say", {""}},
    {"show", {""}},
    {"watch", {""}},
    {"stop", {""}},
    {"approve", {""}},
    {"thread", {"", "list", "show", "stop", "approve", "configure", "delete"}},
    {"workspaces", {""}},
    {"workspace", {"", "list", "create", "rename", "delete", "add"}},
    {"project", {"", "list", "add", "remove", "git"}},
    {"projects", {""}},
    {"fs", {"", "ls", "stat", "read", "write", "edit", "search", "mkdir", "rm"}},
    {"ssh", {"", "list", "add", "test", "remove", "share"}},
    {"device", {"", "state", "list", "rename", "revoke", "unpair", "measure", "sharing"}},
    {"agents", {"", "list", "models", "test"}},
    {"agent", {"list"}},
    {"usage", {""}},
    {"browser", {"", "status", "install-host", "allow-site", "revoke-site", "block-site", "unblock-site",
                 "enable", "disable",
                 "tabs", "open", "navigate", "snapshot", "read", "click", "type", "key", "scroll",
                 "select", "wait", "screenshot", "eval", "steps", "close", "stop"}},
    {"computer", {"", "permissions", "enable", "disable", "allow-app", "revoke-app", "apps",
                  "state", "open", "click", "type", "key", "scroll", "drag", "set-value",
                  "action", "steps", "stop", "reset"}},
    {"connectors", {"", "list", "connect", "wait", "access", "search", "describe", "call"}},
    {"connector", {"list"}},
    {"tasks", {"", "list", "create", "update", "delete", "run"}},
    {"task", {"create"}},
    {"term", {"", "list", "new", "split", "send", "read", "status", "close", "daemon"}},
    {"terminal", {"list"}},
    {"skills", {"", "list", "show", "sync", "link", "unlink"}},
    {"skill", {"list"}},
    {"cli", {"", "status", "install", "uninstall"}},
    {"peers", {""}},
    {"ask", {""}},
    {"bots", {"", "list", "create", "update", "delete"}},
    {"bot", {"create"}},
    {"groups", {"", "list", "create", "add", "remove", "update"}},
    {"group", {"add"}},
    // The device commands (devices, send, fetch, pair, invite, requests,
    // accept) share one usage text, printed whole for each: ControlCli
    // tests it.
};

TEST(CommandHelp, EveryCommandAndSubcommandPrintsItsOwnUsageAndStartsNothing) {
  Fresh f;
  const auto before = tree_of(f.home.root());
  for (const auto& [command, subs] : kCommands) {
    for (const auto& sub : subs) {
      for (const char* flag : {"--help", "-h"}) {
        std::vector<std::string> args = {command};
        if (!sub.empty()) args.push_back(sub);
        args.push_back(flag);
        const std::string what = command + " " + sub + " " + flag;
        ChildRun r = run_mirvane(args, f.env);
        EXPECT_EQ(r.code, 0) << what << ": " << r.err;
        EXPECT_EQ(r.err, "") << what;
        expect_usage_of(r.out, command, sub, what);
      }
    }
  }
  // No home, no service files, nothing at all was made.
  EXPECT_FALSE(std::filesystem::exists(f.home.home()));
  EXPECT_EQ(tree_of(f.home.root()), before);
}

TEST(CommandHelp, HelpEndingTheLineAnswersAndTextStaysText) {
  Fresh f;
  ChildRun r = run_mirvane({"run", "--agent", "codex", "fix", "it", "--help"}, f.env);
  EXPECT_EQ(r.code, 0) << r.err;
  expect_usage_of(r.out, "run", "", "run ... --help");
  r = run_mirvane({"serve", "--home", f.home.home().string(), "--help"}, f.env);
  EXPECT_EQ(r.code, 0) << r.err;
  expect_usage_of(r.out, "serve", "", "serve --home --help");
  EXPECT_FALSE(std::filesystem::exists(f.home.home()));
  // After "--" the word is a message, here with no service to take it; and
  // inside a line it may be a command's text (a terminal's status).
  for (std::vector<std::string> text : {std::vector<std::string>{"say", "12", "--", "--help"},
                                        {"term", "status", "-h", "--pane", "p"}}) {
    r = run_mirvane(text, f.env);
    EXPECT_EQ(r.code, 1) << text[0];
    EXPECT_EQ(r.out, "") << text[0];
    EXPECT_EQ(r.err.find("usage:"), std::string::npos) << r.err;
  }
}

// `run` offers only what it uses: no title (a thread's title is set with
// `thread configure`, whose form offers it).
TEST(CommandHelp, RunOffersNoTitle) {
  Fresh f;
  ChildRun run = run_mirvane({"run", "--help"}, f.env);
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_TRUE(run.out.starts_with("usage:\n  mirvane run [")) << run.out;
  EXPECT_EQ(run.out.find("--title"), std::string::npos) << run.out;
  ChildRun configure = run_mirvane({"thread", "configure", "--help"}, f.env);
  EXPECT_EQ(configure.code, 0) << configure.err;
  EXPECT_NE(configure.out.find("[--title <title>]"), std::string::npos) << configure.out;
}

struct BadArgument {
  std::vector<std::string> args;
  std::string command, sub;
  std::string message;  // the first line after "mirvane: "
};

TEST(CommandHelp, ArgumentErrorsAreOneLineAndTheCommandsUsage) {
  Fresh f;
  const std::vector<BadArgument> cases = {
      {{"run"}, "run", "", "give a prompt"},
      {{"run", "--bogus-flag", "hi"}, "run", "", "unknown option --bogus-flag"},
      {{"run", "--model"}, "run", "", "--model needs a value"},
      {{"threads", "--bogus-flag"}, "threads", "", "unknown option --bogus-flag"},
      {{"say"}, "say", "", "which thread?"},
      {{"say", "12"}, "say", "", "give a message"},
      {{"show"}, "show", "", "which thread?"},
      {{"watch"}, "watch", "", "which thread?"},
      {{"stop"}, "stop", "", "which thread?"},
      {{"approve", "12"}, "approve", "",
       "give the thread, the request id and allow, allow_session or deny"},
      {{"thread", "bogus"}, "thread", "", "unknown thread subcommand `bogus`"},
      {{"thread", "configure"}, "thread", "configure", "thread id is required"},
      {{"thread", "delete"}, "thread", "delete", "thread id is required"},
      {{"workspace"}, "workspace", "", "give a subcommand"},
      {{"workspace", "add"}, "workspace", "add", "give a project path and at most a workspace id"},
      {{"workspace", "create"}, "workspace", "create", "give a workspace name"},
      {{"workspace", "bogus"}, "workspace", "", "unknown workspace subcommand `bogus`"},
      {{"project", "add"}, "project", "add", "project path is required"},
      {{"link", "only-a-url"}, "link", "", "give a relay url and a pairing code"},
      {{"login", "--bogus-flag"}, "login", "", "unknown option '--bogus-flag'"},
  };
  for (const auto& c : cases) {
    std::string what;
    for (const auto& a : c.args) what += a + " ";
    ChildRun r = run_mirvane(c.args, f.env);
    // `login` answers a usage error with 2, the others with 1 (`service`
    // prints its one usage line: ServeProcess tests it).
    EXPECT_EQ(r.code, c.args[0] == "login" ? 2 : 1) << what << r.err;
    EXPECT_EQ(r.out, "") << what;
    auto lines = lines_of(r.err);
    ASSERT_GE(lines.size(), 2u) << what << r.err;
    EXPECT_EQ(lines.front(), "mirvane: " + c.message) << what;
    std::string usage;
    for (size_t i = 1; i < lines.size(); ++i) usage += lines[i] + "\n";
    expect_usage_of(usage, c.command, c.sub, what);
  }
}

}  // namespace
}  // namespace mirvane::cli
