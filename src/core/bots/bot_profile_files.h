// A bot's profile files, rewritten whenever the bot is saved: IDENTITY.md
// (its name, avatar and description as a front-matter block) and SOUL.md
// (its instructions), in the `profile` folder of the bot's folder. Agents
// working for the bot read them there.
#pragma once

#include "base/result.h"
#include "core/bots/bot_records.h"

#include <filesystem>
#include <string>

namespace mirvane::core {

// "---", then "name: ", "avatar: " and "description: " each followed by the
// value as a JSON string literal (the description trimmed), then "---".
std::string bot_identity_text(const Bot& bot);

// The trimmed instructions and one line break; empty when they are blank.
std::string bot_soul_text(const Bot& bot);

// Writes both files (atomically) into `bot_dir`/profile, made when missing.
base::Status write_bot_profile_files(const Bot& bot, const std::filesystem::path& bot_dir);

}  // namespace mirvane::core
