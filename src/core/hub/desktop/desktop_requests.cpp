/*
 * Takes the desktop's requests and answers them on the hub's executor. A request is posted under
 * the lock of the channel slot, so desktop_request_task_start must come first, and nothing is
 * posted after the stop. An `act` is first offered to the device that owns its bot or group, and
 * otherwise applied to the hub's state in one step. An accepted `defer_restart` stores its target
 * and starts a single watcher, which signals the restart once local work has rested. The channel
 * slot and the restart target are shared across threads, each behind its own mutex.
 */
#include "base/net/asio_names.h"
#include "core/hub/desktop/desktop_requests.h"
#include "core/hub/tasks/hub_tasks.h"
#include "core/links/zorbel_bridge/desktop_bridge.h"

#include "base/diag.h"
#include "core/links/service/build_identity.h"
#include "core/links/service/restart.h"
#include "core/model/desktop_core/prefs_value.h"
#include "core/hub/desktop/snapshot_builder.h"
#include "core/hub/bots/agent_detection.h"
#include "core/hub/bots/desktop_bot_actions.h"
#include "core/hub/desktop/desktop_save.h"
#include "core/hub/bots/remote_bot_actions.h"
#include "core/hub/runs/device_upkeep.h"
#include "core/hub/runs/hub_remove_thread.h"
#include "core/hub/runs/remote_updates.h"
#include "core/hub/tasks/task_actions.h"
#include "core/hub/runs/thread_actions.h"
#include "core/hub/actor/restart_hold.h"
#include "core/hub/actor/revision_log.h"
#include "core/links/service/stop_causes.h"
#include "core/model/rt/local_task.h"
#include "platform/process.h"

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>

#include <unistd.h>

#include <atomic>
#include <mutex>

