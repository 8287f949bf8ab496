/*
 * Decides from a method's name where it is served, which thread level it needs, which judges look
 * at it and what it touches. The tables are compile-time constants, and static assertions stop the
 * build when their order or routing breaks a rule the lookups depend on. A lookup tries the exact
 * names by binary search and then the family prefixes; the hub's view adds a few names that are no
 * methods. Nothing here changes at run time, so lookups need no lock and the pointers they return
 * stay valid for the life of the program.
 */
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
using O = CallObject;
using U = ObjectUse;

// These four fill a row's `threads` value, the least level a calling thread must have. kRead lets
// every level through this check, so a row that changes something can still carry it and leave the
// decision to its judges, as `bots.create` does with HJ::bot_create.
constexpr std::optional<ThreadLevel> kRead = ThreadLevel::read_only;
constexpr std::optional<ThreadLevel> kEdit = ThreadLevel::edit;
constexpr std::optional<ThreadLevel> kFull = ThreadLevel::full;
// An empty value is no level at all, so even a thread with full access is refused, for example on
// `threads.put`.
constexpr std::optional<ThreadLevel> kNobody = std::nullopt;

// The exact names, sorted. Reads of the thread's own data and the tools
// agents are given stay open to every level (their own judges, and the
// file operations' levels, still apply); rewrites and deletes of the
// synced records (threads, workspaces, the terminal layout), the settings
// of the IM channels, cloud agents, webhook bots and SSH servers, and the
// records moved here from another device (ssh.import), are the user's and
// the devices' only. Acting through a connected account needs edit, and
// the gate's word.
constexpr std::array kExact{
    Row{"agents.args_get", R::hub, kRead, true, J::none, HJ::clamp, HR::prefs, {O::settings, U::read}},
    Row{"agents.args_set", R::hub, kFull, true, J::none, HJ::needs_full, HR::prefs, {O::settings, U::change}},
    Row{"agents.config_get", R::agent_settings, kRead, true, J::gate, HJ::clamp, HR::none, {O::settings, U::read}},
    Row{"agents.delete", R::agent_settings, kFull, true, J::gate, HJ::needs_full, HR::none, {O::settings, U::change}},
    Row{"agents.launch_set", R::agent_settings, kFull, true, J::gate, HJ::needs_full, HR::none, {O::settings, U::change}},
    Row{"agents.list", R::agent_settings, kRead, true, J::gate, HJ::clamp, HR::none, {O::settings, U::read}},
    Row{"agents.models", R::agent_settings, kRead, true, J::gate, HJ::clamp, HR::none, {O::settings, U::read}},
    Row{"agents.reload_env", R::reload_env, kRead, true, J::none, HJ::clamp, HR::none, {O::settings, U::read}},
    Row{"agents.test", R::agent_settings, kRead, true, J::gate, HJ::agent_test, HR::none, {O::settings, U::run}},
    Row{"automation.config", R::automation, kRead, true, J::gate, HJ::automation_grant, HR::none, {O::settings, U::change}},
    Row{"bots.chat", R::hub, kRead, true, J::none, HJ::bot_read, HR::bots, {O::bot, U::read}},
    Row{"bots.create", R::hub, kRead, true, J::none, HJ::bot_create, HR::bots, {O::bot, U::change}},
    Row{"bots.delete", R::hub, kRead, true, J::none, HJ::bot_delete, HR::bots, {O::bot, U::change}},
    Row{"bots.delete_zari_bot", R::hub, kNobody, true, J::none, HJ::clamp, HR::bots, {O::bot, U::change}},
    Row{"bots.edit_profile", R::hub, kRead, true, J::none, HJ::bot_edit, HR::bots, {O::bot, U::change}},
    Row{"bots.import_cloud", R::hub, kNobody, true, J::none, HJ::clamp, HR::bots, {O::bot, U::change}},
    Row{"bots.list", R::sync, kRead, true, J::none, HJ::clamp, HR::bots, {O::bot, U::read}},
    Row{"bots.memory_get", R::sync, kRead, true, J::gate, HJ::bot_read, HR::none, {O::bot, U::read}},
    Row{"bots.memory_set", R::sync, kRead, true, J::gate, HJ::bot_memory, HR::none, {O::bot, U::change}},
    Row{"bots.peer_message", R::hub, kRead, true, J::none, HJ::bot_message, HR::bots, {O::bot, U::run}},
    Row{"bots.record_peer_exchange", R::hub, kRead, true, J::none, HJ::own_source, HR::bots, {O::thread, U::change}},
    Row{"bots.send", R::hub, kRead, true, J::none, HJ::bot_message, HR::bots, {O::bot, U::run}},
    Row{"bots.stop", R::hub, kRead, true, J::none, HJ::bot_message, HR::bots, {O::bot, U::run}},
    Row{"bots.sync_zari_bot", R::hub, kNobody, true, J::none, HJ::clamp, HR::bots, {O::bot, U::change}},
    Row{"browser.call", R::browser_call, kRead, true, J::none, HJ::clamp, HR::none, {O::device, U::run}},
    Row{"browser.install_host", R::browser_host, kRead, true, J::gate, HJ::install_host, HR::none, {O::settings, U::change}},
    Row{"browser.status", R::browser_status, kRead, true, J::none, HJ::clamp, HR::none, {O::device, U::read}},
    Row{"browser.stop", R::browser_host, kRead, true, J::none, HJ::clamp, HR::none, {O::device, U::run}},
    Row{"computer.call", R::computer, kRead, true, J::none, HJ::clamp, HR::computer, {O::device, U::run}},
    Row{"computer.permissions", R::computer, kRead, true, J::none, HJ::clamp, HR::computer, {O::device, U::read}},
    Row{"computer.reset", R::computer, kRead, true, J::none, HJ::clamp, HR::computer, {O::device, U::run}},
    Row{"computer.stop", R::computer, kRead, true, J::none, HJ::clamp, HR::computer, {O::device, U::run}},
    Row{"connectors.call_write", R::connectors, kEdit, true, J::gate, HJ::connector_write, HR::none, {O::account, U::change}},
    Row{"core.update", R::core_update, kRead, true, J::none, HJ::clamp, HR::none, {O::device, U::change}},
    Row{"devices.ssh_remove", R::ssh_settings, kNobody, false, J::none, HJ::clamp, HR::none, {O::settings, U::change}},
    Row{"devices.ssh_save", R::ssh_settings, kNobody, false, J::none, HJ::clamp, HR::none, {O::settings, U::change}},
    Row{"devices.ssh_test", R::ssh_settings, kNobody, false, J::none, HJ::clamp, HR::none, {O::settings, U::run}},
    Row{"files.put", R::upload, kEdit, true, J::none, HJ::clamp, HR::none, {O::path, U::change}},
    Row{"fs.edit", R::fs, kRead, true, J::none, HJ::clamp, HR::none, {O::path, U::change}},
    Row{"fs.ls", R::fs, kRead, true, J::none, HJ::clamp, HR::none, {O::path, U::read}},
    Row{"fs.mkdir", R::fs, kRead, true, J::none, HJ::clamp, HR::none, {O::path, U::change}},
    Row{"fs.read", R::fs, kRead, true, J::none, HJ::clamp, HR::none, {O::path, U::read}},
    Row{"fs.rm", R::fs, kRead, true, J::none, HJ::clamp, HR::none, {O::path, U::change}},
    Row{"fs.search", R::fs, kRead, true, J::none, HJ::clamp, HR::none, {O::path, U::read}},
    Row{"fs.stat", R::fs, kRead, true, J::none, HJ::clamp, HR::none, {O::path, U::read}},
    Row{"fs.write", R::fs, kRead, true, J::none, HJ::clamp, HR::none, {O::path, U::change}},
    Row{"git.prepare", R::sync_pool, kFull, true, J::none, HJ::clamp, HR::none, {O::path, U::run}},
    Row{"git.project", R::sync_pool, kRead, true, J::none, HJ::clamp, HR::none, {O::path, U::read}},
    Row{"groups.current", R::hub, kRead, true, J::none, HJ::clamp, HR::bots, {O::group, U::read}},
    Row{"groups.save", R::hub, kRead, true, J::none, HJ::group_save, HR::bots, {O::group, U::change}},
    Row{"machine.info", R::sync, kRead, true, J::none, HJ::clamp, HR::none, {O::device, U::read}},
    Row{"projects.logo", R::logo, kRead, true, J::none, HJ::clamp, HR::none, {O::path, U::read}},
    Row{"ssh.asset", R::upload, kNobody, true, J::none, HJ::clamp, HR::none, {O::device, U::change}},
    Row{"ssh.import", R::hub, kNobody, true, J::none, HJ::clamp, HR::ssh_import, {O::device, U::change}},
    Row{"tasks.create", R::hub, kRead, true, J::none, HJ::task_change, HR::tasks, {O::task, U::change}},
    Row{"tasks.delete", R::hub, kRead, true, J::none, HJ::task_change, HR::tasks, {O::task, U::change}},
    Row{"tasks.list", R::hub, kRead, true, J::none, HJ::clamp, HR::tasks, {O::task, U::read}},
    Row{"tasks.run", R::hub, kRead, true, J::none, HJ::task_change, HR::tasks, {O::task, U::run}},
    Row{"tasks.update", R::hub, kRead, true, J::none, HJ::task_change, HR::tasks, {O::task, U::change}},
    Row{"terminal.kill", R::terminal, kRead, true, J::terminal, HJ::terminal_change, HR::none, {O::terminal, U::change}},
    Row{"terminal.layout.get", R::sync_pool, kRead, true, J::none, HJ::clamp, HR::none, {O::settings, U::read}},
    Row{"terminal.layout.put", R::sync_pool, kNobody, true, J::none, HJ::clamp, HR::none, {O::settings, U::change}},
    Row{"terminal.read", R::terminal, kRead, true, J::terminal, HJ::terminal_change, HR::none, {O::terminal, U::read}},
    Row{"terminal.send", R::terminal, kRead, true, J::terminal, HJ::terminal_change, HR::none, {O::terminal, U::run}},
    Row{"terminal.sessions", R::terminal, kRead, true, J::none, HJ::clamp, HR::none, {O::terminal, U::read}},
    Row{"terminal.status", R::terminal, kRead, true, J::terminal, HJ::terminal_change, HR::none, {O::terminal, U::change}},
    Row{"threads.answer", R::hub, kRead, true, J::none, HJ::answer, HR::threads, {O::thread, U::run}},
    Row{"threads.changes", R::feed, kRead, true, J::none, HJ::clamp, HR::none, {O::thread, U::read}},
    Row{"threads.delete", R::sync_pool, kNobody, true, J::none, HJ::clamp, HR::none, {O::thread, U::change}},
    Row{"threads.dir", R::sync, kNobody, true, J::none, HJ::clamp, HR::none, {O::thread, U::read}},
    Row{"threads.dispatch", R::hub, kRead, true, J::none, HJ::turn_control, HR::threads, {O::thread, U::run}},
    Row{"threads.fetch", R::feed, kRead, true, J::none, HJ::clamp, HR::none, {O::thread, U::read}},
    Row{"threads.get", R::sync, kRead, true, J::none, HJ::clamp, HR::none, {O::thread, U::read}},
    Row{"threads.list", R::sync, kRead, true, J::none, HJ::clamp, HR::none, {O::thread, U::read}},
    Row{"threads.patch", R::hub, kRead, true, J::none, HJ::patch, HR::threads, {O::thread, U::change}},
    Row{"threads.prompt", R::hub, kRead, true, J::none, HJ::prompt, HR::threads, {O::thread, U::run}},
    Row{"threads.put", R::sync, kNobody, true, J::none, HJ::clamp, HR::none, {O::thread, U::change}},
    Row{"threads.retry", R::hub, kRead, true, J::none, HJ::turn_control, HR::threads, {O::thread, U::run}},
    Row{"threads.stop", R::hub, kRead, true, J::none, HJ::turn_control, HR::threads, {O::thread, U::run}},
    Row{"threads.unqueue", R::hub, kRead, true, J::none, HJ::turn_control, HR::threads, {O::thread, U::run}},
    Row{"usage.snapshot", R::usage, kRead, true, J::none, HJ::clamp, HR::none, {O::device, U::read}},
    Row{"workspaces.add_project", R::hub, kRead, true, J::none, HJ::add_project, HR::prefs, {O::workspace, U::change}},
    Row{"workspaces.delete", R::sync, kNobody, true, J::none, HJ::clamp, HR::none, {O::workspace, U::change}},
    Row{"workspaces.list", R::sync, kRead, true, J::none, HJ::clamp, HR::workspaces_list, {O::workspace, U::read}},
    Row{"workspaces.put", R::sync, kNobody, true, J::none, HJ::clamp, HR::none, {O::workspace, U::change}},
};

