// Files pasted or dropped into a terminal whose shell runs on another
// device: each is copied there first (the device's "files.put", else, for
// an SSH server, through `ssh` into a folder of its own), and the paths of
// the copies are what the terminal gets.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace mirvane::desktop {

// Files larger than this are not copied.
inline constexpr uintmax_t kPastedFileLimit = 32u << 20;

struct RemotePaste {
  // The copies' paths on the device, in the order pasted.
  std::vector<std::string> paths;
  // One "Could not copy {name} to {device}: {err}" per file not copied.
  std::vector<std::string> failures;
};

// Copies `files` to `device`, one after another. Blocking: call it off the
// UI thread.
RemotePaste upload_pasted_files(const std::string& device, const std::vector<std::filesystem::path>& files);

}  // namespace mirvane::desktop
