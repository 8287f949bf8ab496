#include "zorbel/agents/launch.h"

#include "platform/process.h"
#include "zorbel/agents/isolation.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <set>

extern char** environ;

namespace zorbel {

namespace fs = std::filesystem;

AgentSetup agent_setup_new(std::string id, ProtocolKind protocol) {
  AgentSetup s;
  s.id = std::move(id);
  s.protocol = protocol;
  std::error_code ec;
  s.cwd = fs::temp_directory_path(ec);
  if (ec) s.cwd = "/tmp";
  return s;
}

std::vector<fs::path> search_path_dirs() {
  std::vector<fs::path> out;
  std::set<std::string> seen;
  auto path = mirvane::platform::get_env("PATH").value_or("");
  std::size_t start = 0;
  while (start <= path.size()) {
    auto end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    if (!dir.empty() && seen.insert(dir).second) out.emplace_back(dir);
    start = end + 1;
  }
  return out;
}

namespace {
bool executable_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}
}  // namespace

std::optional<fs::path> find_executable(const std::string& name) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string::npos) {
    if (executable_file(name)) return fs::path(name);
    return std::nullopt;
  }
  for (const auto& dir : search_path_dirs())
    if (executable_file(dir / name)) return dir / name;
  return std::nullopt;
}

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
        out += mirvane::platform::get_env(std::string(name).c_str()).value_or("");
        i = close + 1;
        continue;
      }
    }
    out += text[i++];
  }
  return out;
}

AgentCommand agent_launch_env(const fs::path& program, const AgentSetup& setup) {
  AgentCommand cmd;
  cmd.program = program;
  // Variables a Claude Code session sets for its own children would make an
  // agent we start believe it runs inside one.
  for (char** e = environ; e && *e; ++e) {
    std::string_view kv(*e);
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
  if (setup.isolation_home)
    for (auto& [name, value] : agent_isolation_env(setup, *setup.isolation_home)) cmd.env[name] = value;
  cmd.cwd = setup.cwd;
  return cmd;
}

}  // namespace zorbel
