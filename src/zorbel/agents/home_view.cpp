#include "zorbel/agents/home_view.h"

#include "zorbel/agents/tool_path.h"

#include <algorithm>

namespace zorbel {

namespace fs = std::filesystem;

std::vector<fs::path> home_shared_paths(const fs::path& home, const fs::path& config_home) {
  std::vector<fs::path> out;
  if (home.empty()) return out;
  for (const char* rel : {".gitconfig", ".gitignore_global", ".config/git"}) out.push_back(home / rel);
  if (!config_home.empty() && config_home != home / ".config") out.push_back(config_home / "git");
  return out;
}

bool home_path_shown(const fs::path& canonical, const fs::path& home, const fs::path& config_home,
                     const std::vector<fs::path>& folders) {
  if (home.empty()) return true;
  // The home by its own name and by where its links lead.
  std::vector<fs::path> homes{home};
  if (fs::path c = canonical_with_missing_tail(home); !c.empty() && c != home) homes.push_back(c);
  const bool inside = std::any_of(homes.begin(), homes.end(),
                                  [&](const fs::path& h) { return path_within(canonical, h); });
  if (!inside) return true;
  auto within = [&](const fs::path& root) {
    if (root.empty()) return false;
    if (path_within(canonical, root)) return true;
    fs::path c = canonical_with_missing_tail(root);
    return !c.empty() && path_within(canonical, c);
  };
  if (std::any_of(folders.begin(), folders.end(), within)) return true;
  const auto shared = home_shared_paths(home, config_home);
  return std::any_of(shared.begin(), shared.end(), within);
}

}  // namespace zorbel
