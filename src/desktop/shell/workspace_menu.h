// The workspace switcher's menu as a model: the workspaces it lists (the
// current one checked, those other windows show marked, the rest with an
// open-in-window button), its two items, and the new-workspace form (name,
// icon, device). The owner hands it fresh data each time it opens it and
// acts on the events it emits; the menu reads no hub state itself. The form
// and the typed name outlive a closed menu. Plain C++; UI thread.
#pragma once

#include "core/model/workspaces/workspace.h"
#include "desktop/hub/signal.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mirvane::desktop {

// A device workspaces can live on; `usable`: work can be sent there now.
struct MenuDevice {
  MenuDevice(std::string id_, std::string name_, bool usable_)
      : id(std::move(id_)), name(std::move(name_)), usable(usable_) {}
  std::string id;
  std::string name;
  bool usable = false;
  bool operator==(const MenuDevice&) const = default;
};

struct NewWorkspaceForm {
  std::optional<std::string> emoji;
  // None: this computer.
  std::optional<std::string> device;
};

struct WorkspaceMenuEvent {
  enum class Kind { Select, OpenInWindow, Create, Manage };
  explicit WorkspaceMenuEvent(Kind k) : kind(k) {}
  Kind kind;
  // Select's and OpenInWindow's workspace, Create's title.
  std::string text;
  // Create's icon and device (id, display name).
  std::optional<std::string> icon;
  std::optional<std::pair<std::string, std::string>> device;
};

// One listed workspace.
struct WorkspaceMenuRow {
  std::string id, title;
  std::optional<std::string> icon;
  // A workspace of another device: its label, and whether it is offline.
  std::optional<std::string> device_label;
  bool offline = false;
  bool current = false;
  // Another window shows it.
  bool other_window = false;
  // Neither current nor in another window: the open-in-window button.
  bool open_button = false;
};

// An option of the form's device list.
struct WorkspaceMenuDeviceOption {
  // None: this computer.
  std::optional<std::string> id;
  std::string label;
  bool selected = false;
};

// What the menu's owner does for each event.
struct WorkspaceMenuHandlers {
  std::function<void(const std::string& id)> switch_to;
  std::function<void(const std::string& id)> open_in_window;
  std::function<void(const std::string& title, const std::optional<std::string>& icon,
                     const std::optional<std::pair<std::string, std::string>>& device)>
      create;
  std::function<void()> manage;
};
void apply_workspace_menu_event(const WorkspaceMenuEvent& event, const WorkspaceMenuHandlers& handlers);

class WorkspaceMenu {
 public:
  void set_data(std::vector<core::Workspace> workspaces, std::optional<std::string> current,
                std::vector<std::string> other_window_workspaces, std::vector<MenuDevice> devices);

  // The listed workspaces, in list order.
  std::vector<WorkspaceMenuRow> rows() const;

  // The rows' and items' clicks; a row index out of range does nothing.
  void select(size_t row);
  void open_in_window(size_t row);
  void manage();

  // The form.
  const std::optional<NewWorkspaceForm>& form() const { return form_; }
  const std::string& name() const { return name_; }
  void set_name(std::string text) { name_ = std::move(text); }
  void open_form();
  void cancel_form();
  // Emoji of `workspace_emojis()` by index; out of range does nothing.
  void choose_emoji(size_t index);
  // None: this computer. A device not usable or not listed changes nothing.
  void choose_device(const std::optional<std::string>& device);
  // The device options: none when no device is usable, else this computer
  // (labelled with `local_name`) and each usable device.
  std::vector<WorkspaceMenuDeviceOption> device_options(const std::string& local_name) const;
  // Enter in the name field and "Create": a blank name does nothing.
  void submit_form();

  Signal<> changed;
  Signal<WorkspaceMenuEvent> event;

 private:
  const MenuDevice* device(const std::string& id) const;

  std::vector<core::Workspace> workspaces_;
  std::optional<std::string> current_;
  std::vector<std::string> other_windows_;
  std::vector<MenuDevice> devices_;
  std::optional<NewWorkspaceForm> form_;
  std::string name_;
};

}  // namespace mirvane::desktop
