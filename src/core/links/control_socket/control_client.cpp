/*
 * Sends commands to the background service over a local socket and reads back one line for each.
 * The wrappers build a command, pick an endpoint and go through control_call, which opens a new
 * connection every time; callers that want JSON parse the returned text. A desktop process keeps
 * its endpoint in a slot guarded by a mutex, and that slot has to be filled before its commands
 * can go out, unless the process has its own listener. Stopping the service uses the same calls
 * and, where no process id is known, polls until the service is gone.
 */
#include "core/links/control_socket/control_client.h"

#include "base/ascii.h"
#include "base/codec/codec.h"
#include "base/diag.h"
#include "base/files.h"
#include "core/links/control_socket/stale_service.h"
#include "core/links/control_socket/own_listener.h"
#include "core/links/control_socket/thread_endpoints.h"
#include "core/links/control_socket/window_endpoint.h"
#include "core/model/paths.h"
#include "core/model/process_flags.h"
#include "core/links/service/engine_pid.h"
#include "core/links/service/engine_lock.h"
#include "platform/env/env.h"
#include "platform/local_socket.h"
#include "platform/process.h"
#include "platform/unique_fd.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace mirvane::core {

namespace codec = base::codec;
using Clock = std::chrono::steady_clock;

namespace {

std::filesystem::path cli_json_path() { return app_home_dir() / "cli.json"; }

// A missing file and one that does not decode both become nullopt, so the shutdown loop can simply
// look again.
std::optional<ControlSocket> read_cli_json() {
  auto s = read_socket_file(cli_json_path(), "");
  if (!s.ok()) return std::nullopt;
  return s.value();
}

// An error from the call is passed on without added context, which control_unanswered depends on
// to recognise it.
base::Result<codec::Value> json_of(base::Result<std::string> text) {
  if (!text.ok()) return std::move(text).error();
  return codec::parse_value(text.value());
}

}  // namespace

// The first value limits connecting. The second limits each single wait for the socket, not the
// whole exchange, so a reply that keeps arriving in pieces may take longer in all. A `desktop`
// method not named here gets the long default.
ControlLimits control_limits(const ControlCommand& c) {
  using std::chrono::seconds;
  if (c.cmd == "window" || c.cmd == "close_window" || c.cmd == "shutdown")
    return {seconds(3), seconds(3)};
  if (c.cmd == "desktop") {
    const std::string method = c.text("method");
    if (method == "hello" || method == "defer_restart") return {seconds(2), seconds(2)};
    if (method == "act" || method == "snapshot") return {seconds(3), seconds(30)};
  }
  return {seconds(3), seconds(630)};
}

// A missing file and malformed contents give the same `absence` text, so callers see one error for
// "no usable endpoint".
base::Result<ControlSocket> read_socket_file(const std::filesystem::path& path,
                                             std::string_view absence) {
  auto text = base::read_file(path);
  if (!text.ok()) return base::Error(std::string(absence));
  auto s = decode_socket(text.value());
  if (!s.ok()) return base::Error(std::string(absence));
  return s.value();
}

namespace {
struct StoredEndpoint {
  std::mutex mu;
  std::optional<ControlSocket> endpoint;
};
// Allocated once and never deleted, so a thread still running at process exit can lock the mutex.
StoredEndpoint& stored_endpoint() {
  static auto* s = new StoredEndpoint;
  return *s;
}
}  // namespace

void desktop_endpoint_store(const ControlSocket& endpoint) {
  auto& s = stored_endpoint();
  std::lock_guard lock(s.mu);
  s.endpoint = endpoint;
}

std::optional<ControlSocket> desktop_endpoint_load() {
  auto& s = stored_endpoint();
  std::lock_guard lock(s.mu);
  return s.endpoint;
}

// The first match wins: this process's own listener, the endpoint stored by a desktop, the
// thread's endpoint, then cli.json. A desktop with nothing stored gets the waiting error and does
// not go on to cli.json.
base::Result<ControlSocket> service_endpoint() {
  if (auto own = control_listener_endpoint()) return *own;
  if (is_desktop_process()) {
    if (auto stored = desktop_endpoint_load()) return *stored;
    return base::Error(kWaitingForService);
  }
  // Started for an agent thread: its own endpoint, which needs no token.
  if (auto own = platform::get_env(kThreadEndpointVar); own && !own->empty()) {
    const std::filesystem::path path(*own);
    // A relative path would depend on the working directory; it is passed over and cli.json is
    // read. Port 0 is never used, because control_call prefers a path that is not empty.
    if (path.is_absolute()) return ControlSocket{0, "", path};
  }
  return read_socket_file(cli_json_path(), kServiceNotRunning);
}

