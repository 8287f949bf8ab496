#include "core/links/skills/skill_docs.h"

#include "base/ascii.h"
#include "base/utf8.h"

#include <array>

namespace mirvane::core {

namespace {

#include "core/links/skills/skill_texts.inc"

std::string crlf(std::string_view lf) {
  std::string out;
  out.reserve(lf.size() + lf.size() / 32);
  for (char c : lf) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

struct Table {
  std::array<std::string, 7> texts;
  std::array<SkillFile, 7> files;
  Table() {
    const std::array<std::string_view, 7> lf = {kSkillMd,    kDevicesSsh, kThreadsProjects, kBotsGroups,
                                                kTasksConnectors, kTerminalFs, kBrowserComputer};
    for (size_t i = 0; i < lf.size(); ++i) texts[i] = crlf(lf[i]);
    files = {{
        {"SKILL.md", std::nullopt, texts[0]},
        {"references/devices-ssh.md", "devices-ssh", texts[1]},
        {"references/threads-projects.md", "threads-projects", texts[2]},
        {"references/bots-groups.md", "bots-groups", texts[3]},
        {"references/tasks-connectors.md", "tasks-connectors", texts[4]},
        {"references/terminal-fs.md", "terminal-fs", texts[5]},
        {"references/browser-computer.md", "browser-computer", texts[6]},
    }};
  }
};

const Table& table() {
  static const auto& t = *new Table;
  return t;
}

}  // namespace

std::span<const SkillFile> skill_files() { return table().files; }

std::vector<std::string> skill_topic_names() {
  std::vector<std::string> out;
  for (const auto& f : skill_files())
    if (f.topic) out.emplace_back(*f.topic);
  return out;
}

std::optional<std::string_view> skill_doc_text(std::optional<std::string_view> topic) {
  const auto files = skill_files();
  const std::string_view trimmed = topic ? base::trim_unicode_space(*topic) : std::string_view{};
  if (trimmed.empty()) return files.front().content;
  std::string t = base::ascii_lower(trimmed);
  if (t.size() >= 3 && t.compare(t.size() - 3, 3, ".md") == 0) t.resize(t.size() - 3);
  const std::string path_key = base::ascii_lower(trimmed);
  for (const auto& f : files) {
    if ((f.topic && *f.topic == t) || base::ascii_lower(f.path) == path_key) return f.content;
  }
  return std::nullopt;
}

}  // namespace mirvane::core
