/*
 * Converts raw JSON records to typed bots and groups, passing over unreadable ones silently so
 * that one bad entry does not hide the rest.
 */
#include "core/model/bots/bot_list.h"

#include <utility>

namespace mirvane::core {

std::vector<Bot> bots_of_records(const std::vector<base::codec::Value>& records) {
  std::vector<Bot> out;
  for (const auto& v : records)
    if (auto b = Bot::from_json_value(v); b.ok()) out.push_back(std::move(b).value());
  return out;
}

std::optional<Bot> bot_of_records(const std::vector<base::codec::Value>& records, std::string_view id) {
  for (const auto& v : records) {
    const auto* m = v.is_object() ? v.find("id") : nullptr;
    // The raw id is compared before the full conversion. If a matching record then fails to read,
    // the search goes on to later records with that id.
    if (!m || !m->is_string() || m->as_string() != id) continue;
    if (auto b = Bot::from_json_value(v); b.ok()) return std::move(b).value();
  }
  return std::nullopt;
}

std::vector<Group> groups_of_records(const std::vector<base::codec::Value>& records) {
  std::vector<Group> out;
  for (const auto& v : records)
    if (auto g = group_from_value(v); g.ok()) out.push_back(std::move(g).value());
  return out;
}

}  // namespace mirvane::core
