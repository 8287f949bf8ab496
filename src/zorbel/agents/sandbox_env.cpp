#include "zorbel/agents/sandbox_env.h"

#include "platform/env/env.h"

#include <algorithm>
#include <array>

namespace zorbel {

namespace {

// Kept short on purpose: a variable earns its place here by being needed
// to run programs at all, or by being set by this system for the sandbox.
// A sign-in variable belongs to one agent (agent_sign_in_env) or to what the
// user set in that agent's launch settings, never here.
constexpr std::array<std::string_view, 33> kCommon = {
    // What programs need to run.
    "PATH", "HOME", "USER", "LOGNAME", "SHELL", "LANG", "LANGUAGE", "LC_*", "TERM", "COLORTERM", "TZ",
    "TMPDIR",
    // Where programs keep their state (the sandbox shows the agent's own).
    "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
    // How this computer reaches the network at all.
    "HTTP_PROXY", "HTTPS_PROXY", "NO_PROXY", "ALL_PROXY", "http_proxy", "https_proxy", "no_proxy",
    "all_proxy", "SSL_CERT_FILE", "SSL_CERT_DIR", "NODE_EXTRA_CA_CERTS",
    // What this system sets for the sandboxed program: its thread's endpoint
    // and id, its terminal's pane and program, the chain of agents asking.
    "MIRVANE_ENDPOINT", "MIRVANE_THREAD", "MIRVANE_PANE_ID", "TERM_PROGRAM", "KESTUN_DELEGATION_DEPTH",
    "KESTUN_CALL_CHAIN",
};

bool matches(std::string_view name, std::string_view entry) {
  if (entry.ends_with('*')) return name.starts_with(entry.substr(0, entry.size() - 1));
  return name == entry;
}

}  // namespace

bool sandbox_env_common(std::string_view name) {
  return std::any_of(kCommon.begin(), kCommon.end(), [&](std::string_view e) { return matches(name, e); });
}

bool sandbox_env_listed(std::string_view name, const std::vector<std::string>& own) {
  return std::any_of(own.begin(), own.end(), [&](const std::string& e) { return matches(name, e); });
}

void sandbox_env_allow_only(std::map<std::string, std::optional<std::string>>& env,
                            const std::vector<std::string>& own) {
  auto passes = [&](std::string_view name) { return sandbox_env_common(name) || sandbox_env_listed(name, own); };
  for (const std::string& entry : mirvane::platform::env_entries()) {
    const std::string name = entry.substr(0, entry.find('='));
    if (name.empty() || passes(name)) continue;
    env[name] = std::nullopt;
  }
  for (auto& [name, value] : env)
    if (!passes(name)) value = std::nullopt;
}

}  // namespace zorbel
