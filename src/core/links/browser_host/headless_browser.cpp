#include "core/links/browser_host/headless_browser.h"

#include "base/ascii.h"
#include "base/net/asio_names.h"
#include "base/oneshot.h"
#include "base/runtime.h"
#include "core/links/browser_host/browser_targets.h"
#include "core/links/browser_host/discovery.h"
#include "core/links/browser_host/identity.h"
#include "core/links/browser_host/site_guard.h"
#include "core/links/browser_host/site_proxy.h"
#include "core/model/i18n/i18n.h"
#include "core/model/paths.h"
#include "core/model/rt.h"
#include "platform/proc_stat.h"
#include "platform/process.h"
#include "platform/process_info.h"
#include "zorbel/async_mutex.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace mirvane::core {

namespace codec = base::codec;

namespace {

constexpr auto kReadyLimit = std::chrono::seconds(15);
constexpr auto kEndGrace = std::chrono::seconds(5);

struct HeadlessBrowser {
  pid_t pid = -1;
  std::optional<codec::Value> user_agent_override;
  std::shared_ptr<CdpPipe> devtools;
  std::shared_ptr<SiteProxy> proxy;
};

struct HeadlessBrowserSlot {
  zorbel::AsyncMutex mutex{base::agent_runtime().executor()};
  std::optional<HeadlessBrowser> record;
  // The running browser's process group, for the service's stop, which
  // cannot wait for the asynchronous mutex.
  std::mutex pid_lock;
  pid_t running = -1;
  std::shared_ptr<SiteProxy> running_proxy;

