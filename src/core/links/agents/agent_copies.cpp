#include "core/links/agents/agent_copies.h"

#include "base/codec/codec.h"
#include "base/codec/writer.h"
#include "base/files.h"
#include "core/model/paths.h"

#include <mutex>
#include <shared_mutex>
#include <system_error>

namespace mirvane::core {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kProfile = "-profile-";

auto& g_copies_mu = *new std::shared_mutex;
// Guarded by g_copies_mu; none until first loaded.
std::optional<std::map<std::string, std::string>>& cached_copies() {
  static auto& cache = *new std::optional<std::map<std::string, std::string>>;
  return cache;
}

fs::path copies_file() { return app_home_dir() / "agent-copies.json"; }

}  // namespace

bool is_agent_copy_id(std::string_view id) { return id.size() >= 4 && id.substr(0, 4) == "agt_"; }

base::Result<std::map<std::string, std::string>> load_agent_copies() {
  const auto file = copies_file();
  std::error_code ec;
  if (!fs::exists(file, ec) && !ec) return std::map<std::string, std::string>{};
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
  if (!is_agent_copy_id(id)) return copy_base_lookup({}, id);
  {
    std::shared_lock lock(g_copies_mu);
    if (cached_copies()) return copy_base_lookup(*cached_copies(), id);
  }
  std::unique_lock lock(g_copies_mu);
  if (!cached_copies()) {
    auto loaded = load_agent_copies();
    cached_copies() = loaded.ok() ? std::move(loaded).value() : std::map<std::string, std::string>{};
  }
  return copy_base_lookup(*cached_copies(), id);
}

base::Status set_agent_copy(std::string_view id, const std::optional<std::string>& base) {
  auto loaded = load_agent_copies();
  if (!loaded.ok()) return std::move(loaded).error();
  std::map<std::string, std::string> copies = std::move(loaded).value();
  if (base) {
    std::string resolved = copy_base_lookup(copies, *base);
    copies[std::string(id)] = std::move(resolved);
  } else if (copies.erase(std::string(id)) == 0) {
    return {};
  }
  base::codec::Value value = base::codec::Value::object();
  for (const auto& [k, v] : copies) value.set(k, v);
  if (auto written = write_json_pretty_atomic(copies_file(), value); !written.ok()) return written;
  std::unique_lock lock(g_copies_mu);
  cached_copies() = std::move(copies);
  return {};
}

void forget_agent_copies() {
  std::unique_lock lock(g_copies_mu);
  cached_copies().reset();
}

base::Status write_json_pretty_atomic(const fs::path& path, const base::codec::Value& value) {
  std::error_code ec;
  if (path.has_parent_path()) {
    fs::create_directories(path.parent_path(), ec);
    if (ec) return base::Error(ec.message());
  }
  base::codec::TextWriter w(base::codec::Style::indented);
  w.value(value);
  // The one atomic replacement: a new file is the owner's alone.
  return base::write_file_atomic(path, w.take());
}

}  // namespace mirvane::core
