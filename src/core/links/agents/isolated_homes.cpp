#include "core/links/agents/isolated_homes.h"

#include "base/diag.h"
#include "base/files.h"
#include "base/utf8.h"
#include "core/links/agents/agent_copies.h"
#include "core/links/agents/agent_home_refresh.h"
#include "core/links/agents/catalog_helpers.h"
#include "platform/home_dir.h"
#include "platform/process.h"
#include "zorbel/agents/isolation.h"
#include "zorbel/agents/shell_env.h"
#include "zorbel/home.h"
#include "zorbel/text.h"

#include <atomic>

namespace mirvane::core {

namespace fs = std::filesystem;

namespace {

std::atomic<bool> g_hosts_agents{false};

std::optional<std::string> non_blank(std::optional<std::string> v) {
  if (!v || base::trim_unicode_space(*v).empty()) return std::nullopt;
  return v;
}

fs::path agents_dir() { return zorbel::zorbel_home_dir() / "agents"; }

bool has_folder_option(const std::vector<std::string>& args,
                       std::initializer_list<std::string_view> options) {
  for (const auto& a : args) {
    for (std::string_view o : options) {
      if (a == o || (a.size() > o.size() && a.starts_with(o) && a[o.size()] == '=')) return true;
    }
  }
  return false;
}

}  // namespace

bool hosts_agents() { return g_hosts_agents.load(std::memory_order_acquire); }
void set_hosts_agents(bool value) { g_hosts_agents.store(value, std::memory_order_release); }

std::optional<std::string> user_env_lookup(const AgentHomeIsolation& snapshot, std::string_view name) {
  for (const auto& [var, value] : snapshot.env) {
    if (var != name || !value) continue;
    if (auto v = non_blank(zorbel::utf8_lossy(*value))) return v;
  }
  return non_blank(zorbel::shell_env_var(std::string(name)));
}

bool codex_config_keyring_only(std::string_view text) {
  auto store = zorbel::toml_top_level_string(text, "cli_auth_credentials_store");
  return store && (*store == "auto" || *store == "keyring");
}

AgentHomePlan plan_agent_homes(const fs::path& agents) {
  AgentHomePlan plan;
  AgentHomeIsolation& rec = plan.record;
  for (std::size_t i = 0; i < kIsolatedAgentVars.size(); ++i) {
    rec.env[i] = {kIsolatedAgentVars[i], platform::get_env(kIsolatedAgentVars[i])};
  }
  // Captured now, before any variable changes.
  zorbel::shell_env_cached();
  fs::path home;
  if (auto h = platform::home_dir(); h.ok()) home = std::move(h).value();
  auto user_dir = [&](const char* var, const char* folder) {
    if (auto v = user_env_lookup(rec, var)) return fs::path(*v);
    return home / folder;
  };
  rec.codex_home = user_dir("CODEX_HOME", ".codex");
  rec.claude_config_dir = user_dir("CLAUDE_CONFIG_DIR", ".claude");
  rec.kiro_home = user_dir("KIRO_HOME", ".kiro");
  auto secure = user_env_lookup(rec, "CLAUDE_SECURESTORAGE_CONFIG_DIR");
  if (!secure) secure = user_env_lookup(rec, "CLAUDE_CONFIG_DIR");

  // CODEX_API_KEY counts only when OPENAI_API_KEY is absent altogether.
  auto key = zorbel::shell_env_var("OPENAI_API_KEY");
  if (!key) key = zorbel::shell_env_var("CODEX_API_KEY");
  const bool api_key = non_blank(key).has_value();
  std::error_code ec;
  const bool auth_file = fs::exists(rec.codex_home / "auth.json", ec);
  auto config = base::read_file(rec.codex_home / "config.toml");
  const bool keyring = codex_config_keyring_only(config.ok() ? std::string_view(*config) : "");
  rec.codex_isolated = auth_file || api_key || !keyring;

  // A home variable only the login shell sets would come back from the
  // captured shell environment on every agent start: capture again after
  // the change.
  for (std::size_t i : {std::size_t{0}, std::size_t{3}}) {
    if (!rec.env[i].second && zorbel::env_lookup(rec.env[i].first)) plan.recapture_shell_env = true;
  }
  if (rec.codex_isolated) plan.set_env.emplace_back("CODEX_HOME", (agents / "codex").string());
  plan.set_env.emplace_back("CLAUDE_CONFIG_DIR", (agents / "claude").string());
  plan.set_env.emplace_back("CLAUDE_SECURESTORAGE_CONFIG_DIR", secure.value_or(""));
  plan.set_env.emplace_back("KIRO_HOME", (agents / "kiro").string());
  plan.set_env.emplace_back("PI_CODING_AGENT_SESSION_DIR", (agents / "pi" / "sessions").string());
  plan.set_env.emplace_back("OPENCODE_DB", (agents / "opencode" / "opencode.db").string());
  return plan;
}

void prepare_agent_homes() {
  if (agent_home_isolation() != nullptr) return;
  const fs::path agents = agents_dir();
  AgentHomePlan plan = plan_agent_homes(agents);
  for (const fs::path& folder : {agents / "codex", agents / "claude", agents / "kiro",
                                 agents / "pi" / "sessions", agents / "omp" / "sessions",
                                 agents / "opencode"}) {
    (void)base::create_private_dir(folder);
  }
  if (!plan.record.codex_isolated) {
    base::diag("keeping user's CODEX_HOME (" + plan.record.codex_home.string() +
               ") because Codex is configured for keyring-only credentials without auth.json");
  }
  for (const auto& [name, value] : plan.set_env) platform::set_env(name.c_str(), value);
  if (plan.recapture_shell_env) zorbel::shell_env_refresh();
  agent_home_isolation_set(std::move(plan.record));
}

base::Status start_agent_service(const std::function<base::Status()>& start_daemon) {
  prepare_agent_homes();
  refresh_agent_homes();
  set_hosts_agents(true);
  base::Status started = start_daemon();
  if (!started.ok()) {
    set_hosts_agents(false);
    return std::move(started).context("start Mirvane's agent service");
  }
  return {};
}

std::vector<std::string> isolated_session_args(std::string_view agent_id,
                                               const std::vector<std::string>& args) {
  const std::string base = agent_base_name(agent_id);
  if (base == "omp") {
    if (has_folder_option(args, {"--session-dir"})) return {};
    auto def = agent_def_lookup("omp");
    if (!def) return {};
    (void)base::create_private_dir(agents_dir() / "omp" / "sessions");
    return zorbel::agent_isolation_args(zorbel::agent_setup_from_def(*def), agents_dir() / "omp");
  }
  if (base == "antigravity") {
    if (has_folder_option(args, {"--app-data-dir", "--app_data_dir"})) return {};
    auto def = agent_def_lookup("antigravity");
    if (!def) return {};
    return zorbel::agent_isolation_args(zorbel::agent_setup_from_def(*def),
                                        agents_dir() / "antigravity");
  }
  return {};
}

}  // namespace mirvane::core