// The families, after the exact names; a longer prefix before a shorter
// one. A family name needs something after its prefix.
constexpr std::array kFamilies{
    Row{"brindlow.admin_", R::brindlow, kNobody, true, J::none, HJ::clamp, HR::none, {O::settings, U::change}},
    Row{"brindlow.", R::brindlow, kNobody, true, J::none, HJ::clamp, HR::none, {O::settings, U::read}},
    Row{"connectors.admin_", R::connectors, kRead, true, J::connector_settings, HJ::clamp, HR::none, {O::settings, U::change}},
    Row{"connectors.", R::connectors, kRead, true, J::none, HJ::clamp, HR::none, {O::account, U::read}},
    Row{"jovix.admin_", R::jovix, kNobody, true, J::none, HJ::clamp, HR::none, {O::settings, U::change}},
    Row{"jovix.", R::jovix, kNobody, true, J::none, HJ::clamp, HR::none, {O::settings, U::read}},
    Row{"zari_bot.admin_", R::zari_bot, kNobody, true, J::none, HJ::clamp, HR::none, {O::settings, U::change}},
    Row{"zari_bot.", R::zari_bot, kNobody, true, J::none, HJ::clamp, HR::none, {O::settings, U::read}},
};

// Compares each name with the one before it. The strict `<` rejects a wrong order and a repeated
// name alike. Where one name begins another, the shorter comes first: `bots.delete` stands before
// `bots.delete_zari_bot`.
constexpr bool sorted_and_unique() {
  for (std::size_t i = 1; i < kExact.size(); ++i)
    if (!(kExact[i - 1].name < kExact[i].name)) return false;
  return true;
}
// A row out of place could be missed by the binary search and then be caught by a family.
// `connectors.call_write` would fall to the `connectors.` row, which asks only for read access and
// HJ::clamp instead of edit access and HJ::connector_write.
static_assert(sorted_and_unique(), "the method table must stay sorted, each name once");

