#include "core/ssh/ssh_command.h"

#include "base/utf8.h"
#include "core/i18n/i18n.h"
#include "core/ssh/servers.h"
#include "zorbel/text.h"

#include <array>

namespace mirvane::core {

namespace {

void push_option(std::vector<std::string>& args, std::string option) {
  args.emplace_back("-o");
  args.push_back(std::move(option));
}

std::string home_text() {
  if (auto home = platform::get_env("HOME")) return *home;
  if (auto profile = platform::get_env("USERPROFILE")) return *profile;
  return {};
}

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

// The lines of `text` at "\n", each without a trailing "\r" and trimmed.
std::string last_detail_line(std::string_view text) {
  std::string_view last;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = base::trim_unicode_space(line);
    if (!line.empty()) last = line;
    start = end + 1;
  }
  return last.empty() ? std::string("ssh failed") : std::string(last);
}

bool contains(std::string_view text, std::string_view what) {
  return text.find(what) != std::string_view::npos;
}

bool valid_bot_id(std::string_view id) {
  if (id.empty() || id == "." || id == "..") return false;
  for (char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

SshLaunch terminal_launch(const SshServer& server) {
  SshOptions o = ssh_command_options(server, true);
  SshLaunch launch;
  launch.program = "ssh";
  launch.args = std::move(o.args);
  launch.args.emplace_back("-t");
  launch.args.push_back(ssh_destination(server));
  launch.env = std::move(o.env);
  return launch;
}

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
      if (!interactive) push_option(o.args, "BatchMode=yes");
      break;
    case SshAuth::Password: {
      for (const char* option : {"BatchMode=no", "PubkeyAuthentication=no",
                                 "PreferredAuthentications=keyboard-interactive,password",
                                 "NumberOfPasswordPrompts=1"})
        push_option(o.args, option);
      auto self = platform::current_executable();
      if (server.password && self.ok()) {
        o.env.emplace_back("SSH_ASKPASS", valid_text(self->string()));
        o.env.emplace_back("SSH_ASKPASS_REQUIRE", "force");
        o.env.emplace_back("MIRVANE_SSH_ASKPASS_SECRET", *server.password);
        if (!platform::get_env("DISPLAY")) o.env.emplace_back("DISPLAY", ":0");
      }
      break;
    }
    case SshAuth::Identity:
      push_option(o.args, "IdentitiesOnly=yes");
      if (!interactive) push_option(o.args, "BatchMode=yes");
      if (server.identity_file) {
        o.args.emplace_back("-i");
        o.args.push_back(valid_text(expand_identity(*server.identity_file)));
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
  auto program = platform::get_env("MIRVANE_SSH");
  setup.argv.push_back(program && !program->empty() ? *program : std::string("ssh"));
  setup.argv.emplace_back("-T");
  SshOptions o = ssh_command_options(server, false);
  for (auto& a : o.args) setup.argv.push_back(std::move(a));
  for (auto& [name, value] : o.env) setup.env[name] = std::move(value);
  setup.new_process_group = true;
  setup.die_with_parent = true;
  return setup;
}

std::string ssh_destination(const SshServer& server) {
  return server.user ? *server.user + "@" + server.host : server.host;
}

std::string sh_single_quote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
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
    launch.args.push_back(
        replace_first("sh -c 'cd -- \"{}\" && exec \"${SHELL:-/bin/sh}\" -l' sh ", target) +
        sh_single_quote(argument));
    return launch;
  }
  std::optional<std::string> dir;
  if (bot && valid_bot_id(*bot)) {
    dir = "$HOME/.mirvane/bots/" + *bot + "/workspace";
  } else if (thread) {
    dir = server->core ? "$HOME/.mirvane/threads/" + std::to_string(*thread)
                       : "$HOME/.mirvane/remote/threads/" + std::to_string(*thread);
  }
  if (dir)
    launch.args.push_back(replace_first(
        "sh -c 'dir=\"{}\"; mkdir -p \"$dir\" && cd -- \"$dir\" && exec \"${SHELL:-/bin/sh}\" -l'",
        *dir));
  return launch;
}

bool ssh_is_transient_failure(std::string_view text) {
  for (std::string_view phrase :
       {"kex_exchange_identification", "Connection closed by ", "Connection reset by "})
    if (contains(text, phrase)) return true;
  return false;
}

std::string classify_ssh_error(const SshServer& server, std::string_view text) {
  std::string_view message;
  if (contains(text, "Host key verification failed") ||
      contains(text, "REMOTE HOST IDENTIFICATION HAS CHANGED")) {
    message =
        "The host key of {name} is not the one it had before. If the server was reinstalled, run "
        "`ssh-keygen -R {host}` in a terminal and try again.";
  } else if (contains(text, "Permission denied")) {
    switch (server.auth) {
      case SshAuth::Default:
        message =
            "{name} refused the sign-in. Check the user name, and that your SSH key or agent is "
            "accepted there; or sign in with a password or an identity file.";
        break;
      case SshAuth::Password:
        message = "{name} did not accept the password.";
        break;
      case SshAuth::Identity:
        message =
            "{name} did not accept the identity file. A key with a passphrase must be in your SSH "
            "agent.";
        break;
    }
  } else if (ssh_is_transient_failure(text)) {
    message =
        "{name} closed the connection before the sign-in, several times in a row. Its SSH service "
        "or the network on the way may be limiting new connections; try again in a moment.";
  } else if (contains(text, "administratively prohibited")) {
    message =
        "{name} does not allow TCP forwarding (AllowTcpForwarding), which Mirvane needs to reach "
        "its agents.";
  } else {
    return last_detail_line(text);
  }
  return i18n_translate_fmt(message, {{"name", server.name}, {"host", server.host}});
}

SshError ssh_dropped(std::string message) {
  return SshError{SshErrorKind::dropped, base::Error(std::move(message))};
}

SshError ssh_pty_unsupported() {
  return SshError{SshErrorKind::pty_unsupported,
                  base::Error("remote SSH server does not support persistent PTY yet")};
}

std::optional<std::chrono::milliseconds> ssh_retry_delay(const SshError& error, uint32_t& retries) {
  if (error.kind != SshErrorKind::dropped || retries >= 5) return std::nullopt;
  ++retries;
  return std::chrono::milliseconds(500) * retries;
}

base::Error err_ssh_no_answer(const SshServer& server) {
  return base::Error(i18n_translate_fmt("{name} did not answer in time", {{"name", server.name}}));
}

}  // namespace mirvane::core
