// Who may call what: the one table of this device's service methods, as
// other devices (the sync listener) and local clients (`call` on the
// control socket or on a thread's endpoint) reach them. Each row names a
// method, the code that serves it (`route`), and who may call it:
// - the user (a local call with no calling thread) calls every row;
// - a paired device calls the rows marked `devices`;
// - an agent thread calls a row only at `threads` or above (read_only <
//   ask < edit < full), and then the row's `judge` has its say (the hub's
//   caller gate judges every `hub` row again in the hub's step).
// A name with no row is nobody's: "unknown method '<name>'" for everyone.
// Adding a method means adding its row, and so deciding who may call it.
//
// Exact names are looked up by binary search in one sorted array; the
// settings families ("connectors.", ...) by prefix after that. Lookups
// allocate nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mirvane::core {

// A thread's access level, read once from its record's text.
enum class ThreadLevel : std::uint8_t { read_only, ask, edit, full };
// "ask", "edit", "full"; any other text (and "read_only") is read_only.
ThreadLevel thread_level(std::string_view access);
std::string_view thread_level_name(ThreadLevel level);

// Where a method is served.
enum class MethodRoute : std::uint8_t {
  hub,             // the hub's handler, through its inbox
  feed,            // the live feed (threads.changes, threads.fetch)
  connectors,      // the connector methods, admin and agent
  jovix,           // the IM channel settings
  brindlow,        // the cloud-agent settings
  zari_bot,        // the webhook-bot settings
  ssh_settings,    // the saved SSH servers (local calls only)
  fs,              // the file operations
  upload,          // files.put, ssh.asset
  logo,            // projects.logo
  agent_settings,  // the agents' settings methods
  reload_env,      // agents.reload_env
  core_update,     // core.update
  usage,           // usage.snapshot
  computer,        // computer use
  terminal,        // this machine's terminals
  browser_call,    // browser.call
  browser_status,  // browser.status
  automation,      // automation.config
  browser_host,    // browser.stop, browser.install_host
  sync,            // the sync handlers, answered in place
  sync_pool,       // the sync handlers that touch files or run git
};

// What a row asks of an agent thread beyond its level.
enum class ThreadJudge : std::uint8_t {
  none,
  // The hub's caller gate, for a method served outside the hub.
  gate,
  // A terminal the thread did not open is the user's to let it into.
  terminal,
  // connectors.admin_ methods that change settings are closed to threads.
  connector_settings,
};

struct MethodRow {
  // The method's name; for a family, its prefix (ending in '.' or '_').
  std::string_view name;
  MethodRoute route;
  // The lowest level a thread calls it at; none: never a thread's.
  std::optional<ThreadLevel> threads;
  bool devices;
  ThreadJudge judge = ThreadJudge::none;
};

// The row of `method`: its exact row, else its family's; none when the
// method is nobody's.
const MethodRow* method_row(std::string_view method);

// For a thread at `level`, the refusal of `row` (its level too low, or no
// thread's at all); none when the level suffices. The judge is not run.
std::optional<std::string> thread_level_refusal(const MethodRow& row, std::string_view method,
                                                ThreadLevel level);

// Every row, exact names first (sorted), then the families; for tests that
// walk the table.
struct MethodRows {
  const MethodRow* begin;
  const MethodRow* end;
};
MethodRows method_rows();

}  // namespace mirvane::core
