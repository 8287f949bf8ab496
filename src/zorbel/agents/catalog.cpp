#include "zorbel/agents/catalog.h"
#include "zorbel/agents/catalog_require.h"

#include "base/error.h"

#include "platform/process.h"

#include "platform/process.h"

#include <algorithm>

namespace zorbel {

namespace {

AgentDef builtin(const char* id, const char* name, const char* command,
                 std::vector<std::string> args, ProtocolKind protocol,
                 std::vector<std::pair<std::string, std::string>> env = {}) {
  return AgentDef{id, name, {command}, std::move(args), std::move(env), protocol};
}

std::vector<AgentDef> builtin_agents() {
  using P = ProtocolKind;
  return {
      builtin("claude", "Claude Code", "claude", {}, P::claude),
      builtin("codex", "Codex", "codex", {}, P::codex),
      builtin("gemini", "Gemini CLI", "gemini", {"--acp"}, P::acp,
              {{"GEMINI_CLI_TRUST_WORKSPACE", "true"}}),
      builtin("antigravity", "Antigravity", "agy", {"acp"}, P::acp),
      builtin("kiro", "Kiro CLI", "kiro-cli", {"acp"}, P::acp),
      builtin("opencode", "OpenCode", "opencode", {"acp"}, P::acp),
      builtin("kimi", "Kimi Code", "kimi", {"acp"}, P::acp),
      builtin("zari", "Zari Build", "zari", {"agent", "stdio"}, P::acp),
      builtin("droid", "Factory Droid", "droid", {"exec", "--output-format", "acp-daemon"}, P::acp),
      builtin("openclaw", "OpenClaw", "openclaw", {"acp"}, P::acp),
      builtin("hermes", "Hermes", "hermes", {"acp"}, P::acp),
      builtin("omp", "OMP", "omp", {"acp"}, P::acp),
      builtin("cursor", "Cursor Agent", "cursor-agent", {}, P::cursor),
      builtin("pi", "Pi", "pi", {}, P::pi),
  };
}

// A variable's value when it is set and not empty.
std::optional<std::filesystem::path> env_dir(const char* name) {
  auto v = mirvane::platform::get_env(name);
  if (!v || v->empty()) return std::nullopt;
  return std::filesystem::path(*v);
}

}  // namespace

std::vector<std::filesystem::path> agent_credential_files(const std::filesystem::path& home) {
  namespace fs = std::filesystem;
  const fs::path data = env_dir("XDG_DATA_HOME").value_or(home / ".local" / "share");
  const fs::path config = env_dir("XDG_CONFIG_HOME").value_or(home / ".config");
  std::vector<fs::path> out = {
      // Claude Code: the login, and the account record beside the settings.
      home / ".claude" / ".credentials.json",
      home / ".claude.json",
      // Codex.
      home / ".codex" / "auth.json",
      // Gemini CLI: the Google login and the tokens of its MCP servers.
      home / ".gemini" / "oauth_creds.json",
      home / ".gemini" / "mcp-oauth-tokens.json",
      // OpenCode keeps its providers' keys with its data.
      data / "opencode" / "auth.json",
      // Kimi Code.
      home / ".kimi" / "credentials",
      // Cursor Agent.
      config / "cursor" / "auth.json",
      // Pi.
      home / ".pi" / "agent" / "auth.json",
  };
  if (auto v = env_dir("CODEX_HOME")) out.push_back(*v / "auth.json");
  if (auto v = env_dir("CLAUDE_CONFIG_DIR")) out.push_back(*v / ".credentials.json");
  return out;
}

namespace {

// Keys, endpoints and home folders each CLI reads, space-separated; its
// login files are in its own folders, which the sandbox shows it.
struct SignInVars {
  std::string_view id;
  std::string_view names;
};
constexpr SignInVars kSignInVars[] = {
    {"claude", "ANTHROPIC_* CLAUDE_* DISABLE_* IS_SANDBOX"},
    {"codex", "OPENAI_* CODEX_*"},
    {"gemini", "GEMINI_* GOOGLE_*"},
    {"antigravity", "GEMINI_* GOOGLE_* ANTIGRAVITY_*"},
    {"kiro", "KIRO_*"},
    {"opencode", "OPENCODE_*"},
    {"kimi", "KIMI_* MOONSHOT_*"},
    {"zari", "ZARI_*"},
    {"droid", "FACTORY_* DROID_*"},
    {"openclaw", "OPENCLAW_*"},
    {"hermes", "HERMES_*"},
    {"omp", "OMP_* PI_CODING_AGENT_*"},
    {"cursor", "CURSOR_*"},
    {"pi", "PI_*"},
};

std::optional<std::vector<std::string>> sign_in_vars_of(std::string_view id) {
  for (const auto& e : kSignInVars) {
    if (e.id != id) continue;
    std::vector<std::string> out;
    for (std::size_t at = 0; at < e.names.size();) {
      auto end = e.names.find(' ', at);
      if (end == std::string_view::npos) end = e.names.size();
      out.emplace_back(e.names.substr(at, end - at));
      at = end + 1;
    }
    return out;
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::string> agent_sign_in_env(std::string_view id, ProtocolKind protocol) {
  if (auto own = sign_in_vars_of(id)) return *own;
  switch (protocol) {
    case ProtocolKind::claude: return *sign_in_vars_of("claude");
    case ProtocolKind::codex: return *sign_in_vars_of("codex");
    case ProtocolKind::cursor: return *sign_in_vars_of("cursor");
    case ProtocolKind::pi: return *sign_in_vars_of("pi");
    case ProtocolKind::acp: break;
  }
  return {};
}

ProtocolKind protocol_from_text(std::string_view text) {
  if (text == "claude") return ProtocolKind::claude;
  if (text == "codex") return ProtocolKind::codex;
  if (text == "cursor") return ProtocolKind::cursor;
  if (text == "pi") return ProtocolKind::pi;
  return ProtocolKind::acp;
}

const char* protocol_config_text(ProtocolKind protocol) {
  switch (protocol) {
    case ProtocolKind::claude: return "claude";
    case ProtocolKind::codex: return "codex";
    case ProtocolKind::acp: return "acp";
    case ProtocolKind::cursor: return "cursor";
    case ProtocolKind::pi: return "pi";
  }
  return "acp";
}

std::vector<AgentDef> agent_catalog(const Config& config) {
  std::vector<AgentDef> list = builtin_agents();
  for (const auto& custom : config.custom_agents) {
    AgentDef def;
    def.id = custom.id;
    def.name = custom.name.value_or(custom.id);
    def.commands = {custom.command};
    def.args = custom.args;
    def.env.assign(custom.env.begin(), custom.env.end());
    def.protocol = protocol_from_text(custom.protocol);
    std::erase_if(list, [&](const AgentDef& d) { return d.id == def.id; });
    list.push_back(std::move(def));
  }
  return list;
}

std::optional<AgentDef> agent_catalog_find(const Config& config, std::string_view name) {
  for (auto& def : agent_catalog(config))
    if (def.id == name) return std::move(def);
  return std::nullopt;
}

mirvane::base::Result<AgentDef> agent_catalog_require(const Config& config, std::string_view name) {
  std::vector<AgentDef> list = agent_catalog(config);
  for (auto& def : list)
    if (def.id == name) return std::move(def);
  std::string names;
  for (const auto& d : list) {
    if (!names.empty()) names += ", ";
    names += d.id;
  }
  return mirvane::base::make_error("unknown agent `{}` (available: {})", name, names);
}

AgentSetup agent_setup_from_def(const AgentDef& def) {
  AgentSetup setup = agent_setup_new(def.id, def.protocol);
  setup.commands = def.commands;
  setup.args = def.args;
  setup.env = def.env;
  return setup;
}

}  // namespace zorbel
