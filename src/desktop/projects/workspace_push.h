// Sending a workspace of another device to that device ("workspaces.put"
// with the record made the device's own) and the window's notice of a
// push that failed: "Could not update the workspace on {device}: {err}",
// with Retry sending the workspace's current record. Only the latest push
// of a workspace counts; its success clears the notice. Plain C++; UI
// thread.
#pragma once

#include "base/result.h"
#include "core/model/workspaces/workspace.h"
#include "desktop/hub/signal.h"
#include "desktop/service/blocking_job.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace mirvane::desktop {

// The "workspaces.put" params for the workspace's device.
base::codec::Value workspace_put_params(core::Workspace workspace);
// Sends the record to its device through this computer's service; blocks.
base::Status put_workspace_on_device(const core::Workspace& workspace);

class WorkspacePusher {
 public:
  // Sends a record and answers once on the UI thread.
  using Send = std::function<void(core::Workspace, std::function<void(base::Status)>)>;
  // The workspace's current record, for Retry (none: it is gone).
  using Current = std::function<std::optional<core::Workspace>(const std::string& id)>;
  WorkspacePusher(Send send, Current current);

  // Sends a workspace of another device; one of this computer is ignored.
  void push(const core::Workspace& workspace);
  void retry(const std::string& id);

  // The notice shown: the failed workspace listed first, and its text.
  std::optional<std::string> notice_workspace() const;
  std::optional<std::string> notice() const;

  Signal<> changed;

 private:
  Send send_;
  Current current_;
  std::map<std::string, uint64_t> latest_;
  std::map<std::string, std::string> failures_;
  uint64_t sent_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Asks `device` to delete its workspace `id` through this computer's
// service ("workspaces.delete"); blocks. Any reply is success.
base::Status delete_workspace_on_device(const std::string& device, const std::string& id);
// delete_workspace_on_device on `runner`, answered through `post`.
std::function<void(std::string device, std::string id, std::function<void(base::Status)> done)>
workspace_delete_sender(BlockingRunner runner, Post post);

// The pusher's sends: put_workspace_on_device on `runner`, answered
// through `post`.
WorkspacePusher::Send workspace_put_sender(BlockingRunner runner, Post post);

}  // namespace mirvane::desktop
