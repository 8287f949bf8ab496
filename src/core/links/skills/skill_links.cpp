#include "core/links/skills/skill_links.h"

#include "base/ascii.h"
#include "base/files.h"
#include "base/options.h"
#include "base/utf8.h"
#include "core/model/i18n/i18n.h"
#include "core/model/paths.h"
#include "core/links/skills/skill_docs.h"

#include <algorithm>
#include <array>

namespace mirvane::core {

namespace fs = std::filesystem;

namespace {

struct AgentFolder {
  SkillTarget target;
  fs::path config;  // the agent's configuration folder; empty for `.agents`
  fs::path skills;
};

std::array<AgentFolder, 7> agent_folders(const fs::path& home, const AgentConfigHomes& homes) {
  const fs::path claude = homes.claude.value_or(home / ".claude");
  const fs::path codex = homes.codex.value_or(home / ".codex");
  const fs::path kiro = homes.kiro.value_or(home / ".kiro");
  const fs::path gemini = home / ".gemini";
  const fs::path cursor = home / ".cursor";
  const fs::path opencode = home / ".config" / "opencode";
  return {{{SkillTarget::Agents, fs::path(), home / ".agents" / "skills"},
           {SkillTarget::Claude, claude, claude / "skills"},
           {SkillTarget::Codex, codex, codex / "skills"},
           {SkillTarget::Gemini, gemini, gemini / "skills"},
           {SkillTarget::Cursor, cursor, cursor / "skills"},
           {SkillTarget::Opencode, opencode, opencode / "skills"},
           {SkillTarget::Kiro, kiro, kiro / "skills"}}};
}

// A real folder (not a link) that is the program's own copy.
bool is_own_copy(const fs::path& entry) {
  std::error_code ec;
  const auto st = fs::symlink_status(entry, ec);
  if (ec || !fs::is_directory(st)) return false;
  return skill_dir_is_own(entry);
}

}  // namespace

std::optional<SkillTarget> parse_skill_target(std::string_view text) {
  const std::string t = base::ascii_lower(base::trim_unicode_space(text));
  static constexpr std::pair<std::string_view, SkillTarget> kNames[] = {
      {"auto", SkillTarget::Auto},         {"agents", SkillTarget::Agents},
      {"claude", SkillTarget::Claude},     {"codex", SkillTarget::Codex},
      {"gemini", SkillTarget::Gemini},     {"antigravity", SkillTarget::Gemini},
      {"cursor", SkillTarget::Cursor},     {"opencode", SkillTarget::Opencode},
      {"kiro", SkillTarget::Kiro},         {"all", SkillTarget::All}};
  for (const auto& [name, target] : kNames)
    if (name == t) return target;
  return std::nullopt;
}

base::Result<SkillTarget> skills_target_option(const std::vector<std::string>& args) {
  // --target anywhere, the last one given; every other word is the command's.
  static const auto& kTarget = *new std::vector<base::DeclaredOption>{{0, {"--target"}, true}};
  static const base::OptionGrammar kGrammar{kTarget, false, false, base::UnknownOption::skip};
  SkillTarget target = SkillTarget::Auto;
  base::OptionReader reader(args, kGrammar);
  while (auto item = reader.next()) {
    if (item->kind == base::OptionItem::Kind::positional) continue;
    if (item->is_error()) return base::Error(i18n_translate_owned("--target needs a value"));
    const std::string& value = *item->value;
    auto parsed = parse_skill_target(value);
    if (!parsed)
      return base::Error(i18n_translate_fmt(
          "invalid target `{value}` (expected auto|agents|claude|codex|gemini|cursor|opencode|kiro|all)",
          {{"value", value}}));
    target = *parsed;
  }
  return target;
}

Folders dedup_folders(Folders folders) {
  Folders out;
  for (auto& f : folders)
    if (std::find(out.begin(), out.end(), f) == out.end()) out.push_back(std::move(f));
  return out;
}

Folders skill_agent_folders(const fs::path& home, const AgentConfigHomes& homes) {
  Folders out;
  for (const auto& f : agent_folders(home, homes)) out.push_back(f.skills);
  return dedup_folders(std::move(out));
}

Folders skill_target_folders(SkillTarget target, const fs::path& home, const AgentConfigHomes& homes) {
  if (target == SkillTarget::All) return skill_agent_folders(home, homes);
  Folders out;
  for (const auto& f : agent_folders(home, homes)) {
    if (target == SkillTarget::Auto) {
      std::error_code ec;
      if (f.target == SkillTarget::Agents || fs::is_directory(f.config, ec)) out.push_back(f.skills);
    } else if (f.target == target) {
      out.push_back(f.skills);
    }
  }
  return dedup_folders(std::move(out));
}

bool skill_dir_is_own(const fs::path& dir) {
  auto text = base::read_file(dir / "SKILL.md");
  if (!text.ok() || !base::is_valid_utf8(text.value())) return false;
  std::string_view rest = text.value();
  for (int line = 0; line < 8 && !rest.empty(); ++line) {
    const size_t end = rest.find('\n');
    std::string_view l = rest.substr(0, end);
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    if (base::trim_unicode_space(l) == "name: mirvane") return true;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return false;
}

base::Status skills_write_builtin(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec)
    return base::Error(ec.message()).context(
        i18n_translate_fmt("create skills directory {dir}", {{"dir", dir.string()}}));
  for (const auto& f : skill_files()) {
    const fs::path p = dir / fs::path(std::string(f.path));
    fs::create_directories(p.parent_path(), ec);
    if (ec) return base::Error(ec.message());
    auto current = base::read_file(p);
    if (current.ok() && current.value() == f.content) continue;
    if (auto w = base::write_file_atomic(p, f.content); !w.ok())
      return base::Error(w.error().full())
          .context(i18n_translate_fmt("write skill file {path}", {{"path", p.string()}}));
  }
  return base::ok_status();
}

base::Result<Folders> skills_link_agents(const fs::path& source, const fs::path& home, SkillTarget target,
                                         const AgentConfigHomes& homes) {
  if (auto s = skills_write_builtin(source); !s.ok()) return std::move(s).error();
  Folders written;
  for (const auto& folder : skill_target_folders(target, home, homes)) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) continue;
    const fs::path copy = folder / "mirvane";
    const bool exists = fs::exists(copy, ec);
    if (exists && target == SkillTarget::Auto && !skill_dir_is_own(copy)) continue;
    if (auto s = skills_write_builtin(copy); !s.ok()) return std::move(s).error();
    written.push_back(copy);
  }
  return written;
}

base::Result<Folders> skills_unlink_agents(SkillTarget target, const fs::path& home,
                                           const AgentConfigHomes& homes) {
  const Folders folders = (target == SkillTarget::Auto || target == SkillTarget::All)
                              ? skill_agent_folders(home, homes)
                              : skill_target_folders(target, home, homes);
  Folders removed;
  for (const auto& folder : folders) {
    const fs::path copy = folder / "mirvane";
    if (!is_own_copy(copy)) continue;
    std::error_code ec;
    fs::remove_all(copy, ec);
    if (ec) return base::Error(ec.message());
    removed.push_back(copy);
  }
  return removed;
}

Folders skill_linked_folders(const fs::path& home, const AgentConfigHomes& homes) {
  Folders out;
  for (const auto& folder : skill_agent_folders(home, homes))
    if (is_own_copy(folder / "mirvane")) out.push_back(folder / "mirvane");
  return out;
}

fs::path builtin_skill_dir() { return app_skills_dir() / "mirvane"; }

}  // namespace mirvane::core
