#include "core/links/inbox/method_table.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <utility>

namespace mirvane::core {

namespace {

using R = MethodRoute;
using J = ThreadJudge;
using HJ = HubJudge;
using HR = HubRoute;
using Row = MethodRow;

constexpr std::optional<ThreadLevel> kRead = ThreadLevel::read_only;
constexpr std::optional<ThreadLevel> kEdit = ThreadLevel::edit;
constexpr std::optional<ThreadLevel> kFull = ThreadLevel::full;
constexpr std::optional<ThreadLevel> kNobody = std::nullopt;

// The exact names, sorted. Reads of the thread's own data and the tools
// agents are given stay open to every level (their own judges, and the
// file operations' levels, still apply); rewrites and deletes of the
// synced records (threads, workspaces, the terminal layout), the settings
// of the IM channels, cloud agents, webhook bots and SSH servers are the
// user's and the devices' only.
constexpr std::array kExact{
    Row{"agents.args_get", R::hub, kRead, true, J::none, HJ::clamp, HR::prefs},
    Row{"agents.args_set", R::hub, kFull, true, J::none, HJ::needs_full, HR::prefs},
    Row{"agents.config_get", R::agent_settings, kRead, true, J::gate, HJ::clamp, HR::none},
    Row{"agents.delete", R::agent_settings, kFull, true, J::gate, HJ::needs_full, HR::none},
    Row{"agents.launch_set", R::agent_settings, kFull, true, J::gate, HJ::needs_full, HR::none},
    Row{"agents.list", R::agent_settings, kRead, true, J::gate, HJ::clamp, HR::none},
    Row{"agents.models", R::agent_settings, kRead, true, J::gate, HJ::clamp, HR::none},
    Row{"agents.reload_env", R::reload_env, kRead, true, J::none, HJ::clamp, HR::none},
    Row{"agents.test", R::agent_settings, kRead, true, J::gate, HJ::agent_test, HR::none},
    Row{"automation.config", R::automation, kRead, true, J::gate, HJ::automation_grant, HR::none},
    Row{"bots.chat", R::hub, kRead, true, J::none, HJ::clamp, HR::bots},
    Row{"bots.create", R::hub, kRead, true, J::none, HJ::clamp, HR::bots},
    Row{"bots.delete", R::hub, kRead, true, J::none, HJ::bot_delete, HR::bots},
    Row{"bots.delete_zari_bot", R::hub, kNobody, true, J::none, HJ::clamp, HR::bots},
    Row{"bots.edit_profile", R::hub, kRead, true, J::none, HJ::clamp, HR::bots},
    Row{"bots.import_cloud", R::hub, kNobody, true, J::none, HJ::clamp, HR::bots},
    Row{"bots.list", R::sync, kRead, true, J::none, HJ::clamp, HR::bots},
    Row{"bots.memory_get", R::sync, kRead, true, J::none, HJ::clamp, HR::none},
    Row{"bots.memory_set", R::sync, kRead, true, J::gate, HJ::bot_memory, HR::none},
    Row{"bots.peer_message", R::hub, kRead, true, J::none, HJ::bot_message, HR::bots},
    Row{"bots.record_peer_exchange", R::hub, kRead, true, J::none, HJ::own_source, HR::bots},
    Row{"bots.send", R::hub, kRead, true, J::none, HJ::bot_message, HR::bots},
    Row{"bots.stop", R::hub, kRead, true, J::none, HJ::bot_message, HR::bots},
    Row{"bots.sync_zari_bot", R::hub, kNobody, true, J::none, HJ::clamp, HR::bots},
    Row{"browser.call", R::browser_call, kRead, true, J::none, HJ::clamp, HR::none},
    Row{"browser.install_host", R::browser_host, kRead, true, J::gate, HJ::install_host, HR::none},
    Row{"browser.status", R::browser_status, kRead, true, J::none, HJ::clamp, HR::none},
    Row{"browser.stop", R::browser_host, kRead, true, J::none, HJ::clamp, HR::none},
    Row{"computer.call", R::computer, kRead, true, J::none, HJ::clamp, HR::computer},
    Row{"computer.permissions", R::computer, kRead, true, J::none, HJ::clamp, HR::computer},
    Row{"computer.reset", R::computer, kRead, true, J::none, HJ::clamp, HR::computer},
    Row{"computer.stop", R::computer, kRead, true, J::none, HJ::clamp, HR::computer},
    Row{"core.update", R::core_update, kRead, true, J::none, HJ::clamp, HR::none},
    Row{"devices.ssh_remove", R::ssh_settings, kNobody, false, J::none, HJ::clamp, HR::none},
    Row{"devices.ssh_save", R::ssh_settings, kNobody, false, J::none, HJ::clamp, HR::none},
    Row{"devices.ssh_test", R::ssh_settings, kNobody, false, J::none, HJ::clamp, HR::none},
    Row{"files.put", R::upload, kEdit, true, J::none, HJ::clamp, HR::none},
    Row{"fs.edit", R::fs, kRead, true, J::none, HJ::clamp, HR::none},
    Row{"fs.ls", R::fs, kRead, true, J::none, HJ::clamp, HR::none},
    Row{"fs.mkdir", R::fs, kRead, true, J::none, HJ::clamp, HR::none},
    Row{"fs.read", R::fs, kRead, true, J::none, HJ::clamp, HR::none},
    Row{"fs.rm", R::fs, kRead, true, J::none, HJ::clamp, HR::none},
    Row{"fs.search", R::fs, kRead, true, J::none, HJ::clamp, HR::none},
    Row{"fs.stat", R::fs, kRead, true, J::none, HJ::clamp, HR::none},
    Row{"fs.write", R::fs, kRead, true, J::none, HJ::clamp, HR::none},
    Row{"git.prepare", R::sync_pool, kFull, true, J::none, HJ::clamp, HR::none},
    Row{"git.project", R::sync_pool, kRead, true, J::none, HJ::clamp, HR::none},
    Row{"groups.current", R::hub, kRead, true, J::none, HJ::clamp, HR::bots},
    Row{"groups.save", R::hub, kRead, true, J::none, HJ::clamp, HR::bots},
    Row{"machine.info", R::sync, kRead, true, J::none, HJ::clamp, HR::none},
    Row{"projects.logo", R::logo, kRead, true, J::none, HJ::clamp, HR::none},
    Row{"ssh.asset", R::upload, kNobody, true, J::none, HJ::clamp, HR::none},
    Row{"ssh.import", R::hub, kRead, true, J::none, HJ::import, HR::ssh_import},
    Row{"tasks.create", R::hub, kRead, true, J::none, HJ::task_change, HR::tasks},
    Row{"tasks.delete", R::hub, kRead, true, J::none, HJ::task_change, HR::tasks},
    Row{"tasks.list", R::hub, kRead, true, J::none, HJ::clamp, HR::tasks},
    Row{"tasks.run", R::hub, kRead, true, J::none, HJ::task_change, HR::tasks},
    Row{"tasks.update", R::hub, kRead, true, J::none, HJ::task_change, HR::tasks},
    Row{"terminal.kill", R::terminal, kRead, true, J::terminal, HJ::terminal_change, HR::none},
    Row{"terminal.layout.get", R::sync_pool, kRead, true, J::none, HJ::clamp, HR::none},
    Row{"terminal.layout.put", R::sync_pool, kNobody, true, J::none, HJ::clamp, HR::none},
    Row{"terminal.read", R::terminal, kRead, true, J::terminal, HJ::terminal_change, HR::none},
    Row{"terminal.send", R::terminal, kRead, true, J::terminal, HJ::terminal_change, HR::none},
    Row{"terminal.sessions", R::terminal, kRead, true, J::none, HJ::clamp, HR::none},
    Row{"terminal.status", R::terminal, kRead, true, J::terminal, HJ::terminal_change, HR::none},
    Row{"threads.answer", R::hub, kRead, true, J::none, HJ::answer, HR::threads},
    Row{"threads.changes", R::feed, kRead, true, J::none, HJ::clamp, HR::none},
    Row{"threads.delete", R::sync_pool, kNobody, true, J::none, HJ::clamp, HR::none},
    Row{"threads.dir", R::sync, kNobody, true, J::none, HJ::clamp, HR::none},
    Row{"threads.dispatch", R::hub, kRead, true, J::none, HJ::turn_control, HR::threads},
    Row{"threads.fetch", R::feed, kRead, true, J::none, HJ::clamp, HR::none},
    Row{"threads.get", R::sync, kRead, true, J::none, HJ::clamp, HR::none},
    Row{"threads.list", R::sync, kRead, true, J::none, HJ::clamp, HR::none},
    Row{"threads.patch", R::hub, kRead, true, J::none, HJ::patch, HR::threads},
    Row{"threads.prompt", R::hub, kRead, true, J::none, HJ::prompt, HR::threads},
    Row{"threads.put", R::sync, kNobody, true, J::none, HJ::clamp, HR::none},
    Row{"threads.retry", R::hub, kRead, true, J::none, HJ::turn_control, HR::threads},
    Row{"threads.stop", R::hub, kRead, true, J::none, HJ::turn_control, HR::threads},
    Row{"threads.unqueue", R::hub, kRead, true, J::none, HJ::turn_control, HR::threads},
    Row{"usage.snapshot", R::usage, kRead, true, J::none, HJ::clamp, HR::none},
    Row{"workspaces.add_project", R::hub, kRead, true, J::none, HJ::add_project, HR::prefs},
    Row{"workspaces.delete", R::sync, kNobody, true, J::none, HJ::clamp, HR::none},
    Row{"workspaces.list", R::sync, kRead, true, J::none, HJ::clamp, HR::workspaces_list},
    Row{"workspaces.put", R::sync, kNobody, true, J::none, HJ::clamp, HR::none},
};

// The families, after the exact names; a longer prefix before a shorter
// one. A family name needs something after its prefix.
constexpr std::array kFamilies{
    Row{"brindlow.admin_", R::brindlow, kNobody, true, J::none, HJ::clamp, HR::none},
    Row{"brindlow.", R::brindlow, kNobody, true, J::none, HJ::clamp, HR::none},
    Row{"connectors.admin_", R::connectors, kRead, true, J::connector_settings, HJ::clamp, HR::none},
    Row{"connectors.", R::connectors, kRead, true, J::none, HJ::clamp, HR::none},
    Row{"jovix.admin_", R::jovix, kNobody, true, J::none, HJ::clamp, HR::none},
    Row{"jovix.", R::jovix, kNobody, true, J::none, HJ::clamp, HR::none},
    Row{"zari_bot.admin_", R::zari_bot, kNobody, true, J::none, HJ::clamp, HR::none},
    Row{"zari_bot.", R::zari_bot, kNobody, true, J::none, HJ::clamp, HR::none},
};

constexpr bool sorted_and_unique() {
  for (std::size_t i = 1; i < kExact.size(); ++i)
    if (!(kExact[i - 1].name < kExact[i].name)) return false;
  return true;
}
static_assert(sorted_and_unique(), "the method table must stay sorted, each name once");

// Both parts in one array, for method_rows.
template <std::size_t... E, std::size_t... F>
constexpr std::array<Row, sizeof...(E) + sizeof...(F)> joined(std::index_sequence<E...>,
                                                               std::index_sequence<F...>) {
  return {kExact[E]..., kFamilies[F]...};
}
constexpr auto kAll =
    joined(std::make_index_sequence<kExact.size()>(), std::make_index_sequence<kFamilies.size()>());

// The names the hub takes that are no method, sorted: the service's own
// questions (answered before the gate, for a calling thread as for the
// user) and the control commands and window requests the gate judges for
// a thread, which the hub itself never serves.
constexpr std::array kHubOnly{
    HubOnlyName{"accept", {HJ::pairing, HR::none}},
    HubOnlyName{"backend.open", {HJ::terminal_service, HR::none}},
    HubOnlyName{"caller.access", {HJ::allow, HR::caller_access}},
    HubOnlyName{"caller.judge", {HJ::allow, HR::caller_judge}},
    HubOnlyName{"invite", {HJ::pairing, HR::none}},
    HubOnlyName{"pair", {HJ::pairing, HR::none}},
};

constexpr bool hub_only_sorted_and_apart() {
  for (std::size_t i = 1; i < kHubOnly.size(); ++i)
    if (!(kHubOnly[i - 1].name < kHubOnly[i].name)) return false;
  for (const auto& h : kHubOnly)
    for (const auto& r : kAll)
      if (h.name == r.name) return false;
  return true;
}
static_assert(hub_only_sorted_and_apart(), "the hub's own names stay sorted, and apart from the methods");

// Every `hub` row names the hub's handler.
constexpr bool hub_rows_routed() {
  for (const auto& r : kAll)
    if (r.route == R::hub && r.hub_route == HR::none) return false;
  return true;
}
static_assert(hub_rows_routed(), "a hub row needs its hub route");

}  // namespace

const MethodRow* method_row(std::string_view method) {
  auto it = std::lower_bound(kExact.begin(), kExact.end(), method,
                             [](const Row& r, std::string_view m) { return r.name < m; });
  if (it != kExact.end() && it->name == method) return &*it;
  for (const auto& f : kFamilies)
    if (method.size() > f.name.size() && method.starts_with(f.name)) return &f;
  return nullptr;
}

std::optional<std::string> thread_level_refusal(const MethodRow& row, std::string_view method,
                                                ThreadLevel level) {
  if (!row.threads) return fmt::format("`{}` is not open to agent threads", method);
  if (level < *row.threads)
    return fmt::format("{} needs a thread with {} access", method, access_level_text(*row.threads));
  return std::nullopt;
}

std::string unknown_method(std::string_view method) { return fmt::format("unknown method '{}'", method); }

std::optional<HubSide> hub_side(std::string_view name) {
  if (const MethodRow* row = method_row(name)) return HubSide{row->hub_judge, row->hub_route};
  auto it = std::lower_bound(kHubOnly.begin(), kHubOnly.end(), name,
                             [](const HubOnlyName& h, std::string_view n) { return h.name < n; });
  if (it != kHubOnly.end() && it->name == name) return it->side;
  return std::nullopt;
}

MethodRows method_rows() { return {kAll.data(), kAll.data() + kAll.size()}; }

HubOnlyNames hub_only_names() { return {kHubOnly.data(), kHubOnly.data() + kHubOnly.size()}; }

}  // namespace mirvane::core
