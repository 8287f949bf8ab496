/*
 * Sends one-line requests to a running service or window over loopback TCP and reads one-line
 * replies. The endpoint, a port and a token, comes from this process's own listener or from a JSON
 * file in the app home. The token goes into the request line, control_exchange carries that line
 * over a new socket, and the reply is turned into a value or an error. Calls block the calling
 * thread until they finish or reach a deadline. Shutting the service down also has a fallback that
 * kills its process when the request fails.
 */
#include "core/control/control_client.h"

#include "base/codec/codec.h"
#include "base/codec/writer.h"
#include "base/diag.h"
#include "base/files.h"
#include "core/control/control_listener.h"
#include "core/paths.h"
#include "core/serve/engine.h"
#include "core/serve/engine_lock.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace mirvane::core {

namespace codec = base::codec;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kConnectLimit = std::chrono::seconds(5);
constexpr auto kCallLimit = std::chrono::seconds(130);

// Closes the socket on each of the many return paths of control_exchange.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Waits until `fd` is ready for `events` or the deadline passes.
bool wait_fd(int fd, short events, Clock::time_point deadline) {
  // The remaining time is computed again on every round, so an interrupting signal does not
  // lengthen the wait. One poll lasts at most 60 s: a 130 s wait with no event takes polls of
  // about 60, 60 and 10 s.
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, events, 0};
    int r = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 60000)));
    // Error and hang-up events also count as ready; the caller's next socket call then reports
    // what happened.
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) return false;
  }
}

std::filesystem::path cli_json_path() { return app_home_dir() / "cli.json"; }

std::optional<ControlSocket> read_cli_json() {
  auto text = base::read_file(cli_json_path());
  if (!text.ok()) return std::nullopt;
  auto s = decode_socket(text.value());
  if (!s.ok()) return std::nullopt;
  return s.value();
}

// Folds three outcomes into one result: a failed exchange keeps its error, a reply marked not ok
// turns its text into the error, and an ok reply has its text parsed as JSON.
base::Result<codec::Value> result_value(base::Result<ControlReply> r) {
  if (!r.ok()) return std::move(r).error();
  if (!r.value().ok) return base::Error(r.value().text);
  auto v = codec::parse_value(r.value().text);
  if (!v.ok()) return std::move(v).error();
  return std::move(v).value();
}

// True when process `pid` runs the same executable file as this process.
bool runs_this_program(uint32_t pid) {
  std::error_code ec;
  auto theirs = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  if (ec) return false;
  auto mine = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return false;
  // A replaced executable shows as "<path> (deleted)".
  auto strip = [](std::string s) {
    const std::string_view tail = " (deleted)";
    if (s.size() > tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0)
      s.resize(s.size() - tail.size());
    return s;
  };
  // With the suffix removed, "/opt/app (deleted)" equals "/opt/app", so a service still running
  // after its file was replaced is recognised.
  return strip(theirs.string()) == strip(mine.string());
}

}  // namespace

base::Result<ControlSocket> control_endpoint_read() {
  // The process that hosts the listener uses its own endpoint and does not depend on cli.json.
  if (auto own = control_listener_endpoint()) return *own;
  if (auto s = read_cli_json()) return *s;
  return base::make_error("Mirvane is not running here; open the app, or run `mirvane serve`");
}

// Connecting has its own 5 s limit, and `limit` covers sending and receiving together, so a call
// with 130 s can take about 135 s in all.
base::Result<ControlReply> control_exchange(const ControlSocket& to, std::string_view line,
                                            std::chrono::milliseconds limit) {
  Fd s;
  // Non-blocking, so that connect, send and recv return at once and wait_fd alone decides how long
  // to wait.
  s.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (s.fd < 0) return base::make_error("connect: {}", std::strerror(errno));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(to.port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const auto connect_deadline = Clock::now() + kConnectLimit;
  if (::connect(s.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno != EINPROGRESS) return base::make_error("connect: {}", std::strerror(errno));
    if (!wait_fd(s.fd, POLLOUT, connect_deadline)) return base::make_error("connect: timed out");
    // Writable means only that the connection attempt is over; SO_ERROR tells whether it
    // succeeded.
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0) return base::make_error("connect: {}", std::strerror(err));
  }
  const auto deadline = Clock::now() + limit;
  size_t sent = 0;
  while (sent < line.size()) {
    if (!wait_fd(s.fd, POLLOUT, deadline)) return base::make_error("Mirvane did not answer in time");
    // A send may take only part of the line, hence the offset. MSG_NOSIGNAL makes a closed peer an
    // error here instead of a SIGPIPE that would end the process.
    ssize_t n = ::send(s.fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      return base::make_error("send: {}", std::strerror(errno));
    }
    sent += static_cast<size_t>(n);
  }
  std::string reply;
  char buf[8192];
  while (reply.find('\n') == std::string::npos) {
    if (!wait_fd(s.fd, POLLIN, deadline)) return base::make_error("Mirvane did not answer in time");
    ssize_t n = ::recv(s.fd, buf, sizeof buf, 0);
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      return base::make_error("Mirvane closed the connection");
    }
    if (n == 0) break;
    reply.append(buf, static_cast<size_t>(n));
    // Keeps a reply that never brings a newline from growing without end.
    if (reply.size() > kControlMaxLine) break;
  }
  // Bytes after the first newline are dropped. If the peer closed without sending one, find gives
  // npos and the whole text is decoded.
  return decode_reply(reply.substr(0, reply.find('\n')));
}

