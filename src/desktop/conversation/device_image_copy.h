// Local copies of images that live on another device: the file is read
// from the device (its size asked first with "wc -c", then "fs.read"), at
// most 8 MiB, and written into this user's private preview folder under a
// name made of the device, the path and the extension. Blocking: run on
// the blocking pool, never on the UI thread.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "core/links/exec/device_exec.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace mirvane::desktop {

inline constexpr uint64_t kDeviceImageLimit = 8 * 1024 * 1024;

// The two device calls a read needs.
struct DeviceFileCalls {
  std::function<base::Result<core::ExecOutput>(const std::string& device, const std::vector<std::string>& argv)>
      exec;
  std::function<base::Result<base::codec::Value>(const std::string& device, const std::string& method,
                                                 base::codec::Value params)>
      call;
};
// Through the device's agent service.
DeviceFileCalls device_file_calls_default();

// The file's bytes, or "File is too large to open ({size} MB)" for one
// over `limit`, or the device's error.
base::Result<std::string> read_device_file(const DeviceFileCalls& calls, const std::string& device,
                                           const std::filesystem::path& path, uint64_t limit);

// "mirvane-preview-{uid}" in `temp`: made 0700, refused when it is a link,
// not a folder, or another user's.
base::Result<std::filesystem::path> preview_cache_dir(const std::filesystem::path& temp);

// "{stem}-{16 hex digits}.{extension}" in `dir`, the same for the same
// device, path and extension.
std::filesystem::path preview_cache_path(const std::filesystem::path& dir, const std::string& device,
                                         const std::filesystem::path& path, const std::string& extension);

// The copy's path once it is written and reads as an image with a size;
// none on every failure.
std::optional<std::filesystem::path> copy_device_image(const DeviceFileCalls& calls,
                                                       const std::filesystem::path& cache_dir,
                                                       const std::string& device, const std::filesystem::path& path);

}  // namespace mirvane::desktop
