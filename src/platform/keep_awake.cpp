/*
 * Holds a sleep and idle lock through a child process, or refuses requests where logind is not
 * available. The child lives as long as its standard input stays open: request starts it and keeps
 * the write end of the pipe, release closes that end and reaps the child.
 */
#include "platform/keep_awake.h"

#include "platform/process.h"

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

namespace mirvane::platform {

namespace {

class LogindInhibitor final : public KeepAwake {
 public:
  ~LogindInhibitor() override { release(); }

  bool request() override {
    // A repeated request keeps the child already held, so one release ends them all.
    if (child_ > 0) return true;
    ProcessSetup setup;
    // `cat` holds the lock until its standard input closes.
    setup.argv = {"systemd-inhibit", "--what=sleep:idle", "--who=Mirvane",
                  "--why=Agent work is running", "--mode=block", "cat"};
    setup.die_with_parent = true;
    auto child = spawn_piped(setup, {StdioMode::pipe, StdioMode::null, StdioMode::null});
    if (!child.ok()) return false;
    child_ = child.value().pid;
    stdin_fd_ = child.value().stdin_fd;
    return true;
  }

  void release() override {
    // The pipe is closed before the wait, since `cat` ends only at end of input. Resetting the
    // fields afterwards makes a second release, such as the destructor's, do nothing.
    if (child_ <= 0) return;
    ::close(stdin_fd_);
    (void)wait_child(child_);
    child_ = -1;
    stdin_fd_ = -1;
  }

 private:
  pid_t child_ = -1;
  int stdin_fd_ = -1;
};

class Refused final : public KeepAwake {
 public:
  bool request() override { return false; }
  void release() override {}
};

bool logind_available() {
  std::error_code ec;
  // This folder exists only where systemd is the running init, so an installed `systemd-inhibit`
  // alone is not enough.
  if (!std::filesystem::is_directory("/run/systemd/system", ec)) return false;
  for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"})
    if (::access((std::string(dir) + "/systemd-inhibit").c_str(), X_OK) == 0) return true;
  return false;
}

}  // namespace

std::unique_ptr<KeepAwake> keep_awake_system() {
  if (logind_available()) return std::make_unique<LogindInhibitor>();
  return std::make_unique<Refused>();
}

}  // namespace mirvane::platform
