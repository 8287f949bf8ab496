/*
 * Turns the agent editor's multi-line inputs into environment entries and arguments, and turns
 * those back into text. Both directions share one rule for a bare name: self_reference builds the
 * "${NAME}" value that parse_env_lines stores and env_lines_text recognises. Parsing works on
 * views into the caller's text and copies only what it returns.
 */
#include "desktop/settings/agent_editor_text.h"

#include "base/utf8.h"
#include "base/uuid.h"
#include "core/model/i18n/i18n.h"

#include <fmt/format.h>

#include <map>

namespace mirvane::desktop {

namespace {

std::string_view trim(std::string_view s) { return base::trim_unicode_space(s); }

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Yields at least one piece: empty text gives one empty piece, and "a\n" gives "a" and an empty
// one. The pieces are views, so `text` must outlive them.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    const size_t nl = text.find('\n', start);
    out.push_back(text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return out;
}

std::string self_reference(std::string_view name) { return "${" + std::string(name) + "}"; }

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

}  // namespace

bool is_env_name(std::string_view text) {
  if (text.empty()) return false;
  if (!ascii_letter(text[0]) && text[0] != '_') return false;
  for (char c : text)
    if (!ascii_letter(c) && c != '_' && !(c >= '0' && c <= '9')) return false;
  return true;
}

base::Result<EnvEntries> parse_env_lines(std::string_view text) {
  // The map gives both the order by name and the overwriting by a later line.
  std::map<std::string, std::string> entries;
  size_t n = 0;
  for (std::string_view piece : split_lines(text)) {
    ++n;
    if (piece.ends_with('\r')) piece.remove_suffix(1);
    std::string_view line = trim(piece);
    if (line.empty() || line.starts_with('#')) continue;
    if (line.size() > 6 && line.starts_with("export ")) line.remove_prefix(7);
    std::string name;
    std::string value;
    if (const size_t eq = line.find('='); eq != std::string_view::npos) {
      name = std::string(trim(line.substr(0, eq)));
      std::string_view v = trim(line.substr(eq + 1));
      // The size check keeps a lone quote from matching itself as both ends. A value such as "x
      // with no closing quote is kept whole, quote included.
      if (v.size() >= 2 && (v.front() == '\'' || v.front() == '"') && v.back() == v.front()) {
        v.remove_prefix(1);
        v.remove_suffix(1);
      }
      value = std::string(v);
    } else {
      name = std::string(line);
      value = self_reference(name);
    }
    // The first bad name ends the parse and no entries are returned, not even those from earlier
    // good lines.
    if (!is_env_name(name))
      return base::Error(core::i18n_translate_fmt("Environment line {n}: expected NAME=value.", {{"n", std::to_string(n)}}));
    entries[std::move(name)] = std::move(value);
  }
  return EnvEntries(entries.begin(), entries.end());
}

std::vector<std::string> split_arg_lines(std::string_view text) {
  std::vector<std::string> out;
  for (std::string_view piece : split_lines(text)) {
    std::string_view arg = trim(piece);
    if (!arg.empty()) out.emplace_back(arg);
  }
  return out;
}

std::string env_lines_text(const EnvEntries& env) {
  std::vector<std::string> lines;
  for (const auto& [name, value] : env) lines.push_back(value == self_reference(name) ? name : name + "=" + value);
  return joined(lines);
}

std::string arg_lines_text(const std::vector<std::string>& args) { return joined(args); }

std::string env_lines_without_values(std::string_view text) {
  std::vector<std::string> lines;
  for (std::string_view piece : split_lines(text)) {
    std::string_view line = trim(piece);
    if (line.starts_with("export ")) line.remove_prefix(7);
    // Without "=" find returns npos and substr keeps the whole line, so a bare TOKEN also becomes
    // "# TOKEN=".
    const std::string_view name = trim(line.substr(0, line.find('=')));
    // A comment like "# a=b" has been cut to "# a" here and still starts with "#".
    if (name.empty() || name.starts_with('#')) continue;
    lines.push_back("# " + std::string(name) + "=");
  }
  return joined(lines);
}

std::string agent_editor_error(const std::string& whole_error) {
  // Searches anywhere in the text, since the phrase may stand in the middle of a longer message.
  if (whole_error.find("unknown method") != std::string::npos ||
      whole_error.find("unknown service") != std::string::npos)
    return core::i18n_translate_owned("Update Mirvane on that device to edit its agents.");
  return whole_error;
}

std::string new_agent_id() { return fmt::format("agt_{}", base::uuid_hyphenated(base::uuid_v7())); }

}  // namespace mirvane::desktop
