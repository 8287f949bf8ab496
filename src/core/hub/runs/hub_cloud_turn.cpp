/*
 * Carries a chat turn whose answer comes from one network exchange, from its start on the hub to
 * its closing event in the thread. hub_cloud_turn_start marks the thread running and spawns watch,
 * which fetches images from other devices, starts run_exchange on the agent runtime and reads
 * progress from a shared channel. What the thread shows goes back to the hub through
 * rt_local_ctx_update. The outcome travels separately, over a one-shot, and is read once the
 * channel has ended; hub_cloud_turn_done then closes the turn. A shared atomic flag carries a stop
 * request to the exchange.
 */
#include "core/hub/runs/hub_cloud_turn.h"

#include "base/net/asio_names.h"
#include "base/runtime.h"
#include "base/utf8.h"
#include "core/links/cloud_agents/apply_outputs.h"
#include "core/hub/actor/hub_save.h"
#include "core/hub/runs/prompt_dispatch.h"
#include "core/hub/actor/turn_hooks.h"
#include "core/model/i18n/i18n.h"
#include "core/model/rt/local_task.h"
#include "core/model/threads/apply_event.h"
#include "core/links/zorbel_bridge/client.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fmt/format.h>

namespace mirvane::core {

namespace codec = base::codec;
using zorbel::AgentEvent;

namespace {

// Progress events the channel buffers before a send has to wait, so an exchange that outruns the
// hub is held back instead of piling up events.
constexpr size_t kChannelRoom = 1024;

// Looks the thread up anew for each event, because it can be removed while the turn runs; the
// event is then dropped and no change is announced.
void apply(HubState& s, const HubCtx& ctx, uint64_t thread, AgentEvent event) {
  Thread* t = hub_state_thread(s, thread);
  if (!t) return;
  thread_apply_event(*t, std::move(event));
  hub_emit(ctx, HubEvent::thread_changed(thread));
}

// The turn's answers point at the stored files, its images are shown by a
// tool item and the files its answers do not link are named.
void point_answer_at_files(HubState& s, const HubCtx& ctx, uint64_t thread,
                           const std::vector<CloudTurnOutput>& outputs) {
  Thread* t = hub_state_thread(s, thread);
  if (!t) return;
  // Works on items already in the thread, so the answer's text must have been applied before. The
  // watcher sees to that by draining the channel before the end step.
  thread_attach_cloud_files(t->items, outputs);
  hub_emit(ctx, HubEvent::thread_changed(thread));
}

// Only a crash gets a prefix, chosen by the request's kind: "boom" from a webhook turn becomes
// "Zari Bot task error: boom", while a Failed outcome's "quota exceeded" passes unchanged.
std::string end_error(const CloudTurnRequest& r, const CloudTurnOutcome& o) {
  if (o.kind != CloudTurnOutcome::Kind::Crashed) return o.error;
  const char* text = r.kind == CloudTurnRequest::Kind::CloudAgent ? "Brindlow task error: {}"
                                                                  : "Zari Bot task error: {}";
  // The format string is a translation looked up at run time, so it cannot be checked at compile
  // time and needs fmt::runtime.
  return fmt::format(fmt::runtime(i18n_translate(text)), o.error);
}

// The end of the stream follows the last event in order.
asio::awaitable<void> end_stream(std::shared_ptr<CloudTurnChannel> channel) {
  // The eof code marks the end; the empty progress is sent along because the channel's signature
  // demands a value.
  CloudTurnProgress end_of_stream;
  // With as_tuple a failed send comes back as a code, ignored here, instead of an exception, so
  // run_exchange still goes on to hand over the outcome.
  auto ending = channel->async_send(asio::error::eof, std::move(end_of_stream), asio::as_tuple(asio::use_awaitable));
  (void)co_await std::move(ending);
}

// Runs the exchange on the runtime, ends its stream after its last event
// and hands over its outcome.
asio::awaitable<void> run_exchange(CloudTurnFn turn, CloudTurnRequest request, CloudCancel cancel,
                                   std::shared_ptr<CloudTurnChannel> channel,
                                   base::OneShotSender<CloudTurnOutcome> tx) {
  // Holds the message beyond the catch block, since a coroutine may not co_await inside a handler
  // and the stream still has to be ended.
  std::string crashed;
  try {
    auto running = turn(std::move(request), cancel, channel);
    CloudTurnOutcome got = co_await std::move(running);
    // The stream must end before the outcome is sent: the watcher stays in its receive loop until
    // it gets an error code and looks at the one-shot only afterwards.
    co_await end_stream(channel);
    tx.send(std::move(got));
    co_return;
  } catch (const std::exception& e) {
    crashed = e.what();
  }
  // Reached only after an exception. The order is the same as on success, and the exception's text
  // becomes the error of a Crashed outcome.
  co_await end_stream(channel);
  CloudTurnOutcome outcome;
  outcome.kind = CloudTurnOutcome::Kind::Crashed;
  outcome.error = std::move(crashed);
  tx.send(std::move(outcome));
}

// Copies a cloud agent's images held on other devices to this one; the
// error is kept for the turn, whose images are then only those here.
asio::awaitable<void> bring_attachments_here(CloudTurnRequest& request, AttachmentCall call) {
  if (request.kind != CloudTurnRequest::Kind::CloudAgent || request.images.empty() ||
      request.attachment_machines.empty())
    co_return;
  auto moving = bring_attachments_to_device(std::move(call), std::nullopt, request.images,
                                            request.attachment_machines);
  AttachmentPaths moved = co_await std::move(moving);
  // The result is either the complete list of local paths, which replaces the images, or an error
  // text.
  if (auto* here = std::get_if<std::vector<std::filesystem::path>>(&moved)) {
    request.images = std::move(*here);
    request.attachment_machines.clear();
    co_return;
  }
  request.attachment_error = std::get<std::string>(std::move(moved));
  // Of two images with only the first listed in attachment_machines, the second stays. The filter
  // reads the map, so the map may be cleared only after it.
  std::erase_if(request.images,
                [&](const std::filesystem::path& p) { return request.attachment_machines.count(p) > 0; });
  request.attachment_machines.clear();
}

asio::awaitable<void> watch(HubCtx ctx, CloudTurnRequest request, CloudCancel cancel,
                            std::chrono::steady_clock::time_point start, CloudTurnFn turn,
                            AttachmentCall attachments) {
  // Has to finish before the exchange is spawned, which gets its own copy of the request. The
  // copying counts towards the turn's duration, as `start` was taken earlier.
  auto bringing = bring_attachments_here(request, std::move(attachments));
  co_await std::move(bringing);
  auto channel = std::make_shared<CloudTurnChannel>(base::agent_runtime().executor(), kChannelRoom);
  auto [tx, rx] = base::make_oneshot<CloudTurnOutcome>();
  // The request is copied rather than moved because the loop and the end step still read it. The
  // exchange is detached, so the channel and the one-shot are its only ways to report back.
  asio::co_spawn(base::agent_runtime().executor(),
                 run_exchange(std::move(turn), request, cancel, channel, std::move(tx)), asio::detached);
  for (;;) {
    auto receiving = channel->async_receive(asio::as_tuple(asio::use_awaitable));
    std::tuple<boost::system::error_code, CloudTurnProgress> got = co_await std::move(receiving);
    if (std::get<0>(got)) break;  // the turn has ended its stream
    CloudTurnProgress progress = std::move(std::get<1>(got));
    // No conditional expression in a coroutine (g++ 12 destroys both of
    // its temporaries).
    std::optional<AgentEvent> event;
    // The two kinds show opposite things: a cloud agent's Status yields no event and is skipped,
    // while a webhook turn shows nothing but Status, its reply coming with the outcome.
    if (request.kind != CloudTurnRequest::Kind::WebhookBot) event = cloud_progress_event(progress);
    const bool note = request.kind == CloudTurnRequest::Kind::WebhookBot &&
                      progress.kind == CloudTurnProgress::Kind::Status;
    if (!event && !note) continue;
    auto alive = rt_local_ctx_update(
        ctx,
        [](HubActor& hub, const HubCtx& c, uint64_t& thread, std::optional<AgentEvent>& ev,
           std::string& text) {
          if (ev) return apply(hub.state, c, thread, std::move(*ev));
          // Overwrites the note, so after "sent" and "delivered" only "delivered" is shown.
          hub_run(hub.state, thread).note = text;
          hub_emit(c, HubEvent::thread_changed(thread));
        },
        request.thread, std::move(event), progress.text);
    if (!alive) {
      // Nobody is left to report to: the turn stops.
      cancel->store(true);
      co_return;
    }
  }
  auto waiting = rx.async_receive(asio::use_awaitable);
  std::optional<CloudTurnOutcome> result = co_await std::move(waiting);
  // No conditional expression here: g++ 12 destroys both of its
  // temporaries in a coroutine.
  // Nor brace initialisation with temporaries: g++ 12 leaves the members
  // after them uninitialised in a coroutine frame.
  CloudTurnOutcome outcome;
  // An empty result means no outcome was delivered; the turn then ends as a crash with a fixed
  // text.
  if (result) {
    outcome = std::move(*result);
  } else {
    outcome.kind = CloudTurnOutcome::Kind::Crashed;
    outcome.error = kAgentRuntimeStopped;
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const uint64_t ms =
      static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
  // Read after the outcome is in, so a stop set at any time up to here makes the turn aborted,
  // even if the exchange succeeded.
  const bool cancelled = cancel->load();
  auto alive = rt_local_ctx_update(
      ctx,
      [&](HubActor& hub, const HubCtx& c) {
        hub_cloud_turn_done(hub.state, c, request, outcome, ms, cancelled);
      });
  if (!alive) cancel->store(true);
}

}  // namespace

std::string cloud_prompt_text(const UserMessage& m) {
  // Trimming only decides whether the text is blank; "  look  " is returned with its spaces, and
  // blank text without images stays as it is.
  if (base::trim_unicode_space(m.text).empty() && !m.images.empty())
    return "Please look at the attached image(s).";
  return m.text;
}

std::optional<AgentEvent> cloud_progress_event(const CloudTurnProgress& p) {
  using K = CloudTurnProgress::Kind;
  switch (p.kind) {
    case K::TextDelta:
      return AgentEvent(AgentEvent::TextDelta{p.text, std::nullopt});
    case K::ReasoningDelta:
      return AgentEvent(AgentEvent::Reasoning{p.text});
    case K::ToolStarted:
      // Progress events carry no tool arguments, so the tool starts with an empty object; call_id
      // pairs it with its ToolEnded.
      return AgentEvent(AgentEvent::ToolStart{p.call_id, p.tool, codec::Value::object()});
    case K::ToolEnded:
      return AgentEvent(AgentEvent::ToolEnd{p.call_id, p.ok, {}, {}});
    default:
      return std::nullopt;
  }
}

void hub_cloud_turn_start(HubState& s, const HubCtx& ctx, CloudTurnRequest request, CloudCancel cancel,
                          CloudTurnFn turn, AttachmentCall attachments) {
  // Registered before the watcher exists, so a stop during the image copying is not lost: the
  // exchange then starts with its flag already set.
  hub_run(s, request.thread).cloud_turn_stop = cancel;
  s.running.insert(request.thread);
  if (request.kind == CloudTurnRequest::Kind::WebhookBot)
    hub_run(s, request.thread).note = i18n_translate_owned("Waiting for Zari Bot reply…");
  // Applied before the watcher is spawned, so the start precedes all progress in the thread, and
  // before `request` is moved away below.
  apply(s, ctx, request.thread, AgentEvent(AgentEvent::TurnStarted{request.turn_id}));
  rt_local_detach(rt_local_spawn(
      ctx, [request = std::move(request), cancel = std::move(cancel), turn = std::move(turn),
            attachments = std::move(attachments),
            start = std::chrono::steady_clock::now()](HubCtx ctx) mutable -> asio::awaitable<void> {
        auto watching = watch(std::move(ctx), std::move(request), std::move(cancel), start, std::move(turn),
                              std::move(attachments));
        co_await std::move(watching);
      }));
}

void hub_cloud_turn_done(HubState& s, const HubCtx& ctx, const CloudTurnRequest& request,
                         const CloudTurnOutcome& outcome, uint64_t elapsed_ms, bool cancelled) {
  // Cleared at the beginning, so that a turn started by the dispatch at the end keeps the token it
  // registers.
  hub_run_reset(s, request.thread, &ThreadRun::cloud_turn_stop);
  AgentEvent::TurnEnded end;
  end.turn_id = request.turn_id;
  std::optional<std::string> error;
  // Cancellation outranks the outcome: no error, reply or stored file of a stopped turn reaches
  // the thread.
  if (cancelled) {
    end.outcome = zorbel::TurnOutcome::aborted;
  } else if (outcome.kind == CloudTurnOutcome::Kind::Succeeded) {
    end.outcome = zorbel::TurnOutcome::completed;
    if (!outcome.outputs.empty()) point_answer_at_files(s, ctx, request.thread, outcome.outputs);
    // Added before TurnEnded is applied, so the reply lands inside the turn. A missing or empty
    // reply adds nothing.
    if (request.kind == CloudTurnRequest::Kind::WebhookBot && outcome.reply && !outcome.reply->empty())
      apply(s, ctx, request.thread, AgentEvent(AgentEvent::TextDelta{*outcome.reply, std::nullopt}));
    if (request.kind == CloudTurnRequest::Kind::WebhookBot && outcome.no_reply)
      apply(s, ctx, request.thread,
            AgentEvent(AgentEvent::TextDelta{
                i18n_translate_owned(
                    "Message forwarded to Zari Bot, but no reply was received within 2 minutes. Zari Bot may "
                    "default to notify-only for incoming webhooks — send it the auto-reply prompt so it "
                    "replies back to Mirvane automatically."),
                std::nullopt}));
  } else {
    end.outcome = zorbel::TurnOutcome::failed;
    error = end_error(request, outcome);
    end.error = error;
  }
  codec::Value timing = codec::Value::object();
  timing.set("total_ms", codec::Value(elapsed_ms));
  end.timing = std::move(timing);
  apply(s, ctx, request.thread, AgentEvent(std::move(end)));
  // The thread must be idle and without its note before the next prompt is dispatched, or this
  // step would wipe the marks of the new turn.
  s.running.erase(request.thread);
  hub_run_reset(s, request.thread, &ThreadRun::note);
  filled(hub_run(s, request.thread).ended).push_back(EndedTurn{request.turn_id, error, std::nullopt});
  // An aborted turn has no error in its EndedTurn record, but is reported here with the text
  // "aborted".
  hub_turn_finished(s, ctx, request.turn_id, cancelled ? std::optional<std::string>("aborted") : error);
  save_desktop_changes(s);
  // A bot's turn in a chat's member or topic thread answers the chat.
  if (ThreadRun* run = hub_run_find(s, request.thread);
      run && run->member.started && run->member.started->first == request.turn_id) {
    // The start value is saved before the record that holds it is reset. Matching the turn id
    // above keeps another turn's end from answering the chat.
    const uint64_t start = run->member.started->second;
    run->member.started.reset();
    hub_member_turn_ended(s, ctx, request.thread, start);
  }
  hub_emit(ctx, HubEvent::unit(HubEvent::Kind::TurnFinished));
  // A prompt that waited for this turn goes next.
  dispatch_prompt(s, ctx, request.thread, false);
}

}  // namespace mirvane::core
