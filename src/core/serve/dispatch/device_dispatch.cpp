#include "core/serve/dispatch/device_dispatch.h"

#include "base/net/asio_names.h"
#include "core/links/inbox/hub_calls.h"
#include "core/links/listen/sync_listener.h"

#include "core/model/threads/thread_scopes.h"

#include "core/links/control_socket/window_endpoint.h"
#include "core/hub/actor/caller_gate.h"

#include "core/links/agent_calls/settings_methods.h"
#include "core/links/cloud_agents/methods.h"
#include "core/links/webhook_bots/methods.h"
#include "core/links/browser_use/dispatch.h"
#include "core/links/connectors/pelluro_methods.h"
#include "core/links/fs_ops/fs_ops.h"
#include "core/links/inbox/hub_queue.h"
#include "core/links/automation/computer_gate.h"
#include "platform/computer_use.h"
#include "core/hub/actor/methods_computer.h"
#include "core/model/i18n/i18n.h"
#include "core/links/jovix/jovix_methods.h"
#include "core/links/live/feed_handler.h"
#include "core/links/pty_host/pty_listener.h"
#include "core/model/rt.h"
#include "core/serve/dispatch/file_upload.h"
#include "core/links/server_updater/updater.h"
#include "core/links/sync/browser_settings.h"
#include "core/serve/dispatch/device_methods.h"
#include "core/links/inbox/method_table.h"
#include "core/serve/dispatch/thread_calls.h"
#include "core/links/ssh/settings.h"
#include "core/serve/dispatch/sync_handlers.h"
#include "core/links/sync/sync_state.h"
#include "zorbel/agents/tool_path.h"
#include "core/links/usage/usage_snapshot.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>

