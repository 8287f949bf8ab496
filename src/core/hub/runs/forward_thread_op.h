// A thread operation (dispatch, retry, removal of a queued prompt, stop,
// answer, steer) sent to the device that runs the thread. The reply is not
// used; a failure is written to standard error and also shown as the
// thread's note, "{method} on another device failed: {error}", so the user
// sees that the operation did not happen; the note stays until a later
// operation on the thread gets through. Nothing is retried.
#pragma once

#include "base/codec/value.h"
#include "base/unique_function.h"
#include "core/hub/actor/hub.h"
#include "core/hub/runs/prompt_delivery.h"

#include <cstdint>
#include <optional>
#include <string>

namespace mirvane::core {

// Starts the operation as a task of the hub; returns at once. With `done`,
// the device's verdict goes to it (none on success, else the error) instead
// of the note and the log line.
void forward_thread_operation(const HubCtx& ctx, std::uint64_t thread_id, std::string device,
                              std::string method, base::codec::Value params,
                              DeviceCall call = {},
                              base::UniqueFunction<void(std::optional<std::string>)> done = {});

// The failure's step: the note, kept over the owner's updates, and a
// change notice.
void hub_forward_failed(HubActor& hub, const HubCtx& ctx, std::uint64_t thread_id,
                        const std::string& method, const std::string& error);
// A later operation got through: an earlier failure's note goes.
void hub_forward_succeeded(HubActor& hub, const HubCtx& ctx, std::uint64_t thread_id);

}  // namespace mirvane::core
