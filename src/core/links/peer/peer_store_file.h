// Loading and saving the paired-devices file `wumbra-peers.json`.
#pragma once

#include "base/result.h"
#include "core/model/devices/peer_records.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::core::peer {

struct LoadedPeersFile {
  PeersFile file;
  // The file exists but could not be used as a whole (unreadable, not
  // UTF-8, not a paired-devices document, or with entries left out): the
  // first save must move the file aside before it replaces it.
  bool unusable = false;
  // One text per paired-device entry left out because it does not read:
  // which one it was and why.
  std::vector<std::string> dropped;
};

// Reads a paired-devices document. An entry of "peers" that does not read
// is left out, with a text saying which and why added to `dropped` when
// given, and the others kept; anything else that does not read fails the
// whole. Then the entries whose public
// key does not read are dropped (order kept), repeated server names
// counted once, and `strict` cleared when no entry is left.
base::Result<PeersFile> parse_peers_file(std::string_view text,
                                         std::vector<std::string>* dropped = nullptr);

// Reads the file at `path`; a missing file gives the defaults (a file with
// entries left out gives the others, `dropped` and `unusable`). Writes
// nothing and reports nothing.
LoadedPeersFile peer_store_load(const std::filesystem::path& path);

// Writes `file` to `path` (folder created, atomic replacement). When
// `move_aside_first` is set, the file there is first renamed to
// "<path>.bad-<unix seconds>" with one "mirvane: " line, and the flag is
// cleared once that is done.
base::Status peer_store_save(const std::filesystem::path& path, const PeersFile& file,
                             bool& move_aside_first);

}  // namespace mirvane::core::peer
