/*
 * Turns the paired-devices JSON into a PeersFile and writes one back to disk. Parsing first reads
 * the document as a whole and goes through "peers" entry by entry only when that fails; both
 * routes end in the same filtering of keys, servers and strict. Loading turns a failure or a
 * left-out entry into the unusable flag, which the caller hands to the save as move_aside_first,
 * so a file that was not fully read is renamed before it is replaced.
 */
#include "core/links/peer/peer_store_file.h"

#include "base/diag.h"
#include "base/codec/codec.h"
#include "base/codec/parse.h"
#include "base/files.h"
#include "base/utf8.h"
#include "base/visible_text.h"
#include "core/links/peer/peer_key.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <system_error>

namespace mirvane::core::peer {

namespace {

// The document with its "peers" read one entry at a time: the entries that
// read, and a text for each one that does not.
base::Result<PeersFile> read_entry_by_entry(std::string_view text, std::vector<std::string>& dropped) {
  namespace codec = base::codec;
  // Repeated keys stay visible to the readers, as for the whole document.
  MIRVANE_TRY(value, codec::parse(text, codec::Keys::keep_repeated));
  if (!value.is_object()) return base::Error("the paired devices file is not a JSON object");
  codec::Value entries;
  // The entries are copied out before "peers" becomes an empty list, so the typed read below
  // judges only the other fields: "strict": 1 still fails the whole document there.
  if (const codec::Value* peers = value.find("peers")) entries = *peers;
  value.set("peers", codec::Value::array());
  if (!entries.is_array()) return base::Error("\"peers\" is not a list");
  MIRVANE_TRY(out, codec::from_value<PeersFile>(std::move(value)));
  size_t index = 0;
  for (const codec::Value& entry : entries.as_array()) {
    // Counts from 1 and includes entries that read, so a bad second entry is "paired device 2".
    ++index;
    auto peer = codec::from_value<Peer>(entry);
    if (peer) {
      out.peers.push_back(std::move(*peer));
      continue;
    }
    const codec::Value* name = entry.is_object() ? entry.find("name") : nullptr;
    const std::string named =
        name && name->is_string() ? " (\u201c" + base::visible_text(name->as_string()) + "\u201d)" : "";
    dropped.push_back(fmt::format("paired device {}{}: {}", index, named, peer.error().full()));
  }
  return out;
}

}  // namespace

base::Result<PeersFile> parse_peers_file(std::string_view text, std::vector<std::string>* dropped) {
  if (!base::is_valid_utf8(text)) return base::Error("the file is not UTF-8 text");
  PeersFile file;
  if (auto parsed = base::codec::from_json<PeersFile>(text)) {
    file = std::move(*parsed);
  } else {
    // One bad entry must not take the other pairings with it.
    std::vector<std::string> left_out;
    auto entries = read_entry_by_entry(text, left_out);
    // The caller gets the error of the whole-document read; the one from the fallback is
    // discarded.
    if (!entries) return std::move(parsed).error();
    file = std::move(*entries);
    if (dropped) *dropped = std::move(left_out);
  }
  // Entries removed here add nothing to `dropped`, so they alone do not make the loader set
  // `unusable`.
  std::erase_if(file.peers, [](const Peer& p) { return !parse_peer_public_key(p.public_key); });
  std::set<std::string> seen;
  // insert reports false for a name already seen, so the first one stays: s, t, s becomes s, t.
  std::erase_if(file.servers, [&](const std::string& s) { return !seen.insert(s).second; });
  // Has to follow the key filter, which may have removed the last entry.
  if (file.peers.empty()) file.strict = false;
  return file;
}

LoadedPeersFile peer_store_load(const std::filesystem::path& path) {
  LoadedPeersFile out;
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link counts as present and ends up
  // unusable, not as a missing file.
  if (std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::not_found)
    return out;
  auto text = base::read_file(path);
  if (!text) {
    out.unusable = true;
    return out;
  }
  auto parsed = parse_peers_file(*text, &out.dropped);
  if (!parsed) {
    out.unusable = true;
    return out;
  }
  out.file = std::move(*parsed);
  // The entries left out stay in the file kept aside.
  out.unusable = !out.dropped.empty();
  return out;
}

base::Status peer_store_save(const std::filesystem::path& path, const PeersFile& file,
                             bool& move_aside_first) {
  // The text is built before the disk is touched, so a failure here leaves both the file and the
  // flag as they were.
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
    // Reached only when the rename worked or nothing was there; a failed rename returns above with
    // the flag still set, so the next save tries again.
    move_aside_first = false;
  }
  return base::write_file_atomic(path, *text, 0600);
}

}  // namespace mirvane::core::peer
