#include "core/serve/control/local_call.h"

#include "base/net/asio_names.h"
#include "core/links/inbox/hub_calls.h"

#include "core/links/pty_host/terminal_gate.h"
#include "core/links/control_socket/window_endpoint.h"
#include "core/hub/actor/caller_gate.h"

#include "core/links/agents/settings_methods.h"
#include "core/hub/bots/bot_memory.h"
#include "core/serve/control/control_listener.h"
#include "core/links/fs_ops/fs_ops.h"
#include "core/hub/actor/hub_ops.h"
#include "core/links/live/feed_handler.h"
#include "core/links/pty_host/pty_listener.h"
#include "core/model/rt.h"
#include "core/links/ssh/settings.h"
#include "core/serve/dispatch/device_dispatch.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <array>
#include <memory>

namespace mirvane::core {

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

}  // namespace

namespace {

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

std::string unknown_method(std::string_view method) {
  return fmt::format("unknown method '{}'", method);
}

asio::awaitable<base::Result<codec::Value>> call_local(std::string method, codec::Value params,
                                                       HubCaller caller) {
  // Changes of the SSH servers are the user's: never an agent thread's.
  if (is_ssh_settings_method(method)) {
    if (caller.thread) co_return base::make_error("`{}` is not open to agent threads", method);
    auto r = co_await ssh_settings_method(std::move(method), std::move(params));
    co_return r;
  }
  if (!is_device_method(method)) co_return base::Error(unknown_method(method));
  // An agent thread's call of the agent settings, the automation policy or
  // the browser host passes the caller gate first, as hub calls do.
  const bool gated = is_agent_settings_method(method) || method == "automation.config" ||
                     method == "browser.install_host";
  if (gated && caller.thread) {
    auto refused = co_await gate_refusal(method, params, caller);
    if (refused) co_return base::Error(std::move(*refused));
  }
  // Typing into or closing a terminal of this computer: the thread's own,
  // else the user's to allow. A session this process's listener does not
  // have is left to the method to report.
  if (caller.thread && is_terminal_change_method(method)) {
    const codec::Value* id = params.is_object() ? params.find("id") : nullptr;
    std::string session;
    if (id && id->is_string()) session = id->as_string();
    auto opener = pty_local_opener(session);
    if (opener.ok()) {
      auto refused = co_await terminal_gate_refusal(method, params, *opener, caller);
      if (refused) co_return base::Error(std::move(*refused));
    }
  }
  const bool config_get = method == "agents.config_get";
  DeviceCaller who{false, caller};
  auto done = co_await handle_device_method(std::move(method), std::move(params), who);
  // The agents' environment values are API keys: not for agent threads.
  if (caller.thread && config_get && done.ok()) blank_env_values(done.value());
  co_return done;
}

}  // namespace mirvane::core
