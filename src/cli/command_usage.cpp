#include "cli/command_usage.h"

#include "base/options.h"
#include "cli/agents_cmd.h"
#include "cli/browser_cmd.h"
#include "cli/cli_install_cmd.h"
#include "cli/cli_output.h"
#include "cli/computer_cmd.h"
#include "cli/connectors_cmd.h"
#include "cli/devices_cli.h"
#include "cli/fs_command.h"
#include "cli/run_cli.h"
#include "cli/peer_cli.h"
#include "cli/skills_cmd.h"
#include "cli/ssh_cli.h"
#include "cli/tasks_cmd.h"
#include "cli/term_cmd.h"

#include <algorithm>
#include <array>
#include <functional>
#include <set>

namespace mirvane::cli {
namespace {

constexpr std::string_view kThreadUsage =
    "usage:\n"
    "  mirvane threads [--all] [--device <name>] [--json]\n"
    "  mirvane run [--project <dir>] [--workspace <id>] [--agent <name>] [--model <model>] "
    "[--effort <level>] [--access full|edit|ask|read_only] [--wait] "
    "[--device <name>] [--json] <prompt>\n"
    "  mirvane say <thread> [--wait] [--device <name>] [--json] <message>\n"
    "  mirvane show <thread> [--device <name>] [--json]\n"
    "  mirvane watch <thread> [--device <name>] [--json]\n"
    "  mirvane stop <thread> [--device <name>]\n"
    "  mirvane approve <thread> <request_id> allow|allow_session|deny [--device <name>] [--json]\n"
    "  mirvane thread [list] [--all] [--device <name>] [--json]\n"
    "  mirvane thread show <thread> [--device <name>] [--json]\n"
    "  mirvane thread stop <thread> [--device <name>]\n"
    "  mirvane thread approve <thread> <request_id> allow|allow_session|deny [--device <name>] "
    "[--json]\n"
    "  mirvane thread configure <thread> [--model <model>] [--effort <level>] "
    "[--access full|edit|ask|read_only] [--title <title>] [--device <name>] [--json]\n"
    "  mirvane thread delete <thread> [--device <name>] [--json]\n"
    "  mirvane workspaces [--device <name>] [--json]\n"
    "  mirvane workspace list [--device <name>]\n"
    "  mirvane workspace create <name> [--device <name>]\n"
    "  mirvane workspace rename <workspace_id> <name> [--device <name>]\n"
    "  mirvane workspace delete <workspace_id> [--device <name>]\n"
    "  mirvane workspace add <path> [workspace_id] [--device <name>] [--json]\n"
    "  mirvane project [list] [--device <name>] [--json]\n"
    "  mirvane project add <path> [workspace_id] [--workspace <id>] [--device <name>]\n"
    "  mirvane project remove <path> [--workspace <id>] [--device <name>]\n"
    "  mirvane project git [path] [--device <name>]";

constexpr std::string_view kServiceUsage =
    "usage:\n"
    "  mirvane status [--json]                   service health, account, agents, permissions\n"
    "  mirvane doctor [--json]                   the same with a check of each part\n"
    "  mirvane serve [--home <dir> [--background]]  run the background service in this process\n"
    "  mirvane service install                   run the service at login for this user\n"
    "  mirvane service uninstall                 stop it and no longer run it at login\n"
    "  mirvane service status                    whether it is installed and running\n"
    "  mirvane service stop                      stop the running service\n"
    "  mirvane service probe                     check that the service answers\n"
    "  mirvane service enroll                    register this machine's service\n"
    "  mirvane service remove-owned              remove the login entry this program installed\n"
    "  mirvane service prepare-update [target]   stop what holds the program before an update\n"
    "  mirvane service apply-update <pid> <target> <staged> [args...]\n"
    "  mirvane login [--force]                   sign in to connect this machine\n"
    "  mirvane link <relay url> <pairing code>   join a relay with a pairing code\n"
    "  mirvane update                            download and install the latest server release\n"
    "  mirvane mcp [--domains <list>]            export Mirvane capabilities as MCP tools\n"
    "  mirvane pty-daemon                        the terminal host (started by the service)";

std::string text_of(std::string_view t) { return std::string(t); }

struct Family {
  std::string_view command;
  std::string_view listed_as;  // the word the usage lines use
  std::function<std::string()> text;
};

const std::vector<Family>& families() {
  static const auto& table = *new std::vector<Family>{
      {"status", "status", [] { return text_of(kServiceUsage); }},
      {"doctor", "doctor", [] { return text_of(kServiceUsage); }},
      {"serve", "serve", [] { return text_of(kServiceUsage); }},
      {"service", "service", [] { return text_of(kServiceUsage); }},
      {"login", "login", [] { return text_of(kServiceUsage); }},
      {"link", "link", [] { return text_of(kServiceUsage); }},
      {"update", "update", [] { return text_of(kServiceUsage); }},
      {"mcp", "mcp", [] { return text_of(kServiceUsage); }},
      {"pty-daemon", "pty-daemon", [] { return text_of(kServiceUsage); }},
      {"threads", "threads", [] { return text_of(kThreadUsage); }},
      {"run", "run", [] { return text_of(kThreadUsage); }},
      {"say", "say", [] { return text_of(kThreadUsage); }},
      {"show", "show", [] { return text_of(kThreadUsage); }},
      {"watch", "watch", [] { return text_of(kThreadUsage); }},
      {"stop", "stop", [] { return text_of(kThreadUsage); }},
      {"approve", "approve", [] { return text_of(kThreadUsage); }},
      {"thread", "thread", [] { return text_of(kThreadUsage); }},
      {"workspaces", "workspaces", [] { return text_of(kThreadUsage); }},
      {"workspace", "workspace", [] { return text_of(kThreadUsage); }},
      {"project", "project", [] { return text_of(kThreadUsage); }},
      {"projects", "project", [] { return text_of(kThreadUsage); }},
      {"fs", "fs", fs_usage_text},
      {"ssh", "ssh", ssh_usage_text},
      {"device", "device", ssh_usage_text},
      {"agent", "agents", agents_usage_text},
      {"agents", "agents", agents_usage_text},
      {"usage", "usage", agents_usage_text},
      {"browser", "browser", browser_usage_text},
      {"computer", "computer", computer_usage_text},
      {"connector", "connectors", connectors_usage_text},
      {"connectors", "connectors", connectors_usage_text},
      {"task", "tasks", tasks_usage_text},
      {"tasks", "tasks", tasks_usage_text},
      {"term", "term", term_usage_text},
      {"terminal", "term", term_usage_text},
      {"skill", "skills", skills_usage_text},
      {"skills", "skills", skills_usage_text},
      {"cli", "cli", cli_install_usage_text},
      {"peers", "peers", [] { return peer_usage_text(); }},
      {"ask", "ask", [] { return peer_usage_text(); }},
      {"bot", "bots", [] { return peer_usage_text(); }},
      {"bots", "bots", [] { return peer_usage_text(); }},
      {"group", "groups", [] { return peer_usage_text(); }},
      {"groups", "groups", [] { return peer_usage_text(); }},
      {"devices", "devices", devices_usage_text},
      {"send", "send", devices_usage_text},
      {"fetch", "fetch", devices_usage_text},
      {"pair", "pair", devices_usage_text},
      {"invite", "invite", devices_usage_text},
      {"requests", "requests", devices_usage_text},
      {"accept", "accept", devices_usage_text},
  };
  return table;
}

const Family* family_of(std::string_view command) {
  for (const auto& f : families())
    if (f.command == command) return &f;
  return nullptr;
}

std::vector<std::string> split(std::string_view text, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(sep, start);
    if (end == std::string_view::npos) end = text.size();
    out.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::vector<std::string> words_of(std::string_view line) {
  std::vector<std::string> out;
  for (auto& w : split(line, ' '))
    if (!w.empty()) out.push_back(w);
  return out;
}

// The words a position of a form accepts, and the position after them:
// "[list]", "enable | disable", "install|uninstall" each name their words.
std::set<std::string> alternatives(const std::vector<std::string>& words, size_t& at) {
  std::set<std::string> out;
  auto take = [&](std::string w) {
    if (w.starts_with("[") && w.ends_with("]")) w = w.substr(1, w.size() - 2);
    for (auto& part : split(w, '|'))
      if (!part.empty() && part.front() != '-' && part.front() != '<' && part.front() != '[')
        out.insert(part);
  };
  if (at >= words.size()) return out;
  take(words[at++]);
  // "allow-site <origin> | revoke-site <origin>": each alternative may
  // have its own arguments.
  for (size_t next = at; next < words.size();) {
    while (next < words.size() && words[next].starts_with("<")) ++next;
    if (next + 1 >= words.size() || words[next] != "|") break;
    const std::string& word = words[next + 1];
    if (word.starts_with("-") || word.starts_with("<") || word.starts_with("[")) break;
    take(word);
    at = next = next + 2;
  }
  return out;
}

// The position after "mirvane <command>" when the line is a form of it.
std::optional<size_t> after_command(const std::vector<std::string>& words,
                                    std::string_view command) {
  if (words.empty() || words.front() != "mirvane") return std::nullopt;
  size_t at = 1;
  auto names = alternatives(words, at);
  if (!names.contains(std::string(command))) return std::nullopt;
  return at;
}

}  // namespace

std::string usage_of_forms(std::span<const std::string_view> forms) {
  std::string text = "usage:";
  for (auto line : forms) text += "\n  " + std::string(line);
  return text;
}

std::string command_usage(std::string_view command, std::string_view subcommand) {
  const Family* family = family_of(command);
  if (!family) return {};
  std::vector<std::string> lines = split(family->text(), '\n');
  auto pick = [&](bool narrow) {
    std::string out = "usage:";
    bool taking = false;
    bool any = false;
    for (const auto& line : lines) {
      auto words = words_of(line);
      if (words.empty() || words.front() == "usage:") continue;
      // Forms and their descriptions are indented; a note at the margin
      // belongs to no one form.
      if (!line.starts_with(" ")) {
        taking = false;
        continue;
      }
      if (words.front() == "mirvane") {
        auto at = after_command(words, family->listed_as);
        taking = false;
        if (at) {
          size_t pos = *at;
          taking = !narrow || alternatives(words, pos).contains(std::string(subcommand));
        }
      }
      // Description lines below a form belong to it.
      if (taking) {
        out += "\n" + line;
        any = true;
      }
    }
    return any ? out : std::string();
  };
  if (!subcommand.empty()) {
    if (auto narrow = pick(true); !narrow.empty()) return narrow;
  }
  return pick(false);
}

std::string command_usage(const std::vector<std::string>& words) {
  if (words.empty()) return {};
  std::string_view sub;
  if (words.size() > 1 && !words[1].starts_with("-")) sub = words[1];
  return command_usage(words[0], sub);
}

bool asks_for_help(const std::vector<std::string>& words) {
  if (words.size() < 2) return false;
  if (base::is_help_option(words[1])) return true;
  // Last on the line, unless a "--" made the words after it text. Inside a
  // line (`term status -h --pane p`) the word may be a command's text.
  if (!base::is_help_option(words.back())) return false;
  return std::find(words.begin(), words.end(), "--") == words.end();
}

std::optional<int> answer_help(const std::vector<std::string>& words) {
  if (words.size() < 2 || !asks_for_help(words)) return std::nullopt;
  // `update` answers its help itself, in the words every build has printed;
  // `login` too, where the first word that is not its own decides.
  // The device commands print their whole usage, wherever the word is.
  if (words[0] == "update" || words[0] == "login" || is_devices_command_word(words[0])) return std::nullopt;
  std::string usage = command_usage(words);
  if (usage.empty()) return std::nullopt;
  print_out(usage + "\n");
  return 0;
}

base::Error usage_error(std::string_view command, std::string_view subcommand,
                        std::string message) {
  std::string usage = command_usage(command, subcommand);
  if (usage.empty()) return base::Error(std::move(message));
  return base::Error(std::move(message) + "\n" + usage);
}

}  // namespace mirvane::cli
