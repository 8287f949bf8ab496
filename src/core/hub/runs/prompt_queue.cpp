#include "core/hub/runs/prompt_queue.h"

#include "base/uuid.h"
#include "core/model/db/app_db.h"
#include "core/hub/runs/forward_thread_op.h"
#include "core/hub/actor/hub_save.h"
#include "core/hub/tasks/hub_task_runs.h"
#include "core/hub/runs/prompt_dispatch.h"
#include "core/hub/runs/prompt_outbox.h"
#include "core/model/i18n/i18n.h"
#include "core/model/threads/thread_files.h"

#include <algorithm>

namespace mirvane::core {

namespace codec = base::codec;

namespace {

bool holds_turn(const HubState& s, std::uint64_t thread, std::string_view turn_id) {
  if (auto it = s.pending.find(thread); it != s.pending.end())
    for (const auto& p : it->second)
      if (p.turn_id == turn_id) return true;
  if (auto it = s.ended.find(thread); it != s.ended.end())
    for (const auto& e : it->second)
      if (e.turn_id == turn_id) return true;
  return false;
}

// The first outbox prompt of the thread with the turn id.
const PendingPrompt* outbox_entry(const HubState& s, std::uint64_t thread, std::string_view turn_id) {
  auto it = s.outbox.find(thread);
  if (it == s.outbox.end()) return nullptr;
  for (const auto& p : it->second)
    if (p.turn_id == turn_id) return &p;
  return nullptr;
}

std::string removed_text() { return i18n_translate_owned("The message was removed before it was sent."); }

}  // namespace

bool enqueue_prompt_with_turn(HubState& s, const HubCtx& ctx, std::uint64_t thread,
                              std::string turn_id, UserMessage message) {
  if (holds_turn(s, thread, turn_id)) return false;
  s.seen_at[thread] = static_cast<std::uint64_t>(db_now_ms());
  s.pending[thread].push_back(PendingPrompt{std::move(turn_id), std::move(message), {}});
  dispatch_prompt(s, ctx, thread, false);
  save_desktop_changes(s);
  return true;
}

std::string enqueue_prompt(HubState& s, const HubCtx& ctx, std::uint64_t thread, UserMessage message) {
  std::string turn_id = new_turn_id();
  if (auto device = hub_thread_machine(s, thread)) {
    s.seen_at[thread] = static_cast<std::uint64_t>(db_now_ms());
    // The owning device runs it: the prompt waits in the outbox until that
    // device has it.
    s.outbox[thread].push_back(PendingPrompt{turn_id, std::move(message), {}});
    hub_sync_pending_queue(s, thread);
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
  auto it = s.pending.find(thread);
  if (it == s.pending.end() || it->second.empty()) return;
  auto& front = it->second.front();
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
        const auto before = outbox_failure_note(s, thread);
        auto& list = s.outbox[thread];
        auto at = list.begin() + (p - list.data());
        delete_prompt_images(at->message.images);
        list.erase(at);
        if (list.empty()) s.outbox.erase(thread);
        hub_sync_pending_queue(s, thread);
        refresh_outbox_note(s, thread, before);
        finish_task_run(s, ctx, turn_id, removed_text());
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
  auto it = s.pending.find(thread);
  if (it == s.pending.end()) return;
  auto& q = it->second;
  auto p = std::find_if(q.begin(), q.end(), [&](const PendingPrompt& x) {
    return x.turn_id == turn_id && (std::holds_alternative<PromptState::Waiting>(x.state.state) ||
                                    std::holds_alternative<PromptState::Failed>(x.state.state));
  });
  if (p == q.end()) return;
  delete_prompt_images(p->message.images);
  q.erase(p);
  if (q.empty()) s.pending.erase(it);
  // A scheduled-task run waiting for this prompt ends.
  finish_task_run(s, ctx, turn_id, removed_text());
  dispatch_prompt(s, ctx, thread, false);
  hub_touch(ctx);
}

}  // namespace mirvane::core
