#include "core/links/pty_host/child_env.h"

#include "core/links/control_socket/thread_endpoints.h"
#include "core/model/paths.h"
#include "zorbel/agents/shell_env.h"

#include <unistd.h>

#include <array>

extern char** environ;

namespace mirvane::core {

namespace {

// Variables of ours that hold a credential.
bool is_our_secret(std::string_view name) {
  const bool ours = name.rfind("MIRVANE_", 0) == 0 || name.rfind("ZORBEL_", 0) == 0;
  if (!ours) return false;
  return name.find("TOKEN") != std::string_view::npos || name.find("SECRET") != std::string_view::npos ||
         name.find("KEY") != std::string_view::npos;
}

}  // namespace

std::vector<std::string> terminal_child_env(const std::string& pane_id, const std::string& path_value,
                                            std::optional<uint64_t> opener) {
  static constexpr std::array<std::string_view, 7> kSet = {
      "TERM", "COLORTERM", "TERM_PROGRAM", "MIRVANE_PANE_ID", "PATH", "MIRVANE_THREAD", kThreadEndpointVar};
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    const auto eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view name = entry.substr(0, eq);
    if (is_our_secret(name)) continue;
    bool replaced = false;
    for (auto s : kSet)
      if (s == name && (s != "PATH" || !path_value.empty())) replaced = true;
    if (!replaced) env.emplace_back(entry);
  }
  env.emplace_back("TERM=xterm-256color");
  env.emplace_back("COLORTERM=truecolor");
  env.emplace_back("TERM_PROGRAM=mirvane");
  env.emplace_back("MIRVANE_PANE_ID=" + pane_id);
  if (!path_value.empty()) env.emplace_back("PATH=" + path_value);
  if (opener) {
    env.emplace_back("MIRVANE_THREAD=" + std::to_string(*opener));
    if (auto endpoint = thread_endpoint_open(*opener); endpoint.ok())
      env.emplace_back(std::string(kThreadEndpointVar) + "=" + endpoint->string());
  }
  return env;
}

platform::PtySetup terminal_program(const SessionStart& start) {
  platform::PtySetup setup;
  setup.program = platform::user_login_shell();
  setup.argv = {setup.program, "-l"};
  if (start.command) {
    setup.argv.back() = "-lc";
    setup.argv.push_back(*start.command);
  }
  if (start.cwd) {
    setup.cwd = start.cwd;
  } else {
    std::error_code ec;
    auto home = user_home_dir();
    if (!home.empty() && std::filesystem::is_directory(home, ec)) setup.cwd = home;
  }
  setup.env = terminal_child_env(start.id, zorbel::terminal_path_value(), start.opener);
  setup.cols = start.cols;
  setup.rows = start.rows;
  return setup;
}

}  // namespace mirvane::core
