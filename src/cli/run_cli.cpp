/*
 * Builds the general help text and sends a command line to its handler by its first word. run_cli
 * tries the version and help words first, then help for a single command, then the commands one by
 * one, and only at the end whether the word is a folder. The small word tests group the commands
 * that share a handler. Handlers differ in what they return: some give an exit code directly,
 * others a result that exit_status turns into one. No value at all means that nothing was handled
 * here.
 */
#include "cli/run_cli.h"

#include "base/diag.h"
#include "base/options.h"
#include "cli/agents_cmd.h"
#include "cli/browser_cmd.h"
#include "cli/cli_install_cmd.h"
#include "cli/cli_output.h"
#include "cli/command_usage.h"
#include "cli/computer_cmd.h"
#include "cli/connectors_cmd.h"
#include "cli/devices_cli.h"
#include "cli/fs_command.h"
#include "cli/link_cmd.h"
#include "cli/login_cmd.h"
#include "cli/peer_cli.h"
#include "cli/skills_cmd.h"
#include "cli/ssh_cli.h"
#include "cli/status_cmd.h"
#include "cli/tasks_cmd.h"
#include "cli/term_cmd.h"
#include "cli/thread_cli.h"
#include "cli/update_cmd.h"
#include "core/model/i18n/i18n.h"
#include "core/model/version.h"
#include "core/links/pty_host/pty_daemon_command.h"
#include "core/serve/engine.h"
#include "core/links/service_ctl/service_command.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <string_view>

namespace mirvane::cli {
namespace {

// Writes by length, so a percent sign or a zero byte in the text has no special effect, and
// flushes so that the text is out before the caller goes on.
void print_stdout(const std::string& s) {
  std::fwrite(s.data(), 1, s.size(), stdout);
  std::fflush(stdout);
}

// Lays out one command of the help: two spaces, the synopsis, then the description from column 51
// on. `mirvane serve | service | login | link | update` has 47 characters, 49 with the indent, so
// two spaces follow. A synopsis that has a description must stay within 48 characters to keep a
// space between them; without a description nothing is padded.
std::string command_line(std::string_view synopsis, std::string_view description = {}) {
  std::string line = "  ";
  line += synopsis;
  if (!description.empty()) {
    if (line.size() < 51) line.append(51 - line.size(), ' ');
    line += description;
  }
  return line;
}

// Lays out one option beneath its command: six spaces, then a field of 20 for the option.
// `--project <dir>` has 15 characters, so five spaces separate it from its text.
std::string option_line(std::string_view option, std::string_view text) {
  std::string line = "      ";
  line += option;
  size_t width = 6 + 20;
  if (line.size() < width) line.append(width - line.size(), ' ');
  line += text;
  return line;
}

// Lines are printed in the order listed. The synopses are written by hand, not derived from the
// dispatch in run_cli, so a new command has to be added in both places.
std::string build_usage() {
  std::vector<std::string> lines = {
      "usage:",
      command_line("mirvane status | doctor [--json]",
                   "service health, account, agents, permissions"),
      command_line("mirvane threads [--all] [--json]", "list the threads"),
      command_line("mirvane run [options] <prompt>", "start a thread"),
      option_line("--project <dir>", "where it works (default: this folder)"),
      option_line("--workspace <id>", "target workspace id"),
      option_line("--agent <name>", "claude, codex, antigravity, pi, \u2026 (default claude)"),
      option_line("--model <model>",
                  "--effort <level>  --access full|edit|ask|read_only (default full)"),
      option_line("--wait", "wait for the reply and print it"),
      command_line("mirvane say <thread> [--wait] <message>", "send a message to a thread"),
      command_line("mirvane show <thread> [--json]", "print a thread"),
      command_line("mirvane watch <thread> [--json]",
                   "follow updates until current work finishes"),
      command_line("mirvane stop <thread>", "stop its turn"),
      command_line("mirvane approve <thread> <request_id> allow|allow_session|deny"),
      command_line(
          "mirvane thread configure <thread> [--model ...] [--effort ...] [--access ...] "
          "[--title ...]"),
      command_line("mirvane thread delete <thread>"),
      command_line("mirvane workspaces [--json]", "list workspaces and projects"),
      command_line("mirvane workspace create|rename|delete|add ...",
                   "manage workspaces and projects"),
      command_line("mirvane project list|add|remove|git ...", "manage projects and git status"),
      command_line("mirvane bots [list|show|create|update|delete|say|memory]"),
      command_line("mirvane groups [list|show|create|add|remove|update|say|stop]"),
      command_line("mirvane peers | ask <target> <message>", "private agent/bot messaging"),
      command_line("mirvane tasks [list|create|update|delete|run]", "manage scheduled tasks"),
      command_line("mirvane connectors [list|connect|wait|access|search|describe|call]"),
      command_line("mirvane term [list|new|split|send|read|status|close]"),
      command_line("mirvane fs [ls|stat|read|write|edit|search|mkdir|rm]"),
      command_line(
          "mirvane browser "
          "[status|tabs|open|snapshot|click|type|screenshot|eval|close|allow-site|install-host]"),
      command_line(
          "mirvane computer "
          "[permissions|apps|state|open|click|type|key|scroll|drag|steps|enable|disable|allow-"
          "app]"),
      command_line("mirvane agents [list|models|test] | usage",
                   "inspect installed agents, models, and usage"),
      command_line("mirvane ssh [list|add|test|remove|share]", "manage SSH servers"),
      command_line("mirvane device [state|list|rename|revoke|unpair|measure]"),
      command_line("mirvane devices | send | fetch | pair | invite | requests | accept"),
      command_line("mirvane skills [list|show|sync|link|unlink]",
                   "inspect or link built-in Mirvane skills"),
      command_line("mirvane cli [status|install|uninstall]",
                   "register or inspect global `mirvane` on PATH"),
      command_line("mirvane mcp [--domains ...]", "export Mirvane capabilities as MCP tools"),
      command_line("mirvane serve | service | login | link | update",
                   "server lifecycle & account"),
      "every command takes --device <name>: run it on that device instead of this one",
  };
  std::string text;
  // The line feed goes before each line except the first, so the text ends without one; run_cli
  // adds it when printing.
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) text += '\n';
    text += lines[i];
  }
  return text;
}

}  // namespace

