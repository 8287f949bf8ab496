// The built `mirvane` as the desktop, in processes of its own on a private
// X display with a window manager: a cold start brings up the service and
// the window, a second start hands over to the first, `close_window` ends
// the desktop and leaves the service running, and without a display the
// start fails with one line; a start that cannot go on shows why in a
// window of its own.
#include "base/files.h"
#include "core/links/control_socket/control_protocol.h"
#include "core/links/control_socket/window_endpoint.h"
#include "serve_child.h"
#include "temp_home.h"
#include "xvfb.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

namespace mirvane::desktop {
namespace {

namespace fs = std::filesystem;
using testing::ChildEnv;
using testing::poll_until;

// The environment of a desktop on `display` (none: no display at all).
ChildEnv desktop_env(const testing::TempHome& home, std::optional<std::string> display) {
  ChildEnv env = testing::child_env(home);
  env["DISPLAY"] = display;
  env["WAYLAND_DISPLAY"] = std::nullopt;
  env["QT_QPA_PLATFORM"] = std::nullopt;
  env["MIRVANE_NO_UPDATES"] = "1";
  return env;
}

// A desktop started in the background, its standard error in a file; killed
// and reaped at the end whatever happened.
class DesktopChild {
 public:
  DesktopChild(const testing::TempHome& home, const ChildEnv& env) : err_(home.root() / "desktop-err") {
    platform::ProcessSetup setup;
    setup.argv = {"/bin/sh", "-c", "exec \"$0\" 2>\"$DESKTOP_ERR\"", MIRVANE_EXE};
    setup.env = env;
    setup.env["DESKTOP_ERR"] = err_.string();
    auto child = platform::spawn_piped(
        setup, {platform::StdioMode::null, platform::StdioMode::null, platform::StdioMode::null});
    EXPECT_TRUE(child.ok()) << (child.ok() ? "" : child.error().full());
    if (child.ok()) pid_ = child->pid;
  }
  ~DesktopChild() {
    if (pid_ > 0 && !exited()) ::kill(pid_, SIGKILL);
    if (pid_ > 0 && !code_) (void)platform::wait_child(pid_);
  }
  DesktopChild(const DesktopChild&) = delete;
  DesktopChild& operator=(const DesktopChild&) = delete;

  std::string err() const {
    auto r = base::read_file(err_);
    return r.ok() ? r.value() : std::string();
  }
  bool exited() {
    if (code_) return true;
    auto r = platform::try_reap(pid_);
    if (r.ok() && r.value()) code_ = r.value()->code;
    return code_.has_value();
  }
  std::optional<int> wait_exit() {
    poll_until([&] { return exited(); });
    return code_;
  }

