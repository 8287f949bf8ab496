// A bot's memory: the Markdown file "profile/MEMORY.md" in the bot's folder
// under the app home, read and replaced for "bots.memory_get" and
// "bots.memory_set". Blocking file work: run it on the blocking pool.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"

#include <filesystem>
#include <optional>
#include <string_view>

namespace mirvane::core {

// The memory file of bot `id`; an error for an id that is no plain name.
base::Result<std::filesystem::path> bot_memory_path(std::string_view id);

bool is_bot_memory_method(std::string_view method);

// "bots.memory_get" {id}: {"id", "path", "content"} (a missing file reads
// as empty). "bots.memory_set" {id, content}: writes the file atomically;
// {"id", "path", "bytes"}.
base::Result<base::codec::Value> bot_memory_method(std::string_view method,
                                                   const base::codec::Value& params);

}  // namespace mirvane::core