// Built on the first call and kept for the life of the process. The string is deliberately not
// freed, so the reference stays valid even while other statics are being destroyed at exit.
const std::string& cli_usage_text() {
  static const auto& text = *new std::string(build_usage());
  return text;
}

bool is_thread_command_word(const std::string& w) {
  // The count must match the list: with too few words the remaining entries would be empty views,
  // and an empty first word would then match.
  static constexpr std::array<std::string_view, 12> words = {
      "run", "say", "show", "stop", "watch", "thread", "threads", "approve",
      "project", "projects", "workspace", "workspaces"};
  for (auto c : words)
    if (c == w) return true;
  return false;
}

// Singular and plural forms of bot and group both count, but `peers` has only the plural. Matching
// is exact, including case.
bool is_peer_command_word(const std::string& w) {
  static constexpr std::array<std::string_view, 6> words = {"ask", "bot", "bots",
                                                            "peers", "group", "groups"};
  for (auto c : words)
    if (c == w) return true;
  return false;
}

bool is_skills_command_word(const std::string& w) { return w == "skill" || w == "skills"; }

// `device` in the singular is not one of these; run_cli gives it to the handler of `ssh`.
bool is_devices_command_word(const std::string& w) {
  return w == "devices" || w == "send" || w == "fetch" || w == "pair" || w == "invite" ||
         w == "requests" || w == "accept";
}

