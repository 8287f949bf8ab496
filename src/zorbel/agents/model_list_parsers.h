// Turns the model listings that some command-line agents print as text into
// model records. Pure functions: text that does not fit yields no record.
#pragma once

#include "zorbel/agents/model_info.h"

#include <optional>
#include <string_view>
#include <vector>

namespace zorbel {

// Each line parser takes one line already trimmed of surrounding white space.

// A "provider/model" line of `opencode models`: id and name are the line.
std::optional<ModelInfo> parse_opencode_model_line(std::string_view line);

// A "* model (remark)" or "- model" line of `zari models`: id and name are
// the first word after the marker.
std::optional<ModelInfo> parse_zari_model_line(std::string_view line);

// An "id - Display name" line of `cursor-agent models`.
std::optional<ModelInfo> parse_cursor_model_line(std::string_view line);

// The rows of a `--list-models` table, in order, each once: id
// "provider/model", name the model, description the provider.
std::vector<ModelInfo> parse_list_models_output(std::string_view text);

// True for a table cell that is a plain identifier: ASCII letters, digits and
// "+-./:_@", at least one letter or digit, not starting with "-" and not
// ending with "." or ":".
bool is_model_token(std::string_view cell);

}  // namespace zorbel