base::Result<codec::Value> local_service_call(std::string_view method, const codec::Value& params) {
  MIRVANE_TRY(ep, control_endpoint_read());
  MIRVANE_TRY(line, encode_desktop(ep.token, method, params));
  return result_value(control_exchange(ep, line,
                                       std::chrono::duration_cast<std::chrono::milliseconds>(kCallLimit)));
}

base::Result<codec::Value> device_rpc_call(std::string_view method, const codec::Value& params) {
  MIRVANE_TRY(ep, control_endpoint_read());
  MIRVANE_TRY(line, encode_call(ep.token, method, params));
  return result_value(control_exchange(ep, line,
                                       std::chrono::duration_cast<std::chrono::milliseconds>(kCallLimit)));
}

base::Status window_close_send() {
  auto text = base::read_file(app_home_dir() / "window.json");
  if (!text.ok()) return base::make_error("no Mirvane window is listening");
  auto socket = decode_socket(text.value());
  if (!socket.ok()) return base::make_error("no Mirvane window is listening");
  // Only the token needs JSON escaping, as the rest is fixed text. The final newline ends the
  // request line.
  std::string line = "{\"token\":";
  codec::append_json_string(line, socket.value().token);
  line += ",\"thread\":null,\"cmd\":\"close_window\"}\n";
  auto r = control_exchange(socket.value(), line, std::chrono::seconds(10));
  if (!r.ok()) return std::move(r).error();
  if (!r.value().ok) return base::Error(r.value().text);
  return base::ok_status();
}

base::Status service_shutdown_and_wait(const ControlSocket& endpoint, std::optional<uint32_t> pid) {
  // The service is asked for its pid before the shutdown request, while it can still answer;
  // engine.pid is read only if that gives nothing.
  if (!pid) {
    auto hello = result_value(control_exchange(endpoint,
                                               *encode_desktop(endpoint.token, "hello", codec::Value()),
                                               std::chrono::seconds(10)));
    if (hello.ok() && hello.value().is_object()) {
      const auto* p = hello.value().find("pid");
      // A larger number is ignored, so the cast cannot cut it down to some other process's id.
      if (p && p->is_u64() && p->as_u64() <= 0xffffffffu) pid = static_cast<uint32_t>(p->as_u64());
    }
    if (!pid) {
      if (auto e = engine_pid_read()) pid = e->pid;
    }
  }
  auto r = control_exchange(endpoint, encode_shutdown(endpoint.token), std::chrono::seconds(10));
  // A failed exchange and a refusal are handled alike: without a pid to act on, the error goes
  // back to the caller.
  if (!r.ok() || !r.value().ok) {
    if (!pid) {
      if (!r.ok()) return std::move(r).error();
      return base::Error(r.value().text);
    }
    // The id may come from a stale engine.pid that now names another
    // program: only a process running this program's executable is ended.
    if (!runs_this_program(*pid)) {
      if (!r.ok()) return std::move(r).error();
      return base::Error(r.value().text);
    }
    base::diag(fmt::format("background service pid {} did not stop cleanly; terminating it", *pid));
    ::kill(static_cast<pid_t>(*pid), SIGKILL);
    // A killed process cannot remove its own cli.json. The file is deleted only while it still
    // names this endpoint, so an entry written by another service stays.
    if (read_cli_json() == std::optional<ControlSocket>(endpoint)) {
      std::error_code ec;
      std::filesystem::remove(cli_json_path(), ec);
    }
    return base::ok_status();
  }
  if (pid || read_cli_json() != std::optional<ControlSocket>(endpoint)) return base::ok_status();
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < deadline) {
    if (read_cli_json() != std::optional<ControlSocket>(endpoint)) return base::ok_status();
    // Taking the lock also ends the wait, which covers a service that is gone but left its
    // cli.json behind.
    if (engine_lock_acquire().ok()) return base::ok_status();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return base::make_error("Mirvane has not finished shutting down");
}

}  // namespace mirvane::core
