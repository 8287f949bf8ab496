#include "core/hub/runs/prompt_run.h"

#include "base/diag.h"
#include "base/net/asio_names.h"
#include "core/hub/actor/turn_hooks.h"
#include "core/hub/runs/send_attachments.h"
#include "core/hub/runs/turn_driver.h"
#include "core/model/threads/prompt_context.h"
#include "core/links/zorbel_bridge/session_methods.h"

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace mirvane::core {

namespace {

// The session id, or the text of why there is none.
asio::awaitable<SessionOutcome> await_session(SessionHandle& handle) {
  if (auto* id = std::get_if<std::string>(&handle.session)) co_return *id;
  if (auto* f = std::get_if<SessionHandle::Failure>(&handle.session)) co_return base::Error(f->text);
  auto& task = std::get<LocalTask<SessionOutcome>>(handle.session);
  auto done = co_await task.wait();
  if (!done) co_return base::Error(std::string(kAgentRuntimeStopped));
  co_return std::move(*done);
}

// Moves the message's attachments to the thread's device when one lives
// elsewhere; the error text when one cannot be moved.
asio::awaitable<std::optional<std::string>> move_attachments(PromptRun& run) {
  UserMessage& m = run.message;
  if (m.images.empty() || (!run.device && m.attachment_machines.empty())) co_return std::nullopt;
  auto moving = bring_attachments_to_device(attachment_call_default(), run.device, m.images,
                                            m.attachment_machines);
  AttachmentPaths moved = co_await std::move(moving);
  if (auto* err = std::get_if<std::string>(&moved)) co_return *err;
  m.images = std::get<std::vector<std::filesystem::path>>(std::move(moved));
  m.attachment_machines.clear();
  co_return std::nullopt;
}

asio::awaitable<void> deliver_prompt(HubCtx ctx, PromptRun run) {
  // The run is spawned from inside a step of the hub's cell and starts at
  // once on its thread: a session that fails at once would record the
  // failure while that step still holds the state. Continue after it.
  co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
  std::optional<std::string> failure = co_await move_attachments(run);
  if (failure) {
    // The session being prepared is still made and recorded for the next
    // prompt.
    if (auto* task = std::get_if<LocalTask<SessionOutcome>>(&run.session.session))
      rt_local_detach(std::move(*task));
  } else {
    auto session = co_await await_session(run.session);
    if (!session.ok()) {
      failure = session.error().full();
    } else {
      // However that change ended, the prompt goes out after it.
      if (run.settings_sent) (void)co_await run.settings_sent->async_receive(asio::use_awaitable);
      auto client = agent_bridge_client(run.device, kZorbelService);
      const std::string text = run.prefix + user_item_prompt_text(run.message);
      auto rx = agent_bridge_session_prompt(client, session.value(), run.turn_id, text, run.mode);
      auto reply = co_await rx.async_receive(asio::use_awaitable);
      if (!reply) failure = std::string(kAgentRuntimeStopped);
      else if (!reply->ok()) failure = reply->error().full();
    }
  }
  if (!failure) co_return;
  (void)rt_local_ctx_update(ctx, [&](HubActor& hub, const HubCtx& c) {
    hub_prompt_delivery_failed(hub.state, c, run.thread, run.turn_id, *failure);
  });
}

}  // namespace

void spawn_prompt_run(const HubCtx& ctx, PromptRun run) {
  rt_local_detach(rt_local_spawn(ctx, [run = std::move(run)](HubCtx c) mutable {
    return deliver_prompt(std::move(c), std::move(run));
  }));
}

void hub_prompt_delivery_failed(HubState& state, const HubCtx& ctx, std::uint64_t thread,
                                const std::string& turn_id, const std::string& error) {
  const Thread* t = hub_state_thread(state, thread);
  base::diag_warn("agent did not start", {{"thread", thread}, {"agent", t ? t->agent : std::string("-")},
                                          {"turn", turn_id}, {"error", error}});
  if (auto* it = hub_run_get(state, thread, &ThreadRun::pending); it && !it->empty()) {
    auto& front = it->front();
    if (front.turn_id == turn_id && std::holds_alternative<PromptState::Sending>(front.state.state))
      front.state.state = PromptState::Failed{error};
  }
  hub_push_ended(state, thread, turn_id, error);
  hub_turn_finished(state, ctx, turn_id, error);
  hub_turn_not_started(state, ctx, thread, turn_id, error);
  hub_touch(ctx);
}

}  // namespace mirvane::core
