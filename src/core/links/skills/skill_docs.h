// The program's own agent skill, "mirvane": SKILL.md and its six reference
// documents, as written to disk (CRLF line ends, byte for byte).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::core {

struct SkillFile {
  std::string_view path;                  // relative, "/" as separator
  std::optional<std::string_view> topic;  // none for SKILL.md
  std::string_view content;               // CRLF line ends
};

// The seven documents in their fixed order, SKILL.md first.
std::span<const SkillFile> skill_files();

// The six topic names in table order.
std::vector<std::string> skill_topic_names();

// SKILL.md for no topic (or a blank one); else the document whose topic is
// the trimmed, lower-cased topic without one final ".md", or whose path is
// the trimmed topic in any ASCII case; nothing when none matches.
std::optional<std::string_view> skill_doc_text(std::optional<std::string_view> topic);

}  // namespace mirvane::core
