#include "core/hub/runs/methods_threads.h"

#include "base/codec/codec.h"
#include "base/codec/members.h"
#include "core/hub/actor/hub_live.h"
#include "core/hub/actor/hub_save.h"
#include "core/hub/runs/prompt_dispatch.h"
#include "core/hub/runs/prompt_queue.h"
#include "core/hub/actor/request_reply.h"
#include "core/hub/runs/thread_control.h"
#include "core/model/i18n/i18n.h"
#include "zorbel/agents/catalog_require.h"
#include "zorbel/config.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

namespace mirvane::core {

namespace codec = base::codec;

namespace {

std::optional<std::uint64_t> id_param(const codec::Value& v, std::string_view key) {
  const codec::Value* m = codec::member(v, key);
  if (!m || !m->is_u64()) return std::nullopt;
  return m->as_u64();
}

std::optional<std::string> text_param(const codec::Value& v, std::string_view key) {
  const codec::Value* m = codec::member(v, key);
  if (!m || !m->is_string()) return std::nullopt;
  return m->as_string();
}

codec::Value ok_reply() {
  codec::Value r = codec::Value::object();
  r.set("ok", codec::Value(true));
  return r;
}

bool is_local_plain(const Thread& t) { return !t.machine && !t.bot && !t.group && !t.member_of; }

// Why a new thread cannot run here: an agent this device does not have,
// or a project folder that is not there. Checked before the thread is
// made, so a refused start leaves nothing behind.
std::optional<std::string> new_thread_refusal(const Thread& t) {
  auto config = zorbel::zorbel_load_config();
  const zorbel::Config used = config.ok() ? std::move(config).value() : zorbel::zorbel_config_default();
  if (auto agent = zorbel::agent_catalog_require(used, t.agent); !agent.ok())
    return agent.error().full();
  if (t.project) {
    std::error_code ec;
    if (!std::filesystem::is_directory(*t.project, ec))
      return i18n_translate_fmt("no folder {path}", {{"path", t.project->native()}});
  }
  return std::nullopt;
}

HubReply thread_prompt(HubActor& hub, std::uint64_t id, codec::Value& params,
                       const CallerVerdict& verdict, const HubCaller& caller, const HubCtx& ctx) {
  auto& s = hub.state;
  const codec::Value* msg_value = codec::member(params, "message");
  auto message = UserMessage::from_json_value(msg_value ? *msg_value : codec::Value());
  if (!message.ok()) return message.error().full();
  std::string turn_id = text_param(params, "turn_id").value_or(new_turn_id());
  const codec::Value* record = codec::member(params, "thread");
  std::optional<std::string> lowered;
  if (const Thread* here = hub_state_thread(s, id)) {
    if (record)
      if (auto key = text_param(*record, "creation_key"); key && here->creation_key != key)
        return std::string("thread ID is already in use");
    if (!is_local_plain(*here)) return std::string("that thread does not run on this device");
  } else {
    // A message to a thread this device has not got; only a start sends
    // the record of a new one.
    if (!record || record->is_null())
      return i18n_translate_fmt("no thread {id} there", {{"id", std::to_string(id)}});
    auto read = Thread::from_json_value(*record);
    if (!read.ok()) return read.error().full();
    Thread t = std::move(read).value();
    if (t.bot || t.group || t.member_of) return std::string("invalid remote thread");
    if (auto refused = new_thread_refusal(t)) return *refused;
    t.machine.reset();
    t.machine_name.reset();
    t.session_epoch.reset();
    t.context.reset();
    t.items.clear();
    t.native_ids.clear();
    t.seen.clear();
    t.started_by = caller.thread;
    if (t.workspace &&
        std::none_of(s.store.workspaces.begin(), s.store.workspaces.end(),
                     [&](const Workspace& w) { return !w.device && w.id == *t.workspace; }))
      t.workspace.reset();
    // A thread an agent makes runs with at most that agent's access, and
    // the answer says when it was lowered.
    const AccessLevel within = access_within(t.access, verdict);
    if (within != t.access) lowered = access_level_string(within);
    t.access = within;
    s.store.threads.insert(s.store.threads.begin(), std::move(t));
  }
  (void)enqueue_prompt_with_turn(s, ctx, id, turn_id, std::move(message).value());
  save_desktop_changes(s);
  // The feed has the thread and its prompt before the caller hears the
  // start succeeded: a `show` right after it finds them (the delayed
  // publish would leave a gap).
  hub_publish_live(s);
  hub_emit(ctx, HubEvent::thread_changed(id));
  codec::Value reply = ok_reply();
  reply.set("turn_id", codec::Value(turn_id));
  if (lowered) {
    reply.set("access", codec::Value(*lowered));
    reply.set("access_lowered", codec::Value(true));
  }
  auto live = codec::to_value(hub_thread_live(s, id));
  if (!live.ok()) return live.error().full();
  reply.set("live", std::move(live).value());
  return reply;
}

}  // namespace

HubReply hub_thread_method(HubActor& hub, std::string_view method, codec::Value params,
                           const CallerVerdict& verdict, const HubCaller& caller, const HubCtx& ctx) {
  auto& s = hub.state;
  const codec::Value* record = codec::member(params, "thread");
  std::optional<std::uint64_t> inner = record ? id_param(*record, "id") : std::nullopt;
  std::optional<std::uint64_t> id = id_param(params, "id");
  if (!id) id = inner;
  if (!id) return std::string("id is required");
  if (inner && *inner != *id) return std::string("thread ID mismatch");
  if (method == "threads.prompt") return thread_prompt(hub, *id, params, verdict, caller, ctx);
  const Thread* t = hub_state_thread(s, *id);
  if (!t) return "no thread has the id " + std::to_string(*id);
  if (t->machine) return std::string("that thread does not run on this device");
  if (method == "threads.stop") {
    stop_thread_turn(s, ctx, *id);
  } else if (method == "threads.retry" || method == "threads.unqueue") {
    auto turn = text_param(params, "turn_id");
    if (!turn) return std::string("turn_id is required");
    if (method == "threads.retry") retry_prompt(s, ctx, *id, *turn);
    else unqueue_prompt(s, ctx, *id, *turn);
  } else if (method == "threads.answer") {
    auto request = text_param(params, "request_id");
    if (!request) return std::string("request_id is required");
    auto decision = text_param(params, "decision");
    if (!decision) return std::string("decision is required");
    // The caller hears the session's verdict: a request id that names
    // nothing waiting is an error, not a quiet success.
    if (auto reply = hub_request_reply_take()) {
      answer_thread_approval(s, ctx, *id, *request, *decision,
                             [reply](std::optional<std::string> error) {
                               if (error) reply->send(HubReply(std::move(*error)));
                               else reply->send(HubReply(ok_reply()));
                             });
    } else {
      answer_thread_approval(s, ctx, *id, *request, *decision);
    }
  } else if (method == "threads.patch") {
    // An access an agent sets is at most its own, and the answer says when
    // it was lowered.
    std::optional<std::string> lowered;
    if (verdict.ceiling && params.is_object())
      if (auto access = text_param(params, "access")) {
        std::string within = access_within(*access, verdict);
        if (within != *access) lowered = within;
        params.set("access", codec::Value(std::move(within)));
      }
    if (auto error = patch_thread(s, ctx, *id, params)) return *error;
    if (lowered) {
      codec::Value reply = ok_reply();
      reply.set("access", codec::Value(*lowered));
      reply.set("access_lowered", codec::Value(true));
      return reply;
    }
  } else if (method == "threads.dispatch") {
    const codec::Value* steer = codec::member(params, "steer");
    dispatch_prompt(s, ctx, *id, steer && steer->is_bool() && steer->as_bool());
  } else {
    return fmt::format("unknown method '{}'", method);
  }
  return ok_reply();
}

}  // namespace mirvane::core
