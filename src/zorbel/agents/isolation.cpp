#include "zorbel/agents/isolation.h"

#include "base/diag.h"
#include "base/files.h"
#include "platform/process.h"
#include "zorbel/brand.h"
#include "zorbel/home.h"
#include "zorbel/agents/codex_home.h"
#include "zorbel/agents/shell_env.h"
#include "zorbel/agents/tool_path.h"

namespace zorbel {

namespace fs = std::filesystem;

std::uint8_t agent_isolation_kind(const AgentSetup& setup) {
  if (setup.protocol == ProtocolKind::claude || setup.protocol == ProtocolKind::codex) return 0;
  if (setup.protocol == ProtocolKind::acp &&
      (setup.id == "omp" || setup.id == "kiro" || setup.id == "opencode" || setup.id == "antigravity"))
    return 1;
  if (setup.protocol == ProtocolKind::pi && setup.id == "pi") return 1;
  return 2;
}

std::optional<std::string> toml_top_level_string(std::string_view text, std::string_view key) {
  auto trim = [](std::string_view s) {
    auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos) return std::string_view();
    auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
  };
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = trim(text.substr(start, end - start));
    start = end + 1;
    if (!line.empty() && line[0] == '[') return std::nullopt;
    for (std::size_t eq = line.find('='); eq != std::string_view::npos; eq = line.find('=', eq + 1)) {
      if (trim(line.substr(0, eq)) != key) continue;
      std::string_view value = line.substr(eq + 1);
      value = value.substr(0, value.find('#'));
      value = trim(value);
      while (!value.empty() && (value.front() == '"' || value.front() == '\'')) value.remove_prefix(1);
      while (!value.empty() && (value.back() == '"' || value.back() == '\'')) value.remove_suffix(1);
      return std::string(value);
    }
    if (end == text.size()) break;
  }
  return std::nullopt;
}

std::optional<fs::path> agent_isolation_home(const AgentSetup& setup) {
  fs::path agents = zorbel_home_dir() / "agents";
  switch (agent_isolation_kind(setup)) {
    case 1:
      return agents / setup.id;
    case 0:
      if (setup.protocol == ProtocolKind::claude) return agents / "claude";
      {
        fs::path user = codex_home_dir();
        std::error_code ec;
        if (!fs::is_regular_file(user / "auth.json", ec)) return std::nullopt;
        auto config = mirvane::base::read_file(user / "config.toml");
        std::string text = config.ok() ? *config : "";
        auto store = toml_top_level_string(text, "cli_auth_credentials_store");
        auto provider = toml_top_level_string(text, "model_provider");
        if ((!store || *store == "file") && (!provider || *provider == "openai"))
          return agents / "codex";
        return std::nullopt;
      }
    default:
      return std::nullopt;
  }
}

namespace {
void log_home(const fs::path& home, const std::string& what) {
  mirvane::base::diag_as(zorbel_brand().display_name,
                         fmt::format("agent home {}: {}", home.string(), what));
}
}  // namespace

std::vector<std::pair<std::string, std::string>> agent_isolation_env(const AgentSetup& setup,
                                                                     const fs::path& home) {
  if (auto made = mirvane::base::create_private_dir(home); !made.ok())
    log_home(home, made.error().full());
  std::vector<std::pair<std::string, std::string>> out;
  auto kind = agent_isolation_kind(setup);
  if (kind == 1) {
    if (setup.id == "kiro") out.emplace_back("KIRO_HOME", home.string());
    if (setup.id == "opencode") out.emplace_back("OPENCODE_DB", (home / "opencode.db").string());
    if (setup.id == "pi") out.emplace_back("PI_CODING_AGENT_SESSION_DIR", (home / "sessions").string());
  } else if (kind == 0 && setup.protocol == ProtocolKind::claude) {
    // Claude Code keeps its keychain entry under the name of the folder it
    // was first logged in with: pointing it at the user's own keeps the login.
    auto v = env_lookup("CLAUDE_SECURESTORAGE_CONFIG_DIR");
    if (!v) v = env_lookup("CLAUDE_CONFIG_DIR");
    out.emplace_back("CLAUDE_CONFIG_DIR", home.string());
    out.emplace_back("CLAUDE_SECURESTORAGE_CONFIG_DIR", v.value_or(""));
  } else if (kind == 0 && setup.protocol == ProtocolKind::codex) {
    // Creates the home and refreshes its private copy of the login.
    return codex_isolation_env(home);
  }
  return out;
}

fs::path canonicalize_existing_prefix(const fs::path& path) {
  fs::path canon = canonical_with_missing_tail(path);
  return canon.empty() ? path : canon;
}

std::vector<std::string> agent_isolation_args(const AgentSetup& setup, const fs::path& home) {
  if (agent_isolation_kind(setup) != 1) return {};
  if (setup.id == "omp") return {"--session-dir", (home / "sessions").string()};
  if (setup.id != "antigravity") return {};
  if (auto made = mirvane::base::create_private_dir(home); !made.ok())
    log_home(home, made.error().full());
  auto user = user_home_dir();
  fs::path base = canonicalize_existing_prefix(user ? *user / ".gemini" : fs::path(".gemini"));
  fs::path target = canonicalize_existing_prefix(home);
  auto parts = [](const fs::path& p) {
    std::vector<fs::path> out;
    for (const auto& c : p)
      if (!c.empty()) out.push_back(c);
    return out;
  };
  auto b = parts(base), t = parts(target);
  std::size_t shared = 0;
  while (shared < b.size() && shared < t.size() && b[shared] == t[shared]) ++shared;
  if (shared == 0) return {};
  fs::path rel;
  for (std::size_t i = shared; i < b.size(); ++i) rel /= "..";
  for (std::size_t i = shared; i < t.size(); ++i) rel /= t[i];
  if (rel.empty()) rel = ".";
  return {"--app-data-dir", rel.string()};
}

std::optional<fs::path> antigravity_probe_dir(const AgentSetup& setup) {
  if (agent_isolation_kind(setup) == 1 && setup.id == "antigravity")
    return zorbel_home_dir() / "agents" / "antigravity-probe";
  return std::nullopt;
}

}  // namespace zorbel
