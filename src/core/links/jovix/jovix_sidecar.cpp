#include "core/links/jovix/jovix_sidecar.h"

#include "base/codec/codec.h"
#include "base/diag.h"
#include "base/net/asio_names.h"
#include "base/utf8.h"
#include "core/links/jovix/jovix_config.h"
#include "core/links/jovix/jovix_records.h"
#include "core/model/paths.h"
#include "core/model/rt.h"
#include "platform/process.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

namespace mirvane::core::jovix {

namespace fs = std::filesystem;
using asio::posix::stream_descriptor;

namespace {

constexpr std::string_view kLogPrefix = "mirvane[jovix]";
// Pieces of standard error longer than this go out as lines of their own.
constexpr std::size_t kStderrPiece = 64 * 1024;
constexpr auto kExitPoll = std::chrono::milliseconds(50);

struct StatusCell {
  std::mutex mu;
  SidecarStatus status;
};

StatusCell& status_cell() {
  // Never destroyed: tasks may still use it while the process exits.
  static StatusCell* cell = new StatusCell;
  return *cell;
}

void set_running(bool running) {
  auto& c = status_cell();
  std::lock_guard lock(c.mu);
  c.status.running = running;
}

// A started gateway process. Dropping it closes its input and, unless it
// was reaped already, kills and reaps it.
class Child {
 public:
  Child(pid_t pid, int stdin_fd) : pid_(pid), stdin_fd_(stdin_fd) {}
  Child(Child&& o) noexcept
      : pid_(std::exchange(o.pid_, -1)), stdin_fd_(std::exchange(o.stdin_fd_, -1)),
        reaped_(o.reaped_) {}
  Child& operator=(Child&&) = delete;
  ~Child() { discard(); }

  pid_t pid() const { return pid_; }

  // True once the process has ended (it is then reaped), or when it cannot
  // be asked.
  bool exited() {
    if (pid_ < 0 || reaped_) return true;
    auto r = platform::try_reap(pid_);
    if (!r.ok() || r->has_value()) reaped_ = true;
    return reaped_;
  }
  void close_stdin() {
    if (stdin_fd_ >= 0) ::close(stdin_fd_);
    stdin_fd_ = -1;
  }
  void kill_and_reap() {
    if (pid_ < 0 || reaped_) return;
    platform::signal_process(pid_, SIGKILL);
    (void)platform::wait_child(pid_);
    reaped_ = true;
  }
  void discard() {
    close_stdin();
    kill_and_reap();
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  bool reaped_ = false;
};

struct SidecarProcess {
  Child child;
  fs::path binary_path;
  uint16_t port = 0;
  std::string token;
  std::string version;
};

// The asynchronous sidecar lock: one token in a channel. A wait that is
// cancelled takes nothing.
class SidecarLock {
 public:
  explicit SidecarLock(asio::any_io_executor ex) : slots_(std::move(ex), 1) {}
  class Guard {
   public:
    explicit Guard(SidecarLock* l) : l_(l) {}
    Guard(Guard&& o) noexcept : l_(std::exchange(o.l_, nullptr)) {}
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (l_) l_->slots_.try_receive([](boost::system::error_code) {});
    }

   private:
    SidecarLock* l_;
  };
  asio::awaitable<std::optional<Guard>> lock() {
    auto [ec] = co_await slots_.async_send(boost::system::error_code{},
                                           asio::as_tuple(asio::use_awaitable));
    if (ec) co_return std::nullopt;
    co_return std::optional<Guard>(Guard(this));
  }

