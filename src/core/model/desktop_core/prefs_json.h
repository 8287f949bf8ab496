// The preferences as one JSON object (the `prefs` of snapshots, of the
// desktop's edit baseline and of its edits), and the folder paths that
// cannot be written as text.
#pragma once

#include "base/codec/value.h"
#include "core/model/desktop_core/prefs.h"

#include <string>
#include <vector>

namespace mirvane::core {

// A copy whose folder paths are all UTF-8 text: a path that is not is left
// out of `projects` and of `remote_dirs`, and unsets `last_project` and a
// tab set's `project`. `left_out` (when given) receives, for each key that
// lost a path, the key and the path's bytes.
Prefs prefs_with_text_paths(const Prefs& prefs,
                            std::vector<std::pair<std::string, std::string>>* left_out = nullptr);

// The 25 keys in their order; unset optional values as null. A folder path
// that is not UTF-8 text is left out as above, with one diagnostic line for
// the whole record.
base::codec::Value prefs_to_json(const Prefs& prefs);

}  // namespace mirvane::core