// Returns `absence` only when the connection cannot be made. A reply marked as not ok becomes an
// error with the service's own text.
base::Result<std::string> control_call(const ControlSocket& to, std::optional<uint64_t> thread,
                                       const ControlCommand& c, std::string_view absence) {
  const ControlLimits limits = control_limits(c);
  // A command that cannot be written fails before anything is sent. A
  // `desktop` or `call` answer is JSON its caller reads: it comes as it is,
  // unescaped.
  const bool json = c.cmd == "desktop" || c.cmd == "call";
  MIRVANE_TRY(line, encode_request(to.token, thread, c, json ? ReplyForm::json : ReplyForm::text));
  const platform::UniqueFd s((to.path.empty() ? platform::connect_loopback(to.port, limits.connect)
                                              : platform::connect_unix(to.path, limits.connect))
                                 .fd);
  if (s.get() < 0) return base::Error(std::string(absence));
  size_t sent = 0;
  // One send may take just a part of the line, so the loop goes on from `sent` until all of it is
  // out.
  while (sent < line.size()) {
    if (!platform::wait_ready(s.get(), true, limits.io)) return base::make_error("sending the request: timed out");
    // MSG_NOSIGNAL makes a closed peer show up as an error here; without it SIGPIPE would by
    // default end the process.
    ssize_t n = ::send(s.get(), line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      return base::make_error("sending the request: {}", std::strerror(errno));
    }
    sent += static_cast<size_t>(n);
  }
  // Read into a buffer that doubles as it fills, so a reply of many
  // megabytes (a desktop's first snapshot) is copied a few times in all and
  // never zero-filled; only the new bytes are searched for the line's end.
  std::unique_ptr<char[]> buffer;
  size_t capacity = 0;
  size_t used = 0;
  std::optional<size_t> line_end;
  for (;;) {
    if (!platform::wait_ready(s.get(), false, limits.io)) return base::make_error("reading the reply: timed out");
    // Keeps at least 64 KiB free for each read. The capacity starts at 64 KiB and doubles from
    // there: after a first read of 10 KiB only 54 are free, so it grows to 128.
    if (capacity - used < 64 * 1024) {
      const size_t grown = std::max<size_t>(2 * capacity, used + 64 * 1024);
      std::unique_ptr<char[]> bigger(new char[grown]);
      // On the first pass there is no old buffer, and memcpy must not be given a null pointer even
      // for zero bytes.
      if (used > 0) std::memcpy(bigger.get(), buffer.get(), used);
      buffer = std::move(bigger);
      capacity = grown;
    }
    ssize_t n = ::recv(s.get(), buffer.get() + used, capacity - used, 0);
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      // A reset before any byte is a listener that closed without answering.
      if (used == 0 && errno == ECONNRESET) break;
      return base::make_error("reading the reply: {}", std::strerror(errno));
    }
    // The peer closed the connection; whatever has arrived is then taken as the line, even without
    // a newline.
    if (n == 0) break;
    const char* start = buffer.get() + used;
    used += static_cast<size_t>(n);
    if (const void* nl = std::memchr(start, '\n', static_cast<size_t>(n))) {
      line_end = static_cast<size_t>(static_cast<const char*>(nl) - buffer.get());
      break;
    }
  }
  // Bytes after the newline are ignored. The view is empty when the listener closed without
  // answering.
  MIRVANE_TRY(r, decode_reply(std::string_view(buffer.get(), line_end.value_or(used))));
  buffer.reset();
  if (!r.ok) return base::Error(std::move(r.text));
  return std::move(r.text);
}

// Matches the bare messages only: an error with added context has a longer chain. A timeout does
// not count, since the command may already have reached the service.
bool control_unanswered(const base::Error& e) {
  return e.chain().size() == 1 && (e.message() == kServiceNotRunning || e.message() == kServiceClosedConnection);
}

base::Result<std::string> service_command(std::optional<uint64_t> thread, const ControlCommand& c) {
  MIRVANE_TRY(ep, service_endpoint());
  return control_call(ep, thread, c, kServiceNotRunning);
}

