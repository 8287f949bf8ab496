// Who may call what: the one table of this device's service methods, as
// other devices (the sync listener) and local clients (`call` on the
// control socket or on a thread's endpoint) reach them, and as the hub
// serves and judges them. Each row names a method, the code that serves it
// (`route`), who may call it, and the hub's side of it:
// - the user (a local call with no calling thread) calls every row;
// - a paired device calls the rows marked `devices`;
// - an agent thread calls a row only at `threads` or above (read_only <
//   ask < edit < full), and then the row's `judge` has its say;
// - the hub's caller gate judges a thread's call by the row's `hub_judge`
//   (every `hub` row again in the hub's step), and the hub serves a name
//   by the row's `hub_route`;
// - every row names what its call reaches (`reach`: a thread, a bot, a
//   group, a task, a workspace, a device, a path, the settings, ...) and
//   how (read, change, run); the judges weigh that object against the
//   calling thread's scope, and a row that names no object is no thread's.
// A name with no row is nobody's: "unknown method '<name>'" for everyone,
// at the service and at the hub alike. Adding a method means adding its
// row, and so deciding who may call it and how the hub judges it: a row
// names every column, none has a default.
//
// Beside the methods, the hub takes a few names that are no method (the
// service's own questions to it, the control commands and window requests
// its gate judges): `hub_side` finds those too, `method_row` never does.
//
// Exact names are looked up by binary search in one sorted array; the
// settings families ("connectors.", ...) by prefix after that. Lookups
// allocate nothing.
#pragma once

#include "core/model/threads/access_level.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mirvane::core {

// A thread's access level: the records' own (core/model/threads/access_level.h).
using ThreadLevel = AccessLevel;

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

// What a row asks of an agent thread beyond its level, at the service.
enum class ThreadJudge : std::uint8_t {
  none,
  // The hub's caller gate, for a method served outside the hub.
  gate,
  // A terminal the thread did not open is the user's to let it into.
  terminal,
  // connectors.admin_ methods that change settings are closed to threads.
  connector_settings,
};

// The caller gate's judge of an agent thread's call (core/hub/actor/
// caller_gate.h says what each decides).
enum class HubJudge : std::uint8_t {
  allow,             // runs as asked
  clamp,             // runs; what it makes gets at most the caller's access
  prompt,            // threads.prompt
  patch,             // threads.patch
  answer,            // threads.answer
  turn_control,      // stopping, retrying, unqueueing, dispatching turns
  needs_full,        // changes to how agents launch
  agent_test,        // agents.test
  automation_grant,  // automation.config
  install_host,      // browser.install_host
  pairing,           // the pairing commands
  add_project,       // workspaces.add_project
  bot_message,       // messages into bot chats, stopping a bot
  bot_delete,        // bots.delete
  bot_memory,        // bots.memory_set
  bot_read,          // a bot's chat and memory, read
  task_change,       // the scheduled-task methods
  terminal_change,   // reading, typing into, closing a terminal
  terminal_service,  // the terminal service's address
  own_source,        // a record of the caller's own exchanges (source_thread)
  bot_create,        // bots.create
  bot_edit,          // bots.edit_profile
  group_save,        // groups.save
  connector_write,   // acting through a connected account
};

// The hub's handler family of a name it serves.
enum class HubRoute : std::uint8_t {
  none,             // not the hub's: "unknown method '<name>'" there
  caller_access,    // a thread's access, for the service
  caller_judge,     // the caller gate's word on a call served elsewhere
  tasks,            // the scheduled tasks
  bots,             // bots, groups and their chats
  workspaces_list,  // this device's workspaces
  ssh_import,       // records moved here from another device
  prefs,            // workspaces.add_project, the agents' launch arguments
  computer,         // computer use where there is none
  threads,          // the thread methods
};

// What a call reads, changes or runs. A thread reaches an object only in
// its scope: itself, its workspace and folders, bots, groups and tasks no
// wider than its level (by what they run with when they run).
enum class CallObject : std::uint8_t {
  none,       // names nothing: no thread's call
  thread,     // a thread (the `id` or `thread` record it names)
  bot,        // a bot
  group,      // a group of bots
  task,       // a scheduled task
  workspace,  // a workspace and its folders
  device,     // this device or another one: its programs, records, tools
  path,       // a file or folder
  settings,   // the user's settings of this device
  terminal,   // a terminal of this computer
  account,    // an account the user connected
};

enum class ObjectUse : std::uint8_t {
  read,
  change,  // rewrites, moves, makes or deletes it
  run,     // makes it act (a turn, a run, a tool)
};

struct MethodReach {
  CallObject object;
  ObjectUse use;
};

struct MethodRow {
  // Every column named: a row has no default.
  constexpr MethodRow(std::string_view name, MethodRoute route, std::optional<ThreadLevel> threads, bool devices,
                      ThreadJudge judge, HubJudge hub_judge, HubRoute hub_route, MethodReach reach)
      : name(name), route(route), threads(threads), devices(devices), judge(judge), hub_judge(hub_judge),
        hub_route(hub_route), reach(reach) {}
  // The method's name; for a family, its prefix (ending in '.' or '_').
  std::string_view name;
  MethodRoute route;
  // The lowest level a thread calls it at; none: never a thread's.
  std::optional<ThreadLevel> threads;
  bool devices;
  ThreadJudge judge;
  HubJudge hub_judge;
  // Set on every `hub` row; a row of another route may be the hub's too,
  // for the service's own calls through the hub's inbox.
  HubRoute hub_route;
  MethodReach reach;
};

// The row of `method`: its exact row, else its family's; none when the
// method is nobody's.
const MethodRow* method_row(std::string_view method);

// "unknown method '<method>'": the answer to a name nobody serves, whatever
// family it seems to belong to.
std::string unknown_method(std::string_view method);

// How the hub judges and serves a name: a method's row, else one of the
// names the hub takes that are no method; none for a name that is
// nobody's.
struct HubSide {
  HubJudge judge;
  HubRoute route;
};
std::optional<HubSide> hub_side(std::string_view name);

// For a thread at `level`, the refusal of `row` (its level too low, no
// thread's at all, or naming no object); none when the level suffices. The
// judge is not run.
std::optional<std::string> thread_level_refusal(const MethodRow& row, std::string_view method,
                                                ThreadLevel level);

// Every row, exact names first (sorted), then the families; for tests that
// walk the table.
struct MethodRows {
  const MethodRow* begin;
  const MethodRow* end;
};
MethodRows method_rows();

// The names the hub takes that are no method, for tests that walk them.
struct HubOnlyName {
  std::string_view name;
  HubSide side;
};
struct HubOnlyNames {
  const HubOnlyName* begin;
  const HubOnlyName* end;
};
HubOnlyNames hub_only_names();

}  // namespace mirvane::core
