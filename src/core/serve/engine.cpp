#include "core/serve/engine.h"

#include "base/codec/codec.h"
#include "base/diag.h"
#include "base/files.h"
#include "core/agent_sdk.h"
#include "core/paths.h"
#include "core/serve/engine_lock.h"

#include <unistd.h>

#include <chrono>
#include <thread>

namespace mirvane::core {

std::string engine_pid_json(unsigned pid) {
  return "{\"pid\":" + std::to_string(pid) + ",\"version\":\"" + kVersion + "\"}";
}

namespace {

// The stored form of engine.pid.
struct EnginePidFile {
  uint32_t pid = 0;
  std::optional<std::string> version;

  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("EnginePid", required("pid", &EnginePidFile::pid),
                  defaulted("version", &EnginePidFile::version).omit_if_none());
  }
};

}  // namespace

std::optional<EnginePid> engine_pid_read() {
  auto text = base::read_file(app_home_dir() / "engine.pid");
  if (!text) return std::nullopt;
  // A small file of our own; any reading failure counts as no file.
  auto file = base::codec::from_json<EnginePidFile>(*text);
  if (!file) return std::nullopt;
  return EnginePid{file->pid, std::move(file->version)};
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
