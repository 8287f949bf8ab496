/*
 * Turns the workspaces and devices last handed to the menu into rows and form options, and turns
 * clicks and the filled form into events. Lists are worked out afresh from the stored data on each
 * call, so nothing derived is cached. One signal tells the view that its data or form changed, the
 * other carries a request to the owner, which can route it to its handlers through the free
 * function here.
 */
#include "desktop/shell/workspace_menu.h"

#include "base/utf8.h"
#include "core/model/i18n/i18n.h"
#include "core/model/ssh_records/servers.h"
#include "desktop/projects/avatars.h"

#include <algorithm>

namespace mirvane::desktop {

namespace {

// A stored empty device names this computer too.
std::optional<std::string> device_of(const core::Workspace& ws) {
  if (ws.device && ws.device->empty()) return std::nullopt;
  return ws.device;
}

}  // namespace

// Passes on just the fields that the event's kind fills in. A handler left unset drops its event
// silently.
void apply_workspace_menu_event(const WorkspaceMenuEvent& e, const WorkspaceMenuHandlers& h) {
  using K = WorkspaceMenuEvent::Kind;
  switch (e.kind) {
    case K::Select:
      if (h.switch_to) h.switch_to(e.text);
      return;
    case K::OpenInWindow:
      if (h.open_in_window) h.open_in_window(e.text);
      return;
    case K::Create:
      if (h.create) h.create(e.text, e.icon, e.device);
      return;
    case K::Manage:
      if (h.manage) h.manage();
      return;
  }
}

void WorkspaceMenu::set_data(std::vector<core::Workspace> workspaces, std::optional<std::string> current,
                             std::vector<std::string> other_window_workspaces, std::vector<MenuDevice> devices) {
  workspaces_ = std::move(workspaces);
  current_ = std::move(current);
  other_windows_ = std::move(other_window_workspaces);
  devices_ = std::move(devices);
  // Notified after all four members are replaced, so a listener that calls `rows()` never sees new
  // workspaces beside old devices. An open form is left as it is.
  changed.notify();
}

// The pointer leads into `devices_` and holds until `set_data` replaces that list.
const MenuDevice* WorkspaceMenu::device(const std::string& id) const {
  auto it = std::find_if(devices_.begin(), devices_.end(), [&](const MenuDevice& d) { return d.id == id; });
  return it == devices_.end() ? nullptr : &*it;
}

std::vector<WorkspaceMenuRow> WorkspaceMenu::rows() const {
  std::vector<WorkspaceMenuRow> out;
  for (const auto& ws : workspaces_) {
    // With no current workspace this is false for every row.
    const bool current = current_ == ws.id;
    const std::optional<std::string> dev = device_of(ws);
    const MenuDevice* known = dev ? device(*dev) : nullptr;
    // Another device's workspace shows while that device can take work;
    // an SSH server's and the current one always.
    if (!current && dev && !core::is_ssh_device_id(*dev) && !(known && known->usable)) continue;
    WorkspaceMenuRow row;
    row.id = ws.id;
    row.title = ws.title;
    row.icon = ws.icon;
    if (dev) {
      // The listed name wins, then the name stored with the workspace, then the bare id.
      if (known)
        row.device_label = known->name;
      else
        row.device_label = ws.device_name && !ws.device_name->empty() ? *ws.device_name : *dev;
      // Given the filter above, only the current workspace or one on an SSH server can be offline
      // here: a current workspace on a listed device that is not usable stays, with this set.
      row.offline = !(known && known->usable);
    }
    row.current = current;
    row.other_window = std::find(other_windows_.begin(), other_windows_.end(), ws.id) != other_windows_.end();
    row.open_button = !row.current && !row.other_window;
    out.push_back(std::move(row));
  }
  return out;
}

// `row` counts shown rows, not stored workspaces: with three stored and the second filtered out,
// row 1 is the third.
void WorkspaceMenu::select(size_t row) {
  const auto shown = rows();
  if (row >= shown.size()) return;
  WorkspaceMenuEvent e(WorkspaceMenuEvent::Kind::Select);
  e.text = shown[row].id;
  event.notify(e);
}

void WorkspaceMenu::open_in_window(size_t row) {
  const auto shown = rows();
  if (row >= shown.size()) return;
  WorkspaceMenuEvent e(WorkspaceMenuEvent::Kind::OpenInWindow);
  e.text = shown[row].id;
  event.notify(e);
}

void WorkspaceMenu::manage() { event.notify(WorkspaceMenuEvent(WorkspaceMenuEvent::Kind::Manage)); }

void WorkspaceMenu::open_form() {
  const auto& emojis = workspace_emojis();
  NewWorkspaceForm f;
  // The suggested icon moves on with the number of workspaces and wraps round: with as many
  // workspaces as emojis the index is 0 again. The emoji list must not be empty.
  f.emoji = std::string(emojis[workspaces_.size() % emojis.size()]);
  form_ = std::move(f);
  changed.notify();
}

void WorkspaceMenu::cancel_form() {
  form_.reset();
  changed.notify();
}

void WorkspaceMenu::choose_emoji(size_t index) {
  const auto& emojis = workspace_emojis();
  if (!form_ || index >= emojis.size()) return;
  form_->emoji = std::string(emojis[index]);
  changed.notify();
}

void WorkspaceMenu::choose_device(const std::optional<std::string>& id) {
  if (!form_) return;
  if (id) {
    const MenuDevice* d = device(*id);
    // Refused before the form is touched, so the earlier choice stays.
    if (!d || !d->usable) return;
  }
  form_->device = id;
  changed.notify();
}

std::vector<WorkspaceMenuDeviceOption> WorkspaceMenu::device_options(const std::string& local_name) const {
  std::vector<WorkspaceMenuDeviceOption> out;
  // Without a usable device there is nothing to choose between, so not even this computer is
  // offered.
  const bool any = std::any_of(devices_.begin(), devices_.end(), [](const MenuDevice& d) { return d.usable; });
  if (!any) return out;
  const std::optional<std::string> chosen = form_ ? form_->device : std::nullopt;
  WorkspaceMenuDeviceOption self;
  self.label = core::i18n_translate_fmt("This machine ({name})", {{"name", local_name}});
  self.selected = !chosen;
  out.push_back(std::move(self));
  for (const auto& d : devices_) {
    if (!d.usable) continue;
    WorkspaceMenuDeviceOption o;
    o.id = d.id;
    o.label = d.name;
    o.selected = chosen == d.id;
    out.push_back(std::move(o));
  }
  return out;
}

void WorkspaceMenu::submit_form() {
  if (!form_) return;
  // "  Docs " becomes "Docs"; a name of spaces alone ends up empty and leaves the form open.
  std::string title(base::trim_unicode_space(name_));
  if (title.empty()) return;
  WorkspaceMenuEvent e(WorkspaceMenuEvent::Kind::Create);
  e.text = std::move(title);
  e.icon = form_->emoji;
  // A device gone from the list since: the workspace stays here.
  if (form_->device)
    if (const MenuDevice* d = device(*form_->device)) e.device = std::make_pair(d->id, d->name);
  // The event already holds its own copies of the form's values, so the form can go first;
  // listeners to `event` then find it closed.
  form_.reset();
  changed.notify();
  event.notify(e);
}

}  // namespace mirvane::desktop
