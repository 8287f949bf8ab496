/*
 * Decides whether a process id still belongs to the service recorded in core.json, by comparing
 * the start identity and executable path read now with the recorded ones. Clearing runs that check
 * before its kill, while core.json still exists, and deletes the records afterwards. A failed read
 * or a mismatch counts as not ours, so nothing is signalled.
 */
#include "core/links/control_socket/stale_service.h"

#include "base/codec/codec.h"
#include "base/files.h"
#include "core/links/control_socket/control_client.h"
#include "core/model/paths.h"
#include "core/links/service/core_json.h"
#include "core/links/service/engine_pid.h"
#include "core/links/service/engine_lock.h"
#include "platform/process.h"
#include "platform/process_info.h"

#include <signal.h>
#include <unistd.h>

namespace mirvane::core {

namespace fs = std::filesystem;

namespace {

// Linux adds this suffix to the exe link once the binary is unlinked, as when it is replaced on
// disk. Stripping it from both sides keeps such a service matching: "/opt/x (deleted)" becomes
// "/opt/x".
std::string without_deleted(std::string s) {
  const std::string_view tail = " (deleted)";
  if (s.size() > tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0)
    s.resize(s.size() - tail.size());
  return s;
}

std::string exe_of(uint32_t pid) {
  auto exe = platform::process_executable(static_cast<pid_t>(pid));
  return exe ? without_deleted(exe->string()) : std::string();
}

// The identity that core.json records for `pid`; none when the file does
// not name that process or does not say who wrote it.
std::optional<ServiceIdentity> recorded_identity(uint32_t pid) {
  auto text = base::read_file(core_json_path());
  if (!text.ok()) return std::nullopt;
  auto v = base::codec::parse_value(text.value());
  if (!v.ok() || !v.value().is_object()) return std::nullopt;
  const auto& obj = v.value();
  const auto* p = obj.find("pid");
  if (!p || !p->is_u64() || p->as_u64() != pid) return std::nullopt;
  const auto* exe = obj.find("exe");
  const auto* start = obj.find("start");
  if (!exe || !exe->is_string() || !start || !start->is_string()) return std::nullopt;
  ServiceIdentity id{without_deleted(exe->as_string()), start->as_string()};
  // exe_of gives an empty string when the path can't be read, which would equal an empty recorded
  // path.
  if (id.exe.empty() || id.start.empty()) return std::nullopt;
  return id;
}

}  // namespace

bool stale_service_is_ours(uint32_t pid) {
  if (pid <= 1 || static_cast<pid_t>(pid) == ::getpid()) return false;
  auto recorded = recorded_identity(pid);
  if (!recorded) return false;
  auto start = platform::process_start_identity(static_cast<pid_t>(pid));
  return start && *start == recorded->start && exe_of(pid) == recorded->exe;
}

void clear_service_files(uint32_t pid, const std::optional<ControlSocket>& endpoint) {
  // The pidfd pins the process: the checks after opening it are about the
  // process it names, whatever happens to the id.
  auto fd = platform::open_pidfd(static_cast<pid_t>(pid));
  if (fd.ok()) {
    if (stale_service_is_ours(pid))
      platform::signal_pidfd(fd.value(), SIGKILL);
    ::close(fd.value());
  }
  // Reached without a pidfd too: a process that has ended can't be opened, yet its records remain.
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
