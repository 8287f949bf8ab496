// The Settings page "Workspaces" as a model: the device listed, the
// deletion waiting for confirmation, the page's error and the workspace
// editor. The listing is read from the mirrored hub state on every draw;
// creating, changing and deleting go to the owner (the agent panel and the
// hub). Plain C++; UI thread.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "desktop/hub/signal.h"
#include "desktop/mirror/mirror_state.h"
#include "desktop/projects/workspace_editor.h"
#include "desktop/projects/workspaces_listing.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace mirvane::desktop {

struct WorkspacesPageSources {
  std::function<const MirrorState*()> state;
  // The workspace this window shows.
  std::function<std::optional<std::string>()> active_workspace;
  // The agent panel's create and update; empty when it is gone.
  std::function<void(const WorkspaceSave& save)> save;
  // `Hub::act`.
  std::function<void(base::codec::Value action, std::function<void(base::Result<base::codec::Value>)> done)> act;
  // Asks `device` to delete its workspace `id` ("workspaces.delete");
  // answers once on the UI thread. Empty: no device is asked.
  std::function<void(std::string device, std::string id, std::function<void(base::Status)> done)> delete_on_device;
  std::function<bool(const std::string& device)> device_usable;
  core::HasCore has_core;
};

class WorkspacesPageModel {
 public:
  WorkspacesPageModel(WorkspacesPageSources sources, std::optional<std::string> device);

  WorkspacesListing listing() const;
  const std::optional<std::string>& device() const { return device_; }
  const std::optional<std::string>& pending_delete() const { return pending_delete_; }
  const std::optional<std::string>& error() const { return error_; }
  const std::optional<WorkspaceEditor>& editor() const { return editor_; }

  // The page's device selector: the choice, new or not, drops the pending
  // delete and the error.
  void choose_device(std::optional<std::string> device);
  // The mirrored hub state; none once the window's panel is gone.
  const MirrorState* mirror() const { return sources_.state ? sources_.state() : nullptr; }
  // None: a new workspace.
  void open_editor(std::optional<std::string> id);
  void set_editor_title(std::string text);
  void set_editor_icon(std::string icon);
  void cancel_editor();
  void save_editor();
  void request_delete(const std::string& id);
  void cancel_delete();
  // A workspace of a device that runs the service is deleted there first;
  // only once that device has done so is it deleted here.
  void confirm_delete(const std::string& id);

  Signal<> changed;

 private:
  WorkspacesPageSources sources_;
  std::optional<std::string> device_;
  std::optional<std::string> pending_delete_;
  std::optional<std::string> error_;
  std::optional<WorkspaceEditor> editor_;
  void delete_here(const std::string& id);
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace mirvane::desktop
