#include "core/links/usage/agent_tool_lookup.h"

#include "core/model/threads/text.h"
#include "core/links/usage/limit_window_parts.h"
#include "zorbel/agents/catalog.h"
#include "zorbel/agents/launch.h"
#include "zorbel/agents/shell_env.h"
#include "zorbel/config.h"

#include <system_error>

namespace mirvane::core {

std::optional<std::filesystem::path> find_agent_tool(const std::string& catalog_id,
                                                     const std::vector<std::string>& home_paths,
                                                     const std::string& command) {
  auto config = zorbel::zorbel_load_config();
  zorbel::Config cfg = config.ok() ? std::move(*config) : zorbel::zorbel_config_default();
  if (auto def = zorbel::agent_catalog_find(cfg, catalog_id)) {
    if (auto path = zorbel::agent_resolve_path(zorbel::agent_setup_from_def(*def))) return path;
  }
  const auto home = usage_user_home();
  for (const auto& rel : home_paths) {
    std::error_code ec;
    auto p = home / rel;
    if (std::filesystem::is_regular_file(p, ec)) return p;
  }
  return zorbel::find_executable(command);
}

std::optional<std::filesystem::path> find_agy_executable() {
  return find_agent_tool("antigravity",
                         {".local/bin/agy", ".gemini/antigravity-cli/bin/agy",
                          ".gemini/antigravity/bin/agy", ".antigravity/bin/agy"},
                         "agy");
}

std::optional<std::filesystem::path> find_zari_executable() {
  return find_agent_tool("zari", {".local/bin/zari", ".zari/bin/zari"}, "zari");
}

std::vector<std::string> usage_output_lines(const std::string& bytes) {
  std::string text = utf8_lossy(bytes);
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) {
      if (start < text.size()) lines.push_back(text.substr(start));
      break;
    }
    std::string line = text.substr(start, nl - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = nl + 1;
  }
  return lines;
}

}  // namespace mirvane::core
