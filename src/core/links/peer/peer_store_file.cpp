#include "core/links/peer/peer_store_file.h"

#include "base/diag.h"
#include "base/files.h"
#include "base/utf8.h"
#include "core/links/peer/peer_key.h"

#include <algorithm>
#include <set>
#include <system_error>

namespace mirvane::core::peer {

base::Result<PeersFile> parse_peers_file(std::string_view text) {
  if (!base::is_valid_utf8(text)) return base::Error("the file is not UTF-8 text");
  auto parsed = base::codec::from_json<PeersFile>(text);
  if (!parsed) return std::move(parsed).error();
  PeersFile file = std::move(*parsed);
  std::erase_if(file.peers, [](const Peer& p) { return !parse_peer_public_key(p.public_key); });
  std::set<std::string> seen;
  std::erase_if(file.servers, [&](const std::string& s) { return !seen.insert(s).second; });
  if (file.peers.empty()) file.strict = false;
  return file;
}

LoadedPeersFile peer_store_load(const std::filesystem::path& path) {
  LoadedPeersFile out;
  std::error_code ec;
  if (std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::not_found)
    return out;
  auto text = base::read_file(path);
  if (!text) {
    out.unusable = true;
    return out;
  }
  auto parsed = parse_peers_file(*text);
  if (!parsed) {
    out.unusable = true;
    return out;
  }
  out.file = std::move(*parsed);
  return out;
}

base::Status peer_store_save(const std::filesystem::path& path, const PeersFile& file,
                             bool& move_aside_first) {
  auto text = peers_file_text(file);
  if (!text) return std::move(text).error();
  if (auto dir = base::create_private_dir(path.parent_path()); !dir) return dir;
  if (move_aside_first) {
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(path, ec))) {
      auto aside = base::keep_file_aside(path);
      if (!aside) return std::move(aside).error();
      base::diag("the paired devices file could not be read; kept it as " + aside->string());
    }
    move_aside_first = false;
  }
  return base::write_file_atomic(path, *text, 0600);
}

}  // namespace mirvane::core::peer
