#include "core/control/local_call.h"

#include "core/agents/settings_methods.h"
#include "core/bots/bot_memory.h"
#include "core/control/control_listener.h"
#include "core/fs_ops/fs_ops.h"
#include "core/hub/hub_ops.h"
#include "core/live/feed_handler.h"
#include "core/rt.h"
#include "core/usage/usage_snapshot.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <array>
#include <memory>

namespace mirvane::core {

namespace asio = boost::asio;
namespace codec = base::codec;

namespace {

// The methods of this device's service, as other devices and the command
// line call them. Names served by the hub, by method families or by the
// file operations are listed by their own predicates.
constexpr std::array<std::string_view, 31> kHubMethods = {
    "bots.chat",         "bots.send",          "bots.stop",           "tasks.run",
    "ssh.import",        "tasks.list",         "bots.create",         "bots.delete",
    "groups.save",       "threads.stop",       "tasks.create",        "tasks.update",
    "tasks.delete",      "threads.patch",      "threads.retry",       "threads.fetch",
    "groups.current",    "threads.answer",     "threads.prompt",      "threads.changes",
    "threads.unqueue",   "agents.args_get",    "agents.args_set",     "threads.dispatch",
    "bots.edit_profile", "bots.import_cloud",  "bots.peer_message",   "bots.sync_zari_bot",
    "bots.delete_zari_bot", "workspaces.add_project", "bots.record_peer_exchange"};

constexpr std::array<std::string_view, 42> kOtherMethods = {
    // Served by name.
    "files.put", "ssh.asset", "agents.list", "agents.test", "core.update", "browser.call",
    "browser.stop", "computer.call", "computer.stop", "terminal.send", "terminal.read",
    "terminal.kill", "agents.delete", "agents.models", "projects.logo", "computer.reset",
    "browser.status", "usage.snapshot", "terminal.status", "automation.config",
    "terminal.sessions", "agents.config_get", "agents.launch_set", "agents.reload_env",
    "computer.permissions", "browser.install_host",
    // The synced records.
    "bots.list", "bots.memory_get", "bots.memory_set", "git.prepare", "git.project",
    "machine.info", "terminal.layout.get", "terminal.layout.put", "threads.delete",
    "threads.dir", "threads.get", "threads.list", "threads.put", "workspaces.delete",
    "workspaces.list", "workspaces.put"};

constexpr std::array<std::string_view, 8> kFsMethods = {
    "fs.ls", "fs.rm", "fs.read", "fs.edit", "fs.stat", "fs.write", "fs.mkdir", "fs.search"};

constexpr std::array<std::string_view, 4> kFamilies = {"connectors.", "brindlow.", "zari_bot.",
                                                       "jovix."};

template <size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view m) {
  for (auto x : list)
    if (x == m) return true;
  return false;
}

asio::awaitable<std::optional<HubReply>> await_hub(base::OneShotReceiver<HubReply> rx) {
  using namespace asio::experimental::awaitable_operators;
  auto ex = co_await asio::this_coro::executor;
  asio::steady_timer limit(ex, kControlHubLimit);
  auto rxp = std::make_shared<base::OneShotReceiver<HubReply>>(std::move(rx));
  auto r = co_await (rxp->async_receive(asio::use_awaitable) ||
                     limit.async_wait(asio::use_awaitable));
  if (r.index() == 0) co_return std::get<0>(std::move(r));
  co_return std::nullopt;
}

// The caller gate's refusal of a call served here rather than in the hub;
// none when it may run. The gate needs the hub's threads: without the hub an
// agent thread's call is not served.
asio::awaitable<std::optional<std::string>> gate_refusal(const std::string& method,
                                                        const codec::Value& params,
                                                        const HubCaller& caller) {
  codec::Value ask = codec::Value::object();
  ask.set("method", method);
  ask.set("params", params);
  auto [tx, rx] = base::make_oneshot<HubReply>();
  if (!sync_hub_request("caller.judge", std::move(ask), std::move(tx), caller))
    co_return std::string("Mirvane is not ready on that device");
  auto reply = co_await await_hub(std::move(rx));
  if (!reply) co_return std::string("Mirvane is not ready on that device");
  if (auto* err = std::get_if<std::string>(&*reply)) co_return std::move(*err);
  co_return std::nullopt;
}

// The hub keeps its own copy of the agents' arguments and saves it with the
// rest of its settings. After `agents.launch_set` wrote new arguments it is
// told them too, or its next save would put the old ones back.
asio::awaitable<void> tell_hub_agent_args(const codec::Value& params) {
  const codec::Value* agent = params.find("agent");
  if (!agent || !agent->is_string()) co_return;
  codec::Value args = codec::Value::array();
  if (const codec::Value* given = params.find("args"); given && given->is_array()) {
    for (const auto& item : given->as_array())
      if (item.is_string()) args.as_array().push_back(item);
  }
  codec::Value ask = codec::Value::object();
  ask.set("agent", *agent);
  ask.set("args", std::move(args));
  auto [tx, rx] = base::make_oneshot<HubReply>();
  if (!sync_hub_request("agents.args_set", std::move(ask), std::move(tx), HubCaller{})) co_return;
  (void)co_await await_hub(std::move(rx));
}

// Empties the values of the `env` entries of an agent configuration, keeping
// the names.
void blank_env_values(codec::Value& config) {
  codec::Value* env = config.is_object() ? config.find("env") : nullptr;
  if (!env || !env->is_array()) return;
  for (auto& e : env->as_array()) {
    if (e.is_object()) {
      if (codec::Value* v = e.find("value"); v && v->is_string()) *v = codec::Value("");
    } else if (e.is_array() && e.as_array().size() == 2 && e.as_array()[1].is_string()) {
      e.as_array()[1] = codec::Value("");
    }
  }
}

}  // namespace

