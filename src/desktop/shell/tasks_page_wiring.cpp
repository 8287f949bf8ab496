/*
 * Fills the callbacks of a TasksPageSources with answers read from one window and one mirror.
 * window_tasks_sources installs the lambdas, and the other functions do the lookups they share.
 * The window, its panel and the mirror are looked up again on each call, so a callback may outlive
 * the window and then answers with nothing or a default. The composer callback is built in two
 * layers, the second wrapping the first, so the order of those two assignments matters.
 */
#include "desktop/shell/tasks_page_wiring.h"

#include "desktop/composer/composer_widget.h"
#include "desktop/composer/new_chat_row.h"
#include "desktop/mirror/mirror_state.h"
#include "desktop/settings/settings_window.h"
#include "desktop/shell/main_window.h"
#include "desktop/shell/menu_devices.h"
#include "desktop/shell/workspace.h"

namespace mirvane::desktop {

AgentPanel* main_window_panel(QWidget* window) {
  // qobject_cast gives null for a null window as well as for another widget type, so callers need
  // no check of their own.
  auto* main = qobject_cast<MainWindow*>(window);
  return main && main->workspace() ? &main->workspace()->agent_panel() : nullptr;
}

void show_chat_in_main_window(QWidget* window, uint64_t thread) {
  if (AgentPanel* p = main_window_panel(window)) p->open_thread(thread);
  // The null check can wait until here because main_window_panel accepts null.
  if (!window) return;
  if (auto* settings = window->findChild<SettingsWindow*>(QString(), Qt::FindDirectChildrenOnly))
    settings->close_settings();
}

std::optional<std::vector<DeviceAgentEntry>> mirrored_device_agents(const MirrorState& state,
                                                                    const std::string& device) {
  const auto it = state.agents.find(device);
  if (it == state.agents.end()) return std::nullopt;
  // The entry holds either a list or, after a failed listing, something else, for which get_if
  // gives null. An empty list still returns an engaged, empty vector.
  const auto* list = std::get_if<std::vector<zorbel::AgentInfo>>(&it->second);
  if (!list) return std::nullopt;
  std::vector<DeviceAgentEntry> out;
  for (const auto& a : *list) out.emplace_back(a.id, a.available);
  return out;
}

std::function<bool(const std::string& device)> mirror_device_usable(std::function<HubMirror*()> mirror) {
  return [mirror](const std::string& device) {
    // The getter is tested first, since calling an empty std::function throws.
    const HubMirror* m = mirror ? mirror() : nullptr;
    return m && hub_device_usable(m->state, m->reach, device);
  };
}

TasksPageSources window_tasks_sources(TasksPageSources sources, std::function<HubMirror*()> mirror,
                                      QPointer<QWidget> window) {
  sources.current_thread = [window]() -> std::optional<uint64_t> {
    AgentPanel* p = main_window_panel(window);
    return p ? p->selected_thread() : std::nullopt;
  };
  // A new task without a thread takes what the window's composer would
  // start a chat with now, not only the stored preferences: in a fresh
  // home the composer already offers the first enabled agent.
  sources.composer = [window, prefs_choice = sources.composer]() -> ComposerChoice {
    auto* main = qobject_cast<MainWindow*>(window.data());
    const Workspace* workspace = main ? main->workspace() : nullptr;
    std::optional<core::Thread> draft = workspace ? workspace->composer_new_chat("") : std::nullopt;
    // prefs_choice is the composer callback passed in by the caller, copied before this assignment
    // replaced it.
    if (!draft) return prefs_choice ? prefs_choice() : ComposerChoice{};
    ComposerChoice c;
    if (draft->machine && !draft->machine->empty()) c.device = draft->machine;
    c.agent = draft->agent;
    c.access = draft->access;
    c.context = run_context_from_thread(*draft);
    return c;
  };
  sources.open_thread = [window](uint64_t thread) { show_chat_in_main_window(window, thread); };
  // The composer's choices as this window's panel holds them: its device
  // named as the device list names it, its workspace and its project.
  sources.composer = [saved = sources.composer, window, mirror]() {
    // saved is the layer assigned above, captured by copy; reading sources.composer here by
    // reference would make the callback call itself.
    ComposerChoice c = saved ? saved() : ComposerChoice{};
    AgentPanel* p = main_window_panel(window);
    if (!p || !c.context) return c;
    core::RunContext& ctx = *c.context;
    const HubMirror* m = mirror ? mirror() : nullptr;
    // A machine without a mirror gets no name, so a name carried over from the draft cannot
    // linger.
    ctx.machine_name = ctx.machine && m ? std::optional<std::string>(mirror_device_name(m->state, *ctx.machine))
                                        : std::nullopt;
    ctx.workspace = p->active_workspace();
    ctx.project = p->active_folder(nullptr);
    // The checkout the composer would start a chat in, when chosen for
    // that project.
    auto* main = qobject_cast<MainWindow*>(window.data());
    const ComposerWidget* composer = main && main->workspace() ? main->workspace()->composer() : nullptr;
    // Comes after ctx.project is set, because the checkout depends on that project. Without a
    // composer, default choices and no folder are passed.
    run_context_checkout(ctx, composer ? composer->new_chat_choices() : NewChatChoices{},
                         composer ? composer->new_chat_folder() : std::nullopt);
    return c;
  };
  sources.device_usable = mirror_device_usable(mirror);
  sources.device_agents = [mirror](const std::string& device) -> std::optional<std::vector<DeviceAgentEntry>> {
    const HubMirror* m = mirror ? mirror() : nullptr;
    if (!m) return std::nullopt;
    return mirrored_device_agents(m->state, device);
  };
  return sources;
}

}  // namespace mirvane::desktop