namespace mirvane::core {

namespace codec = base::codec;
namespace fs = std::filesystem;

namespace {

using Reply = base::Result<codec::Value>;

// The outcome of a blocking job; `what` names the work for the error of a
// job that died. The job is started by the caller with rt_spawn on a named
// closure and awaited there: g++ 12 destroys a temporary of a co_await
// expression, and a closure passed to a coroutine by value, twice.
Reply joined(std::optional<Reply> done, std::string_view what) {
  if (!done) return base::make_error("{} stopped before it finished", what);
  return std::move(*done);
}

// The hub keeps its own copy of the agents' arguments and saves it with the
// rest of its settings. After `agents.launch_set` wrote new arguments it is
// told them too, or its next save would put the old ones back.
asio::awaitable<void> tell_hub_agent_args(const codec::Value& params) {
  const codec::Value* agent = params.is_object() ? params.find("agent") : nullptr;
  if (!agent || !agent->is_string()) co_return;
  codec::Value args = codec::Value::array();
  if (const codec::Value* given = params.find("args"); given && given->is_array()) {
    for (const auto& item : given->as_array())
      if (item.is_string()) args.as_array().push_back(item);
  }
  codec::Value ask = codec::Value::object();
  ask.set("agent", *agent);
  ask.set("args", std::move(args));
  std::string method = "agents.args_set";
  HubCaller user;
  auto told = co_await hub_forward(std::move(method), std::move(ask), user);
  (void)told;
}

asio::awaitable<Reply> agent_method(std::string method, codec::Value params) {
  // Named, not a temporary of the co_await expression: g++ 12 destroys
  // such temporaries twice.
  const codec::Value launch_params = method == "agents.launch_set" ? params : codec::Value();
  auto job = [method, params = std::move(params)] { return agent_settings_method(method, params); };
  auto spawned = rt_spawn(std::move(job));
    auto ended = co_await spawned.async_wait(asio::use_awaitable);
    auto done = joined(std::move(ended), "the agent operation");
  if (method == "agents.launch_set" && done.ok()) co_await tell_hub_agent_args(launch_params);
  co_return done;
}

// "browser.call" {action | tool, args, mode, session, include_images}: one
// browser tool or a batch, on the route the mode and the automation
// switches give.
asio::awaitable<Reply> browser_call_method(codec::Value params) {
  auto action = action_param(params);
  if (!action) co_return base::Error(i18n_translate_owned("action is required"));
  codec::Value args = codec::Value::object();
  if (const codec::Value* given = params.find("args")) args = *given;
  std::string mode = "auto";
  if (const codec::Value* m = params.find("mode"); m && m->is_string()) mode = m->as_string();
  std::string session = "default";
  if (const codec::Value* s = params.find("session"); s && s->is_string()) session = s->as_string();
  const codec::Value* images = params.find("include_images");
  const bool include_images = images && images->is_bool() && images->as_bool();
  auto r = co_await browser_use_dispatch(std::move(*action), std::move(args), std::move(mode), std::move(session),
                                         include_images);
  co_return r;
}

}  // namespace

std::optional<std::string> action_param(const codec::Value& params) {
  if (!params.is_object()) return std::nullopt;
  if (const codec::Value* a = params.find("action"); a && a->is_string()) return a->as_string();
  if (const codec::Value* t = params.find("tool"); t && t->is_string()) return t->as_string();
  return std::nullopt;
}

std::optional<int> agent_protocol_kind(std::string_view name) {
  static constexpr std::array<std::string_view, 5> kKinds = {"claude", "codex", "acp", "cursor", "pi"};
  for (std::size_t i = 0; i < kKinds.size(); ++i)
    if (kKinds[i] == name) return static_cast<int>(i);
  return std::nullopt;
}

namespace {

// hub_forward for this machine's callers: a call the caller gate leaves to
// the user is asked at the window and, approved, made once more as
// approved.
asio::awaitable<Reply> hub_forward_asking(std::string method, codec::Value params, HubCaller caller) {
  std::string again_method = method;
  codec::Value again_params = params;
  auto first = co_await hub_forward(std::move(method), std::move(params), caller);
  if (first.ok() || !caller.thread || caller.approved) co_return first;
  auto question = caller_gate_question(first.error().full());
  if (!question) co_return first;
  auto approved = co_await request_call_approval(caller.thread, again_method, again_params, *question);
  if (!approved.ok()) {
    // No window: the refusal as the hub gave it; else the window's answer.
    if (approved.error().message() == kNoWindow) co_return first;
    co_return base::make_error("{}{}: {}", kWindowMustApprove, *question, approved.error().message());
  }
  caller.approved = true;
  auto second = co_await hub_forward(std::move(again_method), std::move(again_params), caller);
  co_return second;
}

}  // namespace

namespace {

// Who may call it: the method's row, or nobody. The row when the caller
// may, else why not.
asio::awaitable<base::Result<const MethodRow*>> allowed_row(const std::string& method, const codec::Value& params,
                                                            const DeviceCaller& caller) {
  const MethodRow* row = method_row(method);
  if (!row || (caller.from_device && !row->devices)) co_return base::Error(unknown_method(method));
  if (caller.from_device && caller.carried) {
    if (auto refused = carried_caller_refusal(*row, method, *caller.carried)) co_return base::Error(std::move(*refused));
  }
  if (caller.hub.thread && !caller.from_device) {
    auto refused = co_await thread_call_refusal(*row, method, params, caller.hub);
    if (refused) co_return base::Error(std::move(*refused));
  }
  co_return row;
}

// The threads the caller reads through the thread reads: an agent thread
// here only its reach, the user and other devices every thread.
ThreadReach caller_reach(std::string_view method, const DeviceCaller& caller) {
  const bool thread_read = method == "threads.get" || method == "threads.list" || method == "threads.changes" ||
                           method == "threads.fetch";
  if (!thread_read || !caller.hub.thread) return ThreadReach::everything();
  return ThreadReach::of_published_thread(*caller.hub.thread);
}

// A method that reads the files of the folder it names (a project's logo,
// its git facts) reads for an agent thread only where its file operations
// would.
base::Status thread_may_read(std::string_view method, const codec::Value& params, const DeviceCaller& caller) {
  if (!caller.hub.thread) return base::ok_status();
  const codec::Value* path = params.is_object() ? params.find("path") : nullptr;
  if (!path || !path->is_string()) return base::ok_status();
  auto resolved = resolve_request_path(path->as_string());
  if (!resolved.ok()) return std::move(resolved).error();
  return may_read_path(FsCaller::of_thread(*caller.hub.thread), method, *resolved);
}

// The terminal list as a thread reads it: below full access only the
// terminals it opened (the others are the user's, or other threads',
// which it may not type into or read without the user either).
codec::Value own_terminals(codec::Value listed, uint64_t thread) {
  auto scope = thread_scope(thread);
  if (scope && scope->access == AccessLevel::full) return listed;
  codec::Value* sessions = listed.is_object() ? listed.find("sessions") : nullptr;
  if (!sessions || !sessions->is_array()) return listed;
  codec::Value kept = codec::Value::array();
  for (auto& s : sessions->as_array()) {
    const codec::Value* id = s.is_object() ? s.find("id") : nullptr;
    if (!id || !id->is_string()) continue;
    auto opener = pty_local_opener(id->as_string());
    if (opener.ok() && *opener == thread) kept.push_back(std::move(s));
  }
  *sessions = std::move(kept);
  return listed;
}

// What an agent thread below full access reads of the usage: the threads
// it reaches, none of the device's other sessions. None for the user, a
// full-access thread and other devices (whose threads are judged there).
std::optional<std::vector<Thread>> usage_reach(const DeviceCaller& caller) {
  if (!caller.hub.thread || caller.from_device) return std::nullopt;
  auto scope = thread_scope(*caller.hub.thread);
  if (scope && scope->access == AccessLevel::full) return std::nullopt;
  ThreadReach reach = ThreadReach::of_published_thread(*caller.hub.thread);
  std::vector<Thread> kept;
  for (Thread& t : sync_published_threads())
    if (reach.reaches(t.id)) kept.push_back(std::move(t));
  return kept;
}

// The bot list as an agent thread below full access reads it: every bot
// and group, but of a bot with more access than the thread's not its
// standing instructions (which say what that bot does with its access).
codec::Value bots_as_thread_reads(codec::Value listed, uint64_t thread) {
  auto scope = thread_scope(thread);
  if (scope && scope->access == AccessLevel::full) return listed;
  const int own = scope ? access_rank(scope->access) : 0;
  codec::Value* bots = listed.is_object() ? listed.find("bots") : nullptr;
  if (!bots || !bots->is_array()) return listed;
  for (auto& b : bots->as_array()) {
    const codec::Value* access = b.is_object() ? b.find("access") : nullptr;
    const int rank = access && access->is_string() ? access_rank(access->as_string()) : access_rank("full");
    if (rank > own && b.find("instructions")) b.set("instructions", codec::Value(std::string()));
  }
  return listed;
}

// The workspaces an agent thread below full access reads: those whose
// folders all lie in its own (the others' folders are outside its scope).
base::Result<codec::Value> workspaces_as_thread_reads(uint64_t thread) {
  std::vector<Workspace> all = sync_published_workspaces();
  auto scope = thread_scope(thread);
  if (scope && scope->access == AccessLevel::full) return codec::to_value(all);
  std::vector<Workspace> kept;
  for (Workspace& w : all) {
    const bool inside = scope && std::all_of(w.projects.begin(), w.projects.end(), [&](const fs::path& p) {
      return std::any_of(scope->folders.begin(), scope->folders.end(),
                         [&](const fs::path& f) { return zorbel::path_within(p.lexically_normal(), f); });
    });
    if (inside) kept.push_back(std::move(w));
  }
  return codec::to_value(kept);
}

FeedReach feed_reach(ThreadReach reach) {
  if (reach.is_everything()) return {};
  return [reach = std::make_shared<const ThreadReach>(std::move(reach))](std::uint64_t id) {
    return reach->reaches(id);
  };
}

asio::awaitable<Reply> routed_method(const MethodRow* row, std::string method, codec::Value params,
                                     DeviceCaller caller) {
  switch (row->route) {
    case MethodRoute::feed: {
      FeedReach reach = feed_reach(caller_reach(method, caller));
      auto feed = co_await serve_hub_method(std::move(method), std::move(params), std::move(reach));
      co_return feed;
    }
    case MethodRoute::hub: {
      // An agent thread here may be asked for at the window; other
      // devices' calls are answered as they come.
      if (!caller.from_device) {
        auto asked = co_await hub_forward_asking(std::move(method), std::move(params), caller.hub);
        co_return asked;
      }
      auto r = co_await hub_forward(std::move(method), std::move(params), caller.hub);
      co_return r;
    }
    case MethodRoute::jovix: {
      if (!method.starts_with("jovix.admin_"))
        co_return base::Error("unknown jovix sync method '" + method + "'");
      auto done = co_await jovix::jovix_desktop_method(std::move(method), std::move(params));
      co_return done;
    }
    // Admin names open the connector settings methods, the others the
    // agent methods.
    case MethodRoute::connectors: {
      if (method.starts_with("connectors.admin_")) {
        auto r = co_await pelluro::pelluro_desktop_method(std::move(method), std::move(params));
        co_return r;
      }
      auto r = co_await pelluro::pelluro_agent_method(std::move(method), std::move(params));
      co_return r;
    }
    // The cloud-agent, webhook-bot and IM gateway settings are reached
    // here by their admin_ names only.
    case MethodRoute::brindlow: {
      if (!method.starts_with("brindlow.admin_"))
        co_return base::Error("unknown brindlow sync method '" + method + "'");
      auto done = co_await brindlow_desktop_method(std::move(method), std::move(params));
      co_return done;
    }
    case MethodRoute::zari_bot: {
      if (!method.starts_with("zari_bot.admin_"))
        co_return base::Error("unknown zari_bot sync method '" + method + "'");
      auto done = co_await zari_bot_desktop_method(std::move(method), std::move(params));
      co_return done;
    }
    case MethodRoute::ssh_settings: {
      auto r = co_await ssh_settings_method(std::move(method), std::move(params));
      co_return r;
    }
    // File operations: other devices and agent threads are kept off this
    // machine's credential files; an agent thread changes only what its
    // access level allows.
    case MethodRoute::fs: {
      // A thread not published (yet) writes nothing.
      FsCaller who = caller.hub.thread ? FsCaller::of_thread(*caller.hub.thread)
                     : caller.from_device ? FsCaller::guarded
                                          : FsCaller::user;
      auto job = [method = std::move(method), params = std::move(params), who = std::move(who)] {
        return fs_ops_dispatch(method, params, who);
      };
      auto spawned = rt_spawn(std::move(job));
      auto ended = co_await spawned.async_wait(asio::use_awaitable);
      auto r = joined(std::move(ended), "the file operation");
      co_return r;
    }
    case MethodRoute::upload: {
      const bool content_addressed = method == "ssh.asset";
      auto job = [params = std::move(params), content_addressed] {
        return store_uploaded_file(params, content_addressed);
      };
      auto spawned = rt_spawn(std::move(job));
      auto ended = co_await spawned.async_wait(asio::use_awaitable);
      auto r = joined(std::move(ended), "the file import");
      co_return r;
    }
    case MethodRoute::logo: {
      if (auto refused = thread_may_read(method, params, caller); !refused.ok()) co_return std::move(refused).error();
      auto job = [params = std::move(params)] { return project_logo(params); };
      auto spawned = rt_spawn(std::move(job));
      auto ended = co_await spawned.async_wait(asio::use_awaitable);
      auto r = joined(std::move(ended), "the logo lookup");
      co_return r;
    }
    case MethodRoute::agent_settings: {
      auto r = co_await agent_method(std::move(method), std::move(params));
      co_return r;
    }
    case MethodRoute::reload_env: {
      auto job = [] { return agents_reload_env(); };
      auto spawned = rt_spawn(std::move(job));
      auto ended = co_await spawned.async_wait(asio::use_awaitable);
      auto r = joined(std::move(ended), "the agent environment reload");
      co_return r;
    }
    case MethodRoute::core_update: {
      auto outcome = co_await server_updater_status();
      if (!outcome.ok()) co_return std::move(outcome).error();
      co_return codec::to_value(*outcome);
    }
    // Counted with the thread records of the sync state (copied under its
    // lock, which is free again before the scan starts).
    case MethodRoute::usage: {
      if (auto reached = usage_reach(caller)) co_return usage_snapshot_of_threads(*reached);
      std::vector<Thread> copies = sync_published_threads();
      auto snapshot = co_await usage_snapshot_method(std::move(params), std::move(copies));
      co_return snapshot;
    }
    case MethodRoute::computer: {
      if (method == "computer.call" && platform::computer_use_supported()) {
        auto r = co_await computer_call_method(std::move(params));
        co_return r;
      }
      HubReply r = *computer_method(method, params);
      if (auto* err = std::get_if<std::string>(&r)) co_return base::Error(std::move(*err));
      co_return std::get<codec::Value>(std::move(r));
    }
    case MethodRoute::terminal: {
      const bool listing = method == "terminal.sessions";
      auto job = [method = std::move(method), params = std::move(params)] { return terminal_method(method, params); };
      auto spawned = rt_spawn(std::move(job));
      auto ended = co_await spawned.async_wait(asio::use_awaitable);
      auto r = joined(std::move(ended), "the terminal request");
      if (listing && r.ok() && caller.hub.thread) co_return own_terminals(std::move(*r), *caller.hub.thread);
      co_return r;
    }
    case MethodRoute::browser_call: {
      auto r = co_await browser_call_method(std::move(params));
      co_return r;
    }
    case MethodRoute::browser_status: {
      auto status = co_await browser_status();
      co_return status;
    }
    case MethodRoute::automation: {
      auto job = [params = std::move(params)] { return automation_config(params); };
      auto spawned = rt_spawn(std::move(job));
      auto ended = co_await spawned.async_wait(asio::use_awaitable);
      auto r = joined(std::move(ended), "the automation policy update");
      co_return r;
    }
    case MethodRoute::browser_host: {
      auto job = [method = std::move(method), params = std::move(params)] { return *browser_method(method, params); };
      auto spawned = rt_spawn(std::move(job));
      auto ended = co_await spawned.async_wait(asio::use_awaitable);
      auto r = joined(std::move(ended), "the browser host request");
      co_return r;
    }
    // The sync handlers that touch files or run git, on the pool.
    case MethodRoute::sync_pool: {
      if (method == "git.project")
        if (auto refused = thread_may_read(method, params, caller); !refused.ok()) co_return std::move(refused).error();
      ThreadReach reach = caller_reach(method, caller);
      auto job = [method = std::move(method), params = std::move(params), reach = std::move(reach)] {
        return handle_sync_request(method, params, reach);
      };
      auto spawned = rt_spawn(std::move(job));
      auto ended = co_await spawned.async_wait(asio::use_awaitable);
      auto r = joined(std::move(ended), "the sync request");
      co_return r;
    }
    case MethodRoute::sync:
      break;
  }
  if (method == "workspaces.list" && caller.hub.thread && !caller.from_device)
    co_return workspaces_as_thread_reads(*caller.hub.thread);
  if (method == "bots.list" && caller.hub.thread && !caller.from_device) {
    auto listed = handle_sync_request(method, params, caller_reach(method, caller));
    if (!listed.ok()) co_return listed;
    co_return bots_as_thread_reads(std::move(*listed), *caller.hub.thread);
  }
  co_return handle_sync_request(method, params, caller_reach(method, caller));
}

}  // namespace

asio::awaitable<Reply> handle_device_method(std::string method, codec::Value params,
                                            DeviceCaller caller) {
  if (caller.from_device) caller.carried = take_carried_caller(params);
  auto row = co_await allowed_row(method, params, caller);
  if (!row.ok()) co_return std::move(row).error();
  auto done = co_await routed_method(*row, std::move(method), std::move(params), std::move(caller));
  co_return done;
}

asio::awaitable<base::Result<std::string>> handle_device_method_json(std::string method, codec::Value params,
                                                                     DeviceCaller caller) {
  if (caller.from_device) caller.carried = take_carried_caller(params);
  auto row = co_await allowed_row(method, params, caller);
  if (!row.ok()) co_return std::move(row).error();
  if ((*row)->route == MethodRoute::feed && method == "threads.fetch")
    co_return serve_feed_fetch_json(live_feed_store(), params, feed_reach(caller_reach(method, caller)));
  if ((*row)->route == MethodRoute::usage) {
    if (auto reached = usage_reach(caller)) {
      auto reply = usage_snapshot_of_threads(*reached);
      if (!reply.ok()) co_return std::move(reply).error();
      co_return codec::to_json(*reply);
    }
    std::vector<Thread> copies = sync_published_threads();
    auto text = co_await usage_snapshot_method_json(std::move(params), std::move(copies));
    co_return text;
  }
  auto done = co_await routed_method(*row, std::move(method), std::move(params), std::move(caller));
  if (!done.ok()) co_return std::move(done).error();
  co_return codec::to_json(done.value());
}

void device_dispatch_serve_sync() {
  sync_listener_set_handler([](std::string method, codec::Value params) {
    // Every carrier brings another device's requests.
    return handle_device_method(std::move(method), std::move(params), DeviceCaller{true, {}, std::nullopt});
  });
}

}  // namespace mirvane::core
