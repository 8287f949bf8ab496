/*
 * Reads the model and effort choices out of an agent's JSON reply. Lookups start at first_option,
 * which finds a config option by its category, and option_values turns that option's choices into
 * pairs. Where a reply can state models in two shapes, "configOptions" is tried before "models".
 */
#include "zorbel/agents/acp/config.h"

namespace zorbel::acp {
namespace {

// The result points into reply, so it must not outlive it. If several options share a category,
// the first in array order wins.
const Value* first_option(const Value& reply, std::string_view category) {
  const Value* opts = codec::member(reply, "configOptions");
  if (!opts || !opts->is_array()) return nullptr;
  for (const auto& o : opts->as_array()) {
    const std::string* c = json_str(o, "category");
    if (c && *c == category) return &o;
  }
  return nullptr;
}

}  // namespace

std::vector<std::pair<Value, Value>> option_values(const Value& option) {
  std::vector<std::pair<Value, Value>> out;
  const Value* list = codec::member(option, "options");
  if (!list || !list->is_array()) return out;
  for (const auto& entry : list->as_array()) {
    // An entry with its own "options" array is a group: its children are emitted, the group itself
    // is not. Only one level is opened.
    const Value* group = codec::member(entry, "options");
    if (group && group->is_array()) {
      for (const auto& sub : group->as_array())
        out.emplace_back(json_or_null(sub, "value"), json_or_null(sub, "name"));
    } else {
      out.emplace_back(json_or_null(entry, "value"), json_or_null(entry, "name"));
    }
  }
  return out;
}

std::optional<std::string> current_model(const Value& reply) {
  // A model option without a string "currentValue" does not end the search; "models" is still
  // tried.
  if (const Value* opt = first_option(reply, "model"))
    if (const std::string* v = json_str(*opt, "currentValue")) return *v;
  if (const Value* models = codec::member(reply, "models"))
    if (const std::string* v = json_str(*models, "currentModelId")) return *v;
  return std::nullopt;
}

std::optional<std::pair<std::string, std::string>> effort_choice(const Value& reply,
                                                                 std::string_view effort) {
  const Value* opt = first_option(reply, "thought_level");
  if (!opt) return std::nullopt;
  std::vector<std::string> values;
  for (auto& [v, n] : option_values(*opt))
    if (v.is_string()) values.push_back(v.as_string());
  std::optional<std::string> choice;
  for (const auto& v : values)
    if (v == effort) {
      choice = v;
      break;
    }
  // An exact match wins, so a listed "max" is taken as it is. With low, medium, high, "max" gives
  // "high" while an unlisted "minimal" gives nothing.
  if (!choice && effort == "max" && !values.empty()) choice = values.back();
  const std::string* id = json_str(*opt, "id");
  if (!choice || !id) return std::nullopt;
  return std::pair(*id, *choice);
}

Value available_model(const Value& entry) {
  Value m = Value::object();
  m.set("id", json_or_null(entry, "modelId"));
  m.set("name", json_or_null(entry, "name"));
  m.set("description", json_or_null(entry, "description"));
  return m;
}

std::vector<Value> parse_config_options(const Value& reply) {
  std::optional<Value> efforts;
  // A missing option leaves "efforts" off every record; one without choices gives an empty array.
  if (const Value* thought = first_option(reply, "thought_level")) {
    efforts = Value::array();
    for (auto& [v, n] : option_values(*thought)) efforts->push_back(v);
  }
  std::vector<Value> out;
  if (const Value* model = first_option(reply, "model")) {
    for (auto& [v, n] : option_values(*model)) {
      Value m = Value::object();
      m.set("id", v);
      m.set("name", n);
      if (efforts) m.set("efforts", *efforts);
      out.push_back(std::move(m));
    }
    // Returns even with no models collected, so a model option always hides "models".
    return out;
  }
  if (const Value* models = codec::member(reply, "models"))
    if (const Value* list = codec::member(*models, "availableModels"); list && list->is_array())
      for (const auto& e : list->as_array()) out.push_back(available_model(e));
  return out;
}

}  // namespace zorbel::acp
