// The desktop's requests to the service (`hello`, `act`, `defer_restart`),
// forwarded by the control listener from any thread and run on the hub's
// thread. Each answers with a JSON value or an error text.
#pragma once

#include "base/codec/value.h"
#include "base/oneshot.h"
#include "core/model/desktop_core/action.h"
#include "core/hub/actor/hub.h"
#include "core/links/inbox/hub_queue.h"

#include <boost/asio/any_io_executor.hpp>

#include <filesystem>
#include <optional>
#include <string>

namespace mirvane::core {

// Runs a decoded action on the hub (in the current step). A JSON result or
// an error text.
HubReply apply_desktop_edits(HubActor& hub, const Action& action, const HubCtx& ctx);

// The `hello` reply for this process.
base::codec::Value service_hello(bool local_idle);

// Opens the desktop-request channel on the hub's executor `ex`, replacing
// an earlier one. Requests reach the hub through `ctx`.
void desktop_request_task_start(const HubCtx& ctx, boost::asio::any_io_executor ex);
// Closes the channel: later requests are refused.
void desktop_request_task_stop();

// Where the channel stands: not yet opened (the service is starting), open,
// or closed again (the service began to stop).
enum class DesktopChannel { not_started, open, closed };
DesktopChannel desktop_request_channel_state();

// Sends one desktop request to the hub; the reply arrives through `reply`
// (closed without a value when the hub drops it). False, with nothing sent,
// when the channel is closed. A `snapshot` answers with its JSON text
// already written, as a string value: megabytes of threads are written
// once, straight from the record.
bool desktop_request_send(std::string method, base::codec::Value params,
                          base::OneShotSender<HubReply> reply);

// The deferred restart: the target recorded by `defer_restart` and the
// flag set once the local work has finished after it.
std::optional<std::filesystem::path> deferred_restart_target_take();

}  // namespace mirvane::core
