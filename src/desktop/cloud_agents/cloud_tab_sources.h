// What the Cloud Agent and Zari Bot tabs reach: the service's desktop
// methods (each reply back on the UI thread), and the agent panel's side
// of the hub (the mirrored bots, the imports and syncs that make local bots,
// and opening a bot's chat). An empty function is a part that is gone (the
// agent panel closed): the tabs then act as if there were no bots, and the
// actions that need the panel do nothing.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "core/model/bots/bot_records.h"
#include "desktop/hub/hub_requests.h"
#include "desktop/mirror/mirror_state.h"
#include "desktop/service/blocking_job.h"
#include "desktop/service/service_call.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::desktop {

// One desktop method of the service with its parameters (the device
// already added); `done` runs on the UI thread, once.
using IntegrationCall = std::function<void(std::string method, base::codec::Value params,
                                           std::function<void(base::Result<base::codec::Value>)> done)>;

// `desktop_service_call` on the blocking pool, replies posted back.
IntegrationCall service_integration_call(ServiceTransport transport, BlockingRunner runner, Post post);

// `apply` on the tab's model `M` (held through `weak`) with a reply, only
// while the model lives and still works on `device`, the device the call
// started with.
template <class T, class M, class Apply>
std::function<void(T)> device_bound(std::weak_ptr<M*> weak, std::optional<std::string> device, Apply apply) {
  return [weak = std::move(weak), device = std::move(device), apply = std::move(apply)](T value) mutable {
    auto self = weak.lock();
    if (!self || !reply_still_applies(device, (*self)->device())) return;
    apply(**self, std::move(value));
  };
}

// Calls `method` with `params` plus "device" (when one is chosen); the
// reply, or "the background service is not available" without a call.
void integration_call(const IntegrationCall& call, std::string method, base::codec::Value params,
                      const std::optional<std::string>& device,
                      std::function<void(base::Result<base::codec::Value>)> done);

struct CloudTabSources {
  IntegrationCall call;
  // The mirrored hub state's bots, in the state's order.
  std::function<std::vector<core::Bot>()> bots;
  // The workspace new bots of `device` go to: the panel's active one when
  // it belongs to that device.
  std::function<std::optional<std::string>(const std::optional<std::string>& device)> workspace_for;
  // The hub actions, by payload; each answers on the UI thread.
  std::function<void(base::codec::Value import_cloud_bots,
                     std::function<void(base::Result<std::vector<core::Bot>>)> done)>
      import_cloud_bots;
  std::function<void(base::codec::Value sync_zari_bot, std::function<void(base::Result<core::Bot>)> done)>
      sync_zari_bot;
  std::function<void(base::codec::Value delete_zari_bot)> delete_zari_bot;
  // Opens the bot's chat in the main window and closes the Settings window;
  // the failure's text otherwise.
  std::function<void(std::string bot_id, std::function<void(base::Status)> done)> open_bot_chat;
  // The desktop: the clipboard, the browser (http and https only), and a
  // one-shot timer on the UI thread.
  std::function<void(const std::string&)> copy_text;
  std::function<void(const std::string&)> open_address;
  std::function<void(std::chrono::milliseconds, std::function<void()>)> after;
};

// The sources over the desktop's hub requests and mirror: `state` reads the
// mirrored hub state, `active_workspace` the agent panel's workspace,
// `show_chat` shows a chat thread and closes the Settings window. Without a
// hub (`requests.hub` empty) the hub parts stay empty.
CloudTabSources hub_cloud_tab_sources(IntegrationCall call, HubRequests requests,
                                      std::function<const MirrorState*()> state,
                                      std::function<std::optional<std::string>()> active_workspace,
                                      std::function<void(uint64_t thread)> show_chat);

}  // namespace mirvane::desktop