bool is_fs_method(std::string_view method) { return listed(kFsMethods, method); }

bool is_device_method(std::string_view method) {
  if (listed(kHubMethods, method) || listed(kOtherMethods, method) || is_fs_method(method))
    return true;
  for (auto f : kFamilies)
    if (method.size() > f.size() && method.starts_with(f)) return true;
  return false;
}

std::string method_not_available(std::string_view method) {
  return fmt::format("`{}` is not available in this build yet", method);
}

asio::awaitable<base::Result<codec::Value>> call_local(std::string method, codec::Value params,
                                                       HubCaller caller) {
  if (!is_device_method(method)) co_return base::make_error("unknown method '{}'", method);
  if (is_agent_settings_method(method)) {
    // An agent thread's call passes the caller gate first, as hub calls do.
    if (caller.thread) {
      auto refused = co_await gate_refusal(method, params, caller);
      if (refused) co_return base::Error(std::move(*refused));
    }
    // Blocking work: it runs on the runtime's pool, never in a hub step.
    // Named, not a temporary of the co_await expression: g++ 12 destroys
    // such temporaries twice.
    const codec::Value launch_params =
        method == "agents.launch_set" ? params : codec::Value();
    auto job = rt_spawn([method, params = std::move(params)] {
      return agent_settings_method(method, params);
    });
    auto done = co_await job.async_wait(asio::use_awaitable);
    if (!done) co_return base::make_error("the agent runtime stopped");
    if (method == "agents.launch_set" && done->ok()) co_await tell_hub_agent_args(launch_params);
    // The agents' environment values are API keys: not for agent threads.
    if (caller.thread && method == "agents.config_get" && done->ok())
      blank_env_values(done->value());
    co_return std::move(*done);
  }
  if (is_bot_memory_method(method)) {
    auto job = rt_spawn([method, params = std::move(params)] { return bot_memory_method(method, params); });
    auto done = co_await job.async_wait(asio::use_awaitable);
    if (!done) co_return base::make_error("the bot memory operation stopped");
    co_return std::move(*done);
  }
  if (is_fs_method(method)) {
    // Agent threads are kept off this machine's credential files.
    const FsCaller who = caller.thread ? FsCaller::guarded : FsCaller::user;
    auto job = rt_spawn([method, params = std::move(params), who] {
      return fs_ops_dispatch(method, params, who);
    });
    auto done = co_await job.async_wait(asio::use_awaitable);
    if (!done) co_return base::make_error("the file operation stopped");
    co_return std::move(*done);
  }
  for (auto f : kFamilies)
    if (method.starts_with(f)) co_return base::Error(method_not_available(method));
  // Counted with the copies of other devices' threads that run here; this
  // device keeps none of them, so its own session files and live limits are
  // the whole answer.
  if (method == "usage.snapshot") {
    std::vector<Thread> copies;
    auto snapshot = co_await usage_snapshot_method(std::move(params), std::move(copies));
    co_return snapshot;
  }
  // The live feed answers its two methods itself, from the feed store.
  if (method == "threads.changes" || method == "threads.fetch") {
    auto feed = co_await serve_hub_method(std::move(method), std::move(params));
    co_return feed;
  }
  // A name of this service that the hub does not serve would end on the
  // hub's thread path; it has not landed in this build.
  if (!hub_answers_method(method)) co_return base::Error(method_not_available(method));
  auto [tx, rx] = base::make_oneshot<HubReply>();
  if (!sync_hub_request(method, std::move(params), std::move(tx), caller))
    co_return base::make_error("Mirvane is not ready on that device");
  auto reply = co_await await_hub(std::move(rx));
  if (!reply) co_return base::make_error("Mirvane is not ready on that device");
  if (auto* err = std::get_if<std::string>(&*reply)) co_return base::Error(std::move(*err));
  co_return std::get<codec::Value>(std::move(*reply));
}

}  // namespace mirvane::core