 private:
  fs::path err_;
  pid_t pid_ = -1;
  std::optional<int> code_;
};

// The pid that core.json names, 0 when none.
pid_t service_pid(const testing::TempHome& home) {
  auto core = base::read_file(home.home() / "core.json");
  if (!core.ok()) return 0;
  const std::string key = "\"pid\":";
  auto at = core.value().find(key);
  if (at == std::string::npos) return 0;
  return static_cast<pid_t>(std::stol(core.value().substr(at + key.size())));
}

bool running(pid_t pid) { return pid > 0 && ::kill(pid, 0) == 0; }

// Waits for the startup error's small window, then presses Return in the
// prompt over it (its "OK"). False when no such window showed before the
// desktop ended, or no prompt over it.
bool answer_startup_error(testing::Xvfb& x, DesktopChild& desktop) {
  std::string window;
  if (!poll_until([&] {
        for (const auto& id : x.windows_titled("Mirvane"))
          if (x.window_size(id) == "480x280") window = id;
        return !window.empty() || desktop.exited();
      }) ||
      window.empty())
    return false;
  return poll_until([&] {
    for (const auto& id : x.windows_titled("Mirvane"))
      if (id != window) {
        (void)x.tool({"xdotool", "windowactivate", "--sync", id, "key", "Return"});
        return true;
      }
    return false;
  });
}

TEST(DesktopProcess, ColdStartSecondStartAndCloseWindow) {
  testing::Xvfb x;
  ASSERT_TRUE(x.ok()) << x.error();
  testing::TempHome home;
  const ChildEnv env = desktop_env(home, x.display());
  DesktopChild desktop(home, env);
  // The service starts cold; the window shows.
  std::string window;
  ASSERT_TRUE(poll_until([&] {
    auto ids = x.windows_titled("Mirvane");
    if (ids.size() == 1 && x.window_size(ids.front()) == "1280x820") window = ids.front();
    return !window.empty() || desktop.exited();
  }));
  ASSERT_FALSE(window.empty()) << desktop.err();
  const pid_t serve = service_pid(home);
  EXPECT_TRUE(running(serve));
  EXPECT_TRUE(fs::exists(home.home() / "serve.log"));

  // Put away, the window comes back for a second start, which ends at once.
  ASSERT_TRUE(x.tool({"xdotool", "windowminimize", "--sync", window}));
  auto second = testing::run_mirvane({}, env);
  EXPECT_EQ(second.code, 0) << second.err;
  EXPECT_EQ(second.err, "");
  EXPECT_TRUE(poll_until([&] {
    auto active = x.tool({"xdotool", "getactivewindow"});
    return active && *active == window + "\n";
  })) << desktop.err();
  EXPECT_EQ(x.windows_titled("Mirvane").size(), 1u);

  // Asked to close, the desktop ends; the service stays.
  auto closed = core::window_call(std::nullopt, core::command_unit("close_window"));
  EXPECT_TRUE(closed.ok()) << closed.error().full();
  EXPECT_EQ(desktop.wait_exit(), 0) << desktop.err();
  EXPECT_FALSE(fs::exists(home.home() / "window.json"));
  EXPECT_TRUE(running(serve));
  EXPECT_EQ(testing::run_mirvane({"service", "stop"}, env).code, 0);
  EXPECT_TRUE(poll_until([&] { return !running(serve); }));
}

TEST(DesktopProcess, StartupErrorWindowEndsTheProcessWithCodeOne) {
  testing::Xvfb x;
  ASSERT_TRUE(x.ok()) << x.error();
  testing::TempHome home;
  fs::create_directories(home.home());
  // This process holds the window lock and answers nobody.
  auto held = core::window_lock_try();
  ASSERT_TRUE(held.ok()) << held.error().full();
  ASSERT_TRUE(std::holds_alternative<base::LockFile>(held.value()));
  DesktopChild desktop(home, desktop_env(home, x.display()));
  // The critical prompt over it takes the key: "OK" ends the process.
  ASSERT_TRUE(answer_startup_error(x, desktop)) << desktop.err();
  EXPECT_EQ(desktop.wait_exit(), 1);
  EXPECT_EQ(desktop.err(),
            "mirvane: Another Mirvane instance is already starting or not responding (no Mirvane "
            "window is listening).\n\nWait a moment and try again, or close the existing Mirvane "
            "process.\n");
}

// The first snapshot fails once the application is up (the service it
// starts ends at once on an app database it cannot read): the reason shows
// in the same small window, on that application, and "OK" ends the start.
TEST(DesktopProcess, FailedFirstSnapshotShowsWhyAndEndsWithCodeOne) {
  testing::Xvfb x;
  ASSERT_TRUE(x.ok()) << x.error();
  testing::TempHome home;
  fs::create_directories(home.home());
  ASSERT_TRUE(base::write_file_atomic(home.home() / "mirvane.db", std::string(4096, 'x')).ok());
  DesktopChild desktop(home, desktop_env(home, x.display()));
  ASSERT_TRUE(answer_startup_error(x, desktop)) << desktop.err();
  EXPECT_EQ(desktop.wait_exit(), 1);
  const std::string err = desktop.err();
  EXPECT_NE(err.find("initial snapshot failed ("), std::string::npos) << err;
  EXPECT_NE(err.find("mirvane: Could not open Mirvane.\n\nMirvane service exited with "), std::string::npos) << err;
}

TEST(DesktopProcess, NoDisplayIsOneLineAndExitCodeOne) {
  testing::TempHome home;
  testing::ServeChild serve(home);
  ASSERT_TRUE(serve.wait_ready()) << serve.err();
  auto run = testing::run_mirvane({}, desktop_env(home, std::nullopt));
  EXPECT_EQ(run.code, 1);
  const std::string prefix = "mirvane: cannot open a window: ";
  EXPECT_EQ(run.err.rfind(prefix, 0), 0u) << run.err;
  EXPECT_GT(run.err.size(), prefix.size() + 1) << run.err;
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
  EXPECT_FALSE(serve.exited());
}

}  // namespace
}  // namespace mirvane::desktop
