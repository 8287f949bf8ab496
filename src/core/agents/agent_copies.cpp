#include "core/agents/agent_copies.h"

#include "base/codec/codec.h"
#include "base/files.h"
#include "core/paths.h"

#include <system_error>

namespace mirvane::core {

namespace {

constexpr std::string_view kProfile = "-profile-";

bool is_copy_id(std::string_view id) { return id.size() >= 4 && id.substr(0, 4) == "agt_"; }

}  // namespace

base::Result<std::map<std::string, std::string>> load_agent_copies() {
  const auto file = app_home_dir() / "agent-copies.json";
  std::error_code ec;
  if (!std::filesystem::exists(file, ec) && !ec) return std::map<std::string, std::string>{};
  auto text = base::read_file(file);
  if (!text.ok()) return std::move(text).error();
  return base::codec::from_json<std::map<std::string, std::string>>(*text);
}

std::string copy_base_lookup(const std::map<std::string, std::string>& copies, std::string_view id) {
  if (auto pos = id.find(kProfile); pos != std::string_view::npos) return std::string(id.substr(0, pos));
  if (auto it = copies.find(std::string(id)); it != copies.end()) return it->second;
  return std::string(id);
}

std::string agent_base_name(std::string_view id) {
  if (!is_copy_id(id)) return copy_base_lookup({}, id);
  auto copies = load_agent_copies();
  return copy_base_lookup(copies.ok() ? *copies : std::map<std::string, std::string>{}, id);
}

}  // namespace mirvane::core
