#include "core/hub/bots/methods_peers.h"

#include "base/ascii.h"
#include "base/utf8.h"
#include "core/model/bots/bot_records.h"
#include "core/model/bots/chat_fields.h"
#include "core/model/threads/group_message.h"
#include "core/hub/actor/delegation_record.h"
#include "core/hub/bot_state/bot_lookup.h"
#include "core/hub/bots/hub_bots.h"
#include "core/hub/bots/hub_group_send.h"
#include "core/hub/actor/hub_save.h"
#include "core/hub/runs/thread_views.h"
#include "core/model/i18n/i18n.h"
#include "core/model/tasks/schedule_rules.h"
#include "core/model/threads/peer_exchange.h"

#include <optional>
#include <string>

namespace mirvane::core {

namespace codec = base::codec;

namespace {

std::string err(std::string_view text) { return i18n_translate_owned(text); }

std::optional<std::string> str(const codec::Value& p, std::string_view key) {
  const codec::Value* v = p.is_object() ? p.find(key) : nullptr;
  if (!v || !v->is_string()) return std::nullopt;
  return v->as_string();
}

std::string trimmed(const codec::Value& p, std::string_view key) {
  return std::string(base::trim_unicode_space(str(p, key).value_or("")));
}

HubReply peer_message(HubState& s, const HubCtx& ctx, const codec::Value& p,
                      const HubCaller& caller) {
  auto bot_id = str(p, "bot_id");
  if (!bot_id) return err("bot_id is required");
  if (auto bad = check_bot_id(*bot_id)) return err(*bad);
  std::string from_name = trimmed(p, "from_name");
  if (from_name.empty()) from_name = "Teammate";
  const std::string query = trimmed(p, "query");
  if (query.empty()) return err("query is required");
  const std::string context = trimmed(p, "context");
  const std::string text = context.empty() ? query : query + "\n\nContext: " + context;
  auto target = hub_find_bot(s, *bot_id);
  if (!target || target->device) return err("target bot is gone");
  // Checked before anything changes: a caller at the depth limit leaves no
  // message behind.
  NextDelegation delegation = hub_next_delegation(s, caller, target->id);
  if (delegation.refusal) return *std::move(delegation.refusal);

  // The sender: by its bot id, else the first bot of that name.
  std::optional<Bot> sender;
  if (auto from_id = str(p, "from_bot_id")) sender = hub_find_bot(s, *from_id);
  if (!sender)
    for (const auto& b : hub_bots(s))
      if (base::eq_ignore_ascii_case(b.name, from_name)) {
        sender = b;
        break;
      }
  PeerSender from = sender ? PeerSender{sender->name, sender->id, sender->avatar}
                           : PeerSender{from_name, std::nullopt, std::nullopt};

  auto chat = hub_open_bot_chat(s, ctx, target->id);
  if (!chat) return err("target bot chat could not be opened");
  Thread* t = hub_state_thread(s, *chat);
  if (!t) return err("target chat is gone");
  if (!t->group) return err("target chat has no group state");
  GroupMessage m;
  m.text = text;
  m.peer_from = from;
  m.at = static_cast<uint64_t>(utc_now_secs());
  chat_post(*t->group, record_value(m));
  t->updated_at = m.at;
  // Unread until a window shows it, unless one shows it now.
  if (!hub_thread_on_screen(s, *chat, std::nullopt)) s.unread.insert(*chat);

  auto turn = hub_wake_chat_bot(s, ctx, *chat, *target, std::nullopt,
                                std::move(delegation.delegation));
  if (!turn) return err("failed to wake target bot");
  t = hub_state_thread(s, *chat);
  const std::optional<uint64_t> member = t && t->group ? chat_last_topic_thread(*t->group) : std::nullopt;
  if (!member) return err("target bot topic thread missing");
  save_desktop_changes(s);
  hub_emit(ctx, HubEvent::thread_changed(*chat));
  codec::Value out = codec::Value::object();
  out.set("chat_id", codec::Value(*chat));
  out.set("member_thread_id", codec::Value(*member));
  out.set("turn_id", codec::Value(*turn));
  out.set("to_bot_id", codec::Value(target->id));
  out.set("to_name", codec::Value(target->name));
  out.set("to_avatar", codec::Value(target->avatar));
  return out;
}

HubReply record_peer_exchange(HubState& s, const HubCtx& ctx, const codec::Value& p) {
  const codec::Value* source = p.is_object() ? p.find("source_thread") : nullptr;
  if (!source || !source->is_u64()) return err("source_thread is required");
  const uint64_t id = source->as_u64();
  const codec::Value* raw = p.find("exchange");
  auto exchange = codec::from_value<PeerExchange>(raw ? *raw : codec::Value());
  if (!exchange.ok()) return exchange.error().full();
  const PeerExchange& e = exchange.value();
  auto& list = filled(hub_run(s, id).peer_exchanges);
  auto same = std::find_if(list.begin(), list.end(), [&](const PeerExchange& x) { return x.id == e.id; });
  if (same != list.end()) *same = e;
  else list.push_back(e);

  const Thread* t = hub_state_thread(s, id);
  std::optional<uint64_t> parent = t ? t->member_of : std::nullopt;
  if (parent)
    if (Thread* chat = hub_state_thread(s, *parent); chat && chat->group)
      if (chat_replace_direct_message(*chat->group, e.id, record_value(e))) save_desktop_changes(s);
  hub_emit(ctx, HubEvent::thread_changed(parent.value_or(id)));
  codec::Value out = codec::Value::object();
  out.set("ok", codec::Value(true));
  return out;
}

}  // namespace

std::optional<HubReply> hub_peer_method(HubState& s, std::string_view method, const codec::Value& p,
                                        const HubCaller& caller, const HubCtx& ctx) {
  if (method == "bots.peer_message") return peer_message(s, ctx, p, caller);
  if (method == "bots.record_peer_exchange") return record_peer_exchange(s, ctx, p);
  return std::nullopt;
}

}  // namespace mirvane::core
