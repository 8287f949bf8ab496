// OpenSSH command lines for a configured server: the option list of its
// sign-in method, the background command (no remote terminal, its own
// process group, killed with its owner) and the terminal launches; what a
// failed run's standard error tells is in ssh_errors.h.
//
// A saved password reaches `ssh` only through the environment of the `ssh`
// child (the askpass pairs), never through its command line.
#pragma once

#include "core/model/ssh_records/server_record.h"
#include "core/links/ssh/ssh_errors.h"

#include "base/error.h"
#include "platform/process.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mirvane::core {

struct SshOptions {
  // The arguments before the destination.
  std::vector<std::string> args;
  // Variables for the `ssh` child: the askpass pairs of password sign-in.
  std::vector<std::pair<std::string, std::string>> env;
};

// `interactive`: `ssh` runs in a terminal the user sees and may answer in.
SshOptions ssh_command_options(const SshServer& server, bool interactive);

// The background command: MIRVANE_SSH (or "ssh"), "-T" and the options; its
// own process group, ended with this process. The caller appends the
// destination and the rest.
platform::ProcessSetup ssh_base_command(const SshServer& server);

// "user@host", or the host alone.
std::string ssh_destination(const SshServer& server);

// The identity file as `ssh` is given it ("~" and "~/" at its start stand
// for the home folder); none unless the server signs in with one.
std::optional<std::string> ssh_identity_path(const SshServer& server);

struct SshLaunch {
  std::string program;  // always "ssh"
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;
};

// `command` on the server in a terminal, optionally followed by the login
// shell; none when the device names no configured server.
std::optional<SshLaunch> ssh_terminal_command(std::string_view device, std::string_view command,
                                              bool keep_shell);

// A login shell on the server in a folder, a bot's workspace or a thread's
// folder (the first given, in that order), else in the home folder.
std::optional<SshLaunch> ssh_folder_shell_command(std::string_view device,
                                                  const std::optional<std::filesystem::path>& folder,
                                                  const std::optional<std::string>& bot,
                                                  std::optional<uint64_t> thread);

// `text` single-quoted for a POSIX shell: each ' becomes '\'' inside.
std::string sh_single_quote(std::string_view text);

}  // namespace mirvane::core
