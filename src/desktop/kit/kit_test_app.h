// Test support of the kit's tests: the process's one QApplication, either
// on Qt's offscreen platform or on a private Xvfb (for the clipboard, which
// other programs read), and running a program while the application keeps
// serving its events (xclip asks this process for the clipboard).
#pragma once

#include "eventually.h"
#include "platform/process.h"

#include <QApplication>
#include <QEventLoop>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace mirvane::desktop::testing {

// An X server of its own, on the display number it picks (-displayfd).
class PrivateXvfb {
 public:
  // Servers started at the same moment can race for one display number
  // (the loser exits): a few attempts.
  PrivateXvfb() {
    for (int attempt = 0; attempt < 5 && !display_; ++attempt) start();
  }
  // What the last attempt printed, for a failure message.
  const std::string& output() const { return output_; }

 private:
  void start() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    platform::ProcessSetup setup;
    setup.argv = {"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1024x768x24"};
    setup.die_with_parent = true;
    auto pid = platform::spawn_to_fd(setup, fds[1]);
    ::close(fds[1]);
    if (!pid.ok()) {
      ::close(fds[0]);
      output_ = pid.error().full();
      return;
    }
    std::string text;
    pollfd p{fds[0], POLLIN, 0};
    // Xvfb writes the display number on a line of its own once it accepts
    // clients; its warnings share the pipe.
    std::optional<std::string> display;
    while (!display && ::poll(&p, 1, 60000) > 0) {
      char buf[256];
      const ssize_t n = ::read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      text.append(buf, static_cast<size_t>(n));
      size_t start = 0;
      for (size_t nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', start)) {
        const std::string line = text.substr(start, nl - start);
        start = nl + 1;
        if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos)
          display = ":" + line;
      }
    }
    ::close(fds[0]);
    output_ = text;
    if (display) {
      pid_ = *pid;
      display_ = display;
      return;
    }
    platform::signal_process(*pid, SIGTERM);
    (void)platform::wait_child(*pid);
  }

 public:
  ~PrivateXvfb() {
    if (pid_ > 0) {
      platform::signal_process(pid_, SIGTERM);
      (void)platform::wait_child(pid_);
    }
  }
  PrivateXvfb(const PrivateXvfb&) = delete;
  PrivateXvfb& operator=(const PrivateXvfb&) = delete;
  const std::optional<std::string>& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::optional<std::string> display_;
  std::string output_;
};

// Both live until the process ends: Qt does not survive being torn down
// among the exit handlers, and the server dies with this process.
struct TestApp {
  int argc = 1;
  char arg0[16] = "kit_tests";
  char* argv[2] = {arg0, nullptr};
  PrivateXvfb* x = nullptr;
  QApplication* app = nullptr;
};

inline TestApp& test_app_slot() {
  static TestApp slot;
  return slot;
}

// The application on the offscreen platform (or whatever this process
// made first).
inline QApplication& offscreen_app() {
  TestApp& t = test_app_slot();
  if (!t.app) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    t.app = new QApplication(t.argc, t.argv);
  }
  return *t.app;
}

// The application on a private X server; null (with a test failure) when
// the server does not start or the process already runs offscreen.
inline QApplication* x_app() {
  TestApp& t = test_app_slot();
  if (!t.app) {
    t.x = new PrivateXvfb();
    if (!t.x->display()) {
      ADD_FAILURE() << "Xvfb did not start: " << t.x->output();
      return nullptr;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("DISPLAY", QByteArray::fromStdString(*t.x->display()));
    t.app = new QApplication(t.argc, t.argv);
  }
  if (QGuiApplication::platformName() != "xcb") {
    ADD_FAILURE() << "this case needs a process of its own (ctest runs one per process)";
    return nullptr;
  }
  return t.app;
}

// Processes events until `done` holds or the limit passes.
template <typename F>
bool eventually_pumping(F&& done, std::chrono::steady_clock::duration limit = mirvane::testing::kEventually) {
  return mirvane::testing::eventually(
      [&] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return done();
      },
      limit);
}

// Runs a program on another thread while this one serves Qt events, and
// returns its standard output (none when it failed to run or exited
// non-zero).
inline std::optional<std::string> run_serving_events(std::vector<std::string> argv) {
  std::atomic<bool> finished = false;
  std::optional<std::string> out;
  std::thread runner([&] {
    platform::ProcessSetup setup;
    setup.argv = std::move(argv);
    auto r = platform::run_capture(setup, {}, std::chrono::milliseconds(60000));
    if (r.ok() && !r->timed_out && r->status.code == 0) out = std::move(r->out);
    finished = true;
  });
  eventually_pumping([&] { return finished.load(); }, std::chrono::seconds(90));
  runner.join();
  return out;
}

}  // namespace mirvane::desktop::testing
