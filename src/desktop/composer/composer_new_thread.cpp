/*
 * Builds the thread record for a new chat: core::thread_new makes it from project, agent and
 * access, then the workspace, device, model, effort and title are filled in.
 */
#include "desktop/composer/composer_new_thread.h"

#include "base/utf8.h"
#include "core/model/threads/thread_new.h"

namespace mirvane::desktop {

core::Thread composer_new_thread(const core::Prefs& prefs, std::string agent, std::string_view text,
                                 const std::optional<std::filesystem::path>& project,
                                 const std::optional<std::string>& workspace,
                                 const std::optional<NewChatDevice>& device) {
  // Compared before the next line moves the agent away; afterwards the string could no longer be
  // relied on.
  const bool default_agent = prefs.agent == agent;
  core::Thread t = core::thread_new(project, std::move(agent), prefs.access);
  t.workspace = workspace;
  if (device) {
    t.machine = device->id;
    t.machine_name = device->name;
  }
  if (default_agent) {
    t.model = prefs.model;
    t.effort = prefs.effort;
  }
  const std::string_view trimmed = base::trim_unicode_space(text);
  t.title = trimmed.empty() ? std::string("Image") : core::thread_title_from_prompt(trimmed);
  return t;
}

}  // namespace mirvane::desktop