// Both parts in one array, for method_rows.
template <std::size_t... E, std::size_t... F>
constexpr std::array<Row, sizeof...(E) + sizeof...(F)> joined(std::index_sequence<E...>,
                                                               std::index_sequence<F...>) {
  // The index packs expand into one braced list, so with two exact rows and one family it reads
  // kExact[0], kExact[1], kFamilies[0]. Each row is copied straight into its place.
  return {kExact[E]..., kFamilies[F]...};
}
// Holds copies: a pointer from method_row points into kExact or kFamilies, never into this array,
// so compare rows by name and not by address.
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

// The order serves the binary search in hub_side. The separation matters because hub_side asks the
// method table first, so a name in both would never reach its entry here.
constexpr bool hub_only_sorted_and_apart() {
  for (std::size_t i = 1; i < kHubOnly.size(); ++i)
    if (!(kHubOnly[i - 1].name < kHubOnly[i].name)) return false;
  // Compares whole names, with a family counted by its bare prefix. A name added to kHubOnly must
  // also not begin with a family prefix such as `jovix.`, or method_row would claim it first.
  for (const auto& h : kHubOnly)
    for (const auto& r : kAll)
      if (h.name == r.name) return false;
  return true;
}
static_assert(hub_only_sorted_and_apart(), "the hub's own names stay sorted, and apart from the methods");