// The order of the checks decides what a word means. A command name wins over a folder of the same
// name, so a folder called `status` is reached as `./status`, which equals no command and gets as
// far as the folder check.
std::optional<int> run_cli(const std::vector<std::string>& args) {
  // Has to come first, since front() on an empty list is undefined.
  if (args.empty()) return std::nullopt;
  const std::string& word = args.front();
  if (word == "-V" || word == "--version") {
    print_stdout(std::string("mirvane ") + core::kVersion + "\n");
    return 0;
  }
  if (base::is_help_option(word) || word == "help") {
    print_stdout(std::string("mirvane ") + core::kVersion + "\n\n" + cli_usage_text() + "\n");
    return 0;
  }
  // Must stay ahead of the dispatch: a help request that is answered here returns its exit code
  // before a command such as `serve` can start.
  if (auto help = answer_help(args)) return *help;
  if (word == "serve") return core::engine_start(args);
  if (word == "pty-daemon") return core::pty_daemon_command();
  if (word == "service") {
    // An empty entry here would let a bare `service` through, because a missing subcommand is
    // looked up as the empty string. The count therefore has to equal the number of names.
    static constexpr std::array<std::string_view, 10> subs = {
        "install", "uninstall", "status", "stop", "probe", "enroll", "enroll-ssh",
        "remove-owned", "prepare-update", "apply-update"};
    const std::string sub = args.size() > 1 ? args[1] : std::string();
    if (std::find(subs.begin(), subs.end(), sub) == subs.end()) {
      // One line naming the public subcommands (the others are the
      // installer's and the updater's); the usage status, apart from the
      // command's failures (1).
      const std::string usage = core::i18n_translate_owned("usage: mirvane service install|uninstall|status|stop") + "\n";
      std::fwrite(usage.data(), 1, usage.size(), stderr);
      return 2;
    }
    // Passes on the words after `service`, unlike the handlers that take the whole list. The match
    // above guarantees at least two words, so the range begins at a real subcommand.
    return core::service_command({args.begin() + 1, args.end()});
  }
  if (word == "fs") return fs_command_main(args);
  if (is_devices_command_word(word)) return devices_cli(args);
  // run_thread_cli returns a result rather than an exit code, so it passes through exit_status, as
  // do the terminal and tasks commands below.
  if (is_thread_command_word(word)) return exit_status(run_thread_cli(args));
  if (is_peer_command_word(word)) return peer_cli_main(args);
  if (word == "status" || word == "doctor") return status_cli_main(args);
  if (word == "cli") return run_cli_install(args);
  if (is_skills_command_word(word)) return run_skills_command(args);
  // The whole list goes along, so the handler can still tell `usage` from `agents` by the first
  // word.
  if (word == "agent" || word == "agents" || word == "usage") return run_agents_command(args);
  if (word == "computer") return computer_cli_entry(args);
  if (word == "browser") return browser_cli_entry(args);
  if (word == "term" || word == "terminal") return exit_status(term_cli_main(args));
  if (word == "task" || word == "tasks") return exit_status(run_tasks_command(args));
  if (word == "connector" || word == "connectors") return run_connectors_command(args);
  if (word == "ssh" || word == "device") return run_ssh_command(args);
  if (word == "link") return link_command(args);
  if (word == "login") return login_command(args);
  if (word == "update") return run_update_command(args);
  // A folder opens the window on it; any other word is a command or an
  // option mistyped, which must not open a window instead.
  std::error_code ec;
  // With the error code this overload does not throw: a path that is missing or cannot be examined
  // counts as no folder and falls through to the error below.
  if (std::filesystem::is_directory(word, ec)) return std::nullopt;
  // Only chooses the wording. It comes after the folder check, so an existing folder whose name
  // starts with a dash is still opened.
  const bool option = word.starts_with("-");
  print_cli_error(base::Error(core::i18n_translate_fmt(
      option ? "unknown option `{word}`" : "unknown command `{word}`", {{"word", word}})));
  print_err(core::i18n_translate_owned(
                "usage: mirvane [<folder>] | mirvane <command> [...]; `mirvane help` lists the commands") +
            "\n");
  return 2;
}

}  // namespace mirvane::cli
