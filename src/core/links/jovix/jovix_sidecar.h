// The gateway sidecar: the one `jovix sidecar` child of the service, found,
// started, reused while it lives and stopped on request.
//
// The child is tied to the service by its standard input: the write end is
// held here (close-on-exec, so no other child inherits it) and the gateway
// shuts itself down when it reads end of file, which the kernel delivers
// however the service ends. A discarded child is killed with SIGKILL and
// always reaped.
//
// One asynchronous lock serialises ensure and stop (held across the launch
// and the 12 s handshake wait); the status is behind a blocking lock taken
// only to copy or assign, never across a wait. A caller that abandons an
// ensure during a launch kills the new child and leaves the slot empty.
#pragma once

#include "base/result.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mirvane::core::jovix {

// How to reach the running gateway: "http://127.0.0.1:<port>" and the
// run's bearer token.
struct SidecarEndpoint {
  std::string base_url;
  std::string token;
  uint16_t port = 0;
};

struct SidecarStatus {
  bool running = false;
  std::string version;
  std::optional<std::string> last_error;
};

// The gateway executable's file name on this system.
inline constexpr std::string_view kJovixExecutable = "jovix";
// How long the first line of a new gateway may take.
inline constexpr std::chrono::seconds kHandshakeWait{12};
// How long a stopped gateway may take to end by itself.
inline constexpr std::chrono::seconds kStopWait{3};
// The longest handshake line read.
inline constexpr std::size_t kHandshakeLineLimit = 64 * 1024;

// The gateway executable: MIRVANE_JOVIX_BIN, the custom path, beside this
// program, in the app home's "bin", then the folders of PATH (empty entries
// skipped). A candidate is an existing regular file (links followed) that
// this user may execute. Probes the file system at every call.
std::optional<std::filesystem::path> jovix_find_executable(std::string_view custom_path);

std::filesystem::path jovix_db_path();
std::filesystem::path jovix_key_path();

// Why `path` may not be run as the gateway: it must be a regular file owned
// by this user or root and writable by nobody else. Empty when it may.
std::string jovix_launch_refusal(const std::filesystem::path& path);

// The endpoint of a live gateway, starting one when needed.
boost::asio::awaitable<base::Result<SidecarEndpoint>> jovix_ensure_sidecar();
// Closes the gateway's input, waits up to 3 s, then kills and reaps it.
boost::asio::awaitable<void> jovix_stop_sidecar();

void jovix_set_last_error(std::optional<std::string> error);
SidecarStatus jovix_sidecar_status();

}  // namespace mirvane::core::jovix
