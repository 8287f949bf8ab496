#include "core/control/stale_service.h"

#include "base/codec/codec.h"
#include "base/files.h"
#include "core/control/control_client.h"
#include "core/paths.h"
#include "core/serve/core_json.h"
#include "core/serve/engine.h"
#include "core/serve/engine_lock.h"
#include "platform/process.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace mirvane::core {

namespace fs = std::filesystem;

namespace {

std::string without_deleted(std::string s) {
  const std::string_view tail = " (deleted)";
  if (s.size() > tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0)
    s.resize(s.size() - tail.size());
  return s;
}

bool runs_this_program(uint32_t pid) {
  std::error_code ec;
  auto theirs = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  if (ec) return false;
  auto mine = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return false;
  return without_deleted(theirs.string()) == without_deleted(mine.string());
}

// Seconds since the epoch at which `pid` started; none when it is gone.
std::optional<int64_t> started_at(uint32_t pid) {
  auto ticks = platform::process_start_identity(static_cast<pid_t>(pid));
  if (!ticks) return std::nullopt;
  std::ifstream stat("/proc/stat");
  std::string line;
  int64_t btime = -1;
  while (std::getline(stat, line))
    if (line.rfind("btime ", 0) == 0) btime = std::stoll(line.substr(6));
  long hz = ::sysconf(_SC_CLK_TCK);
  if (btime < 0 || hz <= 0) return std::nullopt;
  return btime + static_cast<int64_t>(std::stoull(*ticks) / static_cast<uint64_t>(hz));
}

std::optional<int64_t> mtime_of(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return std::nullopt;
  return static_cast<int64_t>(st.st_mtim.tv_sec);
}

std::optional<uint32_t> core_json_pid() {
  auto text = base::read_file(core_json_path());
  if (!text.ok()) return std::nullopt;
  auto v = base::codec::parse_value(text.value());
  if (!v.ok() || !v.value().is_object()) return std::nullopt;
  const auto* p = v.value().find("pid");
  if (!p || !p->is_u64() || p->as_u64() > 0xffffffffu) return std::nullopt;
  return static_cast<uint32_t>(p->as_u64());
}

}  // namespace

bool stale_service_is_ours(uint32_t pid) {
  if (pid <= 1 || static_cast<pid_t>(pid) == ::getpid() || !runs_this_program(pid)) return false;
  auto start = started_at(pid);
  if (!start) return false;
  std::optional<int64_t> written;
  if (auto e = engine_pid_read(); e && e->pid == pid) written = mtime_of(app_home_dir() / "engine.pid");
  if (!written && core_json_pid() == pid) written = mtime_of(core_json_path());
  // Clock ticks round down to whole seconds: one second of slack.
  return written && *start <= *written + 1;
}

void clear_service_files(uint32_t pid, const std::optional<ControlSocket>& endpoint) {
  // The pidfd pins the process: the checks after opening it are about the
  // process it names, whatever happens to the id.
  auto fd = platform::open_pidfd(static_cast<pid_t>(pid));
  if (fd.ok()) {
    if (stale_service_is_ours(pid))
      ::syscall(SYS_pidfd_send_signal, fd.value(), SIGKILL, nullptr, 0);
    ::close(fd.value());
  }
  engine_pid_remove(pid);
  core_json_remove(pid);
  const fs::path cli = app_home_dir() / "cli.json";
  if (endpoint) {
    remove_socket_file_if_ours(cli, *endpoint);
  } else if (engine_lock_acquire().ok()) {
    std::error_code ec;
    fs::remove(cli, ec);
  }
}

}  // namespace mirvane::core
