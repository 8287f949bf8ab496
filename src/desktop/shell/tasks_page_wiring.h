// What a main window adds to its Scheduled tasks page: the composer's
// choice (a new task runs with it), the thread its panel shows (a new task
// starts from it), its panel opening a task's last run
// (Settings closing behind it), which devices can take work, and the agent
// lists mirrored for other devices.
#pragma once

#include "desktop/mirror/hub_mirror.h"
#include "desktop/panel/agent_panel.h"
#include "desktop/tasks/tasks_page_model.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::desktop {

// The agent panel of `window` when it is a main window, else null.
AgentPanel* main_window_panel(QWidget* window);

// Opens the thread in the main window's panel, then closes the Settings
// window over it.
void show_chat_in_main_window(QWidget* window, uint64_t thread);

// A device's mirrored agents in the order received; none when there is no
// list for it or its listing failed.
std::optional<std::vector<DeviceAgentEntry>> mirrored_device_agents(const MirrorState& state,
                                                                    const std::string& device);

// Whether a device can take work now, by the mirror's state and reach
// (false while there is no mirror).
std::function<bool(const std::string& device)> mirror_device_usable(std::function<HubMirror*()> mirror);

TasksPageSources window_tasks_sources(TasksPageSources sources, std::function<HubMirror*()> mirror,
                                      QPointer<QWidget> window);

}  // namespace mirvane::desktop
