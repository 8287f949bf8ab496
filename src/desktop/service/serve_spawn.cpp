/*
 * Starts the service as a separate process writing to a log file, and collects its exit status on
 * a separate thread.
 */
#include "desktop/service/serve_spawn.h"

#include "core/model/paths.h"
#include "platform/process.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace mirvane::desktop {

std::filesystem::path serve_log_path() { return core::app_home_dir() / "serve.log"; }

base::Result<pid_t> serve_spawn_direct(const std::filesystem::path& exe) {
  // Opening the log creates the file but not its directory, so the app home must exist first.
  MIRVANE_TRY_STATUS(core::ensure_app_home());
  const auto log = serve_log_path();
  // One descriptor for both streams, so their lines interleave in order.
  int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  // O_NOFOLLOW also brings a serve.log that is a symbolic link here.
  if (fd < 0) return base::make_error("cannot open {}: {}", log.string(), std::strerror(errno));
  platform::ProcessSetup setup;
  setup.argv = {exe.string(), "serve"};
  setup.new_session = true;
  // The result is checked only after the close, so a failed start does not leak the descriptor.
  auto pid = platform::spawn_to_fd(setup, fd);
  ::close(fd);
  if (!pid.ok()) return std::move(pid).error().context("start Mirvane serve");
  return pid.value();
}

void serve_child_reap_detached(pid_t pid) {
  std::thread([pid] { (void)platform::wait_child(pid); }).detach();
}

}  // namespace mirvane::desktop
