/*
 * Decides whether a read-only command could touch private places, leaning towards yes: a command
 * that cannot be cut, or a path that cannot be placed, counts as reaching them. Argument words are
 * turned into candidate paths, placed against the working folder, resolved and compared with the
 * private places. For programs that descend into folders, a private root below the path counts
 * too.
 */
#include "zorbel/machine/readonly_command.h"

#include "zorbel/base_names.h"
#include "zorbel/home.h"
#include "zorbel/agents/tool_path.h"

namespace zorbel {

namespace fs = std::filesystem;

namespace {

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

namespace {

// Keeps each root as given and, if it exists, also with links resolved, so either spelling can
// match.
std::vector<fs::path> canonical_private_roots() {
  std::vector<fs::path> roots = hub_private_roots();
  roots.push_back(zorbel_home_dir());
  roots.push_back("/proc");
  std::vector<fs::path> out;
  for (auto& r : roots) {
    std::error_code ec;
    fs::path c = fs::canonical(r, ec);
    out.push_back(r);
    if (!ec) out.push_back(c);
  }
  return out;
}

// Where a candidate text points, or nullopt when it cannot be told (a
// "~user" form): such a candidate counts as private.
std::optional<fs::path> candidate_path(std::string_view text, bool tilde, const fs::path& cwd) {
  if (tilde || (!text.empty() && text[0] == '~')) {
    if (text == "~") return tool_home_dir();
    if (starts_with(text, "~/")) return tool_home_dir() / fs::path(std::string(text.substr(2)));
    return std::nullopt;
  }
  if (text.empty()) return cwd;
  if (text[0] == '/') return fs::path(std::string(text));
  return cwd / fs::path(std::string(text));
}

bool reaches(const fs::path& p, bool recursive, const std::vector<fs::path>& roots) {
  fs::path c = canonical_with_missing_tail(p);
  if (c.empty()) c = p;
  c = c.lexically_normal();
  if (is_hub_private_path(c, zorbel_home_dir())) return true;
  // With "rg BEGIN /" the path itself is not private, but /proc lies below it, so the search would
  // enter it.
  if (recursive)
    for (const auto& r : roots)
      if (path_within(r, c)) return true;
  return false;
}

// Overcounts on purpose of caution: a short cluster containing r is enough, so "grep -er" counts
// although r is the pattern there. Words after -- are operands and are not examined.
bool recursive_reader(const std::vector<ShellWord>& words) {
  const std::string& name = words[0].text;
  if (name == "rg") return true;
  bool grep = name == "grep" || name == "egrep" || name == "fgrep";
  bool diff = name == "diff";
  if (!grep && !diff) return false;
  for (size_t i = 1; i < words.size(); ++i) {
    const std::string& a = words[i].text;
    if (a == "--") break;
    if (a == "--recursive" || a == "--dereference-recursive" || starts_with(a, "--directories") ||
        (grep && a == "-d"))
      return true;
    if (a.size() > 1 && a[0] == '-' && a[1] != '-' &&
        (a.find('r') != std::string::npos || (grep && a.find('R') != std::string::npos)))
      return true;
  }
  return false;
}

}  // namespace

bool read_only_command_reaches_private(const codec::Value& args) {
  auto segments = read_only_segments(args);
  if (!segments) return true;
  fs::path cwd;
  if (const codec::Value* c = args.find("cwd"); c && c->is_string()) {
    auto r = resolve_tool_path(c->as_string());
    if (!r) return true;
    cwd = *r;
  } else {
    cwd = tool_home_dir();
    if (cwd.empty()) return true;
  }
  const auto roots = canonical_private_roots();
  for (const auto& seg : *segments) {
    bool recursive = recursive_reader(seg.words);
    // Tested even when no word names a path, since ls and rg then read the working folder.
    if (reaches(cwd, recursive, roots)) return true;
    for (size_t i = 1; i < seg.words.size(); ++i) {
      const ShellWord& w = seg.words[i];
      const std::string& t = w.text;
      std::vector<std::pair<std::string, bool>> candidates;
      if (!t.empty() && t[0] == '-') {
        if (auto eq = t.find('='); eq != std::string::npos) candidates.emplace_back(t.substr(eq + 1), false);
        // Finds a path glued to a short option: "-f~/.ssh/key" yields "~/.ssh/key".
        if (auto slash = t.find_first_of("/~"); slash != std::string::npos)
          candidates.emplace_back(t.substr(slash), false);
      } else {
        candidates.emplace_back(t, w.tilde);
        if (auto eq = t.find('='); eq != std::string::npos) candidates.emplace_back(t.substr(eq + 1), false);
      }
      for (const auto& [text, tilde] : candidates) {
        auto p = candidate_path(text, tilde, cwd);
        if (!p || reaches(*p, recursive, roots)) return true;
      }
    }
  }
  return false;
}

}  // namespace zorbel
