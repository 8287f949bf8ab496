/*
 * Turns bot and group records into small Markdown files for agents to read. Text builders produce
 * the contents, the folder-level writers pair them with file names, and one shared routine
 * compares and writes. The entry points at the end choose the folders, skip records that belong to
 * another device and drop the returned status, so there a failed write shows only in the log.
 */
#include "core/model/bots/bot_profile_files.h"

#include "base/codec/writer.h"
#include "base/diag.h"
#include "base/files.h"
#include "base/utf8.h"
#include "core/model/threads/thread_paths.h"

#include <fmt/format.h>

#include <system_error>

namespace mirvane::core {

namespace {

// Quoting as JSON keeps a value on one line: a line break becomes \n, so a description holding a
// "---" line cannot end the front matter early.
std::string front_matter_quote(std::string_view value) {
  std::string out;
  base::codec::append_json_string(out, value);
  return out;
}

// Blank text gives an empty string instead of a lone line break. The file is then written empty,
// which replaces earlier contents.
std::string trimmed_with_break(std::string_view text) {
  const std::string_view t = base::trim_unicode_space(text);
  if (t.empty()) return {};
  return std::string(t) + "\n";
}

}  // namespace

std::string bot_identity_text(const Bot& bot) {
  return fmt::format("---\nname: {}\navatar: {}\ndescription: {}\n---\n", front_matter_quote(bot.name), front_matter_quote(bot.avatar),
                     front_matter_quote(base::trim_unicode_space(bot.description)));
}

std::string bot_soul_text(const Bot& bot) { return trimmed_with_break(bot.instructions); }

std::string group_identity_text(const Group& group, const std::vector<Bot>& bots) {
  std::string out = fmt::format("---\nname: {}\ndescription: {}\nmembers:\n", front_matter_quote(group.name),
                                front_matter_quote(base::trim_unicode_space(group.description)));
  for (const auto& id : group.bots) {
    // The placeholder stands unless a bot with this id is found. Members keep the group's order,
    // and the id is written either way.
    std::string name = "(removed bot)";
    for (const auto& b : bots)
      if (b.id == id) {
        name = b.name;
        break;
      }
    out += fmt::format("  - id: {}\n    name: {}\n", front_matter_quote(id), front_matter_quote(name));
  }
  out += "---\n";
  return out;
}

std::string group_rules_text(const Group& group) { return trimmed_with_break(group.rules); }

base::Status write_profile_files(const std::filesystem::path& dir,
                                 const std::vector<std::pair<std::string, std::string>>& files) {
  std::error_code ec;
  // The error is not examined here: if the folder is missing, the writes into it fail and report
  // that themselves.
  std::filesystem::create_directories(dir, ec);
  base::Status first;
  for (const auto& [name, text] : files) {
    const auto path = dir / name;
    // A file that is missing or cannot be read counts as different and goes on to the write.
    if (auto old = base::read_file(path); old.ok() && old.value() == text) continue;
    auto written = base::write_file_atomic(path, text);
    if (written.ok()) continue;
    // Logged before the status is moved into `first`, since the error is read from it.
    base::diag(fmt::format("cannot write {}: {}", path.string(), written.error().full()));
    if (first.ok()) first = std::move(written);
  }
  return first;
}

base::Status write_bot_profile_files(const Bot& bot, const std::filesystem::path& bot_dir) {
  return write_profile_files(bot_dir / "profile",
                             {{"IDENTITY.md", bot_identity_text(bot)}, {"SOUL.md", bot_soul_text(bot)}});
}

base::Status write_group_profile_files(const Group& group, const std::vector<Bot>& bots,
                                       const std::filesystem::path& group_dir) {
  return write_profile_files(group_dir / "profile", {{"IDENTITY.md", group_identity_text(group, bots)},
                                                     {"RULES.md", group_rules_text(group)}});
}

// `bots` has to be the full list, because member names are looked up in it; a bot left out would
// be written as removed. Renaming a bot therefore also changes the identity file of its groups.
void write_group_profile(const Group& group, const std::vector<Bot>& bots) {
  if (group.device) return;
  // When no folder can be derived from the id, nothing is written or logged.
  if (auto dir = app_groups_dir(group.id); dir.ok()) (void)write_group_profile_files(group, bots, *dir);
}

void write_all_profile_files(const std::vector<Bot>& bots, const std::vector<Group>& groups) {
  for (const auto& b : bots)
    if (!b.device)
      if (auto dir = app_bots_dir(b.id); dir.ok()) (void)write_bot_profile_files(b, *dir);
  // The whole bot list is passed on, copies from other devices included, so their names still
  // resolve in member lists.
  for (const auto& g : groups) write_group_profile(g, bots);
}

}  // namespace mirvane::core
