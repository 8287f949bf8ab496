/*
 * Holds the page's own state (device, pending delete, error, editor) and passes the real changes
 * on through the sources. A change that must be drawn ends with the changed signal, on which the
 * page reads the listing afresh from the mirror. Deleting takes two steps, a request and a
 * confirmation; for a workspace of another device running the service, that device answers before
 * the hub is told. Answers that come after the model is gone are dropped by means of a weak alive
 * mark.
 */
#include "desktop/projects/workspaces_page_model.h"

#include "core/model/i18n/i18n.h"
#include "core/model/lookup/workspace_lookup.h"

namespace mirvane::desktop {

namespace codec = base::codec;

WorkspacesPageModel::WorkspacesPageModel(WorkspacesPageSources sources, std::optional<std::string> device)
    : sources_(std::move(sources)), device_(std::move(device)) {}

WorkspacesListing WorkspacesPageModel::listing() const {
  const MirrorState* s = sources_.state ? sources_.state() : nullptr;
  // No mirror gives a default listing: no rows and empty lines.
  if (!s) return {};
  // This device always counts as usable; a chosen one does not when no check was supplied.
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

// No signal here: a redraw would rebuild the title field while it is being typed in.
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
  // None when the editor cannot be saved, as with an empty title: it then stays open.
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

namespace {

// What the page says when the workspace's device did not delete it.
std::string device_delete_failure(const std::string& device, const base::Error& error) {
  const std::string err = error.full();
  // An older device is recognised only by this text in its answer, so the wording must match.
  if (err.find("unknown method") != std::string::npos)
    return core::i18n_translate_fmt(
        "Mirvane on {device} is too old to delete its workspaces from here: update it there first.",
        {{"device", device}});
  return core::i18n_translate_fmt("Could not delete the workspace on {device}: {err}",
                                  {{"device", device}, {"err", err}});
}

}  // namespace

void WorkspacesPageModel::confirm_delete(const std::string& id) {
  pending_delete_.reset();
  error_.reset();
  const MirrorState* s = mirror();
  const core::Workspace* w = s ? core::snapshot_find_by_id(s->store.workspaces, id) : nullptr;
  // A workspace the mirror no longer has counts as not plain SSH, but with no device to ask its
  // deletion goes straight to the hub.
  const bool plain_ssh =
      w && (sources_.has_core ? core::workspace_is_plain_ssh(*w, sources_.has_core) : core::workspace_is_plain_ssh(*w));
  if (w && w->device && !plain_ssh && sources_.delete_on_device) {
    // The device keeps its own copy: it deletes it first, or the next sync
    // would bring the workspace back.
    const std::string name = device_display_name(*s, *w->device, w->device_name);
    std::weak_ptr<bool> alive = alive_;
    // The id and name are copied, as the answer can come after this call has returned. A failure
    // ends in the callback, so the hub keeps its workspace.
    sources_.delete_on_device(*w->device, id, [this, alive, id, name](base::Status asked) {
      if (alive.expired()) return;
      if (!asked.ok()) {
        error_ = device_delete_failure(name, asked.error());
        changed.notify();
        return;
      }
      delete_here(id);
      changed.notify();
    });
    // Draws the page without the question while the device is being asked.
    changed.notify();
    return;
  }
  delete_here(id);
  changed.notify();
}

void WorkspacesPageModel::delete_here(const std::string& id) {
  if (!sources_.act) return;
  codec::Value action = codec::Value::object();
  action.set("DeleteWorkspace", codec::Value(id));
  std::weak_ptr<bool> alive = alive_;
  // Success changes nothing here: the row goes once the mirrored state no longer has the
  // workspace. Only a failure needs a signal.
  sources_.act(std::move(action), [this, alive](base::Result<codec::Value> r) {
    if (alive.expired() || r.ok()) return;
    error_ = r.error().full();
    changed.notify();
  });
}

}  // namespace mirvane::desktop