 private:
  asio::experimental::concurrent_channel<void(boost::system::error_code)> slots_;
};

struct Slot {
  SidecarLock lock{base::agent_runtime().executor()};
  std::optional<SidecarProcess> held;
};

Slot& slot() {
  static Slot* s = new Slot;
  return *s;
}

bool usable_file(const fs::path& p) {
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) return false;
  return ::access(p.c_str(), X_OK) == 0;
}

SidecarEndpoint endpoint_of(uint16_t port, const std::string& token) {
  return SidecarEndpoint{fmt::format("http://127.0.0.1:{}", port), token, port};
}

// Forwards the gateway's standard error, line by line: its log records as
// they are, anything else with our prefix.
asio::awaitable<void> forward_stderr(stream_descriptor err) {
  std::string buf;
  for (;;) {
    auto [ec, n] = co_await asio::async_read_until(err, asio::dynamic_buffer(buf, kStderrPiece), '\n',
                                                   asio::as_tuple(asio::use_awaitable));
    if (!ec) {
      std::string_view line(buf.data(), n - 1);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      base::log_forward(kLogPrefix, line);
      buf.erase(0, n);
      continue;
    }
    if (ec == asio::error::not_found) {
      base::log_forward(kLogPrefix, buf);
      buf.clear();
      continue;
    }
    if (!buf.empty()) base::log_forward(kLogPrefix, buf);
    co_return;
  }
}

// Reads and drops what the gateway writes after its handshake, so it never
// blocks on a full pipe.
asio::awaitable<void> drain_stdout(stream_descriptor out) {
  std::array<char, 8192> chunk{};
  for (;;) {
    auto [ec, n] = co_await out.async_read_some(asio::buffer(chunk), asio::as_tuple(asio::use_awaitable));
    (void)n;
    if (ec) co_return;
  }
}

enum class LineOutcome { line, timeout, failed, eof, abandoned };

struct LineRead {
  LineOutcome outcome = LineOutcome::failed;
  std::string line;   // without "\n" and a "\r" before it
  std::string error;  // for `failed`
};

// The first line of `out`, within `limit` and `max` bytes.
asio::awaitable<LineRead> read_first_line(stream_descriptor& out, std::string& buf,
                                          std::chrono::steady_clock::duration limit, std::size_t max) {
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer timer(co_await asio::this_coro::executor, limit);
  auto done = co_await (asio::async_read_until(out, asio::dynamic_buffer(buf, max + 1), '\n',
                                               asio::as_tuple(asio::use_awaitable)) ||
                        timer.async_wait(asio::as_tuple(asio::use_awaitable)));
  LineRead r;
  auto state = co_await asio::this_coro::cancellation_state;
  if (state.cancelled() != asio::cancellation_type::none) {
    r.outcome = LineOutcome::abandoned;
    co_return r;
  }
  if (done.index() == 1) {
    r.outcome = LineOutcome::timeout;
    co_return r;
  }
  auto [ec, n] = std::get<0>(done);
  std::string line;
  if (!ec) {
    line = buf.substr(0, n - 1);
    buf.erase(0, n);
  } else if (ec == asio::error::not_found) {
    r.error = fmt::format("line longer than {} bytes", max);
    co_return r;
  } else if (ec == asio::error::eof) {
    if (buf.empty()) {
      r.outcome = LineOutcome::eof;
      co_return r;
    }
    line = std::move(buf);
    buf.clear();
  } else {
    r.error = ec.message();
    co_return r;
  }
  if (line.size() > max) {
    r.error = fmt::format("line longer than {} bytes", max);
    co_return r;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (!base::is_valid_utf8(line)) {
    r.error = "stream did not contain valid UTF-8";
    co_return r;
  }
  r.outcome = LineOutcome::line;
  r.line = std::move(line);
  co_return r;
}

// Kills a child whose handshake failed, reaping it, and records `text`.
base::Error handshake_failure(Child& child, std::string text) {
  child.kill_and_reap();
  jovix_set_last_error(text);
  return base::Error(std::move(text));
}

// Starts a gateway from `path` and reads its handshake. The slot is empty
// and the sidecar lock held.
asio::awaitable<base::Result<SidecarProcess>> launch(fs::path path) {
  const std::string refusal = jovix_launch_refusal(path);
  if (!refusal.empty()) {
    std::string text = fmt::format("refusing to run jovix sidecar at {}: {}", path.string(), refusal);
    jovix_set_last_error(text);
    co_return base::Error(std::move(text));
  }
  platform::ProcessSetup setup;
  setup.argv = {path.string(),           "sidecar",   "--db",        jovix_db_path().string(),
                "--secret-file",         jovix_key_path().string(), "--addr", "127.0.0.1:0"};
  auto started = platform::spawn_piped(setup, {});
  if (!started.ok())
    co_return std::move(started).error().context(
        fmt::format("failed to launch jovix sidecar at {}", path.string()));
  auto pc = *started;
  Child child(pc.pid, pc.stdin_fd);
  auto ex = base::agent_runtime().executor();
  if (pc.stdin_fd < 0) {
    if (pc.stdout_fd >= 0) ::close(pc.stdout_fd);
    if (pc.stderr_fd >= 0) ::close(pc.stderr_fd);
    co_return base::Error("jovix sidecar stdin pipe unavailable");
  }
  if (pc.stdout_fd < 0) {
    if (pc.stderr_fd >= 0) ::close(pc.stderr_fd);
    co_return base::Error("jovix sidecar stdout pipe unavailable");
  }
  stream_descriptor out(ex, pc.stdout_fd);
  if (pc.stderr_fd >= 0) {
    stream_descriptor err(ex, pc.stderr_fd);
    asio::co_spawn(ex, forward_stderr(std::move(err)), asio::detached);
  }

  std::string buf;
  LineRead first = co_await read_first_line(out, buf, kHandshakeWait, kHandshakeLineLimit);
  switch (first.outcome) {
    case LineOutcome::abandoned:
      child.kill_and_reap();
      co_return base::Error("the jovix sidecar start was abandoned");
    case LineOutcome::timeout:
      co_return handshake_failure(child, "timed out waiting for jovix sidecar handshake");
    case LineOutcome::failed:
      co_return handshake_failure(child, "failed reading jovix sidecar handshake: " + first.error);
    case LineOutcome::eof:
      co_return handshake_failure(child, "jovix sidecar exited before emitting handshake");
    case LineOutcome::line:
      break;
  }
  auto hs = base::codec::from_json<SidecarHandshake>(base::trim_unicode_space(first.line));
  if (!hs.ok()) {
    co_return base::Error(
        fmt::format("invalid jovix sidecar handshake ({}): {}", hs.error().message(), first.line));
  }
  if (hs->port == 0 || hs->token.empty()) {
    child.kill_and_reap();
    co_return base::Error("jovix sidecar returned empty port or token");
  }
  asio::co_spawn(ex, drain_stdout(std::move(out)), asio::detached);
  co_return SidecarProcess{std::move(child), std::move(path), hs->port, std::move(hs->token),
                           std::move(hs->version)};
}

}  // namespace

std::optional<fs::path> jovix_find_executable(std::string_view custom_path) {
  if (auto env = platform::get_env("MIRVANE_JOVIX_BIN"); env && base::is_valid_utf8(*env)) {
    auto t = base::trim_unicode_space(*env);
    if (!t.empty() && usable_file(fs::path(std::string(t)))) return fs::path(std::string(t));
  }
  if (auto t = base::trim_unicode_space(custom_path); !t.empty() && usable_file(fs::path(std::string(t))))
    return fs::path(std::string(t));
  if (auto self = platform::current_executable(); self.ok()) {
    auto beside = self->parent_path() / kJovixExecutable;
    if (usable_file(beside)) return beside;
  }
  if (auto in_home = app_home_dir() / "bin" / kJovixExecutable; usable_file(in_home)) return in_home;
  if (auto path = platform::get_env("PATH")) {
    std::string_view rest = *path;
    while (true) {
      const auto colon = rest.find(':');
      std::string_view entry = rest.substr(0, colon);
      // An empty entry would mean the working folder: never looked in.
      if (!entry.empty()) {
        auto candidate = fs::path(std::string(entry)) / kJovixExecutable;
        if (usable_file(candidate)) return candidate;
      }
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  return std::nullopt;
}

fs::path jovix_db_path() { return app_home_dir() / "jovix.db"; }
fs::path jovix_key_path() { return app_home_dir() / "jovix.key"; }

std::string jovix_launch_refusal(const fs::path& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return "it cannot be examined";
  if (!S_ISREG(st.st_mode)) return "it is not a regular file";
  if (st.st_uid != ::geteuid() && st.st_uid != 0) return "it is owned by another user";
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return "it is writable by group or others";
  return {};
}

void jovix_set_last_error(std::optional<std::string> error) {
  auto& c = status_cell();
  std::lock_guard lock(c.mu);
  c.status.last_error = std::move(error);
}

SidecarStatus jovix_sidecar_status() {
  auto& c = status_cell();
  std::lock_guard lock(c.mu);
  return c.status;
}

asio::awaitable<base::Result<SidecarEndpoint>> jovix_ensure_sidecar() {
  // Named: g++ 12 destroys a temporary of a co_await expression twice.
  auto lookup = rt_spawn([] { return jovix_find_executable(jovix_load_config().binary_path); });
  auto found = co_await lookup.async_wait(asio::use_awaitable);
  if (!found || !*found)
    co_return base::Error(fmt::format(
        "jovix sidecar binary not found. Place `{}` in ~/.mirvane/bin/ or set MIRVANE_JOVIX_BIN.",
        kJovixExecutable));
  fs::path path = std::move(**found);
  Slot& s = slot();
  auto guard = co_await s.lock.lock();
  if (!guard) co_return base::Error("the jovix sidecar start was abandoned");
  if (s.held) {
    if (!s.held->child.exited() && s.held->binary_path == path)
      co_return endpoint_of(s.held->port, s.held->token);
    s.held.reset();
    set_running(false);
  }
  auto started = co_await launch(std::move(path));
  if (!started.ok()) co_return std::move(started).error();
  {
    auto& c = status_cell();
    std::lock_guard lock(c.mu);
    c.status.running = true;
    c.status.version = started->version;
    c.status.last_error.reset();
  }
  s.held.emplace(std::move(*started));
  co_return endpoint_of(s.held->port, s.held->token);
}

asio::awaitable<void> jovix_stop_sidecar() {
  Slot& s = slot();
  auto guard = co_await s.lock.lock();
  std::optional<SidecarProcess> taken = std::move(s.held);
  s.held.reset();
  if (taken) {
    taken->child.close_stdin();
    asio::steady_timer timer(co_await asio::this_coro::executor);
    const auto until = std::chrono::steady_clock::now() + kStopWait;
    while (!taken->child.exited() && std::chrono::steady_clock::now() < until) {
      timer.expires_after(kExitPoll);
      (void)co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
    }
    taken->child.kill_and_reap();
  }
  set_running(false);
}

}  // namespace mirvane::core::jovix