// Every `hub` row names the hub's handler.
constexpr bool hub_rows_routed() {
  // The rule runs one way only. Rows served elsewhere may name a hub route too, as `bots.list`
  // does with R::sync and HR::bots.
  for (const auto& r : kAll)
    if (r.route == R::hub && r.hub_route == HR::none) return false;
  return true;
}
static_assert(hub_rows_routed(), "a hub row needs its hub route");

}  // namespace

// Returns null for a name that is neither an exact method nor in a family. For a family member the
// row's name is only the prefix, so callers that need the full name must keep their own, as
// thread_level_refusal does with its `method` argument.
const MethodRow* method_row(std::string_view method) {
  auto it = std::lower_bound(kExact.begin(), kExact.end(), method,
                             [](const Row& r, std::string_view m) { return r.name < m; });
  // The search gives the first name not below the one asked for, which may be a different one:
  // `bots.rename` would land on `bots.send`. Only an equal name counts.
  if (it != kExact.end() && it->name == method) return &*it;
  // The first match wins, which is why the longer prefix has to come first. `connectors.admin_x`
  // takes the `connectors.admin_` row with its J::connector_settings; in the other order
  // `connectors.` would take it and that judge would be lost. The size check keeps a bare `jovix.`
  // from matching.
  for (const auto& f : kFamilies)
    if (method.size() > f.name.size() && method.starts_with(f.name)) return &f;
  return nullptr;
}

