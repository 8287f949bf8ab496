/*
 * Sends a queued prompt to the device its thread belongs to and settles the queue entry with the
 * answer. The request is built from a trimmed thread, the turn id and the message; images are
 * moved over before the call is made. The coroutine touches no hub state: it returns a HubReply, a
 * string for a failure or a codec value for a success, which hub_prompt_delivered then applies to
 * the hub. The turn id ties the reply to its prompt.
 */
#include "core/hub/prompt_delivery.h"

#include "base/codec/codec.h"
#include "core/live/feed_records.h"
#include "core/threads/thread_copies.h"

#include <algorithm>

namespace mirvane::core {

namespace asio = boost::asio;
namespace codec = base::codec;

base::Result<codec::Value> prompt_params(const Thread& thread, const std::string& turn_id,
                                         const UserMessage& message) {
  Thread meta = thread_without_items(thread);
  // The machine fields are this hub's own view of where the thread lives. A thread without a
  // machine counts as local to the hub that holds it, so they are cleared on the copy only.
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

// The arguments are taken by value so that the coroutine frame owns them across each co_await.
asio::awaitable<HubReply> deliver_prompt_elsewhere(DeviceCall call, AttachmentSender attach,
                                                   std::string device, Thread thread,
                                                   std::string turn_id, UserMessage message) {
  if (!message.images.empty()) {
    auto moved = co_await attach(device, message);
    if (auto* err = std::get_if<std::string>(&moved)) co_return HubReply(*err);
    message.images = std::get<std::vector<std::filesystem::path>>(std::move(moved));
    // These entries went with the old image list, so they are dropped along with it.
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
  // Nothing below changes s.pending before the erase, so this iterator stays valid until then.
  auto q = s.pending.find(thread_id);
  auto find = [&]() -> PendingPrompt* {
    if (q == s.pending.end()) return nullptr;
    for (auto& p : q->second)
      if (p.turn_id == turn_id) return &p;
    return nullptr;
  };
  if (const auto* err = std::get_if<std::string>(&outcome)) {
    // A failed prompt keeps its place in the queue with the error text, where retry or unqueue can
    // find it by turn id.
    if (PendingPrompt* p = find()) p->state.state = PromptState::Failed{*err};
  } else {
    const auto& value = std::get<codec::Value>(outcome);
    const auto* live_v = value.is_object() ? value.find("live") : nullptr;
    if (live_v) {
      // A missing or undecodable "live" leaves the run state as it was, but the prompt still
      // counts as delivered.
      if (auto live = codec::from_value<Live>(*live_v); live.ok()) {
        if (live->running) s.running.insert(thread_id);
        else s.running.erase(thread_id);
        if (live->note) s.notes[thread_id] = *live->note;
        else s.notes.erase(thread_id);
        if (live->steer) s.steerable.insert(thread_id);
        else s.steerable.erase(thread_id);
        s.remote_pending[thread_id] = live->pending;
      }
    }
    if (q != s.pending.end()) {
      auto& list = q->second;
      list.erase(std::remove_if(list.begin(), list.end(),
                                [&](const PendingPrompt& p) { return p.turn_id == turn_id; }),
                 list.end());
      // An emptied queue loses its map entry, so no empty lists are left behind.
      if (list.empty()) s.pending.erase(q);
    }
  }
  hub_emit(ctx, HubEvent::thread_changed(thread_id));
  hub_touch(ctx);
}

}  // namespace mirvane::core
