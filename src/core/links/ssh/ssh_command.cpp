/*
 * Builds OpenSSH argument lists, environment pairs and remote shell lines from a server record;
 * starting the process is left to the caller. The background command and the terminal launches
 * share one option builder and differ in whether a user can answer prompts. Options come before
 * the destination, because ssh takes what follows it as the remote command. That command is parsed
 * twice, by the account's shell on the server and by the `sh` it starts, and the quoting is built
 * for both.
 */
#include "core/links/ssh/ssh_command.h"

#include "base/utf8.h"
#include "core/model/i18n/i18n.h"
#include "core/model/ssh_records/servers.h"
#include "platform/home_dir.h"
#include "zorbel/text.h"

#include <array>

namespace mirvane::core {

namespace {

void push_option(std::vector<std::string>& args, std::string option) {
  args.emplace_back("-o");
  args.push_back(std::move(option));
}

std::string home_text() {
  if (auto home = platform::home_dir(); home.ok()) return home->string();
  return {};
}

// Only "~" and a leading "~/" are expanded: with home "/home/me", "~/.ssh/k" becomes
// "/home/me/.ssh/k", while "~alice/key" passes unchanged. With no known home, "~/x" falls back to
// the relative "x".
std::string expand_identity(const std::string& path) {
  if (path == "~") return home_text();
  if (path.starts_with("~/")) {
    const std::string home = home_text();
    const std::string rest = path.substr(2);
    if (home.empty()) return rest;
    return home.back() == '/' ? home + rest : home + "/" + rest;
  }
  return path;
}

std::string valid_text(std::string_view s) { return zorbel::utf8_lossy(s); }

// The id is pasted into a quoted remote shell line as one folder name, so quotes, "$", spaces and
// "/" must not pass, nor the path steps "." and "..".
bool valid_bot_id(std::string_view id) {
  if (id.empty() || id == "." || id == "..") return false;
  for (char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// The OpenSSH client: MIRVANE_SSH, else `ssh` as the PATH finds it.
std::string ssh_program() {
  auto program = platform::get_env("MIRVANE_SSH");
  return program && !program->empty() ? *program : std::string("ssh");
}

// The destination must stay the last argument here: callers append at most one more, the remote
// command. `-t` asks for a remote terminal, which ssh does not allocate by itself once a command
// is given.
SshLaunch terminal_launch(const SshServer& server) {
  SshOptions o = ssh_command_options(server, true);
  SshLaunch launch;
  launch.program = ssh_program();
  launch.args = std::move(o.args);
  launch.args.emplace_back("-t");
  launch.args.push_back(ssh_destination(server));
  launch.env = std::move(o.env);
  return launch;
}

// Looks for the adjacent pair "{}", so "${SHELL:-/bin/sh}" in the templates is left alone.
std::string replace_first(std::string text, std::string_view value) {
  if (auto at = text.find("{}"); at != std::string::npos) text.replace(at, 2, value);
  return text;
}

}  // namespace

SshOptions ssh_command_options(const SshServer& server, bool interactive) {
  SshOptions o;
  for (const char* option : {"ConnectTimeout=10", "ServerAliveInterval=15", "ServerAliveCountMax=3",
                             "StrictHostKeyChecking=accept-new"})
    push_option(o.args, option);
  switch (server.auth) {
    case SshAuth::Default:
      // Nobody can answer a prompt in the background; batch mode makes ssh fail instead of
      // waiting.
      if (!interactive) push_option(o.args, "BatchMode=yes");
      break;
    case SshAuth::Password: {
      // Keys are turned off so that the password decides the sign-in, and a single prompt makes a
      // refused password end the run instead of being asked for again.
      for (const char* option : {"BatchMode=no", "PubkeyAuthentication=no",
                                 "PreferredAuthentications=keyboard-interactive,password",
                                 "NumberOfPasswordPrompts=1"})
        push_option(o.args, option);
      auto self = platform::current_executable();
      if (server.password && self.ok()) {
        o.env.emplace_back("SSH_ASKPASS", valid_text(self->string()));
        o.env.emplace_back("SSH_ASKPASS_REQUIRE", "force");
        o.env.emplace_back("MIRVANE_SSH_ASKPASS_SECRET", *server.password);
        // OpenSSH clients that do not know SSH_ASKPASS_REQUIRE use the askpass program only when
        // DISPLAY is set; a value already there is kept.
        if (!platform::get_env("DISPLAY")) o.env.emplace_back("DISPLAY", ":0");
      }
      break;
    }
    case SshAuth::Identity:
      // Keeps ssh from offering unrelated agent keys, which could use up the server's limit on
      // sign-in attempts.
      push_option(o.args, "IdentitiesOnly=yes");
      if (!interactive) push_option(o.args, "BatchMode=yes");
      if (auto identity = ssh_identity_path(server)) {
        o.args.emplace_back("-i");
        o.args.push_back(valid_text(*identity));
      }
      break;
  }
  if (server.port) {
    o.args.emplace_back("-p");
    o.args.push_back(std::to_string(*server.port));
  }
  return o;
}

platform::ProcessSetup ssh_base_command(const SshServer& server) {
  platform::ProcessSetup setup;
  setup.argv.push_back(ssh_program());
  setup.argv.emplace_back("-T");
  SshOptions o = ssh_command_options(server, false);
  for (auto& a : o.args) setup.argv.push_back(std::move(a));
  for (auto& [name, value] : o.env) setup.env[name] = std::move(value);
  setup.new_process_group = true;
  setup.die_with_parent = true;
  return setup;
}

std::optional<std::string> ssh_identity_path(const SshServer& server) {
  if (server.auth != SshAuth::Identity || !server.identity_file) return std::nullopt;
  return expand_identity(*server.identity_file);
}

std::string ssh_destination(const SshServer& server) {
  return server.user ? *server.user + "@" + server.host : server.host;
}

std::string sh_single_quote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one added
    // and a new one opened: it's becomes 'it'\''s'.
    if (c == '\'') out += "'\\''";
    else out.push_back(c);
  }
  out.push_back('\'');
  return out;
}

std::optional<SshLaunch> ssh_terminal_command(std::string_view device, std::string_view command,
                                              bool keep_shell) {
  auto server = ssh_server_for_device(device);
  if (!server) return std::nullopt;
  SshLaunch launch = terminal_launch(*server);
  std::string c(command);
  // With ";" the shell opens even when the command fails, and SHELL is read on the server.
  if (keep_shell) c += "; exec \"${SHELL:-/bin/sh}\" -l";
  launch.args.push_back("sh -lc " + sh_single_quote(c));
  return launch;
}

std::optional<SshLaunch> ssh_folder_shell_command(std::string_view device,
                                                  const std::optional<std::filesystem::path>& folder,
                                                  const std::optional<std::string>& bot,
                                                  std::optional<uint64_t> thread) {
  auto server = ssh_server_for_device(device);
  if (!server) return std::nullopt;
  SshLaunch launch = terminal_launch(*server);
  if (folder && !folder->empty()) {
    const std::string p = valid_text(folder->string());
    std::string target = "$1", argument = p;
    if (p == "~") {
      target = "$HOME";
      argument.clear();
    } else if (p.starts_with("~/")) {
      target = "$HOME/$1";
      argument = p.substr(2);
    }
    // The path travels as $1, with "sh" filling $0, so the inner shell does not expand its
    // characters. A "~" would stay literal inside the quotes, hence $HOME: "~/src/app" gives
    // "$HOME/$1" and 'src/app'.
    launch.args.push_back(
        replace_first("sh -c 'cd -- \"{}\" && exec \"${SHELL:-/bin/sh}\" -l' sh ", target) +
        sh_single_quote(argument));
    return launch;
  }
  std::optional<std::string> dir;
  // A bot id that is refused falls through to the thread, not to an error.
  if (bot && valid_bot_id(*bot)) {
    dir = "$HOME/.mirvane/bots/" + *bot + "/workspace";
  } else if (thread) {
    dir = server->core ? "$HOME/.mirvane/threads/" + std::to_string(*thread)
                       : "$HOME/.mirvane/remote/threads/" + std::to_string(*thread);
  }
  // With no folder chosen the destination stays last, and ssh opens the account's own login shell.
  if (dir)
    launch.args.push_back(replace_first(
        "sh -c 'dir=\"{}\"; mkdir -p \"$dir\" && cd -- \"$dir\" && exec \"${SHELL:-/bin/sh}\" -l'",
        *dir));
  return launch;
}

}  // namespace mirvane::core
