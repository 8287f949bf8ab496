/*
 * Carries out the bot operations: finds the bot where one is named, builds the parameters as JSON,
 * calls the service and returns indented text. The roster is fetched anew for each lookup, and the
 * calls that follow use the id of the bot found, not the typed text. `named_bot` takes plain text
 * and `argument_bot` reads the argument object; they word their errors differently. A failed step
 * ends the operation before any later call, except in the listing, which goes on without the bots.
 */
#include "device_cli/bot_ops.h"

#include "base/codec/codec.h"
#include "core/model/bots/bot_records.h"
#include "device_cli/bot_lookup.h"
#include "device_cli/op_args.h"
#include "core/model/i18n/i18n.h"
#include "core/model/threads/user_message.h"
#include "zorbel/agents/catalog.h"
#include "zorbel/config.h"

namespace mirvane::core {

namespace codec = base::codec;

namespace {

// A configuration that cannot be loaded is replaced by a default one, so the listing can still ask
// for the catalogue.
zorbel::Config agent_config() {
  auto loaded = zorbel::zorbel_load_config();
  return loaded.ok() ? std::move(loaded).value() : zorbel::Config{};
}

// The bot a text names, or "bot `<text>` not found" with the text as given.
base::Result<Bot> named_bot(const TargetDevice& device, std::string_view text) {
  MIRVANE_TRY(roster, fetch_bots_and_groups(device));
  if (const Bot* b = bot_lookup(roster.bots, text)) return *b;
  return base::Error(i18n_translate_fmt("bot `{text}` not found", {{"text", text}}));
}

// The bot of the `bot` argument: "bot (name or id) is required", "bot not
// found: <trimmed>".
base::Result<Bot> argument_bot(const TargetDevice& device, const codec::Value& args) {
  // A missing, blank or non-text argument gives no value here, so all three count as not given.
  auto text = arg_trimmed(args, "bot");
  if (!text) return base::Error(i18n_translate_owned("bot (name or id) is required"));
  MIRVANE_TRY(roster, fetch_bots_and_groups(device));
  if (const Bot* b = bot_lookup(roster.bots, *text)) return *b;
  return base::Error(i18n_translate_fmt("bot not found: {text}", {{"text", *text}}));
}

base::Result<std::string> pretty_reply(const TargetDevice& device, std::string_view method,
                                       const codec::Value& params) {
  MIRVANE_TRY(reply, device_call(device, method, params));
  return pretty_text(reply);
}

}  // namespace

base::Result<std::string> bot_ops_list(const TargetDevice& device) {
  codec::Value peers = codec::Value::array();
  auto reply = device_call(device, "bots.list", codec::Value::object());
  if (reply.ok()) {
    // Reads the raw reply instead of decoded `Bot` records, so one unreadable bot does not empty
    // the list. An `agent` of 5 is shown as 5.
    const codec::Value* bots = reply->is_object() ? reply->find("bots") : nullptr;
    if (bots && bots->is_array()) {
      for (const auto& b : bots->as_array()) {
        // Each bot gets the same six keys; a member the service left out appears as null.
        peers.push_back(json_object({{"kind", "bot"},
                                     {"id", member_or_null(b, "id")},
                                     {"name", member_or_null(b, "name")},
                                     {"description", member_or_null(b, "description")},
                                     {"agent", member_or_null(b, "agent")},
                                     {"model", member_or_null(b, "model")}}));
      }
    }
  }
  for (const auto& agent : zorbel::agent_catalog(agent_config())) {
    peers.push_back(json_object(
        {{"kind", "agent"},
         {"id", agent.id},
         {"name", agent.name},
         {"description", i18n_translate_fmt("Local coding agent ({name})", {{"name", agent.name}})}}));
  }
  return pretty_text(json_object({{"peers", std::move(peers)}}));
}

base::Result<std::string> bot_ops_show(const TargetDevice& device, std::string_view bot) {
  MIRVANE_TRY(found, named_bot(device, bot));
  // The decoded record is encoded again, so members that `Bot` does not hold are dropped from the
  // output.
  MIRVANE_TRY(record, codec::to_value(found));
  return pretty_text(record);
}

base::Result<std::string> bot_ops_create(const TargetDevice& device, const codec::Value& args) {
  auto name = arg_trimmed(args, "name");
  if (!name) return base::Error(i18n_translate_owned("name is required"));
  BotProfile profile;
  profile.name = *name;
  // Avatar and description are sent even when empty. Instructions, agent and model stay unset when
  // blank, and an unset one is left out of the encoded profile.
  profile.avatar = trimmed(arg_text(args, "avatar").value_or(""));
  profile.description = trimmed(arg_text(args, "description").value_or(""));
  profile.instructions = arg_trimmed(args, "instructions");
  profile.agent = arg_trimmed(args, "agent");
  profile.model = arg_trimmed(args, "model");
  // Blank counts as missing, so "  " becomes "edit". Other text goes on as typed, and the same
  // value is sent both inside the profile and beside it.
  const std::string access = arg_trimmed(args, "access").value_or("edit");
  profile.access = access;
  MIRVANE_TRY(encoded, codec::to_value(profile));
  auto params = json_object({{"profile", std::move(encoded)},
                             {"preferred_agent", codec::Value()},
                             {"access", access},
                             {"workspace", codec::Value()}});
  return pretty_reply(device, "bots.create", params);
}

base::Result<std::string> bot_ops_update(const TargetDevice& device, const codec::Value& args) {
  MIRVANE_TRY(bot, argument_bot(device, args));
  // The refusal comes before the profile is built, so nothing is sent for a cloud bot.
  if (bot.cloud)
    return base::Error(i18n_translate_owned(
        "Cloud agents are managed on Brindlow and cannot be edited locally."));
  BotProfile profile;
  // A blank name or avatar keeps the bot's current one, so neither can be cleared this way.
  profile.name = arg_trimmed(args, "name").value_or(bot.name);
  profile.avatar = arg_trimmed(args, "avatar").value_or(bot.avatar);
  // `arg_text` tells an empty text from a missing one: "" clears the description, while no
  // argument resends the current one.
  auto description = arg_text(args, "description");
  profile.description = description ? trimmed(*description) : bot.description;
  // Blank instructions are sent as "", and missing ones are left out of the profile.
  if (auto instructions = arg_text(args, "instructions")) profile.instructions = trimmed(*instructions);
  // These three are not filled in from the current bot. A blank or missing value leaves the key
  // out of the request.
  profile.agent = arg_trimmed(args, "agent");
  profile.model = arg_trimmed(args, "model");
  profile.access = arg_trimmed(args, "access");
  MIRVANE_TRY(encoded, codec::to_value(profile));
  auto params = json_object({{"id", bot.id}, {"profile", std::move(encoded)}});
  return pretty_reply(device, "bots.edit_profile", params);
}

base::Result<std::string> bot_ops_delete(const TargetDevice& device, const codec::Value& args) {
  MIRVANE_TRY(bot, argument_bot(device, args));
  auto params = json_object({{"id", bot.id}});
  MIRVANE_TRY(reply, device_call(device, "bots.delete", params));
  // The answer names the bot by its stored name, so deleting "@Ada" reports "Ada".
  return pretty_text(json_object({{"deleted", bot.name}, {"id", bot.id}, {"result", reply}}));
}

base::Result<std::string> bot_ops_memory_get(const TargetDevice& device, std::string_view bot) {
  MIRVANE_TRY(found, named_bot(device, bot));
  return pretty_reply(device, "bots.memory_get", json_object({{"id", found.id}}));
}

base::Result<std::string> bot_ops_memory_set(const TargetDevice& device, std::string_view bot,
                                             std::string_view content) {
  MIRVANE_TRY(found, named_bot(device, bot));
  return pretty_reply(device, "bots.memory_set",
                      json_object({{"id", found.id}, {"content", content}}));
}

base::Result<std::string> bot_ops_chat(const TargetDevice& device, std::string_view bot,
                                       std::string_view message) {
  MIRVANE_TRY(found, named_bot(device, bot));
  MIRVANE_TRY(chat, device_call(device, "bots.chat", json_object({{"id", found.id}})));
  std::optional<std::uint64_t> thread_id;
  if (chat.is_object()) {
    const codec::Value* thread = chat.find("thread");
    // The thread id is accepted in three places, and the first unsigned number wins. With
    // {"thread":{"id":77},"thread_id":1} the result is 77; a text id such as "x" is passed over.
    const codec::Value* candidates[] = {thread && thread->is_object() ? thread->find("id") : nullptr,
                                        chat.find("thread_id"), chat.find("id")};
    for (const codec::Value* c : candidates) {
      if (c && c->is_u64()) {
        thread_id = c->as_u64();
        break;
      }
    }
  }
  // Without a thread id the operation stops here, before any message is sent.
  if (!thread_id)
    return base::Error(
        i18n_translate_fmt("failed to open chat for bot `{name}`", {{"name", found.name}}));
  // The text is wrapped as a user message first, so "hi there" travels as {"text":"hi there"}.
  MIRVANE_TRY(encoded, UserMessage::from_text(std::string(message)).serialize());
  auto params = json_object({{"id", *thread_id}, {"message", std::move(encoded)}});
  MIRVANE_TRY(sent, device_call(device, "bots.send", params));
  return pretty_text(json_object({{"sent", true},
                                  {"bot", found.name},
                                  {"thread_id", *thread_id},
                                  {"turns", member_or_null(sent, "turns")}}));
}

}  // namespace mirvane::core
