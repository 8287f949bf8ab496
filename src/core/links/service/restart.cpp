#include "core/links/service/restart.h"

#include "base/diag.h"
#include "core/links/service/login_task.h"
#include "platform/detached.h"
#include "platform/process.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mirvane::core {

bool restart_target_trusted(const std::filesystem::path& path) {
  if (!path.is_absolute()) return false;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) return false;
  if (st.st_uid != ::getuid() && st.st_uid != 0) return false;
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return false;
  return (st.st_mode & S_IXUSR) != 0;
}

int restart_into(const std::optional<std::filesystem::path>& target,
                 const std::vector<std::string>& args, int exit_code) {
  // The recorded target came from a client of the control listener: it runs
  // only when it is a file this user (or root) owns and nobody else can
  // change; otherwise the current executable restarts.
  std::string exe;
  if (target && restart_target_trusted(*target)) {
    exe = target->string();
  } else if (auto cur = platform::current_executable(); cur.ok()) {
    exe = cur.value().string();
  } else {
    exe = "mirvane";
  }
  if (auto unit = login_unit_of_this_process()) {
    if (auto s = login_unit_restart(*unit, exe); !s.ok()) {
      base::diag(fmt::format("failed to restart into {}: {:#}", exe, s.error()));
      // The unit restarts a main process that fails.
      return kRestartByUnitExitCode;
    }
    return exit_code;
  }
  std::vector<std::string> argv{exe};
  argv.insert(argv.end(), args.begin(), args.end());
  if (auto s = platform::spawn_detached(argv); !s.ok())
    base::diag(fmt::format("failed to restart into {}: {}", exe, s.error().message()));
  return exit_code;
}

}  // namespace mirvane::core
