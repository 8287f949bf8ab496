#include "zorbel/session/create.h"

#include "base/utf8.h"
#include "zorbel/agents/catalog_require.h"
#include "zorbel/agents/features.h"
#include "zorbel/agents/isolation.h"
#include "zorbel/agents/shell_env.h"
#include "zorbel/base_names.h"
#include "zorbel/machine/app_name.h"
#include "zorbel/session/registry.h"
#include "zorbel/session/store.h"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

namespace zorbel {

namespace fs = std::filesystem;
using mirvane::base::make_error;

namespace {

constexpr size_t kMaxExtraArgs = 64;
constexpr size_t kMaxExtraArgBytes = 4096;
constexpr size_t kMaxInstructionsBytes = 32768;

bool has_content(const std::optional<std::string>& text) {
  return text && !mirvane::base::trim_unicode_space(*text).empty();
}

fs::path expand_home(const fs::path& p) {
  auto it = p.begin();
  if (it == p.end() || *it != "~") return p;
  auto home = user_home_dir();
  if (!home) return p;
  fs::path out = *home;
  for (++it; it != p.end(); ++it) out /= *it;
  return out;
}

}  // namespace

Result<CreateParams> create_params_read(codec::Value params) {
  return codec::from_value<CreateParams>(std::move(params)).context("session.create params");
}

Result<SessionMeta> session_create(const DaemonSessionsPtr& state, CreateParams p) {
  const Config config = session_config_snapshot(*state);
  const CallerIdentity caller = p.origin.value_or(CallerIdentity::local());

  // 1. The agent.
  auto def = agent_catalog_require(config, p.agent);
  if (!def.ok()) return std::move(def).error();
  // 2. Access.
  const std::optional<AccessLevel> named = p.access ? parse_access_level(*p.access) : config.default_access;
  if (!named) return make_error("access must be one of {}", kAccessLevelChoices);
  const AccessLevel access = *named;
  // 3. Visibility.
  const std::string visibility = p.visibility.value_or("shared");
  if (visibility == "local") {
    if (!caller.is_local())
      return Error("a hub cannot create a `local` session: it would be hidden from that hub too");
  } else if (visibility != "shared") {
    return make_error("visibility must be one of {}", "shared, local");
  }
  // 4. Instructions and the local-only settings.
  const bool instructions_present = has_content(p.instructions);
  if (!caller.is_local()) {
    if (!p.extra_args.empty() || p.ephemeral)
      return Error("`extra_args` and `ephemeral` are accepted from local connections only");
    if (instructions_present && !caller_may_send_instructions(caller, config))
      return Error(
          "`instructions` are accepted from local connections, and from hubs this computer allows");
  }
  // 5. Extra arguments.
  if (p.extra_args.size() > kMaxExtraArgs)
    return make_error("`extra_args` takes at most {} arguments", kMaxExtraArgs);
  for (const auto& a : p.extra_args)
    if (a.size() > kMaxExtraArgBytes)
      return make_error("an `extra_args` entry is {} bytes; the limit is {}", a.size(),
                        kMaxExtraArgBytes);
  for (const auto& a : p.extra_args)
    if (a.find('\0') != std::string::npos)
      return Error("`extra_args` entries cannot contain NUL bytes");
  // 6. Features.
  const AgentSetup def_setup = agent_setup_from_def(*def);
  const std::vector<std::string> features = agent_features(def_setup);
  auto has_feature = [&](std::string_view f) {
    return std::find(features.begin(), features.end(), f) != features.end();
  };
  if (instructions_present) {
    if (!has_feature("instructions"))
      return make_error("agent `{}` does not support `instructions` (no `instructions` in its features)",
                        def->id);
    if (p.instructions->size() > kMaxInstructionsBytes)
      return make_error("`instructions` is {} bytes; the limit is {}", p.instructions->size(),
                        kMaxInstructionsBytes);
    if (p.instructions->find('\0') != std::string::npos)
      return Error("`instructions` cannot contain NUL bytes");
  }
  if (p.ephemeral && !has_feature("ephemeral"))
    return make_error("agent `{}` does not support `ephemeral` (no `ephemeral` in its features)",
                      def->id);
  // 7. App name.
  std::optional<std::string> app_name;
  if (p.app_name) {
    auto checked = validate_app_name(*p.app_name);
    if (!checked.ok()) return std::move(checked).error();
    app_name = std::move(*checked);
  }
  // The delegation goes into the agent's environment.
  if (p.delegation) {
    auto checked = delegation_check(*p.delegation);
    if (!checked.ok()) return std::move(checked).error();
  }
  // 8. Ephemeral sessions keep no conversation to resume.
  if (p.ephemeral && p.resume)
    return Error("an `ephemeral` session cannot `resume` a native conversation");
  // 9. An existing session of that name.
  if (p.name) {
    if (auto existing_id = session_resolve_id(*state, *p.name)) {
      auto found = session_lookup(*state, *existing_id);
      if (found.ok()) {
        SessionMeta existing = session_meta_of(*found->handle);
        if (!session_visible_to(caller, existing))
          return make_error("session name `{}` is in use", *p.name);
        if (existing.agent != p.agent)
          return make_error("session `{}` exists with agent `{}`", *p.name, existing.agent);
        if (p.warm) (void)found->sender.send(command::Warm{});
        return existing;
      }
    }
  }
  // 10. Working folder.
  fs::path cwd;
  if (p.cwd) {
    cwd = expand_home(*p.cwd);
  } else {
    auto home = user_home_dir();
    cwd = home ? *home : fs::path("/");
  }
  std::error_code ec;
  if (!fs::is_directory(cwd, ec)) return make_error("cwd `{}` is not a directory", cwd.string());
  // 11. A separate agent home for hubs that isolate their agents.
  std::optional<fs::path> agent_home;
  if (!caller.is_local() && !p.resume && hub_isolated_agents(config, *caller.hub_url))
    agent_home = agent_isolation_home(def_setup);
  // 12-13. The record.
  const uint64_t now = unix_time_ms();
  SessionMeta meta;
  meta.id = new_short_id();
  meta.name = p.name;
  meta.agent = p.agent;
  meta.cwd = cwd;
  meta.model = p.model;
  meta.effort = p.effort;
  meta.access = access;
  meta.native_id = p.resume;
  meta.status = SessionStatus::idle;
  meta.created_at = now;
  meta.last_active_at = now;
  meta.features = features;
  meta.origin = caller_origin_text(caller);
  meta.visibility = visibility;
  meta.history = p.history.value_or(true);
  meta.extra_args = p.extra_args;
  if (instructions_present) meta.instructions = p.instructions;
  meta.ephemeral = p.ephemeral;
  meta.app_name = app_name;
  meta.agent_home = agent_home;
  meta.delegation = std::move(p.delegation);
  SessionMeta reply = meta;
  // 14-15. Register (starting the worker), warm up when asked.
  const std::string id = meta.id;
  session_register(state, std::move(meta));
  if (p.warm) {
    std::lock_guard lock(state->registry_mu);
    auto it = state->sessions.find(id);
    if (it != state->sessions.end()) (void)it->second.sender.send(command::Warm{});
  }
  // 16.
  (void)sessions_save(*state);
  return reply;
}

}  // namespace zorbel
