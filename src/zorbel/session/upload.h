// session.upload_file: sends one regular, non-hidden file of the session's
// workspace to an HTTPS address with PUT, streamed in chunks of at most 64
// KiB. Neither the address nor a link inside the workspace can make a file
// outside it, or a hidden one, leave the machine.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "zorbel/session/daemon_sessions.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zorbel {

inline constexpr uint64_t kUploadMaxBytes = 419430400;  // 400 MiB
inline constexpr uint64_t kUploadChunkBytes = 65536;

// How long connecting may take, and the whole upload.
inline constexpr std::chrono::seconds kUploadConnectLimit{15};
inline constexpr std::chrono::seconds kUploadWholeLimit{1740};

struct UploadOptions {
  // Certificate authorities to trust instead of the system's.
  std::optional<std::filesystem::path> ca_file;
  // The whole upload's limit; past it the upload fails as timed out.
  std::chrono::milliseconds whole_limit = kUploadWholeLimit;
};

// Not empty, no root, and every component a plain name that does not begin
// with "." (so no ".", ".." or hidden names).
bool path_is_plain_relative(std::string_view path);

// The checks and the upload for a session already resolved for the caller;
// replies {"size": bytes sent}.
boost::asio::awaitable<mirvane::base::Result<mirvane::base::codec::Value>> session_upload_file(
    DaemonSessions& state, std::string_view session_id, std::string path, std::string upload_url,
    UploadOptions options = {});

// The same from the workspace folder on: the URL and path checks, the
// resolution and the transfer. Blocking; runs on the blocking pool above.
mirvane::base::Result<uint64_t> upload_workspace_file(const std::filesystem::path& workspace,
                                                      const std::string& path,
                                                      const std::string& upload_url,
                                                      const UploadOptions& options);

}  // namespace zorbel
