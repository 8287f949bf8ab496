// The order of `fs.ls` listings.
#pragma once

#include "base/codec/value.h"

namespace mirvane::core {

// Folders ("dir" or "symlink_dir" in `kind`) before everything else, then
// by `name` after ASCII lower-casing, byte by byte (a missing or non-string
// name counts as empty). Names equal after lower-casing are not ordered, so
// a stable sort keeps their listing order.
bool dir_entry_less(const base::codec::Value& a, const base::codec::Value& b);

}  // namespace mirvane::core
