/*
 * Builds the set of functions through which the cloud tabs reach the background service and the
 * agent panel's hub. Service calls pass through one wrapped call that carries its own transport,
 * runner and post, while hub actions go out with a captured copy of the hub requests. The bots and
 * the active workspace are looked up again at each call, so the tabs get the mirror as it stands
 * then, not as it was when the sources were built.
 */
#include "desktop/cloud_agents/cloud_tab_sources.h"

#include "desktop/mirror/mirror_state.h"

namespace mirvane::desktop {

namespace codec = base::codec;

IntegrationCall service_integration_call(ServiceTransport transport, BlockingRunner runner, Post post) {
  return [transport = std::move(transport), runner = std::move(runner), post = std::move(post)](
             std::string method, codec::Value params, std::function<void(base::Result<codec::Value>)> done) {
    desktop_service_call<codec::Value>(transport, runner, post, std::move(method), std::move(params),
                                       std::move(done));
  };
}

void integration_call(const IntegrationCall& call, std::string method, codec::Value params,
                      const std::optional<std::string>& device,
                      std::function<void(base::Result<codec::Value>)> done) {
  // Without a call, `done` runs before this returns, so the caller's own state must be ready for
  // the reply beforehand.
  if (!call) return done(base::Error("the background service is not available"));
  call(std::move(method), rpc_params_with_device(std::move(params), device), std::move(done));
}

CloudTabSources hub_cloud_tab_sources(IntegrationCall call, HubRequests requests,
                                      std::function<const MirrorState*()> state,
                                      std::function<std::optional<std::string>()> active_workspace,
                                      std::function<void(uint64_t thread)> show_chat) {
  CloudTabSources s;
  s.call = std::move(call);
  // Here `call` alone is set. Invoking an empty std::function throws, so users test a hub part
  // before calling it.
  if (!requests.hub) return s;
  s.bots = [state] {
    const MirrorState* st = state ? state() : nullptr;
    return st ? mirror_bots(*st) : std::vector<core::Bot>{};
  };
  s.workspace_for = [state, active_workspace](const std::optional<std::string>& device) -> std::optional<std::string> {
    const std::optional<std::string> active = active_workspace ? active_workspace() : std::nullopt;
    const MirrorState* st = state ? state() : nullptr;
    if (!active || !st) return std::nullopt;
    // Id and device must both match: with a workspace of device "a" active, asking for "b" or for
    // no device gives nullopt.
    for (const core::Workspace& w : st->store.workspaces)
      if (w.id == *active && w.device == device) return active;
    return std::nullopt;
  };
  s.import_cloud_bots = [requests](codec::Value payload,
                                   std::function<void(base::Result<std::vector<core::Bot>>)> done) {
    hub_import_cloud_bots(requests, std::move(payload), std::move(done));
  };
  s.sync_zari_bot = [requests](codec::Value payload, std::function<void(base::Result<core::Bot>)> done) {
    hub_sync_zari_bot(requests, std::move(payload), std::move(done));
  };
  s.delete_zari_bot = [requests](codec::Value payload) {
    codec::Value action = codec::Value::object();
    action.set("DeleteZariBot", std::move(payload));
    // The reply is dropped, so a failed delete is not reported to the tab through this function.
    requests.hub->act(std::move(action), [](base::Result<codec::Value>) {});
  };
  s.open_bot_chat = [requests, show_chat](std::string bot_id, std::function<void(base::Status)> done) {
    hub_open_bot_chat(requests, std::move(bot_id), [show_chat, done = std::move(done)](base::Result<uint64_t> id) {
      // On failure the chat is not shown and `done` gets the error; on success the chat is shown
      // before `done` runs.
      if (!id.ok()) return done(std::move(id).error());
      if (show_chat) show_chat(*id);
      done(base::Status());
    });
  };
  return s;
}

}  // namespace mirvane::desktop
