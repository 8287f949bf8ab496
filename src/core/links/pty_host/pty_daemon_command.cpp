#include "core/links/pty_host/pty_daemon_command.h"

#include "base/codec/codec.h"
#include "base/diag.h"
#include "base/files.h"
#include "base/lock_file.h"
#include "core/model/version.h"
#include "core/model/paths.h"
#include "core/links/pty_host/daemon_info.h"
#include "core/links/pty_host/pty_listener.h"
#include "core/links/pty_host/pty_server.h"

#include <fmt/format.h>

#include <chrono>
#include <csignal>
#include <thread>
#include <unistd.h>

namespace mirvane::core {

int pty_daemon_command() {
  const auto home = app_home_dir();
  if (auto made = base::create_private_dir(home); !made.ok()) {
    base::tell(made.error().full());
    return 1;
  }
  // Signals that end the daemon are taken by this thread alone.
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGINT);
  pthread_sigmask(SIG_BLOCK, &ending, nullptr);

  auto lock = base::LockFile::try_acquire(home / "pty-daemon.lock");
  if (!lock.ok()) {
    if (base::lock_held_elsewhere(lock.error())) {
      const auto info = pty_daemon_info_load();
      base::tell(fmt::format("pty-daemon is already running (pid {})", info ? info->pid : 0));
    } else {
      base::tell(lock.error().full());
    }
    return 1;
  }
  auto listening = pty_listener_start();
  if (!listening.ok()) {
    base::tell(listening.error().full());
    return 1;
  }
  DaemonInfo info;
  info.pid = static_cast<uint32_t>(::getpid());
  info.port = listening->port;
  info.token = listening->token;
  info.protocol = kPtyProtocol;
  info.version = kVersion;
  auto text = base::codec::to_json(info);
  if (!text.ok()) {
    base::tell(text.error().full());
    return 1;
  }
  if (auto w = base::write_secret_file_atomic(pty_daemon_info_path(), *text); !w.ok()) {
    base::tell(w.error().full());
    return 1;
  }
  int sig = 0;
  while (sigwait(&ending, &sig) != 0) {
  }
  listening->host->end_all();
  // The record goes only while it still names this process.
  if (auto now = pty_daemon_info_load(); now && now->pid == info.pid) {
    std::error_code ec;
    std::filesystem::remove(pty_daemon_info_path(), ec);
  }
  // The hang-ups reach the shells before the process (and with it the
  // terminals) goes away.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  return 0;
}

}  // namespace mirvane::core
