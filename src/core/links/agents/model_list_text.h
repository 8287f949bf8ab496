// Model lists printed as text by agents' own listing commands (Cursor's
// "models" or "--list-models"): JSON, bullet lists, aligned tables and
// "id - description" lines, with banners, hints and rules dropped.
#pragma once

#include "zorbel/agents/model_info.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mirvane::core {

// The models found in a listing, in its order (at most 200 on the text
// path, each id once there); empty when none is recognised. Never fails.
std::vector<zorbel::ModelInfo> parse_model_list(std::string_view text);

// `text` without terminal control sequences (CSI, OSC, two-byte escapes)
// and NUL characters; a sequence cut off by the end is dropped.
std::string strip_terminal_escapes(std::string_view text);

// A model read from JSON, cleaned: escapes removed and white space trimmed
// from id, name and description; none when the id is then empty or holds
// white space; an empty name takes the id.
std::optional<zorbel::ModelInfo> model_info_strip_ansi(zorbel::ModelInfo model);

// The label without "(default)", "(current)", "[default]"... markers at its
// end, and whether it marks the default model.
std::pair<std::string, bool> split_default_marker(std::string_view description);

// 1 to 128 bytes of ASCII letters, digits and "-./:_", at least one letter
// or digit.
bool looks_like_model_id(std::string_view text);

}  // namespace mirvane::core
