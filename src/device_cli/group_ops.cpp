/*
 * Lists, shows, creates and changes bot groups, and sends messages to or stops their chats, giving
 * back pretty-printed JSON text. Operations start from a freshly fetched roster of bots and
 * groups, against which names and ids are resolved; no roster is kept between calls. Changes to an
 * existing group run as callbacks inside edit_group, which compares the record again before
 * saving, while creation saves directly. The first step that fails ends the operation with its
 * error.
 */
#include "device_cli/group_ops.h"

#include "base/codec/codec.h"
#include "core/model/bots/bot_records.h"
#include "device_cli/bot_lookup.h"
#include "device_cli/op_args.h"
#include "core/model/i18n/i18n.h"
#include "core/model/threads/user_message.h"

#include <algorithm>
#include <functional>

namespace mirvane::core {

namespace codec = base::codec;

namespace {

// The pointer leads into the given vector, so it holds only while that roster is neither changed
// nor destroyed. Null means that no bot has the id.
const Bot* bot_by_id(const std::vector<Bot>& bots, std::string_view id) {
  for (const auto& b : bots)
    if (b.id == id) return &b;
  return nullptr;
}

bool has_member(const Group& g, std::string_view id) {
  return std::find(g.bots.begin(), g.bots.end(), id) != g.bots.end();
}

// The group a caller means and its chat thread.
struct Located {
  Group group;
  std::uint64_t thread = 0;
};

// Fails when the chat thread can't be found, because sending and stopping have nothing to address
// without it. group_ops_show tolerates that case and so doesn't use this function.
base::Result<Located> locate(const TargetDevice& device, const GroupText& text, CallerThread thread) {
  MIRVANE_TRY(roster, fetch_bots_and_groups(device));
  MIRVANE_TRY(group, resolve_group(device, roster.groups, text, thread));
  MIRVANE_TRY(chat, find_group_thread(device, group.id));
  return Located{std::move(group), chat};
}

// Sends the whole group record, not a patch, so fields the caller didn't touch must already hold
// their current values.
base::Result<codec::Value> save(const TargetDevice& device, const Group& group) {
  MIRVANE_TRY(record, codec::to_value(group));
  auto params = json_object({{"group", std::move(record)}, {"workspace", codec::Value()}});
  return device_call(device, "groups.save", params);
}

base::Result<std::string> saved_text(const TargetDevice& device, const Group& group) {
  MIRVANE_TRY(reply, save(device, group));
  return pretty_text(reply);
}

// A change to one group: it may refuse with an error.
using Change = std::function<base::Status(const std::vector<Bot>&, Group&)>;
// Runs once on the roster before the group is resolved.
using Precheck = std::function<base::Status(const std::vector<Bot>&)>;

// Resolves the group, changes it and saves it, re-reading it right before
// the save and starting over from the newer record when it changed.
base::Result<codec::Value> edit_group(const TargetDevice& device, const GroupText& text,
                                      CallerThread thread, const Change& change,
                                      const Precheck& precheck = {}) {
  MIRVANE_TRY(first, fetch_bots_and_groups(device));
  BotsAndGroups roster = std::move(first);
  // Comes before the group is resolved, so an error from the precheck wins over one about the
  // group. It isn't repeated in later rounds.
  if (precheck) MIRVANE_TRY_STATUS(precheck(roster.bots));
  MIRVANE_TRY(read, resolve_group(device, roster.groups, text, thread));
  Group current = std::move(read);
  for (int round = 0; round < kGroupEditRounds; ++round) {
    // The change works on a copy, since the untouched record is needed below to tell whether the
    // group changed meanwhile.
    Group changed = current;
    MIRVANE_TRY_STATUS(change(roster.bots, changed));
    MIRVANE_TRY(again, fetch_bots_and_groups(device));
    const Group* now = nullptr;
    for (const auto& g : again.groups)
      if (g.id == current.id) now = &g;
    // A group the list does not hold (a thread's group chat known only to
    // "groups.current") cannot be compared: it is saved as changed.
    if (!now || *now == current) return save(device, changed);
    // Another edit got in between: the changed copy is dropped and the next round applies the
    // change to this newer record. The record is copied first because now points into again, which
    // the next line moves from.
    current = *now;
    roster = std::move(again);
  }
  // Reached when the record differed at the re-read in every round; nothing has been saved.
  return base::Error(
      i18n_translate_fmt("group `{id}` keeps changing; try again", {{"id", current.id}}));
}

base::Error lead_not_found(std::string_view text) {
  return base::Error(i18n_translate_fmt("lead bot not found: {text}", {{"text", text}}));
}

}  // namespace

base::Result<std::string> group_ops_list(const TargetDevice& device) {
  MIRVANE_TRY(roster, fetch_bots_and_groups(device));
  codec::Value groups = codec::Value::array();
  for (const auto& g : roster.groups) {
    codec::Value members = codec::Value::array();
    for (const auto& id : g.bots) {
      // A group can still hold the id of a bot that the roster lacks. Such a member is listed with
      // a placeholder name instead of being skipped.
      const Bot* b = bot_by_id(roster.bots, id);
      members.push_back(json_object({{"id", id}, {"name", b ? b->name : std::string("(removed)")}}));
    }
    // A lead missing from the roster keeps its id in lead_bot while lead_name is null; with no
    // lead set, both are null.
    const Bot* lead = g.lead_bot ? bot_by_id(roster.bots, *g.lead_bot) : nullptr;
    groups.push_back(json_object(
        {{"id", g.id},
         {"name", g.name},
         {"description", g.description},
         {"rules", g.rules},
         {"folder", g.folder ? codec::Value(g.folder->string()) : codec::Value()},
         {"lead_bot", g.lead_bot ? codec::Value(*g.lead_bot) : codec::Value()},
         {"lead_name", lead ? codec::Value(lead->name) : codec::Value()},
         {"members", std::move(members)}}));
  }
  return pretty_text(json_object({{"groups", std::move(groups)}}));
}

base::Result<std::string> group_ops_show(const TargetDevice& device, const GroupText& text,
                                         CallerThread thread) {
  MIRVANE_TRY(roster, fetch_bots_and_groups(device));
  MIRVANE_TRY(group, resolve_group(device, roster.groups, text, thread));
  MIRVANE_TRY(record, codec::to_value(group));
  // A group without a chat thread (or a failed search) is shown without.
  if (auto chat = find_group_thread(device, group.id); chat.ok()) record.set("thread_id", *chat);
  return pretty_text(record);
}

base::Result<std::string> group_ops_say(const TargetDevice& device, const GroupText& text,
                                        CallerThread thread, std::string_view message) {
  MIRVANE_TRY(found, locate(device, text, thread));
  // The text is wrapped as a user message and serialized before sending, so a failure here means
  // nothing was sent.
  MIRVANE_TRY(encoded, UserMessage::from_text(std::string(message)).serialize());
  auto params = json_object({{"id", found.thread}, {"message", std::move(encoded)}});
  MIRVANE_TRY(sent, device_call(device, "bots.send", params));
  return pretty_text(json_object({{"sent", true},
                                  {"group", found.group.name},
                                  {"thread_id", found.thread},
                                  {"turns", member_or_null(sent, "turns")}}));
}

base::Result<std::string> group_ops_stop(const TargetDevice& device, const GroupText& text,
                                         CallerThread thread) {
  MIRVANE_TRY(found, locate(device, text, thread));
  // The reply's content is not used, but its error is: "stopped" is reported only after the call
  // succeeded.
  MIRVANE_TRY(reply, device_call(device, "bots.stop", json_object({{"id", found.thread}})));
  (void)reply;
  return pretty_text(json_object(
      {{"stopped", true}, {"group", found.group.name}, {"thread_id", found.thread}}));
}

// Name and list are checked before the roster is fetched, so a call lacking either costs no
// request. The group is saved only after members and lead have passed their checks too.
base::Result<std::string> group_ops_create(const TargetDevice& device, const codec::Value& args) {
  auto name = arg_trimmed(args, "name");
  if (!name) return base::Error(i18n_translate_owned("name is required"));
  const codec::Value* list = args.is_object() ? args.find("bots") : nullptr;
  if (!list || !list->is_array())
    return base::Error(i18n_translate_owned("bots array (2\u20136 bot names or ids) is required"));
  MIRVANE_TRY(roster, fetch_bots_and_groups(device));
  std::vector<std::string> members;
  for (const auto& entry : list->as_array()) {
    if (!entry.is_string())
      return base::Error(i18n_translate_owned("each entry in bots must be a string"));
    const Bot* b = bot_lookup(roster.bots, entry.as_string());
    if (!b)
      return base::Error(i18n_translate_fmt("bot not found: {text}", {{"text", entry.as_string()}}));
    // Duplicates are compared by the id found, not by the text given. A bot listed once by name
    // and once by id becomes one member, at its first position.
    if (std::find(members.begin(), members.end(), b->id) == members.end()) members.push_back(b->id);
  }
  // Counts the unique members, so this has to follow the loop: three entries that name two bots
  // count as 2.
  if (members.size() < kMinGroupBots || members.size() > kMaxGroupBots)
    return base::Error(i18n_translate_fmt("a group needs {min}\u2013{max} unique bots (got {n})",
                                          {{"min", std::to_string(kMinGroupBots)},
                                           {"max", std::to_string(kMaxGroupBots)},
                                           {"n", std::to_string(members.size())}}));
  std::optional<std::filesystem::path> folder;
  if (auto f = arg_trimmed(args, "folder")) folder = std::filesystem::path(*f);
  Group group = group_new(*name, members, std::move(folder));
  if (auto d = arg_text(args, "description")) group.description = trimmed(*d);
  if (auto r = arg_text(args, "rules")) group.rules = trimmed(*r);
  // Without a lead argument, lead_bot stays as group_new left it.
  if (auto lead_text = arg_trimmed(args, "lead")) {
    const Bot* lead = bot_lookup(roster.bots, *lead_text);
    if (!lead) return lead_not_found(*lead_text);
    if (!has_member(group, lead->id))
      return base::Error(i18n_translate_fmt("lead bot '{name}' must be a member of the group",
                                            {{"name", lead->name}}));
    group.lead_bot = lead->id;
  }
  return saved_text(device, group);
}

base::Result<std::string> group_ops_update(const TargetDevice& device, const codec::Value& args,
                                           CallerThread thread) {
  // May run several times, each time on a fresh copy and the roster of that round. It takes its
  // input only from args, so every run applies the same edits. An error discards the copy,
  // including the fields already set.
  auto change = [&](const std::vector<Bot>& bots, Group& g) -> base::Status {
    if (auto name = arg_trimmed(args, "name")) g.name = *name;
    if (auto d = arg_text(args, "description")) g.description = trimmed(*d);
    if (auto r = arg_text(args, "rules")) g.rules = trimmed(*r);
    // A missing key leaves the folder alone, null or a blank string clears it, and other text
    // replaces it. A value of another type is ignored.
    if (const codec::Value* folder = args.is_object() ? args.find("folder") : nullptr) {
      if (folder->is_null()) {
        g.folder.reset();
      } else if (folder->is_string()) {
        std::string f = trimmed(folder->as_string());
        if (f.empty()) g.folder.reset();
        else g.folder = std::filesystem::path(f);
      }
    }
    if (auto lead_text = arg_trimmed(args, "lead")) {
      const Bot* lead = bot_lookup(bots, *lead_text);
      if (!lead) return lead_not_found(*lead_text);
      // The name was set above, so the error below shows the new group name if the same call
      // renames the group.
      if (!has_member(g, lead->id))
        return base::Error(i18n_translate_fmt("lead bot '{bot}' is not a member of group '{group}'",
                                              {{"bot", lead->name}, {"group", g.name}}));
      g.lead_bot = lead->id;
    }
    return base::ok_status();
  };
  MIRVANE_TRY(reply, edit_group(device, arg_text(args, "group"), thread, change));
  return pretty_text(reply);
}

base::Result<std::string> group_ops_set_member(const TargetDevice& device, const codec::Value& args,
                                               CallerThread thread, bool add) {
  auto text = arg_trimmed(args, "bot");
  if (!text) return base::Error(i18n_translate_owned("bot (name or id) is required"));
  // Filled by find_bot and dereferenced by change, which relies on edit_group running the precheck
  // before the first change.
  std::optional<Bot> bot;
  auto find_bot = [&](const std::vector<Bot>& bots) -> base::Status {
    const Bot* b = bot_lookup(bots, *text);
    if (!b) return base::Error(i18n_translate_fmt("bot not found: {text}", {{"text", *text}}));
    // Copied, because b points into a roster that edit_group replaces when it starts another
    // round, and the name is still needed for the answer.
    bot = *b;
    return base::ok_status();
  };
  auto change = [&](const std::vector<Bot>&, Group& g) -> base::Status {
    if (add) {
      // Tested before the size limit, so adding a present member succeeds even in a full group.
      // The record is then saved unchanged and the answer still says "added".
      if (has_member(g, bot->id)) return base::ok_status();
      if (g.bots.size() >= kMaxGroupBots)
        return base::Error(i18n_translate_fmt(
            "group '{group}' already has the maximum of {n} bots",
            {{"group", g.name}, {"n", std::to_string(kMaxGroupBots)}}));
      g.bots.push_back(bot->id);
      return base::ok_status();
    }
    if (!has_member(g, bot->id))
      return base::Error(i18n_translate_fmt("bot '{bot}' is not in group '{group}'",
                                            {{"bot", bot->name}, {"group", g.name}}));
    // Tested before the removal, hence "<=": with a minimum of 2, a group of two refuses while a
    // group of three may shrink to two.
    if (g.bots.size() <= kMinGroupBots)
      return base::Error(i18n_translate_fmt(
          "group '{group}' must keep at least {n} bots",
          {{"group", g.name}, {"n", std::to_string(kMinGroupBots)}}));
    std::erase(g.bots, bot->id);
    // Runs after the erase so that front() can't be the bot just removed. With members a, b, c and
    // lead a, removing a makes b the lead; removing c leaves the lead as it is.
    if (g.lead_bot == bot->id) {
      if (g.bots.empty()) g.lead_bot.reset();
      else g.lead_bot = g.bots.front();
    }
    return base::ok_status();
  };
  MIRVANE_TRY(reply, edit_group(device, arg_text(args, "group"), thread, change, find_bot));
  // Name and members are taken from the saved record in the reply, not from the local copy. If the
  // reply has no group, both are null. The pointer leads into reply, which must outlive it.
  const codec::Value* saved = reply.is_object() ? reply.find("group") : nullptr;
  return pretty_text(
      json_object({{"action", add ? "added" : "removed"},
                   {"bot", bot->name},
                   {"group", saved ? member_or_null(*saved, "name") : codec::Value()},
                   {"chat_id", member_or_null(reply, "id")},
                   {"members", saved ? member_or_null(*saved, "bots") : codec::Value()}}));
}

}  // namespace mirvane::core
