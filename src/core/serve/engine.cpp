#include "core/serve/engine.h"

#include "base/diag.h"
#include "base/files.h"
#include "core/agent_sdk.h"
#include "core/paths.h"
#include "core/serve/engine_lock.h"

#include <nlohmann/json.hpp>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace mirvane::core {

std::string engine_pid_json(unsigned pid) {
  return "{\"pid\":" + std::to_string(pid) + ",\"version\":\"" + kVersion + "\"}";
}

std::optional<EnginePid> engine_pid_read() {
  auto text = base::read_file(app_home_dir() / "engine.pid");
  if (!text) return std::nullopt;
  // A small file of our own; any parse failure counts as no file.
  auto v = nlohmann::json::parse(*text, nullptr, false);
  if (!v.is_object()) return std::nullopt;
  auto it = v.find("pid");
  if (it == v.end() || !it->is_number_unsigned() || it->get<uint64_t>() > 0xFFFFFFFFu)
    return std::nullopt;
  EnginePid out;
  out.pid = static_cast<unsigned>(it->get<uint64_t>());
  if (auto ver = v.find("version"); ver != v.end() && ver->is_string())
    out.version = ver->get<std::string>();
  return out;
}

void engine_pid_remove(unsigned pid) {
  auto cur = engine_pid_read();
  if (cur && cur->pid == pid) {
    std::error_code ec;
    std::filesystem::remove(app_home_dir() / "engine.pid", ec);
  }
}

int engine_start() {
  std::optional<base::LockFile> lock;
  base::Error last;
  for (int attempt = 0; attempt < 8; ++attempt) {
    auto r = engine_lock_acquire();
    if (r) {
      lock.emplace(std::move(r).value());
      break;
    }
    last = std::move(r).error();
    if (attempt < 7) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!lock) {
    base::diag(last.full());
    return 1;
  }
  const auto pid = static_cast<unsigned>(::getpid());
  (void)base::write_file_atomic(app_home_dir() / "engine.pid", engine_pid_json(pid));

  // The service itself (hub, listeners, agent daemon) is not part of this
  // build yet: give the home back as we found it.
  int code = base::role_not_available("serve");
  engine_pid_remove(pid);
  return code;
}

}  // namespace mirvane::core
