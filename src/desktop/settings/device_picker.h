// The heading of the pages that work on one device at a time (Agents,
// Scheduled tasks, Workspaces, Integrations, Automation): the page title,
// and a button whose menu chooses the device the page shows.
#pragma once

#include "desktop/kit/svg_image.h"
#include "desktop/mirror/mirror_state.h"
#include "desktop/settings/agents_page_state.h"

#include <QPushButton>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QLabel;
class QMenu;

namespace mirvane::desktop {

enum class DevicePageKind : uint8_t { Agents = 0, Tasks = 1, Workspaces = 2, Integrations = 3, Automation = 4 };

// The button's element id: "agent-device-filter", "task-device-filter", ...
const char* device_picker_id(DevicePageKind kind);

// The display name of `device` from the device list; else `fallback` when
// not empty; else an SSH server's name without its "ssh:" prefix; else
// "another machine" (translated).
std::string settings_device_name(const MirrorState* state, const std::string& device,
                                 const std::optional<std::string>& fallback = std::nullopt);

// The selector's entries, in order: this device (no id, `local_name`);
// with a mirror, the paired devices that share or are reached over SSH;
// for Scheduled tasks and Workspaces, the devices their records name; and
// `selection` when none of those is it. Without a mirror (the window's
// panel is gone), this device only.
std::vector<AgentDeviceChoice> settings_device_choices(const MirrorState* state, DevicePageKind kind,
                                                       const std::string& local_name, const AgentDevice& selection);

class SettingsDevicePicker : public QWidget {
 public:
  // `title` is translated here.
  SettingsDevicePicker(std::string_view title, DevicePageKind kind, QWidget* parent);

  // Shows `choices` with `selection` checked; the button is disabled while
  // `busy`. The label is the chosen entry's name, else "Device".
  void show_choices(std::vector<AgentDeviceChoice> choices, AgentDevice selection, bool busy);
  // The same, with the entries settings_device_choices gives for `state`
  // (none: the panel is gone) and this device's own name.
  void show_mirror(const MirrorState* state, DevicePageKind kind, AgentDevice selection, bool busy);
  // Called with the chosen entry's id when the user picks one, chosen
  // again or not.
  std::function<void(const AgentDevice&)> chosen;

  QPushButton* button() const { return button_; }
  const std::vector<AgentDeviceChoice>& choices() const { return choices_; }
  QLabel* title() const { return title_; }
  // The menu as a click on the button opens it (the caller owns it; it
  // deletes itself when closed).
  QMenu* build_menu();

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void paint_icon();

  std::string local_name_;
  QLabel* title_ = nullptr;
  QPushButton* button_ = nullptr;
  std::vector<AgentDeviceChoice> choices_;
  AgentDevice selection_;
  SvgRenderCache renders_;
};

}  // namespace mirvane::desktop
