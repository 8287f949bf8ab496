// Agent copies: custom agents whose id starts with "agt_", duplicated from
// a base agent. The app home's agent-copies.json maps each copy id to the
// id of the agent it was copied from. Each process keeps the map cached
// behind a readers-writer lock: filled by the first look-up of a copy id,
// replaced by set_agent_copy, dropped by forget_agent_copies.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace mirvane::core {

// Whether `id` names a copy: at least four bytes, starting with "agt_".
bool is_agent_copy_id(std::string_view id);

// The copies file: copy id to base agent id. A missing file is no copies;
// any other read error and a file that is not an object of texts fail.
base::Result<std::map<std::string, std::string>> load_agent_copies();

// The base of `id` within `copies`: the text before the first "-profile-"
// (a profile of an agent), else the recorded base, else the id itself.
std::string copy_base_lookup(const std::map<std::string, std::string>& copies, std::string_view id);

// The agent `id` is a copy or a profile of, or `id` itself. Copy ids are
// resolved through the cached map (loaded on first need; a file that does
// not read counts as no copies until the cache is dropped). Never fails.
std::string agent_base_name(std::string_view id);

// Records `id` as a copy of `base`'s own base (chains stay one step long),
// or, without a base, removes its entry (writing nothing when there was
// none). Saves the file and replaces the cached map. Callers hold the
// agent configuration lock around it.
base::Status set_agent_copy(std::string_view id, const std::optional<std::string>& base);

// Drops the cached map; the next copy look-up reads the file again.
void forget_agent_copies();

// `value` as JSON indented by two spaces, written through a sibling named
// after this process (<stem>.<pid>.tmp) and renamed over `path`; the folder
// is created first.
base::Status write_json_pretty_atomic(const std::filesystem::path& path,
                                      const base::codec::Value& value);

}  // namespace mirvane::core
