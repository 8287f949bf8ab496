#include "zorbel/daemon/isolation_migration.h"

#include "base/codec/codec.h"
#include "base/files.h"
#include "zorbel/base_names.h"
#include "zorbel/home.h"

namespace zorbel {

namespace fs = std::filesystem;

namespace {

bool has_session_dir_arg(const Value* args) {
  if (args == nullptr || !args->is_array()) return false;
  for (const auto& a : args->as_array()) {
    if (!a.is_string()) continue;
    std::string_view s = a.as_string();
    if (s == "--session-dir" || s == "--app-data-dir" || s.rfind("--session-dir=", 0) == 0 ||
        s.rfind("--app-data-dir=", 0) == 0)
      return true;
  }
  return false;
}

bool should_remove(const Value& record, const IsolationRules& rules) {
  if (!record.is_object()) return false;
  const Value* name = record.find("name");
  if (name == nullptr || !name->is_string() || name->as_string().rfind("mirvane:", 0) != 0)
    return false;
  const Value* agent = record.find("agent");
  if (agent == nullptr || !agent->is_string()) return false;
  if (!rules.uses_isolated_home(agent->as_string())) return false;
  const Value* home = record.find("agent_home");
  if (home != nullptr && home->is_string() && !home->as_string().empty()) return false;
  std::string base = rules.base_name(agent->as_string());
  if ((base == "omp" || base == "antigravity") && has_session_dir_arg(record.find("extra_args")))
    return false;
  return true;
}

}  // namespace

mirvane::base::Status migrate_sessions_for_isolation(const fs::path& sessions_json,
                                                     const fs::path& marker,
                                                     const IsolationRules& rules) {
  std::error_code ec;
  if (fs::is_regular_file(marker, ec)) return {};
  auto text = mirvane::base::read_file(sessions_json);
  if (text.ok()) {
    auto list = codec::parse(*text, codec::Keys::keep_repeated);
    if (list.ok() && list->is_array()) {
      codec::Array kept;
      bool removed = false;
      for (auto& record : list->as_array()) {
        if (should_remove(record, rules)) removed = true;
        else kept.push_back(std::move(record));
      }
      if (removed) {
        auto out = codec::to_json(Value(std::move(kept)), codec::Style::indented);
        if (!out.ok()) return std::move(out).error();
        MIRVANE_TRY_STATUS(zorbel_write_file_atomic(sessions_json, *out));
      }
    }
  }
  fs::create_directories(marker.parent_path(), ec);
  mirvane::base::write_file_atomic(marker, "1\n").ok();
  return {};
}

}  // namespace zorbel
