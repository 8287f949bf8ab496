// Local copies of images that live on another device: the file is read
// from the device (its size asked first of the device's service with
// "fs.stat", then its bytes of the agent service with "fs.read"), at most
// 8 MiB, and written into this user's private preview folder under a
// name made of the device, the path and the extension. Blocking: run on
// the blocking pool, never on the UI thread.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace mirvane::desktop {

inline constexpr uint64_t kDeviceImageLimit = 8 * 1024 * 1024;

using DeviceMethod = std::function<base::Result<base::codec::Value>(
    const std::string& device, const std::string& method, base::codec::Value params)>;

// The two device calls a read needs.
struct DeviceFileCalls {
  // The device's service: "fs.stat".
  DeviceMethod service;
  // Its agent service: "fs.read".
  DeviceMethod call;
};
// core::device_rpc_call and core::device_zorbel_call.
DeviceFileCalls device_file_calls_default();

// What "fs.stat" tells of a path that is there.
struct DeviceFileStat {
  uint64_t size = 0;
  // Where it leads, links and ".." resolved; empty when the device could
  // not say.
  std::filesystem::path real;
};

// The service's "fs.stat" of `path`: none when nothing is there; an error
// when the call fails or its reply is not one.
base::Result<std::optional<DeviceFileStat>> stat_device_file(const DeviceFileCalls& calls,
                                                             const std::string& device,
                                                             const std::filesystem::path& path);

// The file's bytes, or "File is too large to open ({size} MB)" for one
// over `limit`, or the device's error. The size is asked first, unless
// `known` gives what a stat of the path already told; a file that is not
// there is left to the read to report in its own words.
base::Result<std::string> read_device_file(const DeviceFileCalls& calls, const std::string& device,
                                           const std::filesystem::path& path, uint64_t limit,
                                           const std::optional<DeviceFileStat>& known = std::nullopt);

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
