// The bots and groups of a stored list of JSON records, read as records.
// Pure functions of the list; safe from any thread that owns it.
#pragma once

#include "base/codec/value.h"
#include "core/model/bots/bot_records.h"

#include <optional>
#include <string_view>
#include <vector>

namespace mirvane::core {

// Every record that reads as a `Bot`, in list order; the others are
// skipped.
std::vector<Bot> bots_of_records(const std::vector<base::codec::Value>& records);

// The first record whose "id" is `id` and that reads as a `Bot`; none when
// there is none.
std::optional<Bot> bot_of_records(const std::vector<base::codec::Value>& records, std::string_view id);

// Every record that reads as a `Group`, in list order; the others are
// skipped.
std::vector<Group> groups_of_records(const std::vector<base::codec::Value>& records);

}  // namespace mirvane::core
