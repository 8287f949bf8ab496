// Test support: a private X display for desktop tests. Starts Xvfb, which
// picks a free display number itself and reports it (-displayfd), and
// openbox on it, so windows get a window manager that activates and raises
// them; stops both at the end. Header-only; the tests link the platform
// library anyway.
//
//   testing::Xvfb x;
//   ASSERT_TRUE(x.ok()) << x.error();
//   env["DISPLAY"] = x.display();
#pragma once

#include "eventually.h"
#include "platform/process.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::testing {

class Xvfb {
 public:
  Xvfb() {
    platform::ProcessSetup x;
    // -displayfd 1: the display number arrives on standard output once the
    // server accepts clients. No listening on TCP, no reset when the last
    // client goes (each desktop process is a client that comes and goes).
    x.argv = {"Xvfb", "-displayfd", "1", "-screen", "0", "1920x1200x24", "-nolisten", "tcp",
              "-noreset"};
    x.die_with_parent = true;
    auto server = platform::spawn_piped(
        x, {platform::StdioMode::null, platform::StdioMode::pipe, platform::StdioMode::null});
    if (!server.ok()) {
      error_ = "cannot start Xvfb: " + server.error().full();
      return;
    }
    xvfb_ = server->pid;
    const std::string number = read_display_number(server->stdout_fd);
    ::close(server->stdout_fd);
    if (number.empty()) {
      error_ = "Xvfb reported no display";
      return;
    }
    display_ = ":" + number;
    platform::ProcessSetup wm;
    wm.argv = {"openbox", "--sm-disable"};
    wm.env = {{"DISPLAY", display_}};
    wm.die_with_parent = true;
    auto manager = platform::spawn_piped(
        wm, {platform::StdioMode::null, platform::StdioMode::null, platform::StdioMode::null});
    if (!manager.ok()) {
      error_ = "cannot start openbox: " + manager.error().full();
      return;
    }
    openbox_ = manager->pid;
    // openbox owns the screen's manager selection once it manages windows.
    if (!eventually([&] { return wm_running(); })) error_ = "openbox did not take the display";
  }
  ~Xvfb() {
    stop(openbox_);
    stop(xvfb_);
  }
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  // ":N"
  const std::string& display() const { return display_; }

  // Points a Qt application made after this call at this display, in this
  // process's environment: the X platform without GL (software drawing), no
  // Wayland and no session bus.
  void use_for_qt() const {
    ::setenv("DISPLAY", display_.c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::setenv("QT_XCB_GL_INTEGRATION", "none", 1);
    ::setenv("QT_QUICK_BACKEND", "software", 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  }

  // Runs an X tool (xdotool, xprop) against this display: its output, or
  // none when it failed.
  std::optional<std::string> tool(std::vector<std::string> argv) const {
    platform::ProcessSetup s;
    s.argv = std::move(argv);
    s.env = {{"DISPLAY", display_}};
    auto r = platform::run_capture(s, {}, std::chrono::seconds(60));
    if (!r.ok() || r->timed_out || r->status.code != 0) return std::nullopt;
    return r->out;
  }

  // "WIDTHxHEIGHT" of window `id`; empty when it cannot be read.
  std::string window_size(const std::string& id) const {
    auto out = tool({"xdotool", "getwindowgeometry", id});
    if (!out) return {};
    const std::string key = "Geometry: ";
    auto at = out->find(key);
    if (at == std::string::npos) return {};
    auto end = out->find('\n', at);
    return out->substr(at + key.size(), end == std::string::npos ? end : end - at - key.size());
  }

  // The ids of the visible windows whose title is exactly `title`.
  std::vector<std::string> windows_titled(const std::string& title) const {
    std::vector<std::string> ids;
    auto out = tool({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"});
    if (!out) return ids;
    std::string line;
    for (char c : *out) {
      if (c != '\n') {
        line += c;
        continue;
      }
      if (!line.empty()) ids.push_back(line);
      line.clear();
    }
    if (!line.empty()) ids.push_back(line);
    return ids;
  }

 private:
  static std::string read_display_number(int fd) {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + kEventually;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buf[32];
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) break;
      text.append(buf, static_cast<size_t>(n));
      if (text.find('\n') != std::string::npos) break;
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
  }

  bool wm_running() const {
    auto out = tool({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"});
    return out && out->find("window id") != std::string::npos;
  }

  static void stop(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    (void)platform::wait_child(pid);
  }

  pid_t xvfb_ = -1;
  pid_t openbox_ = -1;
  std::string display_;
  std::string error_;
};

}  // namespace mirvane::testing
