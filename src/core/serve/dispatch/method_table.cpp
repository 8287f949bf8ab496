/*
 * Holds the method table as compile-time data and answers questions about it. For an agent thread
 * the path is method_row for the row, thread_level for the level in its record's text, then
 * thread_level_refusal with both. Exact names win over families, so "terminal.read" never reaches
 * the prefix scan. Everything is constant, so lookups need no lock and row pointers stay valid for
 * the life of the program. The route, devices and judge fields are only carried here; nothing in
 * these functions acts on them.
 */
#include "core/serve/dispatch/method_table.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace mirvane::core {

namespace {

using R = MethodRoute;
using J = ThreadJudge;
using Row = MethodRow;

// read_only is the lowest level, so thread_level_refusal passes every thread for a row marked with
// this. It does not mean that the method only reads: fs.write carries it too.
constexpr std::optional<ThreadLevel> kRead = ThreadLevel::read_only;
constexpr std::optional<ThreadLevel> kEdit = ThreadLevel::edit;
constexpr std::optional<ThreadLevel> kFull = ThreadLevel::full;
// An empty optional, not a level above full, so thread_level_refusal must test for it before it
// dereferences threads. It closes a row to threads at every level, while paired devices may still
// call it if the row says so, as with threads.put.
constexpr std::optional<ThreadLevel> kNobody = std::nullopt;

// The exact names, sorted. Reads of the thread's own data and the tools
// agents are given stay open to every level (their own judges, and the
// file operations' levels, still apply); rewrites and deletes of the
// synced records (threads, workspaces, the terminal layout), the settings
// of the IM channels, cloud agents, webhook bots and SSH servers are the
// user's and the devices' only.
constexpr std::array kExact{
    Row{"agents.args_get", R::hub, kRead, true, J::none},
    Row{"agents.args_set", R::hub, kFull, true, J::none},
    Row{"agents.config_get", R::agent_settings, kRead, true, J::gate},
    Row{"agents.delete", R::agent_settings, kFull, true, J::gate},
    Row{"agents.launch_set", R::agent_settings, kFull, true, J::gate},
    Row{"agents.list", R::agent_settings, kRead, true, J::gate},
    Row{"agents.models", R::agent_settings, kRead, true, J::gate},
    Row{"agents.reload_env", R::reload_env, kRead, true, J::none},
    Row{"agents.test", R::agent_settings, kRead, true, J::gate},
    Row{"automation.config", R::automation, kRead, true, J::gate},
    Row{"bots.chat", R::hub, kRead, true, J::none},
    Row{"bots.create", R::hub, kRead, true, J::none},
    Row{"bots.delete", R::hub, kRead, true, J::none},
    Row{"bots.delete_zari_bot", R::hub, kNobody, true, J::none},
    Row{"bots.edit_profile", R::hub, kRead, true, J::none},
    Row{"bots.import_cloud", R::hub, kNobody, true, J::none},
    Row{"bots.list", R::sync, kRead, true, J::none},
    Row{"bots.memory_get", R::sync, kRead, true, J::none},
    Row{"bots.memory_set", R::sync, kRead, true, J::gate},
    Row{"bots.peer_message", R::hub, kRead, true, J::none},
    Row{"bots.record_peer_exchange", R::hub, kRead, true, J::none},
    Row{"bots.send", R::hub, kRead, true, J::none},
    Row{"bots.stop", R::hub, kRead, true, J::none},
    Row{"bots.sync_zari_bot", R::hub, kNobody, true, J::none},
    Row{"browser.call", R::browser_call, kRead, true, J::none},
    Row{"browser.install_host", R::browser_host, kRead, true, J::gate},
    Row{"browser.status", R::browser_status, kRead, true, J::none},
    Row{"browser.stop", R::browser_host, kRead, true, J::none},
    Row{"computer.call", R::computer, kRead, true, J::none},
    Row{"computer.permissions", R::computer, kRead, true, J::none},
    Row{"computer.reset", R::computer, kRead, true, J::none},
    Row{"computer.stop", R::computer, kRead, true, J::none},
    Row{"core.update", R::core_update, kRead, true, J::none},
    Row{"devices.ssh_remove", R::ssh_settings, kNobody, false, J::none},
    Row{"devices.ssh_save", R::ssh_settings, kNobody, false, J::none},
    Row{"devices.ssh_test", R::ssh_settings, kNobody, false, J::none},
    Row{"files.put", R::upload, kEdit, true, J::none},
    Row{"fs.edit", R::fs, kRead, true, J::none},
    Row{"fs.ls", R::fs, kRead, true, J::none},
    Row{"fs.mkdir", R::fs, kRead, true, J::none},
    Row{"fs.read", R::fs, kRead, true, J::none},
    Row{"fs.rm", R::fs, kRead, true, J::none},
    Row{"fs.search", R::fs, kRead, true, J::none},
    Row{"fs.stat", R::fs, kRead, true, J::none},
    Row{"fs.write", R::fs, kRead, true, J::none},
    Row{"git.prepare", R::sync_pool, kFull, true, J::none},
    Row{"git.project", R::sync_pool, kRead, true, J::none},
    Row{"groups.current", R::hub, kRead, true, J::none},
    Row{"groups.save", R::hub, kRead, true, J::none},
    Row{"machine.info", R::sync, kRead, true, J::none},
    Row{"projects.logo", R::logo, kRead, true, J::none},
    Row{"ssh.asset", R::upload, kNobody, true, J::none},
    Row{"ssh.import", R::hub, kRead, true, J::none},
    Row{"tasks.create", R::hub, kRead, true, J::none},
    Row{"tasks.delete", R::hub, kRead, true, J::none},
    Row{"tasks.list", R::hub, kRead, true, J::none},
    Row{"tasks.run", R::hub, kRead, true, J::none},
    Row{"tasks.update", R::hub, kRead, true, J::none},
    Row{"terminal.kill", R::terminal, kRead, true, J::terminal},
    Row{"terminal.layout.get", R::sync_pool, kRead, true, J::none},
    Row{"terminal.layout.put", R::sync_pool, kNobody, true, J::none},
    Row{"terminal.read", R::terminal, kRead, true, J::terminal},
    Row{"terminal.send", R::terminal, kRead, true, J::terminal},
    Row{"terminal.sessions", R::terminal, kRead, true, J::none},
    Row{"terminal.status", R::terminal, kRead, true, J::terminal},
    Row{"threads.answer", R::hub, kRead, true, J::none},
    Row{"threads.changes", R::feed, kRead, true, J::none},
    Row{"threads.delete", R::sync_pool, kNobody, true, J::none},
    Row{"threads.dir", R::sync, kNobody, true, J::none},
    Row{"threads.dispatch", R::hub, kRead, true, J::none},
    Row{"threads.fetch", R::feed, kRead, true, J::none},
    Row{"threads.get", R::sync, kRead, true, J::none},
    Row{"threads.list", R::sync, kRead, true, J::none},
    Row{"threads.patch", R::hub, kRead, true, J::none},
    Row{"threads.prompt", R::hub, kRead, true, J::none},
    Row{"threads.put", R::sync, kNobody, true, J::none},
    Row{"threads.retry", R::hub, kRead, true, J::none},
    Row{"threads.stop", R::hub, kRead, true, J::none},
    Row{"threads.unqueue", R::hub, kRead, true, J::none},
    Row{"usage.snapshot", R::usage, kRead, true, J::none},
    Row{"workspaces.add_project", R::hub, kRead, true, J::none},
    Row{"workspaces.delete", R::sync, kNobody, true, J::none},
    Row{"workspaces.list", R::sync, kRead, true, J::none},
    Row{"workspaces.put", R::sync, kNobody, true, J::none},
};

// The families, after the exact names; a longer prefix before a shorter
// one. A family name needs something after its prefix.
constexpr std::array kFamilies{
    Row{"brindlow.admin_", R::brindlow, kNobody, true, J::none},
    Row{"brindlow.", R::brindlow, kNobody, true, J::none},
    Row{"connectors.admin_", R::connectors, kRead, true, J::connector_settings},
    Row{"connectors.", R::connectors, kRead, true, J::none},
    Row{"jovix.admin_", R::jovix, kNobody, true, J::none},
    Row{"jovix.", R::jovix, kNobody, false, J::none},
    Row{"zari_bot.admin_", R::zari_bot, kNobody, true, J::none},
    Row{"zari_bot.", R::zari_bot, kNobody, true, J::none},
};

// Compares neighbours by strict less-than, so a repeated name fails as well as a misplaced one. A
// name sorts before any longer name that begins with it: "bots.delete" precedes
// "bots.delete_zari_bot".
constexpr bool sorted_and_unique() {
  for (std::size_t i = 1; i < kExact.size(); ++i)
    if (!(kExact[i - 1].name < kExact[i].name)) return false;
  return true;
}
// method_row's binary search depends on this order. A misplaced row could be missed at run time
// and its method treated as unknown, so a wrong order stops the build instead. kFamilies is not
// covered; its order has to be kept by hand.
static_assert(sorted_and_unique(), "the method table must stay sorted, each name once");

// Both parts in one array, for method_rows.
constexpr auto kAll = [] {
  // The size follows from the two arrays, so a new row in either needs no change here.
  std::array<Row, kExact.size() + kFamilies.size()> all{};
  std::size_t at = 0;
  for (const auto& r : kExact) all[at++] = r;
  for (const auto& r : kFamilies) all[at++] = r;
  return all;
}();

}  // namespace

