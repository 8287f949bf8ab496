// Where the built-in skill lives and how it is copied into, and removed
// from, the agents' skill folders. A copy is a complete folder named
// `mirvane`, never a file-system link; it counts as the program's own when
// one of the first 8 lines of its SKILL.md reads "name: mirvane".
#pragma once

#include "base/result.h"
#include "core/links/agents/agent_homes.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::core {

enum class SkillTarget { Auto, Agents, Claude, Codex, Gemini, Cursor, Opencode, Kiro, All };

using Folders = std::vector<std::filesystem::path>;

// Trimmed, ASCII case ignored; "antigravity" is Gemini. Nothing for any
// other text, the empty one included.
std::optional<SkillTarget> parse_skill_target(std::string_view text);

// The last "--target <value>" of `args`; Auto without any.
base::Result<SkillTarget> skills_target_option(const std::vector<std::string>& args);

// The list without repeats, the first of equal paths kept.
Folders dedup_folders(Folders folders);

// The seven agent skill folders in their fixed order.
Folders skill_agent_folders(const std::filesystem::path& home, const AgentConfigHomes& homes);

// The folders of one target; Auto is `.agents/skills` plus each agent whose
// configuration folder exists.
Folders skill_target_folders(SkillTarget target, const std::filesystem::path& home,
                             const AgentConfigHomes& homes);

bool skill_dir_is_own(const std::filesystem::path& dir);

// Writes the seven documents into `dir`, rewriting only those that differ;
// other files there are left alone.
base::Status skills_write_builtin(const std::filesystem::path& dir);

// Refreshes `source`, then writes a copy into each folder of the target.
// Auto never writes into a foreign `mirvane` entry; an explicit target does.
base::Result<Folders> skills_link_agents(const std::filesystem::path& source,
                                         const std::filesystem::path& home, SkillTarget target,
                                         const AgentConfigHomes& homes);

// Removes the own copies (real folders, not links) of the target's folders;
// Auto and All cover all seven.
base::Result<Folders> skills_unlink_agents(SkillTarget target, const std::filesystem::path& home,
                                           const AgentConfigHomes& homes);

// The own copies that exist over all seven folders.
Folders skill_linked_folders(const std::filesystem::path& home, const AgentConfigHomes& homes);

// <app home>/skills/mirvane.
std::filesystem::path builtin_skill_dir();

}  // namespace mirvane::core
