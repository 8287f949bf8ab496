#include "zorbel/calls/home_files.h"

#include "base/codec/codec.h"
#include "base/files.h"
#include "platform/proc_stat.h"
#include "platform/process_info.h"
#include "zorbel/base_names.h"
#include "zorbel/brand.h"
#include "zorbel/home.h"

#include <unistd.h>

#include <chrono>
#include <mutex>

namespace zorbel {

namespace fs = std::filesystem;

fs::path config_json_path() { return zorbel_home_dir() / "config.json"; }
fs::path daemon_json_path() { return zorbel_home_dir() / "daemon.json"; }
fs::path sessions_json_path() { return zorbel_home_dir() / "sessions.json"; }

std::string daemon_file_text(const DaemonFile& file) {
  codec::Value v = codec::Value::object();
  v.set("pid", uint64_t{file.pid});
  v.set("port", uint64_t{file.port});
  v.set("token", file.token);
  v.set("version", file.version);
  return *codec::to_json(v);
}

mirvane::base::Status daemon_file_write(const DaemonFile& file) {
  return mirvane::base::write_secret_file_atomic(daemon_json_path(), daemon_file_text(file));
}

std::optional<uint32_t> daemon_json_read_pid() {
  auto text = mirvane::base::read_file(daemon_json_path());
  if (!text.ok()) return std::nullopt;
  auto value = codec::parse_value(*text);
  if (!value.ok()) return std::nullopt;
  const codec::Value* pid = value->find("pid");
  if (pid == nullptr || !pid->is_u64()) return std::nullopt;
  return static_cast<uint32_t>(pid->as_u64() & 0xffffffffULL);
}

bool process_is_running(uint32_t pid) {
  if (pid == 0 || pid > 0x7fffffffU) return false;
  switch (mirvane::platform::process_presence(static_cast<pid_t>(pid))) {
    case mirvane::platform::ProcessPresence::absent: return false;
    // Alive under another user, or the kernel would not say.
    case mirvane::platform::ProcessPresence::foreign: return true;
    case mirvane::platform::ProcessPresence::signallable: break;
  }
  auto stat = mirvane::platform::read_proc_stat(static_cast<pid_t>(pid));
  return !stat || stat->state != 'Z';
}

void daemon_file_remove_if_own() {
  auto pid = daemon_json_read_pid();
  if (pid && *pid == static_cast<uint32_t>(::getpid())) {
    std::error_code ec;
    fs::remove(daemon_json_path(), ec);
  }
}

namespace {

struct RunningHomes {
  std::mutex mu;
  std::vector<fs::path> homes;
};

RunningHomes& running_homes() {
  static RunningHomes* r = new RunningHomes();
  return *r;
}

}  // namespace

bool paths_equal_normalized(const fs::path& a, const fs::path& b) {
  return a.lexically_normal().compare(b.lexically_normal()) == 0 ||
         (a.lexically_normal() / "").compare(b.lexically_normal() / "") == 0;
}

bool running_home_add(const fs::path& home) {
  auto& r = running_homes();
  std::lock_guard lock(r.mu);
  for (const auto& h : r.homes)
    if (paths_equal_normalized(h, home)) return false;
  r.homes.push_back(home);
  return true;
}

void running_home_remove(const fs::path& home) {
  auto& r = running_homes();
  std::lock_guard lock(r.mu);
  std::erase_if(r.homes, [&](const fs::path& h) { return paths_equal_normalized(h, home); });
}

void daemon_prune_home_paths() { running_home_remove(zorbel_home_dir()); }

bool daemon_is_service_managed() { return false; }

uint64_t daemon_started_at() {
  static const uint64_t at = [] {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    return ms < 0 ? uint64_t{0} : static_cast<uint64_t>(ms);
  }();
  return at;
}

std::string app_display_name() {
  const Brand& brand = zorbel_brand();
  if (brand.spawn_exe) {
    for (fs::path p = *brand.spawn_exe; !p.empty(); p = p.parent_path()) {
      if (p.extension() == ".app") return p.stem().string();
      if (p == p.parent_path()) break;
    }
  }
  return brand.display_name;
}

}  // namespace zorbel
