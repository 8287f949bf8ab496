// Loading and saving the paired-devices file `wumbra-peers.json`.
#pragma once

#include "base/result.h"
#include "core/model/devices/peer_records.h"

#include <filesystem>
#include <string_view>

namespace mirvane::core::peer {

struct LoadedPeersFile {
  PeersFile file;
  // The file exists but could not be used as a whole (unreadable, not
  // UTF-8, not a paired-devices document): `file` holds the defaults and the
  // first save must move the file aside before it replaces it.
  bool unusable = false;
};

// Reads a paired-devices document: all or nothing, then the entries whose
// public key does not read are dropped (order kept), repeated server names
// counted once, and `strict` cleared when no entry is left.
base::Result<PeersFile> parse_peers_file(std::string_view text);

// Reads the file at `path`; a missing file gives the defaults. Writes
// nothing and reports nothing.
LoadedPeersFile peer_store_load(const std::filesystem::path& path);

// Writes `file` to `path` (folder created, atomic replacement). When
// `move_aside_first` is set, the file there is first renamed to
// "<path>.bad-<unix seconds>" with one "mirvane: " line, and the flag is
// cleared once that is done.
base::Status peer_store_save(const std::filesystem::path& path, const PeersFile& file,
                             bool& move_aside_first);

}  // namespace mirvane::core::peer
