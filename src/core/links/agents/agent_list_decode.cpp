#include "core/links/agents/agent_list_decode.h"

#include "base/codec/codec.h"
#include "core/links/agents/agent_copies.h"
#include "core/links/agents/home_isolated.h"
#include "core/model/db/settings.h"

namespace mirvane::core {

namespace codec = base::codec;

base::Result<std::vector<zorbel::AgentInfo>> agents_list_decode(const codec::Value& value) {
  return codec::from_buffered<std::vector<zorbel::AgentInfo>>(value);
}

base::Result<AgentListOutcome> agent_list_outcome_decode(const codec::Value& value) {
  if (!value.is_object() || value.as_object().size() != 1) {
    return base::Error("invalid value: expected map with a single key");
  }
  const codec::Member& m = value.as_object().front();
  if (m.key == "Ok") {
    auto list = agents_list_decode(m.value);
    if (!list.ok()) return std::move(list).error();
    return AgentListOutcome(std::move(list).value());
  }
  if (m.key == "Err") {
    if (!m.value.is_string()) return base::Error("invalid type: expected a string");
    return AgentListOutcome(m.value.as_string());
  }
  return base::Error("unknown variant `" + m.key + "`, expected `Ok` or `Err`");
}

bool has_data_dir_arg(const codec::Value& args) {
  if (!args.is_array()) return false;
  for (const auto& a : args.as_array()) {
    if (!a.is_string()) continue;
    const std::string& s = a.as_string();
    if (s == "--session-dir" || s == "--app-data-dir" || s.starts_with("--session-dir=") ||
        s.starts_with("--app-data-dir="))
      return true;
  }
  return false;
}

bool session_survives_isolation(const codec::Value& session) {
  const codec::Value* name = session.find("name");
  if (!name || !name->is_string() || name->as_string().size() < 8 || !name->as_string().starts_with("mirvane:"))
    return true;
  const codec::Value* agent = session.find("agent");
  if (!agent || !agent->is_string()) return true;
  if (!agent_home_isolated(agent->as_string())) return true;
  if (const codec::Value* home = session.find("agent_home"); home && home->is_string() && !home->as_string().empty())
    return true;
  const std::string base = agent_base_name(agent->as_string());
  if (base == "omp" || base == "antigravity") {
    const codec::Value* extra = session.find("extra_args");
    return extra && has_data_dir_arg(*extra);
  }
  return false;
}

std::optional<std::map<std::string, std::vector<std::string>>> agent_args_setting(AppDb* db) {
  if (!db) return std::nullopt;
  return db_settings_get_json<std::map<std::string, std::vector<std::string>>>(*db, "agent_args");
}

std::string csv_cell(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::vector<std::string> markdown_row_cells(const std::vector<std::string>& row, std::size_t first,
                                            std::size_t last) {
  std::vector<std::string> out;
  for (std::size_t i = first; i < last; ++i) {
    std::string cell;
    if (i < row.size()) {
      for (char c : row[i]) {
        if (c == '|') cell += "\\|";
        else if (c == '\n') cell += ' ';
        else cell += c;
      }
    }
    out.push_back(std::move(cell));
  }
  return out;
}

}  // namespace mirvane::core
