/*
 * Turns a desktop action into a hub method name with parameters, runs that method and picks the
 * action's result out of its reply. Saving a whole bot record takes another path: it is checked
 * and stored here directly, after the memory edit that may come with it. A failure travels back as
 * a string and a success as a value, and only a success is followed by a change notice.
 */
#include "core/hub/bots/desktop_bot_actions.h"

#include "base/codec/members.h"
#include "base/files.h"
#include "base/utf8.h"
#include "core/hub/bot_state/bot_memory.h"
#include "core/hub/actor/caller_gate.h"
#include "core/hub/bot_state/bot_lookup.h"
#include "core/hub/bots/hub_bots.h"
#include "core/hub/bots/methods_bots.h"
#include "core/model/i18n/i18n.h"

#include <fmt/format.h>

#include <system_error>

namespace mirvane::core {

namespace codec = base::codec;
using K = Action::Kind;

namespace {

std::string err(std::string_view text) { return i18n_translate_owned(text); }

// The result is a value rather than a pointer, so calls can be nested, as for the "id" inside
// "bot". A missing member and an explicit null look the same to the caller.
codec::Value member_or_null(const codec::Value& v, std::string_view key) {
  const codec::Value* m = codec::member(v, key);
  return m ? *m : codec::Value();
}

codec::Value object(std::initializer_list<std::pair<const char*, codec::Value>> members) {
  codec::Value v = codec::Value::object();
  for (const auto& [k, m] : members) v.set(k, m);
  return v;
}

// The method a bot or group action runs here, with its parameters.
struct MethodCall {
  std::string_view method;
  codec::Value params;
};

std::optional<MethodCall> method_call_of(const Action& a) {
  switch (a.kind) {
    case K::CreateBot:
      return MethodCall{"bots.create", a.record};
    case K::ImportCloudBots: {
      // Run here, the imported bots belong to this device.
      codec::Value p = a.record;
      p.set("device", codec::Value());
      return MethodCall{"bots.import_cloud", std::move(p)};
    }
    case K::SyncZariBot:
      return MethodCall{"bots.sync_zari_bot", a.record};
    case K::DeleteZariBot:
      return MethodCall{"bots.delete_zari_bot", a.record};
    case K::EditBotProfile:
      return MethodCall{"bots.edit_profile", a.record};
    case K::DeleteBot:
      return MethodCall{"bots.delete", object({{"id", codec::Value(a.text)}})};
    case K::BotChat:
      return MethodCall{"bots.chat", object({{"id", codec::Value(a.text)}})};
    case K::SaveGroup:
      return MethodCall{"groups.save", a.record};
    case K::SendToGroup: {
      // An absent message goes out as null. The base::Result around that null gives both branches
      // of the conditional the same type.
      auto message = a.message ? codec::to_value(*a.message) : base::Result<codec::Value>(codec::Value());
      return MethodCall{"bots.send", object({{"id", codec::Value(a.thread)},
                                             {"message", message.ok() ? *message : codec::Value()}})};
    }
    case K::StopGroup:
      return MethodCall{"bots.stop", object({{"id", codec::Value(a.thread)}})};
    default:
      return std::nullopt;
  }
}

// The action's result out of the method's reply.
codec::Value result_of(K kind, const codec::Value& reply) {
  switch (kind) {
    case K::CreateBot:
      return member_or_null(member_or_null(reply, "bot"), "id");
    case K::ImportCloudBots:
      return member_or_null(reply, "bots");
    case K::SyncZariBot:
      return member_or_null(reply, "bot");
    case K::BotChat:
    case K::SaveGroup:
      return member_or_null(reply, "id");
    case K::SendToGroup:
      return member_or_null(reply, "turns");
    // Kinds with nothing to report, such as DeleteBot and StopGroup, give null, which still counts
    // as a success.
    default:
      return codec::Value();
  }
}

// The store is changed last, so a refusal at any earlier step leaves the bot's record as it was.
HubReply save_bot(HubState& s, const HubCtx& ctx, const codec::Value& record) {
  auto read = Bot::from_json_value(member_or_null(record, "bot"));
  if (!read.ok()) return read.error().full();
  Bot bot = std::move(read).value();
  // The ID is checked before it is used to look up the record or to form the path of the memory
  // file.
  if (auto bad = check_bot_id(bot.id)) return err(*bad);
  if (bot.device) return err("bot belongs to another device");
  // Both the stored and the sent record are examined, so leaving the cloud reference out of the
  // sent one does not make a cloud bot editable. The Zari test only selects the wording of the
  // refusal.
  const auto stored = hub_find_bot(s, bot.id);
  const bool zari = (stored && bot_is_zari_bot(*stored)) || bot_is_zari_bot(bot);
  if (bot.cloud || (stored && stored->cloud))
    return err(zari ? "Zari Bots are managed in Settings → Integrations and cannot be edited here."
                    : "Cloud agents are managed on Brindlow and cannot be edited locally.");
  const codec::Value* memory = codec::member(record, "memory");
  // The pair is the text the editor started from, then the new text. With any other shape, null
  // included, the memory is left alone and just the record is saved.
  if (memory && memory->is_array() && memory->as_array().size() == 2) {
    const auto& pair = memory->as_array();
    if (auto e = write_bot_memory(bot.id, pair[0].as_string(), pair[1].as_string())) return *e;
  }
  hub_bot_save(s, ctx, std::move(bot));
  return codec::Value();
}

}  // namespace

bool bot_is_zari_bot(const Bot& bot) { return bot.cloud && bot.cloud->provider == "zari_bot"; }

std::optional<std::string> write_bot_memory(std::string_view bot, const std::string& base_text,
                                            const std::string& text) {
  auto path = bot_memory_path(bot);
  if (!path.ok()) return path.error().full();
  std::error_code ec;
  std::string current;
  // For a missing file exists() gives false and leaves ec clear, so current stays empty. False
  // with ec set means the path could not be examined, which must not pass for an empty memory.
  if (std::filesystem::exists(*path, ec)) {
    auto read = base::read_file(*path);
    if (!read.ok()) return read.error().full();
    if (!base::is_valid_utf8(*read))
      return fmt::format("cannot read {}: the text is not valid UTF-8", path->string());
    current = std::move(read).value();
  } else if (ec) {
    return fmt::format("cannot read {}: {}", path->string(), ec.message());
  }
  // This comes before the comparison with the base text, so repeating a finished save succeeds:
  // with "b" in the file, base "a" and text "b", nothing is written and no conflict is reported.
  if (current == text) return std::nullopt;
  if (current != base_text)
    return err("This bot's memory changed. Reopen its settings to edit the latest memory.");
  std::filesystem::create_directories(path->parent_path(), ec);
  if (ec) return fmt::format("cannot create {}: {}", path->parent_path().string(), ec.message());
  if (auto st = base::write_file_atomic(*path, text); !st.ok()) return st.error().full();
  return std::nullopt;
}

std::optional<HubReply> apply_bot_action(HubActor& hub, const Action& a, const HubCtx& ctx) {
  if (a.kind == K::SaveBot) {
    HubReply r = save_bot(hub.state, ctx, a.record);
    if (std::holds_alternative<codec::Value>(r)) hub_touch(ctx);
    return r;
  }
  auto call = method_call_of(a);
  if (!call) return std::nullopt;
  // The desktop acts as the user: no calling thread limits the rights.
  auto reply = hub_bot_method(hub, call->method, call->params, CallerVerdict{}, HubCaller{}, ctx);
  // An empty optional means the method was not run at all, whereas a string inside it is the
  // method's own error. Both return before the change notice.
  if (!reply) return HubReply(fmt::format("{} is not available", Action::kind_name(a.kind)));
  if (auto* e = std::get_if<std::string>(&*reply)) return HubReply(*e);
  hub_touch(ctx);
  return HubReply(result_of(a.kind, std::get<codec::Value>(*reply)));
}

}  // namespace mirvane::core
