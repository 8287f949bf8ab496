// The profile files of bots and group chats, derived from their records:
// a bot's IDENTITY.md (name, avatar, description as front matter) and
// SOUL.md (its instructions), a group's IDENTITY.md (name, description and
// members) and RULES.md, each in the `profile` folder of the bot's or the
// group's folder. Agents read them there. A file that already holds the
// right text is left alone, so its modification time moves only when its
// content changes.
#pragma once

#include "base/result.h"
#include "core/model/bots/bot_records.h"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace mirvane::core {

// "---", then "name: ", "avatar: " and "description: " each followed by the
// value as a JSON string literal (the description trimmed), then "---".
std::string bot_identity_text(const Bot& bot);

// The trimmed instructions and one line break; empty when they are blank.
std::string bot_soul_text(const Bot& bot);

// "---", the quoted name and trimmed description, "members:" with an id and
// a name per member ("(removed bot)" for one not in `bots`), "---".
std::string group_identity_text(const Group& group, const std::vector<Bot>& bots);

// The trimmed rules and one line break; empty when they are blank.
std::string group_rules_text(const Group& group);

// Writes each (file name, text) pair into `dir` (made when missing) unless
// the file already holds that text; atomically. A failed write is logged
// ("mirvane: cannot write {path}: {error}") and the next file still
// written; the first failure is returned.
base::Status write_profile_files(const std::filesystem::path& dir,
                                 const std::vector<std::pair<std::string, std::string>>& files);

// Both files of the bot into `bot_dir`/profile.
base::Status write_bot_profile_files(const Bot& bot, const std::filesystem::path& bot_dir);
// Both files of the group into `group_dir`/profile.
base::Status write_group_profile_files(const Group& group, const std::vector<Bot>& bots,
                                       const std::filesystem::path& group_dir);

// The profile files of every bot and group of this device (records with a
// `device` are copies and get none; an id that is no plain name gets none),
// in their folders under the app home.
void write_all_profile_files(const std::vector<Bot>& bots, const std::vector<Group>& groups);
// The profile files of one group of this device.
void write_group_profile(const Group& group, const std::vector<Bot>& bots);

}  // namespace mirvane::core
