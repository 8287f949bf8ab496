#include "core/browser_host/headless_browser.h"

#include "base/ascii.h"
#include "base/oneshot.h"
#include "base/runtime.h"
#include "base/utf8.h"
#include "core/browser_host/devtools_http.h"
#include "core/browser_host/discovery.h"
#include "core/browser_host/identity.h"
#include "core/paths.h"
#include "core/rt.h"
#include "platform/process.h"
#include "zorbel/async_mutex.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace mirvane::core {

namespace asio = boost::asio;
namespace codec = base::codec;

namespace {

constexpr auto kDevToolsLineLimit = std::chrono::seconds(15);
constexpr auto kEndGrace = std::chrono::seconds(5);

struct HeadlessBrowser {
  pid_t pid = -1;
  std::optional<codec::Value> user_agent_override;
  uint16_t devtools_port = 0;
};

struct HeadlessBrowserSlot {
  zorbel::AsyncMutex mutex{base::agent_runtime().executor()};
  std::optional<HeadlessBrowser> record;
  // The running browser's process group, for the service's stop, which
  // cannot wait for the asynchronous mutex.
  std::mutex pid_lock;
  pid_t running = -1;

  void set_running(pid_t pid) {
    std::lock_guard lock(pid_lock);
    running = pid;
  }
};

HeadlessBrowserSlot& headless_browser_slot() {
  static HeadlessBrowserSlot* slot = new HeadlessBrowserSlot();
  return *slot;
}

// Ends a child browser's process group and reaps the child.
void end_child_group(pid_t pid) {
  platform::signal_process_group(pid, SIGTERM);
  auto deadline = std::chrono::steady_clock::now() + kEndGrace;
  while (std::chrono::steady_clock::now() < deadline) {
    auto reaped = platform::try_reap(pid);
    if (!reaped.ok() || reaped->has_value()) {
      platform::signal_process_group(pid, SIGKILL);  // what the leader left behind
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  platform::signal_process_group(pid, SIGKILL);
  (void)platform::wait_child(pid);
}

asio::awaitable<void> end_child_group_async(pid_t pid) {
  // Named, not a temporary of the co_await: g++ 12 destroys those twice.
  auto job = rt_spawn([pid] {
    end_child_group(pid);
    return true;
  });
  auto done = co_await job.async_wait(asio::use_awaitable);
  (void)done;
}

bool process_gone(pid_t pid) {
  if (::kill(pid, 0) != 0) return true;
  std::ifstream stat(fmt::format("/proc/{}/stat", pid));
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

// A browser left running on our profile (by a service that did not stop
// cleanly) holds its SingletonLock, and a second browser on the profile
// would refuse to start: it is ended first. Only a process whose command
// line names this very profile is touched. Blocking.
void end_browser_holding_profile(const std::filesystem::path& profile) {
  std::error_code ec;
  auto target = std::filesystem::read_symlink(profile / "SingletonLock", ec);
  if (ec) return;
  std::string link = target.string();
  auto dash = link.rfind('-');
  if (dash == std::string::npos) return;
  auto pid_value = base::parse_u64_decimal(std::string_view(link).substr(dash + 1));
  if (!pid_value || *pid_value == 0 || *pid_value > 0x3FFFFFFF) return;
  const pid_t pid = static_cast<pid_t>(*pid_value);
  if (pid == ::getpid()) return;
  std::ifstream in(fmt::format("/proc/{}/cmdline", pid));
  std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string wanted = "--user-data-dir=" + profile.string();
  bool ours = false;
  for (size_t at = 0; at < cmdline.size();) {
    size_t end = cmdline.find('\0', at);
    if (end == std::string::npos) end = cmdline.size();
    if (std::string_view(cmdline).substr(at, end - at) == wanted) ours = true;
    at = end + 1;
  }
  if (!ours) return;
  const bool leader = ::getpgid(pid) == pid;
  auto send = [&](int sig) { leader ? platform::signal_process_group(pid, sig) : platform::signal_process(pid, sig); };
  send(SIGTERM);
  auto deadline = std::chrono::steady_clock::now() + kEndGrace;
  while (!process_gone(pid) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (!process_gone(pid)) send(SIGKILL);
}

// Reads the browser's standard error until its DevTools line.
asio::awaitable<base::Result<uint16_t>> wait_for_devtools_port(asio::posix::stream_descriptor& err,
                                                              asio::streambuf& buffer) {
  const base::Error exited("Chromium exited before DevTools became ready");
  for (;;) {
    auto [ec, n] = co_await asio::async_read_until(err, buffer, '\n', asio::as_tuple(asio::use_awaitable));
    if (ec) co_return exited;
    std::string line(asio::buffers_begin(buffer.data()), asio::buffers_begin(buffer.data()) + static_cast<std::ptrdiff_t>(n));
    buffer.consume(n);
    line.pop_back();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!base::is_valid_utf8(line)) co_return exited;
    if (auto port = devtools_port_from_line(line)) co_return *port;
  }
}

asio::awaitable<void> drain_browser_stderr(std::shared_ptr<asio::posix::stream_descriptor> err) {
  std::array<char, 4096> chunk;
  for (;;) {
    auto [ec, n] = co_await err->async_read_some(asio::buffer(chunk), asio::as_tuple(asio::use_awaitable));
    (void)n;
    if (ec) co_return;
  }
}

std::vector<std::string> browser_command(const std::filesystem::path& exe, const std::filesystem::path& profile) {
  std::vector<std::string> argv = {exe.string(),
                                   "--headless=new",
                                   "--remote-debugging-port=0",
                                   "--remote-debugging-address=127.0.0.1",
                                   "--no-first-run",
                                   "--no-default-browser-check",
                                   "--disable-background-networking",
                                   "--disable-blink-features=AutomationControlled",
                                   "--disable-dev-shm-usage",
                                   "--disable-gpu",
                                   "--hide-scrollbars",
                                   "--mute-audio",
                                   "--force-device-scale-factor=2",
                                   "--window-size=1280,800",
                                   "--user-data-dir=" + profile.string()};
  // Chromium refuses to start as root with its sandbox on; only then is it
  // turned off.
  if (::geteuid() == 0) argv.push_back("--no-sandbox");
  argv.push_back("about:blank");
  return argv;
}

// Starts the browser from a thread of the runtime, which lives as long as
// the process: the death signal is tied to the thread that started it.
asio::awaitable<base::Result<platform::PipedChild>> start_browser(std::vector<std::string> argv) {
  auto [tx, rx] = base::make_oneshot<base::Result<platform::PipedChild>>();
  asio::post(base::agent_runtime().executor(), [argv = std::move(argv), tx = std::move(tx)]() mutable {
    platform::ProcessSetup setup;
    setup.argv = std::move(argv);
    setup.new_process_group = true;
    setup.die_with_parent = true;
    tx.send(platform::spawn_piped(setup, {platform::StdioMode::null, platform::StdioMode::null,
                                          platform::StdioMode::pipe}));
  });
  auto started = co_await rx.async_receive(asio::use_awaitable);
  if (!started) co_return base::Error("the browser launch was lost");
  co_return std::move(*started);
}

asio::awaitable<base::Result<uint16_t>> launch_locked(HeadlessBrowserSlot& slot) {
  using namespace asio::experimental::awaitable_operators;
  auto exe = find_chromium_browser();
  if (!exe)
    co_return base::Error("No Chrome, Chromium, or Edge found on this device. Install Chrome or set MIRVANE_BROWSER.");
  const auto profile = app_home_dir() / "browser-profile";
  {
    std::error_code ec;
    std::filesystem::create_directories(profile, ec);
    // Cookies and sign-ins of the pages live here: for this user only.
    if (std::filesystem::is_directory(profile, ec))
      std::filesystem::permissions(profile, std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::replace, ec);
  }
  auto clearing = rt_spawn([profile] {
    end_browser_holding_profile(profile);
    return true;
  });
  auto cleared = co_await clearing.async_wait(asio::use_awaitable);
  (void)cleared;

  auto child = co_await start_browser(browser_command(*exe, profile));
  if (!child.ok())
    co_return std::move(child).error().context("failed to launch browser " + exe->string());
  const pid_t pid = child->pid;
  if (child->stderr_fd < 0) {
    co_await end_child_group_async(pid);
    co_return base::Error("missing browser stderr");
  }
  auto ex = co_await asio::this_coro::executor;
  auto err = std::make_shared<asio::posix::stream_descriptor>(ex, child->stderr_fd);
  asio::streambuf buffer;
  asio::steady_timer limit(ex, kDevToolsLineLimit);
  auto raced = co_await (wait_for_devtools_port(*err, buffer) || limit.async_wait(asio::use_awaitable));
  std::optional<base::Result<uint16_t>> port;
  if (raced.index() == 0) port = std::move(std::get<0>(raced));
  if (!port || !port->ok()) {
    // A browser that never became ready is not left running on the profile.
    err.reset();
    co_await end_child_group_async(pid);
    if (!port) co_return base::Error("timed out waiting for Chromium DevTools");
    co_return std::move(*port).error();
  }
  asio::co_spawn(base::agent_runtime().executor(), drain_browser_stderr(err), asio::detached);

  const uint16_t devtools_port = **port;
  std::optional<codec::Value> override_params;
  if (auto doc = co_await devtools_version(devtools_port)) override_params = browser_user_agent_metadata(*doc);
  slot.record = HeadlessBrowser{pid, std::move(override_params), devtools_port};
  slot.set_running(pid);
  co_return devtools_port;
}

}  // namespace

std::optional<uint16_t> devtools_port_from_line(std::string_view line) {
  constexpr std::string_view kMarker = "ws://127.0.0.1:";
  auto at = line.find(kMarker);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = line.substr(at + kMarker.size());
  rest = rest.substr(0, rest.find('/'));
  auto v = base::parse_u64_decimal(rest);
  if (!v || *v > 65535) return std::nullopt;
  return static_cast<uint16_t>(*v);
}

asio::awaitable<base::Result<uint16_t>> ensure_headless_browser() {
  auto& slot = headless_browser_slot();
  auto guard = co_await slot.mutex.lock();
  if (slot.record) {
    bool ended_at_stop;
    {
      std::lock_guard lock(slot.pid_lock);
      ended_at_stop = slot.running != slot.record->pid;
    }
    if (ended_at_stop) slot.record.reset();
  }
  if (slot.record) {
    auto state = platform::try_reap(slot.record->pid);
    if (state.ok() && !state->has_value()) {
      auto doc = co_await devtools_version(slot.record->devtools_port);
      if (doc) co_return slot.record->devtools_port;
    }
    const pid_t pid = slot.record->pid;
    slot.record.reset();
    slot.set_running(-1);
    co_await end_child_group_async(pid);
  }
  auto launched = co_await launch_locked(slot);
  co_return launched;
}

asio::awaitable<std::optional<codec::Value>> user_agent_override_for_port(uint16_t port) {
  auto& slot = headless_browser_slot();
  {
    auto guard = co_await slot.mutex.lock();
    if (slot.record && slot.record->devtools_port == port && slot.record->user_agent_override)
      co_return *slot.record->user_agent_override;
  }
  auto doc = co_await devtools_version(port);
  if (!doc) co_return std::nullopt;
  auto built = browser_user_agent_metadata(*doc);
  if (!built) co_return std::nullopt;
  {
    auto guard = co_await slot.mutex.lock();
    if (slot.record && slot.record->devtools_port == port) slot.record->user_agent_override = *built;
  }
  co_return built;
}

void end_headless_browser() {
  auto& slot = headless_browser_slot();
  pid_t pid;
  {
    std::lock_guard lock(slot.pid_lock);
    pid = slot.running;
    slot.running = -1;
  }
  if (pid > 0) end_child_group(pid);
}

}  // namespace mirvane::core
