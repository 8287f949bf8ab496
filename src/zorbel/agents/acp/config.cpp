#include "zorbel/agents/acp/config.h"

namespace zorbel::acp {
namespace {

const Json* first_option(const Json& reply, std::string_view category) {
  const Json* opts = json_get(reply, "configOptions");
  if (!opts || !opts->is_array()) return nullptr;
  for (const auto& o : *opts) {
    const std::string* c = json_str(o, "category");
    if (c && *c == category) return &o;
  }
  return nullptr;
}

}  // namespace

std::vector<std::pair<Json, Json>> option_values(const Json& option) {
  std::vector<std::pair<Json, Json>> out;
  const Json* list = json_get(option, "options");
  if (!list || !list->is_array()) return out;
  for (const auto& entry : *list) {
    const Json* group = json_get(entry, "options");
    if (group && group->is_array()) {
      for (const auto& sub : *group)
        out.emplace_back(json_or_null(sub, "value"), json_or_null(sub, "name"));
    } else {
      out.emplace_back(json_or_null(entry, "value"), json_or_null(entry, "name"));
    }
  }
  return out;
}

std::optional<std::string> current_model(const Json& reply) {
  if (const Json* opt = first_option(reply, "model"))
    if (const std::string* v = json_str(*opt, "currentValue")) return *v;
  if (const Json* models = json_get(reply, "models"))
    if (const std::string* v = json_str(*models, "currentModelId")) return *v;
  return std::nullopt;
}

std::optional<std::pair<std::string, std::string>> effort_choice(const Json& reply,
                                                                 std::string_view effort) {
  const Json* opt = first_option(reply, "thought_level");
  if (!opt) return std::nullopt;
  std::vector<std::string> values;
  for (auto& [v, n] : option_values(*opt))
    if (v.is_string()) values.push_back(v.get<std::string>());
  std::optional<std::string> choice;
  for (const auto& v : values)
    if (v == effort) {
      choice = v;
      break;
    }
  if (!choice && effort == "max" && !values.empty()) choice = values.back();
  const std::string* id = json_str(*opt, "id");
  if (!choice || !id) return std::nullopt;
  return std::pair(*id, *choice);
}

Json available_model(const Json& entry) {
  Json m = Json::object();
  m["id"] = json_or_null(entry, "modelId");
  m["name"] = json_or_null(entry, "name");
  m["description"] = json_or_null(entry, "description");
  return m;
}

std::vector<Json> parse_config_options(const Json& reply) {
  std::optional<Json> efforts;
  if (const Json* thought = first_option(reply, "thought_level")) {
    efforts = Json::array();
    for (auto& [v, n] : option_values(*thought)) efforts->push_back(v);
  }
  std::vector<Json> out;
  if (const Json* model = first_option(reply, "model")) {
    for (auto& [v, n] : option_values(*model)) {
      Json m = Json::object();
      m["id"] = v;
      m["name"] = n;
      if (efforts) m["efforts"] = *efforts;
      out.push_back(std::move(m));
    }
    return out;
  }
  if (const Json* models = json_get(reply, "models"))
    if (const Json* list = json_get(*models, "availableModels"); list && list->is_array())
      for (const auto& e : *list) out.push_back(available_model(e));
  return out;
}

}  // namespace zorbel::acp