namespace mirvane::core {

namespace codec = base::codec;

namespace {

// Held by the slot and by each posted request, so a request already queued when the channel closes
// still has its context and cache. Opening a channel again starts with an empty cache.
struct Channel {
  HubCtx ctx;
  asio::any_io_executor ex;
  // What the snapshots of this channel's life have sent.
  DeltaCache cache;
};

// Made on first use and never destroyed, so a thread still running at process exit finds a live
// mutex. The other process-wide values here are held the same way.
std::mutex& slot_mu() {
  static auto* m = new std::mutex;
  return *m;
}
// Under slot_mu. Empty before the first start and after a stop; slot_opened tells the two apart.
std::shared_ptr<Channel>& slot() {
  static auto* s = new std::shared_ptr<Channel>;
  return *s;
}
// Whether a channel was ever opened in this process; under slot_mu.
bool& slot_opened() {
  static auto* opened = new bool(false);
  return *opened;
}

std::mutex& target_mu() {
  static auto* m = new std::mutex;
  return *m;
}
// Under target_mu. Set by defer_restart, possibly back to none, and emptied by
// deferred_restart_target_take.
std::optional<std::filesystem::path>& target_slot() {
  static auto* s = new std::optional<std::filesystem::path>;
  return *s;
}

// How the hand-off waits: local idleness must last this long, and a target
// that is not there yet is waited for this long after the idleness began.
constexpr auto kHandoffIdle = std::chrono::seconds(2);
constexpr auto kHandoffTargetWait = std::chrono::seconds(30);
constexpr std::chrono::milliseconds kBusyLook{1000};
// A file appearing on disk does not change the hub's revision, so the target has to be looked for
// at short intervals.
constexpr std::chrono::milliseconds kTargetLook{250};

// The target as given to `defer_restart`: none (restart this executable),
// or an absolute path whose folder exists. A file already there must be one
// that may run as the next service; a file not there yet is looked at again
// when the service hands off.
bool restart_target_acceptable(const std::filesystem::path& p) {
  std::error_code ec;
  if (!p.is_absolute() || !std::filesystem::is_directory(p.parent_path(), ec)) return false;
  // symlink_status does not follow a link and exists does. A link whose end is missing therefore
  // counts as present and goes on to the check below, instead of passing as a file that is not
  // there yet.
  if (!std::filesystem::exists(std::filesystem::symlink_status(p, ec)) &&
      !std::filesystem::exists(p, ec))
    return true;
  return restart_target_trusted(p);
}

// Having no target counts as ready. A failed look at the disk counts as not there, so the watcher
// keeps waiting within its limit.
bool restart_target_ready() {
  std::lock_guard lock(target_mu());
  std::error_code ec;
  return !target_slot() || std::filesystem::exists(*target_slot(), ec);
}

// Waits, on the hub's thread, until no local work has been under way for
// 2 s and the target is there (or 30 s of idleness have passed); then
// signals the deferred restart.
void deferred_restart_watcher_start(const HubCtx& ctx) {
  // The coroutine takes the context as a parameter, not as a capture: its copy then lives in the
  // coroutine's frame, after the lambda itself is gone.
  rt_local_detach(rt_local_spawn(ctx, [](HubCtx ctx) -> asio::awaitable<void> {
    using Clock = std::chrono::steady_clock;
    auto ex = co_await asio::this_coro::executor;
    RevisionSubscriber sub;
    // Start of the present idle stretch, from which both limits are counted. Idle at 0 s, busy at
    // 1.5 s and idle again at 1.8 s means a hand-off at 3.8 s at the earliest.
    std::optional<Clock::time_point> idle_since;
    for (;;) {
      sub.look();
      auto idle = rt_local_ctx_update(
          ctx, [](HubActor& hub, const HubCtx&) { return hub_is_local_idle(hub.state); });
      // No answer means that the hub is closing; the watcher ends without signalling a restart.
      if (!idle) co_return;
      if (!*idle) {
        idle_since.reset();
        co_await sub.changed(ex, kBusyLook);
        continue;
      }
      const auto now = Clock::now();
      if (!idle_since) idle_since = now;
      if (now - *idle_since < kHandoffIdle) {
        // After 0.5 s of idleness this waits 1500 ms. The cast rounds down, so a wake can fall
        // just short of the 2 s, and the loop then goes round once more.
        const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(
            kHandoffIdle - (now - *idle_since));
        co_await sub.changed(ex, rest);
        continue;
      }
      if (restart_target_ready() || now - *idle_since >= kHandoffTargetWait) break;
      co_await sub.changed(ex, kTargetLook);
    }
    base::diag("local work finished; handing off to updated service");
    signal_deferred_restart();
  }));
}

// Not set back once true, so a process starts at most one watcher.
std::atomic<bool>& watcher_started() {
  static auto* f = new std::atomic<bool>(false);
  return *f;
}

// Runs on the hub's executor. The hub's state is reached through rt_local_ctx_update, and an empty
// result from it becomes the error "Mirvane is closing". In a HubReply a plain string is an error,
// a codec value a success.
HubReply handle_desktop(const std::string& method, codec::Value params, const HubCtx& ctx,
                        DeltaCache& cache) {
  if (method == "snapshot") {
    auto r = rt_local_ctx_update(
        ctx,
        [](HubActor& hub, const HubCtx&, codec::Value& p, DeltaCache* c) -> HubReply {
          auto built = build_snapshot_text(hub.state, p, *c);
          if (!built.ok()) return built.error().full();
          return codec::Value(std::move(built).value());
        },
        std::move(params), &cache);
    if (!r) return std::string("Mirvane is closing");
    return std::move(*r);
  }
  if (method == "hello") {
    auto idle = rt_local_ctx_update(
        ctx, [](HubActor& hub, const HubCtx&) { return hub_is_local_idle(hub.state); });
    if (!idle) return std::string("Mirvane is closing");
    return service_hello(*idle);
  }
  if (method == "act") {
    // A malformed action ends the request before the hub is touched.
    auto action = action_from_json_value(std::move(params));
    if (!action.ok()) return action.error().full();
    auto r = rt_local_ctx_update(
        ctx, [](HubActor& hub, const HubCtx& c, Action& a) { return apply_desktop_edits(hub, a, c); },
        std::move(action).value());
    if (!r) return std::string("Mirvane is closing");
    if (auto* err = std::get_if<std::string>(&*r)) return *err;
    codec::Value reply = codec::Value::object();
    reply.set("instance", codec::Value(service_instance_id()));
    // Read after the action has been applied, so the desktop gets a revision no older than its own
    // change.
    reply.set("revision", codec::Value(revision_current()));
    reply.set("result", std::get<codec::Value>(std::move(*r)));
    return reply;
  }
  if (method == "defer_restart") {
    const codec::Value* exe = params.is_object() ? params.find("executable") : nullptr;
    std::optional<std::filesystem::path> target;
    // Params that are no object, and an `executable` that is missing, not a string or empty, all
    // mean no target.
    if (exe && exe->is_string() && !exe->as_string().empty()) target = exe->as_string();
    // Refused before anything is stored, so a target accepted earlier stays in place.
    if (target && !restart_target_acceptable(*target))
      return std::string("invalid restart target executable");
    {
      // The inner block frees the lock before the hub is asked for its idleness.
      std::lock_guard lock(target_mu());
      target_slot() = std::move(target);
    }
    deferred_restart_accept();
    auto idle = rt_local_ctx_update(
        ctx, [](HubActor& hub, const HubCtx&) { return hub_is_local_idle(hub.state); });
    if (!idle) return std::string("Mirvane is closing");
    // Later requests only replace the target.
    if (!watcher_started().exchange(true)) deferred_restart_watcher_start(ctx);
    codec::Value reply = codec::Value::object();
    reply.set("scheduled", codec::Value(true));
    reply.set("local_idle", codec::Value(*idle));
    return reply;
  }
  return "unknown desktop method " + method;
}

}  // namespace

codec::Value service_hello(bool local_idle) {
  codec::Value v = codec::Value::object();
  const BuildIdentity& id = build_identity();
  v.set("version", codec::Value(id.version));
  v.set("protocol", codec::Value(id.protocol));
  v.set("build", codec::Value(id.build));
  v.set("pid", codec::Value(static_cast<uint64_t>(::getpid())));
  v.set("instance", codec::Value(service_instance_id()));
  auto exe = platform::current_executable();
  // Null when the path of the running executable cannot be found; the rest of the reply is still
  // given.
  v.set("executable", exe.ok() ? codec::Value(exe.value().string()) : codec::Value());
  v.set("local_idle", codec::Value(local_idle));
  {
    std::lock_guard lock(target_mu());
    v.set("deferred_upgrade", codec::Value(deferred_restart_accepted()));
  }
  return v;
}

// Runs inside a hub step. A null value is a success with nothing to return, and a string is an
// error.
HubReply apply_desktop_edits(HubActor& hub, const Action& a, const HubCtx& ctx) {
  auto& s = hub.state;
  using K = Action::Kind;
  switch (a.kind) {
    case K::Save: {
      // A refused save returns before hub_touch, so it announces no change.
      if (auto error = apply_save_edits(s, ctx, *a.edits)) return *std::move(error);
      hub_touch(ctx);
      return codec::Value();
    }
    case K::Announce:
      hub_emit(ctx, *a.event);
      hub_touch(ctx);
      return codec::Value();
    case K::Read:
      // Touches the hub only when the thread was in fact unread, so reading it again causes no new
      // revision.
      if (s.unread.erase(a.thread)) hub_touch(ctx);
      return codec::Value();
    case K::RemoveThread:
      hub_remove_thread(s, ctx, a.thread, a.flag);
      hub_touch(ctx);
      return codec::Value();
    case K::DeleteWorkspace:
      hub_delete_workspace(s, ctx, a.text);
      return codec::Value();
    case K::LoadThread:
      hub_load_thread(hub, ctx, a.thread);
      return codec::Value();
    case K::RefreshHosts:
      hub_refresh_hosts_start(ctx);
      hub_touch(ctx);
      return codec::Value();
    case K::Detect:
      hub_list_agents(s, ctx, a.device);
      return codec::Value();
    default:
      // Each group of actions returns nothing for a kind that is not its own, so the next one is
      // tried. The first result, success or error, ends the search.
      if (auto r = apply_thread_action(s, a, ctx)) return *std::move(r);
      if (auto r = apply_task_action(s, a, ctx)) return *std::move(r);
      if (auto r = apply_bot_action(hub, a, ctx)) return *std::move(r);
      return fmt::format("unknown desktop action: {}", Action::kind_name(a.kind));
  }
}

void desktop_request_task_start(const HubCtx& ctx, asio::any_io_executor ex) {
  auto ch = std::make_shared<Channel>(Channel{ctx, std::move(ex)});
  std::lock_guard lock(slot_mu());
  slot() = std::move(ch);
  slot_opened() = true;
}

// Requests posted earlier keep the channel alive through their own pointer; new ones are turned
// away by desktop_request_send.
void desktop_request_task_stop() {
  std::lock_guard lock(slot_mu());
  slot().reset();
}

DesktopChannel desktop_request_channel_state() {
  std::lock_guard lock(slot_mu());
  if (slot()) return DesktopChannel::open;
  return slot_opened() ? DesktopChannel::closed : DesktopChannel::not_started;
}

// Returns false, with the reply unsent, when no channel is open. `backend.open` is handled before
// that check and so works without a channel.
bool desktop_request_send(std::string method, codec::Value params,
                          base::OneShotSender<HubReply> reply) {
  if (method == "backend.open") {
    backend_open_start(std::move(params), std::move(reply));
    return true;
  }
  // Posted under the slot's lock: once the channel is closed nothing more
  // reaches the hub's executor, which may be gone by then.
  std::lock_guard lock(slot_mu());
  auto& ch = slot();
  if (!ch) return false;
  // `ch` refers to the slot, but the capture copies the shared pointer, so a later stop does not
  // take the channel away from this request.
  asio::post(ch->ex, [ch, method = std::move(method), params = std::move(params),
                      reply = std::make_shared<base::OneShotSender<HubReply>>(
                          std::move(reply))]() mutable {
    // A bot or group of another device: that device answers, later.
    if (method == "act" && desktop_act_forward(ch->ctx, params, *reply)) return;
    // The forwarding takes `params` by const reference and leaves `reply` alone when it declines,
    // so both are still whole here.
    reply->send(handle_desktop(method, std::move(params), ch->ctx, ch->cache));
  });
  return true;
}

// Empties the slot, so a second take returns none, the same as when no target was given.
std::optional<std::filesystem::path> deferred_restart_target_take() {
  std::lock_guard lock(target_mu());
  return std::exchange(target_slot(), std::nullopt);
}

}  // namespace mirvane::core
