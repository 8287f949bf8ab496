// Test support: a static file server on 127.0.0.1 (Python's http.server)
// serving a folder, killed at the end; the loopback stand-in of the update
// store.
#pragma once

#include "platform/process.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace mirvane::testing {

class FileStore {
 public:
  explicit FileStore(const std::filesystem::path& dir) {
    port_ = 0;
    for (int tries = 0; tries < 5 && !port_; ++tries) {
      const uint16_t port = static_cast<uint16_t>(20000 + (::getpid() * 7 + tries * 131) % 20000);
      platform::ProcessSetup setup;
      setup.argv = {"/usr/bin/python3", "-m", "http.server", std::to_string(port), "--bind", "127.0.0.1",
                    "--directory", dir.string()};
      setup.die_with_parent = true;
      auto child = platform::spawn_piped(
          setup, {platform::StdioMode::null, platform::StdioMode::null, platform::StdioMode::null});
      if (!child.ok()) return;
      pid_ = child->pid;
      for (int i = 0; i < 50; ++i) {
        platform::ProcessSetup probe;
        probe.argv = {"curl", "-fs", "-o", "/dev/null", "http://127.0.0.1:" + std::to_string(port) + "/"};
        auto r = platform::run_capture(probe, {}, std::chrono::milliseconds(5000));
        if (r.ok() && r->status.code == 0) {
          port_ = port;
          break;
        }
        auto reaped = platform::try_reap(pid_);
        if (reaped.ok() && *reaped) break;  // the port was taken
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      if (!port_) stop();
    }
  }
  ~FileStore() { stop(); }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_ ? port_ : 0); }
  bool up() const { return port_ != 0; }

 private:
  void stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      (void)platform::wait_child(pid_);
      pid_ = -1;
    }
  }
  pid_t pid_ = -1;
  uint16_t port_ = 0;
};

}  // namespace mirvane::testing
