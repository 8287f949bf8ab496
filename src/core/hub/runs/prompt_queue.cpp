/*
 * Puts prompts into a thread's queue, retries them and takes them out, along one of two paths
 * chosen by hub_thread_machine. A thread with an owning device uses the outbox, and a retry or
 * removal for a turn id the outbox does not hold is forwarded to that device. A thread without one
 * uses the pending list, where dispatch_prompt is called after a prompt is added, set back to
 * waiting or removed. The turn id ties an entry, its delivery and its end together.
 */
#include "core/hub/runs/prompt_queue.h"

#include "base/uuid.h"
#include "core/model/db/app_db.h"
#include "core/hub/runs/forward_thread_op.h"
#include "core/hub/actor/hub_save.h"
#include "core/hub/actor/turn_hooks.h"
#include "core/hub/runs/prompt_dispatch.h"
#include "core/hub/runs/prompt_outbox.h"
#include "core/model/i18n/i18n.h"
#include "core/model/threads/thread_files.h"

#include <algorithm>

namespace mirvane::core {

namespace codec = base::codec;

namespace {

// Looks in ended as well as pending, so a turn id that comes a second time is refused even when
// its prompt has left the queue, as long as ended lists it.
bool holds_turn(const HubState& s, std::uint64_t thread, std::string_view turn_id) {
  if (auto* it = hub_run_get(s, thread, &ThreadRun::pending))
    for (const auto& p : *it)
      if (p.turn_id == turn_id) return true;
  if (auto* it = hub_run_get(s, thread, &ThreadRun::ended))
    for (const auto& e : *it)
      if (e.turn_id == turn_id) return true;
  return false;
}

// The first outbox prompt of the thread with the turn id.
const PendingPrompt* outbox_entry(const HubState& s, std::uint64_t thread, std::string_view turn_id) {
  auto* it = hub_run_get(s, thread, &ThreadRun::outbox);
  if (!it) return nullptr;
  for (const auto& p : *it)
    if (p.turn_id == turn_id) return &p;
  return nullptr;
}

std::string removed_text() { return i18n_translate_owned("The message was removed before it was sent."); }

}  // namespace

bool enqueue_prompt_with_turn(HubState& s, const HubCtx& ctx, std::uint64_t thread,
                              std::string turn_id, UserMessage message) {
  if (holds_turn(s, thread, turn_id)) return false;
  hub_run(s, thread).seen_at = static_cast<std::uint64_t>(db_now_ms());
  filled(hub_run(s, thread).pending).push_back(PendingPrompt{std::move(turn_id), std::move(message), {}});
  dispatch_prompt(s, ctx, thread, false);
  save_desktop_changes(s);
  return true;
}

std::string enqueue_prompt(HubState& s, const HubCtx& ctx, std::uint64_t thread, UserMessage message) {
  std::string turn_id = new_turn_id();
  if (auto device = hub_thread_machine(s, thread)) {
    hub_run(s, thread).seen_at = static_cast<std::uint64_t>(db_now_ms());
    // The owning device runs it: the prompt waits in the outbox until that
    // device has it.
    filled(hub_run(s, thread).outbox).push_back(PendingPrompt{turn_id, std::move(message), {}});
    hub_sync_pending_queue(s, thread);
    // The call gets the turn id and not the message, so the entry has to be in the outbox by now.
    hub_send_pending_prompt(s, ctx, thread, *device, turn_id);
    save_desktop_changes(s);
    return turn_id;
  }
  (void)enqueue_prompt_with_turn(s, ctx, thread, turn_id, std::move(message));
  return turn_id;
}

void retry_prompt(HubState& s, const HubCtx& ctx, std::uint64_t thread, const std::string& turn_id) {
  if (auto device = hub_thread_machine(s, thread)) {
    // A prompt whose delivery failed here is delivered again; any other is
    // the owning device's to retry.
    if (const PendingPrompt* p = outbox_entry(s, thread, turn_id);
        p && std::holds_alternative<PromptState::Failed>(p->state.state)) {
      hub_send_pending_prompt(s, ctx, thread, *device, turn_id);
      hub_touch(ctx);
      return;
    }
    codec::Value params = codec::Value::object();
    params.set("id", codec::Value(thread));
    params.set("turn_id", codec::Value(turn_id));
    forward_thread_operation(ctx, thread, *device, "threads.retry", std::move(params));
    hub_touch(ctx);
    return;
  }
  auto* it = hub_run_get(s, thread, &ThreadRun::pending);
  if (!it || it->empty()) return;
  auto& front = it->front();
  // Only the front can be retried here: with A waiting before a failed B, a retry of B returns
  // without a change.
  if (front.turn_id != turn_id || !std::holds_alternative<PromptState::Failed>(front.state.state))
    return;
  front.state.state = PromptState::Waiting{};
  dispatch_prompt(s, ctx, thread, false);
  hub_touch(ctx);
}

void unqueue_prompt(HubState& s, const HubCtx& ctx, std::uint64_t thread, const std::string& turn_id) {
  if (auto device = hub_thread_machine(s, thread)) {
    if (const PendingPrompt* p = outbox_entry(s, thread, turn_id)) {
      // A prompt being delivered stays; the delivery decides.
      if (!std::holds_alternative<PromptState::Sending>(p->state.state)) {
        // Taken before the erase, because refresh_outbox_note needs the old failure note after the
        // entry is gone.
        const auto before = outbox_failure_note(s, thread);
        auto& list = filled(hub_run(s, thread).outbox);
        // p points to a const entry, so its index is used to get an iterator that can be erased:
        // the third entry gives begin() + 2.
        auto at = list.begin() + (p - list.data());
        delete_prompt_images(at->message.images);
        list.erase(at);
        // An emptied list is reset, so that hub_run_get gives null for it.
        if (list.empty()) hub_run_reset(s, thread, &ThreadRun::outbox);
        hub_sync_pending_queue(s, thread);
        refresh_outbox_note(s, thread, before);
        hub_turn_finished(s, ctx, turn_id, removed_text());
      }
      hub_touch(ctx);
      return;
    }
    codec::Value params = codec::Value::object();
    params.set("id", codec::Value(thread));
    params.set("turn_id", codec::Value(turn_id));
    forward_thread_operation(ctx, thread, *device, "threads.unqueue", std::move(params));
    hub_touch(ctx);
    return;
  }
  auto* it = hub_run_get(s, thread, &ThreadRun::pending);
  if (!it) return;
  auto& q = *it;
  // Only a waiting or failed prompt matches; one being sent or already accepted stays, with its
  // images and its task run.
  auto p = std::find_if(q.begin(), q.end(), [&](const PendingPrompt& x) {
    return x.turn_id == turn_id && (std::holds_alternative<PromptState::Waiting>(x.state.state) ||
                                    std::holds_alternative<PromptState::Failed>(x.state.state));
  });
  if (p == q.end()) return;
  delete_prompt_images(p->message.images);
  // turn_id is still read after this, so a caller must pass a string of its own and not a
  // reference to this entry's turn_id.
  q.erase(p);
  if (q.empty()) hub_run_reset(s, thread, &ThreadRun::pending);
  // A scheduled-task run waiting for this prompt ends.
  hub_turn_finished(s, ctx, turn_id, removed_text());
  // The removed prompt may have been a failed one at the front, so the next in line gets its
  // chance.
  dispatch_prompt(s, ctx, thread, false);
  hub_touch(ctx);
}

}  // namespace mirvane::core
