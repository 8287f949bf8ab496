#include "zorbel/agents/launch.h"

#include "base/files.h"
#include "platform/env/env.h"
#include "platform/process.h"
#include "zorbel/json.h"
#include "zorbel/agents/isolation.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace zorbel {

namespace fs = std::filesystem;

std::optional<fs::path> agent_resolve_path(const AgentSetup& setup) {
  std::string var = "ZORBEL_";
  for (char c : setup.id) var += c == '-' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  var += "_BIN";
  if (auto v = mirvane::platform::get_env(var.c_str()); v && !v->empty()) return fs::path(*v);
  for (const auto& cmd : setup.commands)
    if (auto p = find_executable(cmd)) return p;
  return std::nullopt;
}

mirvane::base::Result<fs::path> agent_require_path(const AgentSetup& setup) {
  if (auto path = agent_resolve_path(setup)) return *path;
  std::string looked;
  for (const auto& c : setup.commands) looked += (looked.empty() ? "" : ", ") + c;
  return mirvane::base::make_error("agent `{}` is not installed (looked for {} on PATH)", setup.id,
                                   looked);
}

std::string expand_env_refs(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (text.compare(i, 3, "$${") == 0) {
      out += "${";
      i += 3;
      continue;
    }
    if (text.compare(i, 2, "${") == 0) {
      auto close = text.find('}', i + 2);
      std::string_view name =
          close == std::string_view::npos ? std::string_view() : text.substr(i + 2, close - i - 2);
      bool valid = !name.empty() && (std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_') &&
                   std::all_of(name.begin(), name.end(), [](char c) {
                     return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
                   });
      if (valid) {
        out += shell_env_var(std::string(name)).value_or("");
        i = close + 1;
        continue;
      }
    }
    out += text[i++];
  }
  return out;
}

void prepare_agent_command(AgentCommand& cmd) {
  auto dirs = search_path_dirs();
  auto path = path_list_join(dirs);
  cmd.env["PATH"] = path.ok() ? *path : std::string();
  for (const auto& [name, value] : shell_env_cached()->launch_env) cmd.env[name] = value;
}

std::optional<fs::path> codex_package_dir(const fs::path& program) {
  std::error_code ec;
  fs::path dir = fs::absolute(program, ec).parent_path();
  if (ec) return std::nullopt;
  for (;;) {
    fs::path marker = dir / "codex-package.json";
    if (fs::exists(marker, ec)) {
      std::string name = "codex-path";
      if (auto text = mirvane::base::read_file(marker); text.ok()) {
        Json doc = Json::parse(*text, nullptr, false);
        if (doc.is_object() && doc.contains("pathDir") && doc["pathDir"].is_string())
          name = doc["pathDir"].get<std::string>();
      }
      fs::path found = dir / name;
      if (fs::is_directory(found, ec)) return found;
      return std::nullopt;
    }
    if (!dir.has_relative_path()) return std::nullopt;
    dir = dir.parent_path();
  }
}

AgentCommand agent_launch_env(const fs::path& program, const AgentSetup& setup) {
  AgentCommand cmd;
  cmd.program = program;
  prepare_agent_command(cmd);
  if (auto package = codex_package_dir(program)) {
    std::vector<fs::path> dirs{*package};
    for (auto& d : search_path_dirs()) dirs.push_back(std::move(d));
    if (auto path = path_list_join(dirs); path.ok()) cmd.env["PATH"] = *path;
  }
  // Variables a Claude Code session sets for its own children would make an
  // agent we start believe it runs inside one.
  for (const std::string& entry : mirvane::platform::env_entries()) {
    std::string_view kv(entry);
    auto name = kv.substr(0, kv.find('='));
    if (name == "CLAUDECODE" || name == "CLAUDE_PID" ||
        (name.size() >= 12 && name.substr(0, 12) == "CLAUDE_CODE_" &&
         name != "CLAUDE_CODE_OAUTH_TOKEN"))
      cmd.env[std::string(name)] = std::nullopt;
  }
  if (setup.clear_anthropic_env)
    for (const char* n :
         {"ANTHROPIC_API_KEY", "ANTHROPIC_AUTH_TOKEN", "CLAUDE_CODE_OAUTH_TOKEN", "ANTHROPIC_BASE_URL"})
      cmd.env[n] = std::nullopt;
  for (const auto& [name, value] : setup.env) cmd.env[name] = expand_env_refs(value);
  // The delegation state is the session's own, never one this process
  // inherited; a session without one starts a chain afresh.
  for (auto& [name, value] : delegation_env(setup.delegation.value_or(SessionDelegation{})))
    cmd.env[name] = setup.delegation ? std::optional<std::string>(std::move(value)) : std::nullopt;
  if (setup.isolation_home)
    for (auto& [name, value] : agent_isolation_env(setup, *setup.isolation_home)) cmd.env[name] = value;
  cmd.cwd = setup.cwd;
  return cmd;
}

}  // namespace zorbel
