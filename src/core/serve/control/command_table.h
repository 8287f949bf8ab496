// Who may send which command of the control socket (cli.json and the
// threads' endpoints), and, for the `desktop` command, which of the
// window's methods reach which code and which of them an agent thread may
// ask for. The user sends every command; an agent thread only those its
// row opens to threads, some of them once the user allows it at the window
// (`ask_user`); `shutdown` never. A command with no row is answered "unknown service request"; a `desktop`
// method with no row "unknown method '<name>'", for the user and threads
// alike.
//
// Both tables are sorted arrays searched by binary search (the desktop
// families by prefix after that); lookups allocate nothing.
#pragma once

#include <cstdint>
#include <string_view>

namespace mirvane::core {

enum class CommandRoute : std::uint8_t {
  desktop,   // a `desktop` method
  pairing,   // pair, pair_check, invite, requests, accept
  call,      // a service method, here or on a named device
  devices,   // the device listing
  transfer,  // send, fetch
  shutdown,  // stops the service once its reply is written (the listener's)
};

enum class ThreadCommand : std::uint8_t {
  open,      // a thread sends it (what it carries is judged in turn)
  ask_user,  // the caller gate asks the user at the window
  never,
};

struct CommandRow {
  std::string_view name;
  CommandRoute route;
  ThreadCommand threads;
};

// The row of `cmd`, or none.
const CommandRow* command_row(std::string_view cmd);

// Where a `desktop` method is served.
enum class DesktopRoute : std::uint8_t {
  hub,             // the hub's desktop requests (hello, snapshot, act, ...)
  backend,         // backend.open, served beside the hub
  ssh_settings,    // the saved SSH servers
  device_admin,    // the other `devices.` methods
  // The settings families: this device's, or, when the params name
  // another device, that device's under the method's admin_ name.
  connectors,
  jovix,
  brindlow,
  zari_bot,
  copy_local,  // connectors.copy_local, always to the named device
  // The agents' settings: this computer's through the device methods, or
  // the device the user's params name.
  agent_settings,
};

// What an agent thread may ask for of a `desktop` row.
enum class DesktopThreads : std::uint8_t {
  open,
  // Open for this computer's terminal service only (backend.open of
  // "mirvane.pty").
  terminal_service,
  never,
};

struct DesktopRow {
  // The method's name; for a family, its prefix (ending in '.').
  std::string_view name;
  DesktopRoute route;
  DesktopThreads threads;
};

// The row of the `desktop` method `method`: its exact row, else its
// family's; none when nothing serves it.
const DesktopRow* desktop_row(std::string_view method);

// Whether an agent thread may ask for `row` (`service` is backend.open's
// service). The rest is the user's window's.
bool desktop_open_to_threads(const DesktopRow& row, std::string_view service);

}  // namespace mirvane::core