// A given flag decides alone. If it is no number the result is none, and the environment is not
// asked.
std::optional<uint64_t> caller_thread(std::optional<std::string_view> flag) {
  if (flag) return base::parse_u64_decimal(*flag);
  const auto env = platform::env("MIRVANE_THREAD");
  return env ? base::parse_u64_decimal(*env) : std::nullopt;
}

base::Result<codec::Value> device_rpc_call(const std::optional<std::string>& device,
                                           std::string_view method, const codec::Value& params,
                                           std::optional<uint64_t> thread) {
  return json_of(service_command(thread, command_call(device, method, params)));
}

base::Result<codec::Value> device_rpc_call(std::string_view method, const codec::Value& params) {
  return device_rpc_call(std::nullopt, method, params, caller_thread());
}

base::Result<codec::Value> local_service_call(std::string_view method, const codec::Value& params,
                                              std::optional<uint64_t> thread) {
  return json_of(service_command(thread, command_desktop(method, params)));
}

// Goes straight to the given endpoint, past the choice made in service_endpoint, and names no
// thread.
base::Result<codec::Value> local_service_call_at(const ControlSocket& endpoint,
                                                 std::string_view method,
                                                 const codec::Value& params) {
  return json_of(
      control_call(endpoint, std::nullopt, command_desktop(method, params), kServiceNotRunning));
}

// Reads cli.json even in a desktop process, so the answer is paired with the endpoint that the
// file names.
base::Result<HelloAnswer> service_hello_call() {
  MIRVANE_TRY(endpoint, read_socket_file(cli_json_path(), kServiceNotRunning));
  MIRVANE_TRY(reply, local_service_call_at(endpoint, "hello", codec::Value()));
  return HelloAnswer{endpoint, std::move(reply)};
}

base::Result<std::string> devices_text(std::optional<uint64_t> thread) {
  return service_command(thread, command_unit("devices"));
}

// The file is removed only while it still holds this exact endpoint, so one written since by
// another service stays. A failed removal is ignored.
void remove_socket_file_if_ours(const std::filesystem::path& path, const ControlSocket& s) {
  auto on_disk = read_socket_file(path, "");
  if (!on_disk.ok() || on_disk.value() != s) return;
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

base::Status window_close_send() {
  auto r = window_call(std::nullopt, command_unit("close_window"));
  if (!r.ok()) return std::move(r).error();
  return base::ok_status();
}

base::Status service_shutdown_and_wait(const ControlSocket& endpoint, std::optional<uint32_t> pid) {
  // The id is looked up before the shutdown is sent, while the service can still answer. The hello
  // reply is asked first and the engine's pid record second.
  if (!pid) {
    auto hello = json_of(control_call(endpoint, std::nullopt, command_desktop("hello", codec::Value()),
                                      kServiceNotRunning));
    if (hello.ok() && hello.value().is_object()) {
      const auto* p = hello.value().find("pid");
      // A number above 32 bits is dropped, because the cast would turn it into another id:
      // 4294967296 would become 0.
      if (p && p->is_u64() && p->as_u64() <= 0xffffffffu) pid = static_cast<uint32_t>(p->as_u64());
    }
    if (!pid) {
      if (auto e = engine_pid_read()) pid = e->pid;
    }
  }
  auto r = control_call(endpoint, std::nullopt, command_unit("shutdown"), kServiceNotRunning);
  if (!r.ok()) {
    // The id may come from a stale engine.pid that now names another
    // program: only the service that wrote its records is ended.
    if (!pid || !stale_service_is_ours(*pid)) return std::move(r).error();
    base::tell(fmt::format("background service pid {} did not stop cleanly; terminating it", *pid));
    clear_service_files(*pid, endpoint);
    return base::ok_status();
  }
  // With a known id the call returns as soon as the shutdown is answered; the polling below serves
  // the case without one.
  if (pid) return base::ok_status();
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  for (;;) {
    auto now = read_cli_json();
    // Another endpoint in the file means that a different service has taken over. An unreadable
    // file proves nothing, so the lock is tried next.
    if (now && *now != endpoint) return base::ok_status();
    // Getting the engine lock shows that the old service no longer holds it. The result is a
    // temporary, so the lock is not handed on to the caller.
    if (engine_lock_acquire().ok()) return base::ok_status();
    // Tested after both checks, so they run at least once, and then about every 50 ms for up to
    // ten seconds.
    if (Clock::now() >= deadline) return base::make_error("Mirvane has not finished shutting down");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace mirvane::core
