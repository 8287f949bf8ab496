#include "core/hub/runs/turn_driver.h"

#include "base/diag.h"
#include "core/hub/runs/thread_views.h"

#include "core/hub/actor/hub_save.h"
#include "core/hub/actor/turn_hooks.h"
#include "core/hub/bot_state/hub_reply_memory.h"
#include "core/hub/runs/prompt_dispatch.h"
#include "core/hub/runs/stream_save.h"
#include "core/hub/runs/thread_control.h"
#include "core/model/i18n/i18n.h"
#include "core/model/threads/apply_event.h"
#include "core/model/threads/prompt_context.h"
#include "core/model/turn_cards/turn_cards.h"

#include <algorithm>

namespace mirvane::core {

namespace {

using E = zorbel::AgentEvent;

bool is_rest_status(zorbel::SessionStatus s) { return !zorbel::session_status_busy(s); }

std::size_t running_tasks(const std::vector<zorbel::BackgroundTask>& tasks) {
  return static_cast<std::size_t>(std::count_if(
      tasks.begin(), tasks.end(), [](const zorbel::BackgroundTask& t) { return t.running(); }));
}

std::deque<PendingPrompt>* queue_of(HubState& s, std::uint64_t thread) {
  auto* it = hub_run_get(s, thread, &ThreadRun::pending);
  return !it || it->empty() ? nullptr : &*it;
}

// The staged user item of a turn, taken out.
std::optional<ChatItem> take_staged(HubState& s, std::uint64_t thread, const std::string& turn_id) {
  auto* it = hub_run_get(s, thread, &ThreadRun::staged_user_items);
  if (!it) return std::nullopt;
  std::optional<ChatItem> item;
  if (auto m = it->find(turn_id); m != it->end()) {
    item = std::move(m->second);
    it->erase(m);
  }
  if (it->empty()) hub_run_reset(s, thread, &ThreadRun::staged_user_items);
  return item;
}

// The user item of a turn that starts or steers: its queued prompt, else
// what the session echoed.
std::optional<ChatItem> started_user_item(HubState& s, std::uint64_t thread,
                                          const std::string& turn_id) {
  if (auto p = pending_take_started(s, thread, turn_id)) return ChatItem(std::move(p->message));
  return take_staged(s, thread, turn_id);
}

// Events whose change of the transcript is saved as the turn streams.
bool changes_transcript_kind(const zorbel::AgentEvent& event) {
  return std::holds_alternative<E::TextDelta>(event.event) ||
         std::holds_alternative<E::Reasoning>(event.event) ||
         std::holds_alternative<E::ToolStart>(event.event) ||
         std::holds_alternative<E::ToolEnd>(event.event) ||
         std::holds_alternative<E::PermissionRequest>(event.event) ||
         std::holds_alternative<E::PermissionResolved>(event.event) ||
         std::holds_alternative<E::Plan>(event.event) ||
         std::holds_alternative<E::Info>(event.event) ||
         std::holds_alternative<E::Error>(event.event);
}

void mark_unread_unless_watched(HubState& s, std::uint64_t thread) {
  if (!hub_thread_watched(s, thread)) s.unread.insert(thread);
}

}  // namespace

std::optional<PendingPrompt> pending_take_started(HubState& state, std::uint64_t thread,
                                                  std::string_view turn_id) {
  auto* q = queue_of(state, thread);
  if (!q || q->front().turn_id != turn_id) return std::nullopt;
  PendingPrompt p = std::move(q->front());
  q->pop_front();
  if (q->empty()) hub_run_reset(state, thread, &ThreadRun::pending);
  return p;
}

bool hub_thread_watched(const HubState& state, std::uint64_t thread) {
  const Thread* t = hub_state_thread(state, thread);
  return hub_thread_on_screen(state, thread, t ? t->member_of : std::nullopt);
}

std::string turn_not_started_text() { return i18n_translate_owned("The turn did not start"); }

void hub_push_ended(HubState& state, std::uint64_t thread, std::string turn_id,
                    std::optional<std::string> error) {
  const Thread* t = hub_state_thread(state, thread);
  std::optional<std::uint64_t> end;
  if (t) end = t->items.size();
  auto& q = filled(hub_run(state, thread).ended);
  q.push_back(EndedTurn{std::move(turn_id), std::move(error), end});
  while (q.size() > kRecentTurnEnds) q.pop_front();
}

void hub_turn_not_started(HubState& state, const HubCtx& ctx, std::uint64_t thread,
                          std::string_view turn_id, const std::string& error) {
  if (auto* it = hub_run_get(state, thread, &ThreadRun::pending)) {
    auto& q = *it;
    q.erase(std::remove_if(q.begin(), q.end(),
                           [&](const PendingPrompt& p) { return p.turn_id == turn_id; }),
            q.end());
    if (q.empty()) hub_run_reset(state, thread, &ThreadRun::pending);
  }
  // A bot's member thread answers its chat with the error; then the
  // thread moves on to its next waiting prompt.
  hub_member_turn_not_started(state, ctx, thread, error);
  // The prompt left the stored queue too.
  save_desktop_changes(state);
  dispatch_prompt(state, ctx, thread, false);
}

namespace {

// The last tool item with this call id has an output that needs the user.
bool tool_needs_user(const Thread& t, const std::string& call_id) {
  for (auto it = t.items.rbegin(); it != t.items.rend(); ++it) {
    const auto* tool = std::get_if<ToolItem>(&it->body);
    if (!tool || tool->id != call_id) continue;
    return tool->output && tool_result_needs_user(*tool);
  }
  return false;
}

// One service-log line for a turn's start and end, an approval asked or
// answered and an agent's error: ids, the agent and outcomes, never what was
// asked or what the agent was given.
void log_run_event(const HubState& s, std::uint64_t thread, const zorbel::AgentEvent& event) {
  const Thread* t = hub_state_thread(s, thread);
  const std::string agent = t ? t->agent : std::string("-");
  // Detail: every event but the streamed text, by its kind alone.
  // A session's status (running, idle, suspended, closed) is named too.
  if (const auto* st = std::get_if<E::Status>(&event.event); st && base::log_enabled(base::LogLevel::debug))
    base::diag_debug("agent event",
                     {{"thread", thread}, {"agent", agent}, {"kind", E::kKinds[event.event.index()]}, {"status", zorbel::session_status_text(st->status)}});
  else if (base::log_enabled(base::LogLevel::debug) && !std::holds_alternative<E::TextDelta>(event.event) &&
           !std::holds_alternative<E::Reasoning>(event.event))
    base::diag_debug("agent event", {{"thread", thread}, {"agent", agent}, {"kind", E::kKinds[event.event.index()]}});
  if (const auto* ts = std::get_if<E::TurnStarted>(&event.event)) {
    base::diag("turn started", {{"thread", thread}, {"agent", agent}, {"turn", ts->turn_id}});
  } else if (const auto* te = std::get_if<E::TurnEnded>(&event.event)) {
    if (te->error)
      base::diag("turn ended", {{"thread", thread}, {"agent", agent}, {"turn", te->turn_id},
                                {"result", zorbel::turn_outcome_text(te->outcome)}, {"error", *te->error}});
    else
      base::diag("turn ended", {{"thread", thread}, {"agent", agent}, {"turn", te->turn_id}, {"result", zorbel::turn_outcome_text(te->outcome)}});
  } else if (const auto* pr = std::get_if<E::PermissionRequest>(&event.event)) {
    base::diag("approval asked", {{"thread", thread}, {"agent", agent}, {"what", pr->tool}, {"request", pr->request_id}});
  } else if (const auto* rs = std::get_if<E::PermissionResolved>(&event.event)) {
    base::diag("approval answered", {{"thread", thread}, {"request", rs->request_id}, {"answer", rs->decision},
                                     {"by", rs->by}});
  } else if (const auto* er = std::get_if<E::Error>(&event.event)) {
    base::diag_warn("agent error", {{"thread", thread}, {"agent", agent}, {"error", er->message}});
  }
}

}  // namespace

void drive_turn(HubState& s, const HubCtx& ctx, std::uint64_t thread, zorbel::AgentEvent event) {
  // 1. A paused turn keeps quiet until it ends; its end counts as completed.
  if (hub_run_flag(s, thread, &ThreadRun::paused)) {
    if (std::holds_alternative<E::TextDelta>(event.event) ||
        std::holds_alternative<E::Reasoning>(event.event) ||
        std::holds_alternative<E::ToolStart>(event.event) ||
        std::holds_alternative<E::ToolEnd>(event.event) ||
        std::holds_alternative<E::PermissionRequest>(event.event) ||
        std::holds_alternative<E::Heartbeat>(event.event) ||
        std::holds_alternative<E::Retrying>(event.event) ||
        std::holds_alternative<E::Plan>(event.event) ||
        std::holds_alternative<E::Error>(event.event))
      return;
    if (auto* end = std::get_if<E::TurnEnded>(&event.event)) {
      hub_run_reset(s, thread, &ThreadRun::paused);
      end->outcome = zorbel::TurnOutcome::completed;
      end->error.reset();
    }
  }

  log_run_event(s, thread, event);

  // 2. Run state by kind.
  bool dispatch_after = false;
  std::optional<ChatItem> user_item;
  bool turn_end = false;
  std::string ended_turn;
  std::optional<std::string> ended_error;
  std::optional<std::uint64_t> member_start;
  if (auto* st = std::get_if<E::Status>(&event.event)) {
    if (!is_rest_status(st->status)) {
      s.running.insert(thread);
    } else {
      if (s.running.erase(thread) && !hub_is_thread_running(s, thread))
        mark_unread_unless_watched(s, thread);
      dispatch_after = true;
      if (st->status == zorbel::SessionStatus::closed) {
        if (ThreadRun* run = hub_run_find(s, thread)) {
          run->paused = false;
          run->member.started.reset();
          run->session.reset();
          run->staged_user_items.reset();
          run->open_turn.reset();
        }
      }
    }
  } else if (auto* um = std::get_if<E::UserMessage>(&event.event)) {
    auto* q = queue_of(s, thread);
    bool queued_here = q && std::any_of(q->begin(), q->end(), [&](const PendingPrompt& p) {
                         return p.turn_id == um->turn_id;
                       });
    if (queued_here) {
      if (q->front().turn_id == um->turn_id) q->front().state.state = PromptAccepted{false};
    } else {
      filled(hub_run(s, thread).staged_user_items)[um->turn_id] =
          ChatItem(user_message_from_prompt(um->text));
    }
  } else if (auto* qd = std::get_if<E::Queued>(&event.event)) {
    if (auto* q = queue_of(s, thread); q && q->front().turn_id == qd->turn_id)
      q->front().state.state = PromptAccepted{true};
  } else if (auto* ts = std::get_if<E::TurnStarted>(&event.event)) {
    hub_run_reset(s, thread, &ThreadRun::paused);
    s.running.insert(thread);
    hub_run(s, thread).open_turn = ts->turn_id;
    user_item = started_user_item(s, thread, ts->turn_id);
    const Thread* t = hub_state_thread(s, thread);
    if (user_item && t && t->member_of)
      hub_run(s, thread).member.started = {ts->turn_id, static_cast<std::uint64_t>(t->items.size())};
  } else if (std::holds_alternative<E::TextDelta>(event.event) ||
             std::holds_alternative<E::Reasoning>(event.event) ||
             std::holds_alternative<E::ToolStart>(event.event) ||
             std::holds_alternative<E::ToolEnd>(event.event)) {
    hub_run_reset(s, thread, &ThreadRun::note);
  } else if (auto* hb = std::get_if<E::Heartbeat>(&event.event)) {
    if (hb->stalled)
      hub_run(s, thread).note =
          i18n_translate_fmt("No output for {n}s", {{"n", std::to_string(hb->idle_ms / 1000)}});
  } else if (auto* rt = std::get_if<E::Retrying>(&event.event)) {
    hub_run(s, thread).note = i18n_translate_fmt("Retrying… {message}", {{"message", rt->message}});
  } else if (auto* sd = std::get_if<E::Steered>(&event.event)) {
    user_item = started_user_item(s, thread, sd->turn_id);
  } else if (auto* tk = std::get_if<E::Tasks>(&event.event)) {
    auto& bg = filled(hub_run(s, thread).background);
    const std::size_t before = running_tasks(bg);
    const std::size_t after = running_tasks(tk->tasks);
    if (after < before) mark_unread_unless_watched(s, thread);
    bg = tk->tasks;
    if (before > 0 && after == 0 && !s.running.count(thread)) dispatch_after = true;
  } else if (auto* te = std::get_if<E::TurnEnded>(&event.event)) {
    (void)take_staged(s, thread, te->turn_id);
    if (auto* o = hub_run_get(s, thread, &ThreadRun::open_turn); o && *o == te->turn_id)
      hub_run_reset(s, thread, &ThreadRun::open_turn);
    hub_push_ended(s, thread, te->turn_id, turn_end_error(*te));
    if (auto* q = queue_of(s, thread); q && q->front().turn_id == te->turn_id) {
      // The turn ended before it started.
      const std::string error = te->error ? *te->error : turn_not_started_text();
      filled(hub_run(s, thread).ended).back().error = error;
      const std::string turn_id = te->turn_id;
      hub_turn_finished(s, ctx, turn_id, error);
      hub_turn_not_started(s, ctx, thread, turn_id, error);
      hub_touch(ctx);
      return;
    }
    const Thread* t = hub_state_thread(s, thread);
    if (t && t->member_of) {
      ThreadRun* run = hub_run_find(s, thread);
      if (!run || !run->member.started || run->member.started->first != te->turn_id) return;
      member_start = run->member.started->second;
      run->member.started.reset();
    }
    turn_end = true;
    ended_turn = te->turn_id;
    ended_error = te->error;
    // A turn that ends with no other turn open and no prompt behind it
    // leaves the thread at rest in this same step: the agent's idle status
    // follows as an event of its own, and whoever learns of the end from
    // the published feed (a `run --wait`) must not read the thread running.
    if (!hub_run_get(s, thread, &ThreadRun::open_turn) && !queue_of(s, thread) &&
        s.running.erase(thread) && !hub_is_thread_running(s, thread))
      mark_unread_unless_watched(s, thread);
  }

  // 3. The transcript.
  Thread* t = hub_state_thread(s, thread);
  if (!t) return;
  const bool appended_user = user_item.has_value();
  // The first item this step changed or added.
  std::optional<std::size_t> first_changed;
  if (user_item) {
    if (!t->worktree) t->start_branch.reset();
    first_changed = t->items.size();
    t->items.push_back(std::move(*user_item));
  }
  const std::optional<std::string> ended_tool =
      std::holds_alternative<E::ToolEnd>(event.event)
          ? std::optional<std::string>(std::get<E::ToolEnd>(event.event).call_id)
          : std::nullopt;
  const bool changes_transcript = changes_transcript_kind(event);
  if (auto applied = thread_apply_event(*t, std::move(event)))
    first_changed = std::min(first_changed.value_or(*applied), *applied);
  // A tool result only the user can act on (a sign-in link, a missing
  // permission) stops the turn; the rest of its output is not waited for.
  const bool pause = ended_tool && s.running.count(thread) && tool_needs_user(*t, *ended_tool);
  if (pause) {
    hub_run(s, thread).paused = true;
    hub_run_reset(s, thread, &ThreadRun::note);
    save_desktop_changes(s);
  }

  // 4. Saving: a turn's start and end at once, what streams in between
  // in batches.
  if (turn_end) hub_run_reset(s, thread, &ThreadRun::note);
  if (first_changed) hub_stream_mark_changed(s, thread, *first_changed);
  if (appended_user || turn_end) {
    save_turn_edge(s, thread);
  } else if (changes_transcript) {
    hub_stream_changed(s, ctx, thread);
  }

  // 5. Follow-ups and events.
  if (turn_end) {
    hub_turn_finished(s, ctx, ended_turn, ended_error);
    if (member_start) {
      hub_member_turn_ended(s, ctx, thread, *member_start);
    } else if (const Thread* done = hub_state_thread(s, thread); done && done->bot && !done->member_of) {
      // A bot's own chat: what its answer asked to remember is filed now.
      if (hub_apply_reply_memory(s, thread, std::nullopt)) save_desktop_changes(s);
    }
    hub_emit(ctx, HubEvent::unit(HubEvent::Kind::TurnFinished));
  }
  if (pause) stop_thread_turn(s, ctx, thread);
  if (dispatch_after) dispatch_prompt(s, ctx, thread, false);
  hub_emit(ctx, HubEvent::thread_changed(thread));
  hub_touch(ctx);
}

}  // namespace mirvane::core