std::optional<std::string> thread_level_refusal(const MethodRow& row, std::string_view method,
                                                ThreadLevel level) {
  // Has to come before the comparison below, which reads the level out of the optional. A row
  // whose object is none is refused here as well, whatever level it names.
  if (!row.threads || row.reach.object == CallObject::none)
    return fmt::format("`{}` is not open to agent threads", method);
  // Relies on ThreadLevel's values rising from read_only through edit to full. For `files.put`,
  // which needs edit, a read_only thread gets this text, while an edit thread passes because edit
  // is not below edit.
  if (level < *row.threads)
    return fmt::format("{} needs a thread with {} access", method, access_level_text(*row.threads));
  // None means only that the level is high enough; the row's judges are not asked here.
  return std::nullopt;
}

std::string unknown_method(std::string_view method) { return fmt::format("unknown method '{}'", method); }

// Gives the judge and the route the hub uses for a name. An empty result means the name is
// unknown, which differs from a known name whose route is HR::none: `pair` gives HJ::pairing with
// HR::none.
std::optional<HubSide> hub_side(std::string_view name) {
  // Covers methods of every route and the families too, so `threads.get`, served by R::sync, still
  // gives HJ::clamp with HR::none.
  if (const MethodRow* row = method_row(name)) return HubSide{row->hub_judge, row->hub_route};
  auto it = std::lower_bound(kHubOnly.begin(), kHubOnly.end(), name,
                             [](const HubOnlyName& h, std::string_view n) { return h.name < n; });
  // As in method_row, the search may stop at a neighbour: `caller.x` would land on `invite` and
  // must give none.
  if (it != kHubOnly.end() && it->name == name) return it->side;
  return std::nullopt;
}

// A half-open range over the exact rows followed by the families. It is not sorted as a whole,
// since `brindlow.admin_` follows `workspaces.put`, so do not search it by halves. The family
// entries at its end are prefixes, not names that can be called.
MethodRows method_rows() { return {kAll.data(), kAll.data() + kAll.size()}; }

// Also a half-open range, but sorted throughout, and it shares no name with method_rows.
HubOnlyNames hub_only_names() { return {kHubOnly.data(), kHubOnly.data() + kHubOnly.size()}; }

}  // namespace mirvane::core
