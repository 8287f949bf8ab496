#include "core/hub/runs/thread_control.h"

#include "base/codec/codec.h"
#include "base/net/asio_names.h"
#include "base/runtime.h"
#include "core/hub/runs/forward_thread_op.h"
#include "core/hub/actor/hub_save.h"
#include "core/hub/runs/prompt_dispatch.h"
#include "core/model/rt/local_task.h"
#include "core/model/threads/handoff.h"
#include "core/model/threads/thread_files.h"
#include "core/links/zorbel_bridge/client.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

namespace mirvane::core {

namespace codec = base::codec;

namespace {

// Sends a request to the session's agent daemon without holding the hub.
// With `done`, the daemon's verdict goes to it; without, a failure's
// "<method> failed: <error>" becomes the thread's note.
void session_call_noted(const HubCtx& ctx, std::uint64_t thread, const std::optional<std::string>& device,
                        std::string method, codec::Value params, ThreadOpDone done = {}) {
  auto rx = agent_bridge_call(agent_bridge_client(device, kZorbelService), method, std::move(params));
  rt_local_detach(rt_local_spawn(
      ctx, [thread, method = std::move(method), rx = std::move(rx),
            done = std::move(done)](HubCtx c) mutable -> asio::awaitable<void> {
        auto reply = co_await rx.async_receive(asio::use_awaitable);
        std::string error;
        if (!reply) error = std::string(kAgentRuntimeStopped);
        else if (!reply->ok()) error = reply->error().full();
        if (done) {
          done(error.empty() ? std::nullopt : std::optional<std::string>(std::move(error)));
          co_return;
        }
        if (error.empty()) co_return;
        std::string note = fmt::format("{} failed: {}", method, error);
        (void)rt_local_ctx_update(c, [thread, &note](HubActor& hub, const HubCtx& cx) {
          if (!hub_state_thread(hub.state, thread)) return;
          hub_run(hub.state, thread).note = note;
          hub_emit(cx, HubEvent::thread_changed(thread));
          hub_touch(cx);
        });
      }));
}

// Sends the settings to the session without holding the hub. The request
// goes out once the session's previous settings change was answered, and
// the next prompt waits for this one's answer (deliver_prompt): the daemon
// takes both in turn, so a model set before a prompt is the model that
// prompt runs with.
void session_configure(ThreadSession& entry, const std::optional<std::string>& access,
                       const std::optional<std::string>& model, const std::optional<std::string>& effort) {
  codec::Value params = codec::Value::object();
  params.set("session_id", codec::Value(entry.session_id));
  if (access) params.set("access", codec::Value(*access));
  if (model) params.set("model", codec::Value(*model));
  if (effort) params.set("effort", codec::Value(*effort));
  auto client = agent_bridge_client(entry.device, kZorbelService);
  auto [sent, settled] = base::make_oneshot<bool>();
  std::shared_ptr<SettingsSent> before =
      std::exchange(entry.settings_sent, std::make_shared<SettingsSent>(std::move(settled)));
  asio::co_spawn(
      base::agent_runtime().executor(),
      [client = std::move(client), params = std::move(params), before = std::move(before),
       sent = std::move(sent)]() mutable -> asio::awaitable<void> {
        if (before) (void)co_await before->async_receive(asio::use_awaitable);
        auto rx = agent_bridge_call(client, "session.configure", std::move(params));
        auto reply = co_await rx.async_receive(asio::use_awaitable);
        agent_bridge_report_failure("session.configure", reply);
        sent.send(true);
      },
      asio::detached);
}

Patch patch_of(const Thread& t) {
  return Patch{t.title, t.workspace, t.agent, t.model, t.effort, t.access, t.settled};
}

// The patch the params stand for: complete, or merged over `current`.
base::Result<Patch> read_patch(const Patch& current, const codec::Value& params) {
  auto whole = codec::from_value<Patch>(params);
  if (whole.ok()) return whole;
  auto base_value = current.serialize();
  if (!base_value.ok()) return std::move(base_value).error();
  codec::Value merged = std::move(base_value).value();
  if (params.is_object()) {
    for (const auto& m : params.as_object()) {
      if (m.key == "title" || m.key == "workspace" || m.key == "agent" || m.key == "model" ||
          m.key == "effort" || m.key == "access" || m.key == "settled")
        merged.set(m.key, m.value);
    }
  } else {
    // Neither a patch nor an object: the reader's error stands.
    return std::move(whole).error();
  }
  return codec::from_value<Patch>(std::move(merged));
}

std::optional<std::string> text_param(const codec::Value& params, std::string_view key) {
  const codec::Value* v = params.is_object() ? params.find(key) : nullptr;
  if (!v || !v->is_string()) return std::nullopt;
  return v->as_string();
}

}  // namespace

void stop_thread_turn(HubState& s, const HubCtx& ctx, std::uint64_t thread) {
  if (auto device = hub_thread_machine(s, thread)) {
    codec::Value params = codec::Value::object();
    params.set("id", codec::Value(thread));
    forward_thread_operation(ctx, thread, *device, "threads.stop", std::move(params));
    return;
  }
  // A cloud turn is the thread's turn: cancelling it is the whole stop, and
  // the thread's agent session, if any, is left alone.
  if (const ThreadRun* run = hub_run_find(s, thread); run && run->cloud_turn_stop) {
    run->cloud_turn_stop->store(true);
    hub_touch(ctx);
    return;
  }
  if (auto* it = hub_run_get(s, thread, &ThreadRun::session)) {
    codec::Value params = codec::Value::object();
    params.set("session_id", codec::Value(it->session_id));
    session_call_noted(ctx, thread, it->device, "session.abort", std::move(params));
  }
  hub_touch(ctx);
}

void answer_thread_approval(HubState& s, const HubCtx& ctx, std::uint64_t thread,
                            const std::string& request_id, const std::string& decision,
                            ThreadOpDone done) {
  if (auto device = hub_thread_machine(s, thread)) {
    codec::Value params = codec::Value::object();
    params.set("id", codec::Value(thread));
    params.set("request_id", codec::Value(request_id));
    params.set("decision", codec::Value(decision));
    forward_thread_operation(ctx, thread, *device, "threads.answer", std::move(params), {},
                             std::move(done));
    return;
  }
  if (auto* it = hub_run_get(s, thread, &ThreadRun::session)) {
    codec::Value params = codec::Value::object();
    params.set("session_id", codec::Value(it->session_id));
    params.set("request_id", codec::Value(request_id));
    params.set("decision", codec::Value(decision));
    session_call_noted(ctx, thread, it->device, "session.approve", std::move(params),
                       std::move(done));
  } else if (done) {
    // No agent session runs for the thread: nothing of it waits for an
    // answer (the daemon's own words for an unknown request).
    done(fmt::format("no pending permission request `{}`", request_id));
  }
  hub_touch(ctx);
}

std::optional<std::string> patch_thread(HubState& s, const HubCtx& ctx, std::uint64_t thread,
                                        const codec::Value& params) {
  Thread* t = hub_state_thread(s, thread);
  if (!t) return std::string("thread is gone");
  auto read = read_patch(patch_of(*t), params);
  if (!read.ok()) return read.error().full();
  const Patch p = std::move(read).value();
  bool workspace_ok = !p.workspace;
  if (p.workspace)
    for (const auto& w : s.store.workspaces)
      if (w.id == *p.workspace && w.device == t->machine) workspace_ok = true;
  // The session to reconfigure, taken before the agent may change.
  std::optional<std::string> session = thread_session_for(s, thread);
  std::optional<std::string> send_model, send_effort, send_access;
  if (p.agent != t->agent || p.model != t->model) {
    std::string from = text_param(params, "from_label").value_or(t->model ? *t->model : t->agent);
    std::string to = text_param(params, "to_label").value_or(p.model ? *p.model : p.agent);
    if (p.agent == t->agent) send_model = p.model ? *p.model : std::string("default");
    thread_switch_agent(*t, p.agent, p.model, std::move(from), std::move(to));
  }
  if (p.effort != t->effort) {
    t->effort = p.effort;
    send_effort = p.effort;
  }
  if (p.access != t->access) {
    t->access = p.access;
    send_access = access_level_string(p.access);
  }
  t->title = p.title;
  t->settled = p.settled;
  if (workspace_ok) t->workspace = p.workspace;
  save_desktop_changes(s);
  if (session && (send_access || send_model || send_effort))
    session_configure(filled(hub_run(s, thread).session), send_access, send_model, send_effort);
  hub_emit(ctx, HubEvent::thread_changed(thread));
  hub_touch(ctx);
  return std::nullopt;
}

}  // namespace mirvane::core
