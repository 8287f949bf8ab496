#include "core/links/skills/skill_autolink.h"

#include "base/diag.h"
#include "core/links/agents/agent_homes.h"
#include "core/model/paths.h"
#include "core/links/service/cli_registration.h"
#include "core/links/skills/skill_links.h"
#include "platform/process.h"

#include <fmt/format.h>

namespace mirvane::core {

void sync_builtin_skill() {
  if (auto s = skills_write_builtin(builtin_skill_dir()); !s.ok())
    base::diag(fmt::format("sync builtin skills: {:#}", s.error()));
}

void link_builtin_skills() {
  if (skills_link_auto_disabled() || platform::get_env("MIRVANE_HOME") || !platform::current_executable().ok())
    return;
  const auto home = user_home_dir();
  if (home.empty()) return;
  if (auto linked = skills_link_agents(builtin_skill_dir(), home, SkillTarget::Auto, agent_config_homes());
      !linked.ok())
    base::diag(fmt::format("link builtin skills: {:#}", linked.error()));
}

}  // namespace mirvane::core
