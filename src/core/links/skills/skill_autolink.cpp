#include "core/links/skills/skill_autolink.h"

#include "base/diag.h"
#include "core/links/agents/agent_homes.h"
#include "core/model/paths.h"
#include "core/links/service/cli_registration.h"
#include "core/links/skills/skill_links.h"
#include "platform/process.h"

#include <fmt/format.h>

namespace mirvane::core {

void ensure_builtin_skill() {
  const auto source = builtin_skill_dir();
  if (auto s = skills_write_builtin(source); !s.ok()) {
    base::diag(fmt::format("sync built-in skills: {:#}", s.error()));
    return;
  }
  if (skills_link_auto_disabled() || platform::get_env("MIRVANE_HOME") || !platform::current_executable().ok())
    return;
  const auto home = user_home_dir();
  if (home.empty()) return;
  if (auto linked = skills_link_agents(source, home, SkillTarget::Auto, agent_config_homes()); !linked.ok())
    base::diag(fmt::format("link built-in skills: {:#}", linked.error()));
}

}  // namespace mirvane::core
