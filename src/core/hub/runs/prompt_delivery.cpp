/*
 * Carries a queued prompt to the device that runs its thread and books the result in the hub
 * state. The work is split in two: deliver_prompt_elsewhere is a coroutine that works on its own
 * copies and touches no hub state, and hub_prompt_delivered later applies its HubReply in a hub
 * step. The string alternative of that HubReply means failure and the codec value means success.
 * The two network operations are passed in as functions, with the defaults built here.
 */
#include "core/hub/runs/prompt_delivery.h"

#include "base/codec/codec.h"
#include "base/diag.h"
#include "base/net/asio_names.h"
#include "core/hub/actor/turn_hooks.h"
#include "core/hub/runs/prompt_outbox.h"
#include "core/hub/runs/send_attachments.h"
#include "core/links/live/feed_client.h"
#include "core/model/threads/feed_records.h"
#include "core/model/threads/thread_copies.h"

#include <fmt/format.h>

#include <algorithm>

namespace mirvane::core {

namespace codec = base::codec;

DeviceCall device_call_default() {
  return [](const std::string& device, std::string method,
            codec::Value params) -> asio::awaitable<base::Result<codec::Value>> {
    auto r = co_await device_mirvane_call(device, std::move(method), std::move(params));
    co_return r;
  };
}

AttachmentSender attachment_sender_default() {
  return [](const std::string& device,
            const UserMessage& message) -> asio::awaitable<AttachmentPaths> {
    auto r = co_await send_attachments_to_device(attachment_call_default(), device, message.images,
                                                 message.attachment_machines);
    co_return r;
  };
}

base::Result<codec::Value> prompt_params(const Thread& thread, const std::string& turn_id,
                                         const UserMessage& message) {
  // Works on a copy, so the caller's thread keeps its machine fields, which describe the thread as
  // seen from this device.
  Thread meta = thread_without_items(thread);
  meta.machine.reset();
  meta.machine_name.reset();
  auto t = codec::to_value(meta);
  if (!t.ok()) return std::move(t).error();
  auto m = codec::to_value(message);
  if (!m.ok()) return std::move(m).error();
  codec::Value p = codec::Value::object();
  p.set("thread", std::move(*t));
  p.set("turn_id", codec::Value(turn_id));
  p.set("message", std::move(*m));
  return p;
}

// The arguments are taken by value because the coroutine suspends; references could outlive what
// the caller passed.
asio::awaitable<HubReply> deliver_prompt_elsewhere(DeviceCall call, AttachmentSender attach,
                                                   std::string device, Thread thread,
                                                   std::string turn_id, UserMessage message) {
  // The attachments go first because the message must name their paths on the target device. If
  // moving them fails, the attempt ends here and threads.prompt is not called.
  if (!message.images.empty()) {
    auto moved = co_await attach(device, message);
    if (auto* err = std::get_if<std::string>(&moved)) co_return HubReply(*err);
    message.images = std::get<std::vector<std::filesystem::path>>(std::move(moved));
    // The map is keyed by the old paths, which the message no longer holds.
    message.attachment_machines.clear();
  }
  auto params = prompt_params(thread, turn_id, message);
  if (!params.ok()) co_return HubReply(params.error().full());
  auto reply = co_await call(device, "threads.prompt", std::move(*params));
  if (!reply.ok()) co_return HubReply(reply.error().full());
  co_return HubReply(std::move(*reply));
}

void hub_prompt_delivered(HubActor& hub, const HubCtx& ctx, std::uint64_t thread_id,
                          const std::string& turn_id, const HubReply& outcome) {
  auto& s = hub.state;
  const bool known = hub_state_thread(s, thread_id) != nullptr;
  // Read before the outbox changes below, since refresh_outbox_note is given the earlier failure
  // note to work with.
  const auto before = outbox_failure_note(s, thread_id);
  auto* box = hub_run_get(s, thread_id, &ThreadRun::outbox);
  const auto* err = std::get_if<std::string>(&outcome);
  std::optional<Live> live;
  if (err) {
    base::diag(fmt::format("threads.prompt on another device failed: {}", *err));
    if (box) {
      auto& list = *box;
      auto p = std::find_if(list.begin(), list.end(),
                            [&](const PendingPrompt& x) { return x.turn_id == turn_id; });
      if (p != list.end()) p->state.state = PromptState::Failed{*err};
    }
  } else {
    const auto& value = std::get<codec::Value>(outcome);
    const auto* live_v = value.is_object() ? value.find("live") : nullptr;
    // A missing or unreadable "live" leaves the run state as it was, but the prompt still leaves
    // the outbox, because the device did accept it.
    if (live_v && known)
      if (auto read = codec::from_value<Live>(*live_v); read.ok()) live = std::move(read).value();
    if (live) {
      if (live->running) s.running.insert(thread_id);
      else s.running.erase(thread_id);
      if (live->steer) hub_run(s, thread_id).steerable = true;
      else hub_run_reset(s, thread_id, &ThreadRun::steerable);
      hub_run(s, thread_id).remote_pending = live->pending;
    }
    if (box) {
      auto& list = *box;
      list.erase(std::remove_if(list.begin(), list.end(),
                                [&](const PendingPrompt& p) { return p.turn_id == turn_id; }),
                 list.end());
      if (list.empty()) hub_run_reset(s, thread_id, &ThreadRun::outbox);
    }
  }
  if (known) {
    hub_sync_pending_queue(s, thread_id);
    // The device's note applies only when no failed prompt is left. If "a" has failed and the
    // reply for "b" brings the note "busy", the failure text of "a" stays on show.
    if (live && !outbox_failure_note(s, thread_id)) {
      if (live->note) hub_run(s, thread_id).note = *live->note;
      else hub_run_reset(s, thread_id, &ThreadRun::note);
    } else {
      refresh_outbox_note(s, thread_id, before);
    }
  }
  // Runs for an unknown thread too, so a scheduled run waiting on this turn ends even if its
  // thread was deleted meanwhile.
  if (err) hub_turn_finished(s, ctx, turn_id, *err);
  hub_emit(ctx, HubEvent::thread_changed(thread_id));
  hub_touch(ctx);
}

}  // namespace mirvane::core
