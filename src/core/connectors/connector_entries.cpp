/*
 * Turns stored connection records into the objects an agent sees, looking up display names by slug
 * and letting only usable text out of the free-form metadata.
 */
#include "core/connectors/connector_entries.h"

namespace mirvane::core {

using base::codec::Value;

namespace {

// Metadata that is not an object, a missing key, a non-string such as 5 and an empty string all
// end in the default Value, so the caller still sets the key, with null.
Value non_empty_string(const Value& metadata, const char* key) {
  const Value* v = metadata.is_object() ? metadata.find(key) : nullptr;
  if (v && v->is_string() && !v->as_string().empty()) return *v;
  return Value();
}

}  // namespace

std::vector<Value> connector_connection_entries(const std::vector<ConnectionInfo>& connections,
                                                const std::map<std::string, std::string>& titles) {
  std::vector<Value> out;
  for (const auto& c : connections) {
    if (c.status == "revoked") continue;
    auto title = titles.find(c.connector);
    Value entry = Value::object();
    entry.set("id", c.id);
    entry.set("connector", c.connector);
    entry.set("title", title != titles.end() ? title->second : c.connector);
    entry.set("status", c.status);
    entry.set("account", non_empty_string(c.metadata, "account_name"));
    entry.set("workspace", non_empty_string(c.metadata, "workspace_name"));
    entry.set("needs_access", c.needs_access);
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace mirvane::core
