#include "desktop/projects/workspaces_page_model.h"

namespace mirvane::desktop {

namespace codec = base::codec;

WorkspacesPageModel::WorkspacesPageModel(WorkspacesPageSources sources, std::optional<std::string> device)
    : sources_(std::move(sources)), device_(std::move(device)) {}

WorkspacesListing WorkspacesPageModel::listing() const {
  const MirrorState* s = sources_.state ? sources_.state() : nullptr;
  if (!s) return {};
  const bool usable = !device_ || (sources_.device_usable && sources_.device_usable(*device_));
  const auto active = sources_.active_workspace ? sources_.active_workspace() : std::nullopt;
  return workspaces_listing(*s, device_, usable, active,
                            sources_.has_core ? sources_.has_core : core::HasCore([](std::string_view) { return true; }));
}

void WorkspacesPageModel::choose_device(std::optional<std::string> device) {
  if (editor_) return;
  device_ = std::move(device);
  pending_delete_.reset();
  error_.reset();
  changed.notify();
}

void WorkspacesPageModel::open_editor(std::optional<std::string> id) {
  const MirrorState* s = sources_.state ? sources_.state() : nullptr;
  if (!s) return;
  editor_ = workspace_editor_open(s->store.workspaces, id);
  pending_delete_.reset();
  changed.notify();
}

void WorkspacesPageModel::set_editor_title(std::string text) {
  if (editor_) editor_->title_input = std::move(text);
}

void WorkspacesPageModel::set_editor_icon(std::string icon) {
  if (!editor_) return;
  editor_->icon = std::move(icon);
  changed.notify();
}

void WorkspacesPageModel::cancel_editor() {
  editor_.reset();
  changed.notify();
}

void WorkspacesPageModel::save_editor() {
  if (!editor_ || !sources_.save) return;
  std::optional<std::pair<std::string, std::string>> device;
  if (device_) {
    const MirrorState* s = sources_.state ? sources_.state() : nullptr;
    device.emplace(*device_, s ? device_display_name(*s, *device_, std::nullopt) : *device_);
  }
  auto save = workspace_editor_save(*editor_, std::move(device));
  if (!save) return;
  sources_.save(*save);
  editor_.reset();
  changed.notify();
}

void WorkspacesPageModel::request_delete(const std::string& id) {
  pending_delete_ = id;
  changed.notify();
}

void WorkspacesPageModel::cancel_delete() {
  pending_delete_.reset();
  changed.notify();
}

void WorkspacesPageModel::confirm_delete(const std::string& id) {
  pending_delete_.reset();
  error_.reset();
  if (sources_.act) {
    codec::Value action = codec::Value::object();
    action.set("DeleteWorkspace", codec::Value(id));
    std::weak_ptr<bool> alive = alive_;
    sources_.act(std::move(action), [this, alive](base::Result<codec::Value> r) {
      if (alive.expired() || r.ok()) return;
      error_ = r.error().full();
      changed.notify();
    });
  }
  changed.notify();
}

}  // namespace mirvane::desktop
