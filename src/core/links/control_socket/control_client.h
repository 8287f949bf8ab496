// The client side of the local control protocol, for short-lived command
// processes: read an endpoint, send one command, read one reply. Blocking,
// with the time limits of each kind of command; any thread may call it.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "core/links/control_socket/control_protocol.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace mirvane::core {

inline constexpr char kServiceNotRunning[] =
    "Mirvane is not running here; open the app, or run `mirvane serve`";

// How long connecting, and each single read or write, may take for `c`.
struct ControlLimits {
  std::chrono::seconds connect;
  std::chrono::seconds io;
};
ControlLimits control_limits(const ControlCommand& c);

// The endpoint file at `path`; `absence` (the cause dropped) when it is
// missing or not an endpoint record.
base::Result<ControlSocket> read_socket_file(const std::filesystem::path& path,
                                             std::string_view absence);

inline constexpr char kWaitingForService[] = "Waiting for the Mirvane background service";

// The endpoint a desktop process attached to, kept in memory: a desktop
// calls only the service it judged compatible, whatever cli.json says
// meanwhile. Thread-safe.
void desktop_endpoint_store(const ControlSocket& endpoint);
std::optional<ControlSocket> desktop_endpoint_load();

// The service's control endpoint: inside the service its own listener, in
// a desktop process the stored one (kWaitingForService before it attached),
// in a process started for an agent thread the thread's own endpoint
// (MIRVANE_ENDPOINT, an absolute path), elsewhere `cli.json`
// (kServiceNotRunning when missing or unreadable).
base::Result<ControlSocket> service_endpoint();
// The same; the older name.
inline base::Result<ControlSocket> control_endpoint_read() { return service_endpoint(); }

// Sends `c` in one request with `thread` as the envelope's thread and
// returns the text of a successful reply; a reply with `ok` false is an
// error whose message is its text. When nothing accepts the connection the
// error is `absence`; an unreadable or missing reply is "Mirvane closed the
// connection".
base::Result<std::string> control_call(const ControlSocket& to, std::optional<uint64_t> thread,
                                       const ControlCommand& c, std::string_view absence);

// Whether `e`, from `control_call`, says no service answered at all
// (nothing accepted, or it closed without a reply) rather than what a
// service answered: a check that changes nothing may be tried again.
bool control_unanswered(const base::Error& e);

// `control_call` to this home's service.
base::Result<std::string> service_command(std::optional<uint64_t> thread, const ControlCommand& c);

// The thread a command process acts for: `flag` (the `--thread` option)
// when given, else the environment's `MIRVANE_THREAD`; none when neither
// holds a thread number.
std::optional<uint64_t> caller_thread(std::optional<std::string_view> flag = std::nullopt);

// Runs a service method through `call`, on `device` or (none) this
// machine's service, as `thread`; the reply parsed as JSON. The two-argument
// form calls this machine's service as the environment's thread.
base::Result<base::codec::Value> device_rpc_call(const std::optional<std::string>& device,
                                                 std::string_view method,
                                                 const base::codec::Value& params,
                                                 std::optional<uint64_t> thread);
base::Result<base::codec::Value> device_rpc_call(std::string_view method,
                                                 const base::codec::Value& params);

// `desktop` with `method` and `params` to this home's service, made on
// behalf of `thread` (none: the user): the result as JSON, or the service's
// error.
base::Result<base::codec::Value> local_service_call(std::string_view method,
                                                    const base::codec::Value& params,
                                                    std::optional<uint64_t> thread = std::nullopt);

// `desktop` with `method` and `params` to the service at `endpoint`.
base::Result<base::codec::Value> local_service_call_at(const ControlSocket& endpoint,
                                                       std::string_view method,
                                                       const base::codec::Value& params);

// `hello` to the service that cli.json names (always the file, also in a
// desktop process): that endpoint and the reply.
struct HelloAnswer {
  ControlSocket endpoint;
  base::codec::Value reply;
};
base::Result<HelloAnswer> service_hello_call();

// `devices` to this home's service: the reply text as it came.
base::Result<std::string> devices_text(std::optional<uint64_t> thread = std::nullopt);

// Deletes the endpoint file at `path` when it still holds exactly `s`;
// failures are ignored.
void remove_socket_file_if_ours(const std::filesystem::path& path, const ControlSocket& s);

// Sends `close_window` to the desktop window's listener (window.json);
// fails with "no Mirvane window is listening" without one.
base::Status window_close_send();

// Delivers `shutdown` and, without a known process id, waits up to 10
// seconds for the service to let go (cli.json changes or engine.lock is
// free). Without an id it asks `hello` for one. When the shutdown fails and
// the id is known, the process is ended, but only while it is still the
// service that id named (same executable, started before its records).
base::Status service_shutdown_and_wait(const ControlSocket& endpoint, std::optional<uint32_t> pid);

}  // namespace mirvane::core
