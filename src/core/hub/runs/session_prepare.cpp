#include "core/hub/runs/session_prepare.h"

#include "base/codec/codec.h"
#include "base/net/asio_names.h"
#include "core/hub/actor/hub_save.h"
#include "core/hub/runs/session_feed.h"
#include "core/hub/runs/thread_folder.h"
#include "core/links/connectors/pelluro_config.h"
#include "core/model/rt.h"
#include "core/model/ssh_records/servers.h"
#include "core/links/sync/sync_state.h"
#include "core/model/threads/text.h"
#include "core/links/zorbel_bridge/session_events.h"

#include <boost/asio/use_awaitable.hpp>

#include <algorithm>

namespace mirvane::core {

namespace codec = base::codec;

namespace {

constexpr std::string_view kAppClosing = "the app is closing";
constexpr std::string_view kThreadGone = "thread is gone";

base::Error err(std::string_view text) { return base::Error(std::string(text)); }

// Awaits a bridge reply on the hub's executor.
asio::awaitable<AgentBridgeReply> await_reply(AgentBridgeReceiver rx) {
  auto got = co_await rx.async_receive(asio::use_awaitable);
  if (!got) co_return base::Error(std::string(kAgentRuntimeStopped));
  co_return std::move(*got);
}

std::optional<std::string> text_member(const codec::Value& v, std::string_view key) {
  const codec::Value* m = v.is_object() ? v.find(key) : nullptr;
  if (!m || !m->is_string()) return std::nullopt;
  return m->as_string();
}

// Step 1 on this computer: the worktree, or the project switched to the
// start branch.
base::Status local_checkout(const std::filesystem::path& project,
                            const std::optional<Worktree>& worktree,
                            const std::optional<std::string>& start_branch) {
  if (worktree) return worktree_add_locked(*worktree, start_branch);
  auto r = git_command_output(project, {"switch", *start_branch}, GitLimits{}.work_tree);
  if (!r.ok()) return std::move(r).error();
  return base::ok_status();
}

// Whether another thread than `thread` uses the worktree.
bool worktree_in_use(const HubState& s, std::uint64_t thread, const Worktree& wt) {
  return std::any_of(s.store.threads.begin(), s.store.threads.end(), [&](const Thread& t) {
    return t.id != thread && t.worktree && worktree_eq(*t.worktree, wt);
  });
}

enum class Checkout { HubGone, Found, Missing };

// Step 2, a hub step: the thread is still there (its remote checkout folder
// recorded), or the planned worktree goes again.
Checkout hub_record_checkout(HubActor& hub, const HubCtx& ctx, const SessionRequest& req,
                             const std::optional<std::filesystem::path>& cwd) {
  auto& s = hub.state;
  Thread* t = hub_state_thread(s, req.thread);
  if (t) {
    if (req.device && t->worktree && t->worktree->checkout_dir != cwd) {
      t->worktree->checkout_dir = cwd;
      save_desktop_changes(s);
    }
    hub_touch(ctx);
    return Checkout::Found;
  }
  if (req.worktree && !worktree_in_use(s, req.thread, *req.worktree)) {
    if (req.device) {
      // The device that made the checkout removes it with the thread.
      std::optional<std::pair<std::filesystem::path, Worktree>> checkout;
      if (req.project) checkout.emplace(*req.project, *req.worktree);
      sync_queue_thread_push(*req.device, req.thread, std::move(checkout));
    } else {
      // Only a checkout this program made for a thread goes: the record
      // could have come from anywhere.
      Worktree wt = *req.worktree;
      auto removal = rt_spawn([wt] {
        (void)worktree_remove_checked(wt);
        return base::Unit{};
      });
      (void)removal;
    }
  }
  return Checkout::Missing;
}

// Step 3 on an SSH server: its agent daemon makes the thread's folder.
asio::awaitable<base::Result<std::filesystem::path>> ssh_thread_folder(const std::string& device,
                                                                       std::uint64_t thread) {
  auto rx = agent_bridge_call(agent_bridge_client(device, kZorbelService), "exec",
                              ssh_thread_folder_params(thread));
  auto reply = co_await await_reply(std::move(rx));
  if (!reply.ok()) co_return std::move(reply).error();
  co_return thread_folder_from_exec(reply.value());
}

// Step 8, a hub step: records the session on the thread and starts feeding
// its events to the hub.
SessionOutcome hub_attach_session(HubActor& hub, const HubCtx& ctx, const SessionRequest& req,
                                  const zorbel::SessionMeta& meta,
                                  const std::shared_ptr<AgentBridgeClient>& client,
                                  SessionFeed& feed) {
  auto& s = hub.state;
  Thread* t = hub_state_thread(s, req.thread);
  if (!t) {
    agent_bridge_session_close(client, meta.id);
    feed.close();
    return err(kThreadGone);
  }
  if (req.new_epoch) {
    t->session_epoch = req.new_epoch;
    t->native_ids.clear();
    const auto count = static_cast<std::uint64_t>(t->items.size());
    for (auto& [agent, seen] : t->seen) seen = count;
    t->seen[t->agent] = count;
    t->context.reset();
    save_desktop_changes(s);
  }
  ThreadSession entry;
  entry.session_id = meta.id;
  entry.agent = req.settings.agent;
  entry.features = meta.features;
  entry.device = req.device;
  entry.feed = feed.start(ctx, req.thread);
  // A replaced entry's feed ends with it.
  hub_run(s, req.thread).session = std::move(entry);
  hub_touch(ctx);
  return meta.id;
}

// Step 5: closes the previous session when it is idle.
asio::awaitable<base::Status> close_previous_session(const PreviousSession& prev) {
  auto client = agent_bridge_client(prev.device, kZorbelService);
  auto list_rx = agent_bridge_call(client, "session.list", codec::Value::object());
  auto listed = co_await await_reply(std::move(list_rx));
  if (!listed.ok()) co_return std::move(listed).error();
  auto metas = session_meta_list_from_json(std::move(listed).value());
  if (!metas.ok()) co_return std::move(metas).error();
  for (const auto& m : metas.value()) {
    if (m.id != prev.session_id) continue;
    if (session_meta_busy(m)) co_return err("the previous session still has work running");
    codec::Value params = codec::Value::object();
    params.set("session_id", codec::Value(prev.session_id));
    auto close_rx = agent_bridge_call(client, "session.close", std::move(params));
    auto closed = co_await await_reply(std::move(close_rx));
    if (!closed.ok()) co_return std::move(closed).error();
    break;
  }
  {
    auto& table = client->session_streams();
    std::lock_guard lock(table.mu);
    table.streams.erase(prev.session_id);
  }
  co_return base::ok_status();
}

asio::awaitable<SessionOutcome> prepare_thread_session(HubCtx ctx, SessionRequest req) {
  // 0. The tasks server's arguments, with the connectors' state read beside
  // the hub.
  if (req.tasks_mcp) {
    auto job = rt_spawn([] { return pelluro::pelluro_connectors_enabled(); });
    auto on = co_await job.async_wait(asio::use_awaitable);
    if (!on) co_return err(kAgentRuntimeStopped);
    req.tasks_mcp->with_connectors = *on;
    auto args = tasks_mcp_launch_args(*req.tasks_mcp);
    req.settings.extra_args.insert(req.settings.extra_args.begin(), args.begin(), args.end());
  }
  // 1. Worktree.
  if (req.project && (req.worktree || req.start_branch)) {
    if (!req.device) {
      auto job = rt_spawn([project = *req.project, wt = req.worktree, branch = req.start_branch] {
        return local_checkout(project, wt, branch);
      });
      auto done = co_await job.async_wait(asio::use_awaitable);
      if (!done) co_return err(kAgentRuntimeStopped);
      if (!done->ok()) co_return base::Error(done->error().full());
    } else {
      if (!base::is_valid_utf8(req.project->native()))
        co_return err("path contains invalid UTF-8 characters");
      codec::Value params = codec::Value::object();
      params.set("id", codec::Value(req.thread));
      params.set("path", codec::Value(req.project->string()));
      codec::Value wt;
      if (req.worktree) {
        auto v = codec::to_value(*req.worktree);
        if (!v.ok()) co_return base::Error(v.error().full());
        wt = std::move(v).value();
      }
      params.set("worktree", std::move(wt));
      params.set("branch", req.start_branch ? codec::Value(*req.start_branch) : codec::Value());
      auto rx = agent_bridge_call(agent_bridge_client(req.device, "mirvane"), "git.prepare",
                                  std::move(params));
      auto reply = co_await await_reply(std::move(rx));
      if (!reply.ok()) co_return base::Error(reply.error().full());
      auto cwd = text_member(reply.value(), "cwd");
      if (!cwd) co_return err("The device did not return a checkout path");
      req.settings.cwd = std::filesystem::path(*cwd);
    }
    // 2. The thread may have gone meanwhile.
    auto cwd = req.settings.cwd;
    auto checked = rt_local_ctx_update(
        ctx, [&req, &cwd](HubActor& hub, const HubCtx& c) { return hub_record_checkout(hub, c, req, cwd); });
    if (!checked) co_return err(kAppClosing);
    if (*checked == Checkout::Missing) co_return err(kThreadGone);
  }
  // 3. A remote thread's own folder; a failure leaves the folder unset.
  if (req.folder_request && req.device && is_ssh_device_id(*req.device)) {
    auto folder = co_await ssh_thread_folder(*req.device, req.thread);
    if (folder.ok()) req.settings.cwd = std::move(folder).value();
  } else if (req.folder_request && req.device) {
    codec::Value params = codec::Value::object();
    params.set("id", codec::Value(req.thread));
    auto rx = agent_bridge_call(agent_bridge_client(req.device, "mirvane"), "threads.dir",
                                std::move(params));
    auto reply = co_await await_reply(std::move(rx));
    if (reply.ok())
      if (auto path = text_member(reply.value(), "path")) req.settings.cwd = std::filesystem::path(*path);
  }
  // 4.
  auto client = agent_bridge_client(req.device, kZorbelService);
  // 5.
  if (req.previous) {
    auto closed = co_await close_previous_session(*req.previous);
    if (!closed.ok()) co_return base::Error(closed.error().full());
  }
  // 6.
  auto create_rx = agent_bridge_session_create(client, req.name, req.settings);
  auto created = co_await create_rx.async_receive(asio::use_awaitable);
  if (!created) co_return err(kAgentRuntimeStopped);
  if (!created->ok()) co_return base::Error(created->error().full());
  zorbel::SessionMeta meta = std::move(*created).value();
  // 7.
  SessionFeed feed;
  auto open_rx = agent_bridge_open_events(client, meta.id, feed.follower());
  auto opened = co_await open_rx.async_receive(asio::use_awaitable);
  if (!opened) {
    feed.close();
    co_return err(kAgentRuntimeStopped);
  }
  if (!opened->ok()) {
    feed.close();
    co_return base::Error(opened->error().full());
  }
  // 8.
  auto attached = rt_local_ctx_update(
      ctx, [&](HubActor& hub, const HubCtx& c) { return hub_attach_session(hub, c, req, meta, client, feed); });
  if (!attached) {
    feed.close();
    co_return err(kAppClosing);
  }
  co_return std::move(*attached);
}

}  // namespace

bool session_meta_busy(const zorbel::SessionMeta& meta) {
  if (zorbel::session_status_busy(meta.status)) return true;
  return std::any_of(meta.tasks.begin(), meta.tasks.end(),
                     [](const zorbel::BackgroundTask& t) { return t.running(); });
}

LocalTask<SessionOutcome> spawn_session_task(const HubCtx& ctx, SessionRequest request) {
  return rt_local_spawn(ctx, [request = std::move(request)](HubCtx c) mutable {
    return prepare_thread_session(std::move(c), std::move(request));
  });
}

}  // namespace mirvane::core
