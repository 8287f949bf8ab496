/*
 * Makes the blocking device calls for workspaces and keeps track of the pushes that failed. The
 * sender factories wrap such a call in a job for a runner and hand its outcome back through a post
 * function; WorkspacePusher takes its send function from outside and starts no jobs itself. It
 * numbers each push and checks an answer against the newest number of that workspace before
 * touching the failures its notice is read from.
 */
#include "desktop/projects/workspace_push.h"
#include "base/diag.h"

#include "base/codec/codec.h"
#include "core/links/control_socket/control_client.h"
#include "core/model/i18n/i18n.h"

#include <cstdio>

namespace mirvane::desktop {

namespace codec = base::codec;

codec::Value workspace_put_params(core::Workspace workspace) {
  // Unset, they are written as null: the device sees them cleared.
  workspace.device.reset();
  workspace.device_name.reset();
  codec::Value params = codec::Value::object();
  auto record = codec::to_value(workspace);
  params.set("workspace", record.ok() ? std::move(record).value() : codec::Value());
  return params;
}

base::Status put_workspace_on_device(const core::Workspace& workspace) {
  // A workspace without a device needs no call and counts as sent.
  if (!workspace.device) return base::ok_status();
  auto sent = core::device_rpc_call(workspace.device, "workspaces.put", workspace_put_params(workspace), std::nullopt);
  if (!sent.ok()) return std::move(sent).error();
  return base::ok_status();
}

base::Status delete_workspace_on_device(const std::string& device, const std::string& id) {
  codec::Value params = codec::Value::object();
  params.set("id", codec::Value(id));
  auto sent = core::device_rpc_call(device, "workspaces.delete", params, std::nullopt);
  if (!sent.ok()) return std::move(sent).error();
  return base::ok_status();
}

std::function<void(std::string, std::string, std::function<void(base::Status)>)> workspace_delete_sender(
    BlockingRunner runner, Post post) {
  // The closure keeps its own runner and post, so one sender serves repeated calls. Device and id
  // are moved into the job, which may outlast the caller's variables.
  return [runner = std::move(runner), post = std::move(post)](std::string device, std::string id,
                                                               std::function<void(base::Status)> done) {
    run_blocking<bool>(
        runner, post,
        [device = std::move(device), id = std::move(id)]() -> base::Result<bool> {
          auto asked = delete_workspace_on_device(device, id);
          if (!asked.ok()) return std::move(asked).error();
          // The bool only fills the result type: success is this value, and the answer below turns
          // it back into a Status.
          return true;
        },
        [done = std::move(done)](base::Result<bool> r) {
          done(r.ok() ? base::ok_status() : base::Status(std::move(r).error()));
        });
  };
}

WorkspacePusher::Send workspace_put_sender(BlockingRunner runner, Post post) {
  return [runner = std::move(runner), post = std::move(post)](core::Workspace ws,
                                                               std::function<void(base::Status)> done) {
    run_blocking<bool>(
        runner, post,
        [ws = std::move(ws)]() -> base::Result<bool> {
          auto put = put_workspace_on_device(ws);
          if (!put.ok()) return std::move(put).error();
          return true;
        },
        [done = std::move(done)](base::Result<bool> r) {
          done(r.ok() ? base::ok_status() : base::Status(std::move(r).error()));
        });
  };
}

WorkspacePusher::WorkspacePusher(Send send, Current current) : send_(std::move(send)), current_(std::move(current)) {}

void WorkspacePusher::push(const core::Workspace& workspace) {
  if (!workspace.device || !send_) return;
  // One counter serves all workspaces. If A gets 1, B gets 2 and A again gets 3, the answer to 1
  // is ignored while that to 2 still counts for B.
  const uint64_t token = ++sent_;
  // Recorded before sending, so an answer that arrives inside send_ already finds its number.
  latest_[workspace.id] = token;
  // Taken now, so a failure names the device this push was meant for; without a name the device id
  // is shown.
  const std::string device = workspace.device_name.value_or(*workspace.device);
  send_(workspace, [this, alive = std::weak_ptr<bool>(alive_), id = workspace.id, device,
                    token](base::Status sent) {
    // Expiry has to be tested first: after the pusher is destroyed, latest_ must not be read.
    if (alive.expired() || latest_[id] != token) return;
    if (sent.ok()) {
      // Nothing erased means no failure was listed, so an ordinary success notifies nobody.
      if (failures_.erase(id) == 0) return;
    } else {
      base::diag_warn("could not update the workspace", {{"device", device}, {"error", sent.error().full()}});
      failures_[id] = core::i18n_translate_fmt("Could not update the workspace on {device}: {err}",
                                               {{"device", device}, {"err", sent.error().full()}});
    }
    changed.notify();
  });
}

// The old failure stays listed while the resend is under way. The record is fetched afresh, so
// edits made since the failed push go out too.
void WorkspacePusher::retry(const std::string& id) {
  std::optional<core::Workspace> ws = current_ ? current_(id) : std::nullopt;
  if (ws) return push(*ws);
  // Gone meanwhile: nothing is left to update.
  if (failures_.erase(id) > 0) changed.notify();
}

// The map is sorted by id, so of several failures the smallest id is shown, and the next follows
// once it is cleared. notice() reads the same entry, which keeps text and id together.
std::optional<std::string> WorkspacePusher::notice_workspace() const {
  if (failures_.empty()) return std::nullopt;
  return failures_.begin()->first;
}

std::optional<std::string> WorkspacePusher::notice() const {
  if (failures_.empty()) return std::nullopt;
  return failures_.begin()->second;
}

}  // namespace mirvane::desktop
