// The record a standalone PTY daemon keeps as pty-daemon.json in the app
// home: where it listens and which protocol it speaks.
#pragma once

#include "base/codec/codec.h"
#include "base/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace mirvane::core {

struct DaemonInfo {
  uint32_t pid = 0;
  uint32_t port = 0;  // a TCP port: at most 65535
  std::string token;
  uint64_t protocol = 0;
  std::string version;

  bool operator==(const DaemonInfo&) const = default;
  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("DaemonInfo", required("pid", &DaemonInfo::pid), required("port", &DaemonInfo::port),
                  required("token", &DaemonInfo::token), required("protocol", &DaemonInfo::protocol),
                  defaulted("version", &DaemonInfo::version));
  }
};

// <app home>/pty-daemon.json.
std::filesystem::path pty_daemon_info_path();

base::Result<DaemonInfo> decode_daemon_info(std::string_view text);

// The recorded daemon, or nothing when there is no readable, valid record.
std::optional<DaemonInfo> pty_daemon_info_load();

// The daemon's address: "ws://127.0.0.1:{port}/pty?token={token}".
std::string pty_daemon_address(const DaemonInfo& info);

}  // namespace mirvane::core
