/*
 * Writes and reads the small JSON record that names the service process. Removal goes through the
 * same reader, so a file that can't be parsed is left in place, just like one that names another
 * pid.
 */
#include "core/links/service/engine_pid.h"

#include "base/codec/codec.h"
#include "base/files.h"
#include "core/model/version.h"
#include "core/model/paths.h"

#include <filesystem>
#include <system_error>

namespace mirvane::core {

// The version is pasted in without escaping, so kVersion must not contain a quote or backslash.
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
    // `pid` must be present and fit 32 bits, while a missing `version` reads as none.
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

}  // namespace mirvane::core
