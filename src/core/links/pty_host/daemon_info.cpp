#include "core/links/pty_host/daemon_info.h"

#include "base/files.h"
#include "core/model/paths.h"

#include <fmt/format.h>

namespace mirvane::core {

std::filesystem::path pty_daemon_info_path() { return app_home_dir() / "pty-daemon.json"; }

base::Result<DaemonInfo> decode_daemon_info(std::string_view text) {
  MIRVANE_TRY(info, base::codec::from_json<DaemonInfo>(text));
  if (info.port > 0xffff)
    return base::make_error("invalid value: integer `{}`, expected u16", info.port);
  return info;
}

std::optional<DaemonInfo> pty_daemon_info_load() {
  auto text = base::read_file(pty_daemon_info_path());
  if (!text.ok()) return std::nullopt;
  auto info = decode_daemon_info(text.value());
  if (!info.ok()) return std::nullopt;
  return std::move(info).value();
}

std::string pty_daemon_address(const DaemonInfo& info) {
  return fmt::format("ws://127.0.0.1:{}/pty?token={}", info.port, info.token);
}

}  // namespace mirvane::core
