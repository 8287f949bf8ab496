/*
 * Turns the hub's run state into the Live records that the feed carries. hub_publish_live builds
 * one record for each thread without a machine and hands them over with the whole thread list; a
 * record takes its steer flag from hub_can_steer and its prompts from pending_from_prompt.
 * prompt_from_pending maps the text form back to a prompt state. The hub state is only read here.
 */
#include "core/hub/actor/hub_live.h"

#include "core/links/live/feed_publish.h"

#include <algorithm>

namespace mirvane::core {

namespace {

// A member thread of its own bot's chat that still runs with settings
// other than the chat's: its next prompt must go to a new session.
bool member_settings_differ(const HubState& state, const Thread& t) {
  if (!t.member_of || !t.bot) return false;
  const Thread* parent = hub_state_thread(state, *t.member_of);
  // Settings are compared only with a top-level chat of the same bot. A missing parent, a nested
  // one or another bot's chat gives false.
  if (!parent || parent->member_of || parent->bot != t.bot) return false;
  return t.agent != parent->agent || t.model != parent->model || t.effort != parent->effort ||
         t.access != parent->access;
}

}  // namespace

// The refusals come first, so neither the steerable flag nor a session feature can override them.
// Only the front prompt is looked at: a fresh one further back does not stop steering yet.
bool hub_can_steer(const HubState& state, uint64_t thread) {
  if (!state.running.count(thread)) return false;
  // A prompt that asks for a new session cannot join the running turn.
  if (auto* q = hub_run_get(state, thread, &ThreadRun::pending); q && !q->empty() && q->front().message.fresh)
    return false;
  const Thread* t = hub_state_thread(state, thread);
  if (t && member_settings_differ(state, *t)) return false;
  if (hub_run_flag(state, thread, &ThreadRun::steerable)) return true;
  auto* it = hub_run_get(state, thread, &ThreadRun::session);
  if (!it) return false;
  // Only the session that runs the thread's agent where the thread runs.
  if (!t || it->agent != t->agent || it->device != t->machine) return false;
  const auto& f = it->features;
  return std::find(f.begin(), f.end(), "steer") != f.end();
}

Pending pending_from_prompt(const PendingPrompt& p) {
  // The visitor has no branch for a waiting prompt, so this initial text is what such a prompt
  // keeps.
  Pending out{p.turn_id, p.message, "waiting", std::nullopt};
  std::visit(
      [&](const auto& st) {
        using S = std::decay_t<decltype(st)>;
        if constexpr (std::is_same_v<S, PromptState::Sending>) {
          out.state = "sending";
        } else if constexpr (std::is_same_v<S, PromptAccepted>) {
          out.state = st.queued ? "queued" : "accepted";
        } else if constexpr (std::is_same_v<S, PromptState::Failed>) {
          out.state = "failed";
          out.error = st.reason;
        }
      },
      p.state.state);
  return out;
}

PendingPrompt prompt_from_pending(const Pending& p) {
  // The empty initializer leaves the state at waiting, which the chain below relies on: "waiting"
  // and unknown texts match no branch.
  PendingPrompt out{p.turn_id, p.message, {}};
  if (p.state == "sending") out.state.state = PromptState::Sending{};
  else if (p.state == "accepted") out.state.state = PromptAccepted{false};
  else if (p.state == "queued") out.state.state = PromptAccepted{true};
  else if (p.state == "failed") out.state.state = PromptState::Failed{p.error.value_or("")};
  return out;
}

Live hub_thread_live(const HubState& s, uint64_t id) {
  Live live;
  live.running = s.running.count(id) > 0;
  if (auto* it = hub_run_get(s, id, &ThreadRun::note)) live.note = *it;
  // What the session offers, between turns too.
  live.steer = hub_can_steer(s, id);
  if (auto* it = hub_run_get(s, id, &ThreadRun::pending))
    for (const auto& p : *it) live.pending.push_back(pending_from_prompt(p));
  if (auto* it = hub_run_get(s, id, &ThreadRun::ended))
    for (const auto& e : *it) live.ended.push_back(Ended{e.items_end, e.turn_id, e.error});
  if (auto* it = hub_run_get(s, id, &ThreadRun::background)) live.tasks = *it;
  if (const ThreadRun* run = hub_run_find(s, id); run && run->member.started)
    live.member_turn = *run->member.started;
  return live;
}

void hub_publish_live(const HubState& state) {
  std::unordered_map<uint64_t, Live> live;
  // Threads with a machine get no record in the map, though the list passed on still contains
  // them.
  for (const auto& t : state.store.threads)
    if (!t.machine) live.emplace(t.id, hub_thread_live(state, t.id));
  live_publish_hub_threads(state.store.threads, live);
}

}  // namespace mirvane::core
