/*
 * Keeps a per-user symlink to the running executable: ensure_user_command decides whether one is
 * wanted and where it goes, and install_cli_link checks what is already there before it swaps in a
 * new link.
 */
#include "core/links/service/user_command.h"

#include "base/diag.h"
#include "core/model/paths.h"
#include "platform/process.h"

#include <fmt/format.h>
#include <unistd.h>

namespace mirvane::core {

namespace fs = std::filesystem;

base::Status install_cli_link(const fs::path& exe, const fs::path& link) {
  std::error_code ec;
  // symlink_status looks at the link itself, so a link whose target is gone still counts as
  // existing and goes through the checks below.
  auto st = fs::symlink_status(link, ec);
  if (fs::exists(st)) {
    if (!fs::is_symlink(st))
      return base::make_error("{} exists and is not a link of Mirvane; leaving it", link.string());
    auto target = fs::read_symlink(link, ec);
    if (ec) return base::make_error("{}: {}", link.string(), ec.message());
    if (target == exe) return base::ok_status();
    // Only the last path component decides: a link to /old/place/mirvane goes on to be replaced,
    // one to /usr/bin/other is refused.
    if (target.filename() != "mirvane")
      return base::make_error("{} points to {}, not to Mirvane; leaving it", link.string(),
                              target.string());
  }
  fs::create_directories(link.parent_path(), ec);
  if (ec) return base::make_error("{}: {}", link.parent_path().string(), ec.message());
  // A new link beside the old one, renamed over it in one step.
  fs::path tmp = link;
  tmp += fmt::format(".tmp{}", ::getpid());
  // create_symlink fails on an existing name, so a leftover with this process id has to go first.
  fs::remove(tmp, ec);
  fs::create_symlink(exe, tmp, ec);
  if (ec) return base::make_error("{}: {}", tmp.string(), ec.message());
  fs::rename(tmp, link, ec);
  if (ec) {
    // A separate error code keeps the rename's error in ec for the message.
    std::error_code ignored;
    fs::remove(tmp, ignored);
    return base::make_error("{}: {}", link.string(), ec.message());
  }
  return base::ok_status();
}

void ensure_user_command() {
  if (platform::get_env("MIRVANE_HOME")) return;
  auto exe = platform::current_executable();
  if (!exe.ok()) return;
  std::error_code ec;
  if (fs::exists(app_home_dir() / "cli-install-disabled", ec)) return;
  const fs::path home = user_home_dir();
  if (home.empty()) return;
  if (auto s = install_cli_link(exe.value(), home / ".local" / "bin" / "mirvane"); !s.ok())
    base::diag(fmt::format("register global cli: {:#}", s.error()));
}

}  // namespace mirvane::core
