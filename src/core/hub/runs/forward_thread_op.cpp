/*
 * Carries out a thread operation on another device and turns the result into what the thread
 * shows. The hub task spawned by forward_thread_operation starts the device call on the agent
 * runtime and waits for its Status through a one-shot. Without a `done` callback, the result goes
 * back into the hub through rt_local_ctx_update, which applies hub_forward_failed or
 * hub_forward_succeeded. Those two share the run's forward_failure and note: the first writes one
 * text to both, the second compares them to decide whether the note may go.
 */
#include "core/hub/runs/forward_thread_op.h"

#include "base/diag.h"
#include "base/net/asio_names.h"
#include "base/runtime.h"
#include "core/model/rt/local_task.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

namespace mirvane::core {

namespace codec = base::codec;

void hub_forward_failed(HubActor& hub, const HubCtx& ctx, std::uint64_t thread_id,
                        const std::string& method, const std::string& error) {
  std::string note = fmt::format("{} on another device failed: {}", method, error);
  hub_run(hub.state, thread_id).forward_failure = note;
  hub_run(hub.state, thread_id).note = std::move(note);
  hub_emit(ctx, HubEvent::thread_changed(thread_id));
  hub_touch(ctx);
}

void hub_forward_succeeded(HubActor& hub, const HubCtx& ctx, std::uint64_t thread_id) {
  auto& s = hub.state;
  auto* failure = hub_run_get(s, thread_id, &ThreadRun::forward_failure);
  if (!failure) return;
  // The note goes if it still equals the recorded failure; a different text written there since
  // then belongs to something else and stays.
  if (auto* note = hub_run_get(s, thread_id, &ThreadRun::note); note && *note == *failure)
    hub_run_reset(s, thread_id, &ThreadRun::note);
  // This reset comes last because `failure` points into this field and the comparison above reads
  // it.
  hub_run_reset(s, thread_id, &ThreadRun::forward_failure);
  hub_emit(ctx, HubEvent::thread_changed(thread_id));
  hub_touch(ctx);
}

void forward_thread_operation(const HubCtx& ctx, std::uint64_t thread_id, std::string device,
                              std::string method, codec::Value params, DeviceCall call,
                              base::UniqueFunction<void(std::optional<std::string>)> done) {
  if (!call) call = device_call_default();
  rt_local_detach(rt_local_spawn(
      ctx, [thread_id, device = std::move(device), method = std::move(method),
            params = std::move(params), call = std::move(call),
            done = std::move(done)](HubCtx c) mutable
      -> asio::awaitable<void> {
        // The request waits on the runtime, not on the hub's thread.
        auto [tx, rx] = base::make_oneshot<base::Status>();
        asio::co_spawn(
            base::agent_runtime().executor(),
            [call, device, method, params = std::move(params),
             tx = std::move(tx)]() mutable -> asio::awaitable<void> {
              auto sender = std::move(tx);
              auto r = co_await call(device, method, std::move(params));
              sender.send(r.ok() ? base::Status{} : base::Status(std::move(r).error()));
            },
            asio::detached);
        auto outcome = co_await rx.async_receive(asio::use_awaitable);
        std::string error;
        // No outcome means the sender went away without sending, which is kept apart from a Status
        // that carries the device's own error.
        if (!outcome) error = "the agent runtime stopped";
        else if (!outcome->ok()) error = outcome->error().full();
        // With a callback, the task ends here on success and failure alike, so the thread's note
        // and forward_failure are left as they were.
        if (done) {
          done(error.empty() ? std::nullopt : std::optional<std::string>(std::move(error)));
          co_return;
        }
        if (error.empty()) {
          (void)rt_local_ctx_update(c, [&](HubActor& h, const HubCtx& hc) {
            hub_forward_succeeded(h, hc, thread_id);
          });
          co_return;
        }
        base::diag(fmt::format("{} on another device failed: {}", method, error));
        (void)rt_local_ctx_update(c, [&](HubActor& h, const HubCtx& hc) {
          hub_forward_failed(h, hc, thread_id, method, error);
        });
      }));
}

}  // namespace mirvane::core