// The comparison is exact and case-sensitive, so an empty or misspelt level gets the least access:
// "Full" gives read_only.
ThreadLevel thread_level(std::string_view access) {
  if (access == "full") return ThreadLevel::full;
  if (access == "edit") return ThreadLevel::edit;
  if (access == "ask") return ThreadLevel::ask;
  return ThreadLevel::read_only;
}

std::string_view thread_level_name(ThreadLevel level) {
  switch (level) {
    case ThreadLevel::full: return "full";
    case ThreadLevel::edit: return "edit";
    case ThreadLevel::ask: return "ask";
    // Leaves the switch for the shared return, which also gives a value outside the enum the
    // weakest name. With no default label, compilers can warn when a new level is left out.
    case ThreadLevel::read_only: break;
  }
  return "read_only";
}

// lower_bound finds the first name not less than the method, which may be a different name, hence
// the equality test. For "threads.zzz" it stops at "usage.snapshot", no family fits, and the
// result is null. The pointer refers to the static table, so the caller must not free it.
const MethodRow* method_row(std::string_view method) {
  auto it = std::lower_bound(kExact.begin(), kExact.end(), method,
                             [](const Row& r, std::string_view m) { return r.name < m; });
  if (it != kExact.end() && it->name == method) return &*it;
  // The first matching prefix wins, so order decides: "jovix.admin_x" meets "jovix.admin_", which
  // devices may call, before "jovix.", which they may not. The strict size test leaves a bare
  // "jovix." without a row.
  for (const auto& f : kFamilies)
    if (method.size() > f.name.size() && method.starts_with(f.name)) return &f;
  return nullptr;
}

// A returned text means refused and an empty optional means allowed, so a plain truth test on the
// result reads as "refused".
std::optional<std::string> thread_level_refusal(const MethodRow& row, std::string_view method,
                                                ThreadLevel level) {
  if (!row.threads) return fmt::format("`{}` is not open to agent threads", method);
  // Levels compare by their order in the enum, so a new ThreadLevel must be placed by strength.
  // For "files.put" at ask, 1 is below edit's 2 and the text is "files.put needs a thread with
  // edit access"; edit and full pass.
  if (level < *row.threads)
    return fmt::format("{} needs a thread with {} access", method, thread_level_name(*row.threads));
  return std::nullopt;
}

// A half-open range into kAll, which is a copy of the rows. Its pointers differ from those
// method_row returns, so match rows by name, not by address.
MethodRows method_rows() { return {kAll.data(), kAll.data() + kAll.size()}; }

}  // namespace mirvane::core
