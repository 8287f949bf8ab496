/*
 * Resolves typed text, or the thread a caller runs in, to a bot, a group or a group's chat thread.
 * `fetch_bots_and_groups` gets the lists, which callers then pass to `bot_lookup` or
 * `resolve_group` to search. A failed service call comes back as its own error, while a reply of
 * an unexpected shape counts as empty or not found.
 */
#include "device_cli/bot_lookup.h"

#include "base/ascii.h"
#include "base/codec/codec.h"
#include "base/utf8.h"
#include "device_cli/op_args.h"
#include "core/model/i18n/i18n.h"

namespace mirvane::core {

namespace codec = base::codec;

namespace {

// Moves the list out of `reply`, so a key can be read only once. The conversion is all or nothing.
template <class T>
std::vector<T> list_or_empty(codec::Value& reply, std::string_view key) {
  codec::Value* list = reply.is_object() ? reply.find(key) : nullptr;
  if (!list) return {};
  auto read = codec::from_value<std::vector<T>>(std::move(*list));
  return read.ok() ? std::move(read).value() : std::vector<T>{};
}

base::Error group_required() {
  return base::Error(i18n_translate_owned(
      "group is required when not running inside a group chat (use list_groups to see group "
      "names)"));
}

}  // namespace

base::Result<BotsAndGroups> fetch_bots_and_groups(const TargetDevice& device) {
  MIRVANE_TRY(reply, device_call(device, "bots.list", codec::Value::object()));
  BotsAndGroups out;
  out.bots = list_or_empty<Bot>(reply, "bots");
  out.groups = list_or_empty<Group>(reply, "groups");
  return out;
}

// The result points into `bots` and is valid only while that vector lives unchanged. Id and name
// are tested together for each bot, so an earlier bot's name beats a later bot's id.
const Bot* bot_lookup(const std::vector<Bot>& bots, std::string_view typed) {
  // Spaces go first, then the "@"s: "  @@ada " becomes "ada".
  std::string_view text = base::trim_unicode_space(typed);
  while (!text.empty() && text.front() == '@') text.remove_prefix(1);
  for (const auto& b : bots)
    if (b.id == text || base::eq_ignore_ascii_case(b.name, text)) return &b;
  return nullptr;
}

base::Result<Group> resolve_group(const TargetDevice& device, const std::vector<Group>& groups,
                                  const std::optional<std::string>& text,
                                  std::optional<std::uint64_t> thread) {
  const std::string query = text ? trimmed(*text) : std::string();
  // A name that matches nothing is an error and does not fall back to the caller's thread.
  if (!query.empty()) {
    for (const auto& g : groups)
      if (g.id == query || base::eq_ignore_ascii_case(g.name, query)) return g;
    return base::Error(i18n_translate_fmt("group not found: {text}", {{"text", query}}));
  }
  if (!thread) return group_required();
  auto params = json_object({{"thread", *thread}});
  MIRVANE_TRY(reply, device_call(device, "groups.current", params));
  codec::Value* group = reply.is_object() ? reply.find("group") : nullptr;
  if (!group || group->is_null()) return group_required();
  auto read = codec::from_value<Group>(std::move(*group));
  if (!read.ok()) return group_required();
  return std::move(read).value();
}

base::Result<std::uint64_t> find_group_thread(const TargetDevice& device,
                                              std::string_view group_id) {
  auto params = json_object({{"epoch", ""}, {"cursor", 0}});
  MIRVANE_TRY(reply, device_call(device, "threads.changes", params));
  const codec::Value* updates = reply.is_object() ? reply.find("updates") : nullptr;
  if (updates && updates->is_array()) {
    for (const auto& u : updates->as_array()) {
      const codec::Value* meta = u.is_object() ? u.find("meta") : nullptr;
      const codec::Value* group = meta && meta->is_object() ? meta->find("group") : nullptr;
      if (!group) continue;
      const codec::Value* inner = group->is_object() ? group->find("group") : nullptr;
      // The group id may be nested or bare: {"group":{"group":"g1"}} and {"group":"g1"} both give
      // "g1".
      const codec::Value* name = inner && inner->is_string() ? inner
                                 : group->is_string()        ? group
                                                             : nullptr;
      if (!name || name->as_string() != group_id) continue;
      const codec::Value* id = meta->find("id");
      // A matching entry without an unsigned id does not end the search; later entries are still
      // tried.
      if (id && id->is_u64()) return id->as_u64();
    }
  }
  return base::Error(
      i18n_translate_fmt("no active chat thread found for group `{id}`", {{"id", group_id}}));
}

}  // namespace mirvane::core