  void set_running(pid_t pid, std::shared_ptr<SiteProxy> proxy) {
    std::lock_guard lock(pid_lock);
    running = pid;
    running_proxy = std::move(proxy);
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
  if (!platform::signal_process(pid, 0)) return true;
  auto stat = platform::read_proc_stat(pid);
  return stat && stat->state == 'Z';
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
  const std::string wanted = "--user-data-dir=" + profile.string();
  const auto args = platform::process_arguments(pid);
  if (std::find(args.begin(), args.end(), wanted) == args.end()) return;
  const auto stat = platform::read_proc_stat(pid);
  const bool leader = stat && stat->pgrp == pid;
  auto send = [&](int sig) { leader ? platform::signal_process_group(pid, sig) : platform::signal_process(pid, sig); };
  send(SIGTERM);
  auto deadline = std::chrono::steady_clock::now() + kEndGrace;
  while (!process_gone(pid) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (!process_gone(pid)) send(SIGKILL);
}

std::vector<std::string> browser_command(const std::filesystem::path& exe, const std::filesystem::path& profile,
                                         uint16_t proxy_port) {
  std::vector<std::string> argv = {exe.string(),
                                   "--headless=new",
                                   // DevTools over descriptors 3 and 4 only:
                                   // no port another user could reach.
                                   "--remote-debugging-pipe",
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
                                   "--user-data-dir=" + profile.string(),
                                   // Every connection through the site proxy,
                                   // loopback ones too (which otherwise go
                                   // around it), and no WebRTC traffic
                                   // beside it.
                                   "--proxy-server=socks5://127.0.0.1:" + std::to_string(proxy_port),
                                   "--proxy-bypass-list=<-loopback>",
                                   // Names go to the proxy as they are: the
                                   // browser looks none up itself (it would,
                                   // for every request, blocked or not,
                                   // beside the proxy).
                                   "--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1",
                                   "--webrtc-ip-handling-policy=disable_non_proxied_udp"};
  // Chromium refuses to start as root with its sandbox on; only then is it
  // turned off.
  if (::geteuid() == 0) argv.push_back("--no-sandbox");
  argv.push_back("about:blank");
  return argv;
}

struct StartedBrowser {
  pid_t pid = -1;
  int to_browser = -1;    // our end of the browser's descriptor 3
  int from_browser = -1;  // our end of the browser's descriptor 4
};

// Starts the browser from a thread of the runtime, which lives as long as
// the process: the death signal is tied to the thread that started it. The
// browser gets its DevTools pipes and no other descriptor of ours.
asio::awaitable<base::Result<StartedBrowser>> start_browser(std::vector<std::string> argv) {
  auto [tx, rx] = base::make_oneshot<base::Result<StartedBrowser>>();
  asio::post(base::agent_runtime().executor(), [argv = std::move(argv), tx = std::move(tx)]() mutable {
    auto commands = platform::make_pipe();
    if (!commands.ok()) {
      tx.send(std::move(commands).error());
      return;
    }
    auto events = platform::make_pipe();
    if (!events.ok()) {
      ::close(commands->first);
      ::close(commands->second);
      tx.send(std::move(events).error());
      return;
    }
    platform::ProcessSetup setup;
    setup.argv = std::move(argv);
    setup.new_process_group = true;
    setup.die_with_parent = true;
    setup.inherit_fds = {{commands->first, 3}, {events->second, 4}};
    auto child = platform::spawn_piped(setup, {platform::StdioMode::null, platform::StdioMode::null,
                                               platform::StdioMode::null});
    // The browser's ends are its own now: its exit is seen as the end of
    // the events pipe.
    ::close(commands->first);
    ::close(events->second);
    if (!child.ok()) {
      ::close(commands->second);
      ::close(events->first);
      tx.send(std::move(child).error());
      return;
    }
    tx.send(StartedBrowser{child->pid, commands->second, events->first});
  });
  auto started = co_await rx.async_receive(asio::use_awaitable);
  if (!started) co_return base::Error("the browser launch was lost");
  co_return std::move(*started);
}

// A folder of the app home for this user only: made when missing, its
// mode set to 0700.
void make_private_dir(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (std::filesystem::is_directory(dir, ec))
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace, ec);
}

// What the pages save goes to the browser's own folder of the app home,
// never the user's Downloads: the threads that drive the browser reach no
// folder of the user's through it.
asio::awaitable<base::Status> keep_downloads_private(const std::shared_ptr<CdpPipe>& browser) {
  const auto dir = headless_download_dir();
  make_private_dir(dir);
  codec::Value params = codec::Value::object();
  params.set("behavior", codec::Value("allow"));
  params.set("downloadPath", codec::Value(dir.string()));
  auto set = co_await browser->call("Browser.setDownloadBehavior", std::move(params), std::chrono::seconds(10));
  if (!set.ok()) co_return std::move(set).error();
  co_return base::ok_status();
}

asio::awaitable<base::Result<std::shared_ptr<CdpPipe>>> launch_locked(HeadlessBrowserSlot& slot) {
  auto exe = find_chromium_browser();
  if (!exe)
    co_return base::Error("No Chrome, Chromium, or Edge found on this device. Install Chrome or set MIRVANE_BROWSER.");
  const auto profile = app_home_dir() / "browser-profile";
  // Cookies and sign-ins of the pages live here: for this user only.
  make_private_dir(profile);
  auto clearing = rt_spawn([profile] {
    end_browser_holding_profile(profile);
    return true;
  });
  auto cleared = co_await clearing.async_wait(asio::use_awaitable);
  (void)cleared;

  // No browser without the proxy that keeps its connections from blocked
  // sites.
  auto proxy = SiteProxy::open();
  if (!proxy.ok())
    co_return std::move(proxy).error().context(i18n_translate_owned(
        "The headless browser was not started: the proxy that keeps it from blocked sites could not be opened."));
  auto child = co_await start_browser(browser_command(*exe, profile, (*proxy)->port()));
  if (!child.ok()) {
    (*proxy)->close();
    co_return std::move(child).error().context("failed to launch browser " + exe->string());
  }
  const pid_t pid = child->pid;
  (*proxy)->serve_tree_of(pid);
  auto devtools = CdpPipe::start(base::agent_runtime().executor(), child->to_browser, child->from_browser);
  // Ready once it answers on its pipe; a browser that exits first closes it.
  auto doc = co_await browser_version(devtools, kReadyLimit);
  if (!doc) {
    // A browser that never became ready is not left running on the profile.
    const bool exited = !devtools->is_open();
    devtools->close();
    co_await end_child_group_async(pid);
    (*proxy)->close();
    if (!exited) co_return base::Error("timed out waiting for Chromium DevTools");
    co_return base::Error("Chromium exited before DevTools became ready");
  }
  // Before any page loads anything: a browser whose requests cannot be
  // held for the blocked-site check is not used.
  auto guarded = co_await start_site_guard(devtools);
  if (!guarded.ok()) {
    devtools->close();
    co_await end_child_group_async(pid);
    (*proxy)->close();
    co_return std::move(guarded).error().context("cannot hold the browser's requests for the site check");
  }
  // Nor one that would save downloads where it likes.
  auto kept = co_await keep_downloads_private(devtools);
  if (!kept.ok()) {
    devtools->close();
    co_await end_child_group_async(pid);
    (*proxy)->close();
    co_return std::move(kept).error().context("cannot keep the browser's downloads in the app home");
  }
  slot.record = HeadlessBrowser{pid, browser_user_agent_metadata(*doc), devtools, *proxy};
  slot.set_running(pid, *proxy);
  co_return devtools;
}

}  // namespace

std::filesystem::path headless_download_dir() { return app_home_dir() / "browser-downloads"; }

asio::awaitable<base::Result<std::shared_ptr<CdpPipe>>> ensure_headless_browser() {
  auto& slot = headless_browser_slot();
  auto guard = co_await slot.mutex.lock();
  if (slot.record) {
    bool ended_at_stop;
    {
      std::lock_guard lock(slot.pid_lock);
      ended_at_stop = slot.running != slot.record->pid;
    }
    if (ended_at_stop) {
      slot.record->devtools->close();
      slot.record->proxy->close();
      slot.record.reset();
    }
  }
  if (slot.record) {
    auto state = platform::try_reap(slot.record->pid);
    if (state.ok() && !state->has_value() && slot.record->devtools->is_open()) {
      auto doc = co_await browser_version(slot.record->devtools);
      if (doc) co_return slot.record->devtools;
    }
    const pid_t pid = slot.record->pid;
    slot.record->devtools->close();
    auto proxy = slot.record->proxy;
    slot.record.reset();
    slot.set_running(-1, nullptr);
    co_await end_child_group_async(pid);
    proxy->close();
  }
  auto launched = co_await launch_locked(slot);
  co_return launched;
}

asio::awaitable<std::optional<codec::Value>> headless_user_agent_override(std::shared_ptr<CdpPipe> browser) {
  auto& slot = headless_browser_slot();
  {
    auto guard = co_await slot.mutex.lock();
    if (slot.record && slot.record->devtools == browser && slot.record->user_agent_override)
      co_return *slot.record->user_agent_override;
  }
  auto doc = co_await browser_version(browser);
  if (!doc) co_return std::nullopt;
  auto built = browser_user_agent_metadata(*doc);
  if (!built) co_return std::nullopt;
  {
    auto guard = co_await slot.mutex.lock();
    if (slot.record && slot.record->devtools == browser) slot.record->user_agent_override = *built;
  }
  co_return built;
}

pid_t headless_browser_pid() {
  auto& slot = headless_browser_slot();
  std::lock_guard lock(slot.pid_lock);
  return slot.running;
}

std::shared_ptr<SiteProxy> headless_browser_proxy() {
  auto& slot = headless_browser_slot();
  std::lock_guard lock(slot.pid_lock);
  return slot.running_proxy;
}

void end_headless_browser() {
  auto& slot = headless_browser_slot();
  pid_t pid;
  std::shared_ptr<SiteProxy> proxy;
  {
    std::lock_guard lock(slot.pid_lock);
    pid = slot.running;
    slot.running = -1;
    proxy = std::move(slot.running_proxy);
  }
  if (pid > 0) end_child_group(pid);
  if (proxy) proxy->close();
}

}  // namespace mirvane::core
