// Who may send which command of the control socket (cli.json and the
// threads' endpoints), and which `desktop` methods an agent thread may ask
// for. The user sends every command; an agent thread only those its row
// opens to threads, some of them once the user allows it at the window
// (`ask_user`). `shutdown` is the listener's own (never a thread's). A
// command with no row is answered "unknown service request".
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

// Whether an agent thread may ask for the `desktop` method `method`
// (`service` is backend.open's service). The rest is the user's window's.
bool desktop_open_to_threads(std::string_view method, std::string_view service);

}  // namespace mirvane::core
