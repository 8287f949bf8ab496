#include "device_cli/peer_ops.h"

#include "base/ascii.h"
#include "base/codec/codec.h"
#include "base/utf8.h"
#include "device_cli/op_args.h"
#include "device_cli/thread_feed.h"
#include "device_cli/thread_ops.h"
#include "core/model/i18n/i18n.h"
#include "core/model/threads/thread_paths.h"
#include "kestun/direct_message.h"
#include "kestun/model.h"
#include "zorbel/agents/catalog.h"
#include "zorbel/config.h"

namespace mirvane::core {

namespace codec = base::codec;

namespace {

// The peer a target resolves to.
struct Peer {
  std::string resolved_id;  // what the delegation check compares
  std::optional<std::string> bot_id;
  std::string display_name;
  std::optional<std::string> avatar;
  std::optional<std::string> agent;
  std::optional<std::string> model;
  std::optional<std::string> access;
  std::optional<std::string> project;
};

// The first bot of "bots.list" whose id is the target or whose name is it
// apart from ASCII case. The list is read loosely: any failure means none.
std::optional<Peer> find_bot_peer(const TargetDevice& device, const std::string& target,
                                  const std::optional<std::string>& project) {
  auto reply = device_call(device, "bots.list", codec::Value::object());
  if (!reply.ok() || !reply->is_object()) return std::nullopt;
  const codec::Value* bots = reply->find("bots");
  if (!bots || !bots->is_array()) return std::nullopt;
  for (const auto& b : bots->as_array()) {
    auto id = arg_text(b, "id");
    auto name = arg_text(b, "name");
    if (!(id && *id == target) && !(name && base::eq_ignore_ascii_case(*name, target))) continue;
    Peer p;
    p.resolved_id = target;
    if (id) p.bot_id = p.resolved_id = *id;
    p.display_name = name.value_or(target);
    p.avatar = arg_text(b, "avatar");
    p.agent = arg_text(b, "agent");
    p.model = arg_text(b, "model");
    p.access = arg_text(b, "access");
    p.project = project;
    if (!p.project) {
      auto folder = arg_text(b, "folder");
      if (folder && !folder->empty()) p.project = folder;
    }
    return p;
  }
  return std::nullopt;
}

// A coding agent of this machine's catalogue, or an agent of the target's
// very name.
Peer agent_peer(const std::string& target, const std::optional<std::string>& project) {
  auto loaded = zorbel::zorbel_load_config();
  zorbel::Config config = loaded.ok() ? std::move(loaded).value() : zorbel::Config{};
  Peer p;
  p.resolved_id = p.display_name = target;
  p.agent = target;
  for (const auto& def : zorbel::agent_catalog(config)) {
    if (base::eq_ignore_ascii_case(def.id, target) || base::eq_ignore_ascii_case(def.name, target)) {
      p.resolved_id = def.id;
      p.agent = def.id;
      p.display_name = def.name;
      break;
    }
  }
  p.project = project;
  return p;
}

// The first line of the query (a CR before its LF dropped), cut to 64
// characters.
std::string question_title(std::string_view query) {
  std::string_view line = query.substr(0, query.find('\n'));
  if (line.size() < query.size() && line.ends_with('\r')) line.remove_suffix(1);
  size_t i = 0;
  for (int chars = 0; i < line.size() && chars < 64; ++chars) {
    char32_t c;
    size_t n = base::utf8_decode_at(line, i, c);
    i += n ? n : 1;
  }
  return std::string(line.substr(0, i));
}

// Where the answer will appear.
struct Delivered {
  std::uint64_t thread = 0;
  std::string turn_id;
  std::optional<std::uint64_t> chat_id;
};

base::Result<Delivered> deliver_to_bot(const TargetDevice& device, Peer& peer,
                                       const std::string& sender, const std::string& query,
                                       const std::optional<std::string>& context) {
  auto params = json_object({{"bot_id", *peer.bot_id},
                             {"from_name", sender},
                             {"query", query},
                             {"context", context ? codec::Value(*context) : codec::Value()}});
  MIRVANE_TRY(reply, device_call(device, "bots.peer_message", params));
  const codec::Value* chat = reply.is_object() ? reply.find("chat_id") : nullptr;
  if (!chat || !chat->is_u64())
    return base::Error(i18n_translate_owned("bots.peer_message missing chat_id"));
  const codec::Value* member = reply.find("member_thread_id");
  if (!member || !member->is_u64())
    return base::Error(i18n_translate_owned("bots.peer_message missing member_thread_id"));
  auto turn = arg_text(reply, "turn_id");
  if (!turn) return base::Error(i18n_translate_owned("bots.peer_message missing turn_id"));
  if (auto n = arg_text(reply, "to_name")) peer.display_name = *n;
  if (auto a = arg_text(reply, "to_avatar")) peer.avatar = *a;
  return Delivered{member->as_u64(), *turn, chat->as_u64()};
}

base::Result<Delivered> deliver_to_agent(const TargetDevice& device, const Peer& peer,
                                         const std::string& sender, const std::string& query,
                                         const std::optional<std::string>& context) {
  std::string body = kestun::direct_message_prompt(
      sender, peer.display_name, query,
      context ? std::optional<std::string_view>(*context) : std::nullopt, std::nullopt);
  std::string text = "[Peer: " + sender + " -> " + peer.display_name + "] " +
                     question_title(query) + "\n\n" + body;
  StartOptions options;
  options.project = peer.project;
  options.agent = peer.agent;
  options.model = peer.model;
  options.access = peer.access.value_or("edit");
  MIRVANE_TRY(started, thread_ops_start(device, text, options));
  return Delivered{started.id, started.turn_id, std::nullopt};
}

}  // namespace

void peer_ops_record_exchange(const TargetDevice& device, std::optional<std::uint64_t> thread,
                              const PeerExchange& exchange) {
  if (!thread) return;
  auto encoded = codec::to_value(exchange);
  if (!encoded.ok()) return;
  auto params = json_object({{"source_thread", *thread}, {"exchange", std::move(*encoded)}});
  (void)device_call(device, "bots.record_peer_exchange", params);
}

base::Result<std::string> peer_ops_ask(const TargetDevice& device, const codec::Value& args,
                                       const CallerContext& caller, const AskWait& how) {
  std::string target = trimmed(arg_text(args, "target").value_or(""));
  while (!target.empty() && target.front() == '@') target.erase(0, 1);
  if (target.empty()) return base::Error(i18n_translate_owned("target is required"));
  auto query = arg_trimmed(args, "query");
  if (!query) return base::Error(i18n_translate_owned("query is required"));
  auto context = arg_trimmed(args, "context");
  const codec::Value* wait_arg = args.is_object() ? args.find("wait") : nullptr;
  const bool wait = !(wait_arg && wait_arg->is_bool() && !wait_arg->as_bool());
  std::optional<std::string> project;
  if (auto p = arg_text(args, "project"); p && !trimmed(*p).empty()) project = *p;
  const std::string sender = caller.sender.value_or("agent");

  Peer peer;
  if (auto bot = find_bot_peer(device, target, project)) peer = std::move(*bot);
  else peer = agent_peer(target, project);

  kestun::DirectMessageRequest request{sender, *query, caller.call_chain, caller.depth};
  MIRVANE_TRY(delegation, kestun::check_delegation(kestun::kAskMaxDepth, request, peer.resolved_id));
  (void)delegation;

  PeerExchange exchange;
  exchange.id = kestun::kestun_new_id("dm");
  exchange.from_name = sender;
  exchange.query = *query;

  auto delivered = peer.bot_id ? deliver_to_bot(device, peer, sender, *query, context)
                               : deliver_to_agent(device, peer, sender, *query, context);
  if (!delivered.ok()) return std::move(delivered).error();
  const Delivered& d = *delivered;
  // Taken once, just after the question went out; the later update keeps it.
  exchange.at = unix_now();
  exchange.to_bot_id = peer.bot_id;
  exchange.to_name = peer.display_name;
  exchange.to_avatar = peer.avatar;
  exchange.target_chat_id = d.chat_id;
  peer_ops_record_exchange(device, caller.thread, exchange);

  if (!wait) {
    codec::Value out = json_object({{"target", peer.display_name},
                                    {"chat_id", d.chat_id ? codec::Value(*d.chat_id) : codec::Value()},
                                    {"thread_id", d.thread},
                                    {"turn_id", d.turn_id}});
    return codec::to_json(out);
  }
  TurnWait turn_wait;
  turn_wait.limit = std::chrono::duration_cast<std::chrono::milliseconds>(kAskWaitLimit);
  turn_wait.interval = how.interval;
  turn_wait.cancel = how.cancel;
  MIRVANE_TRY(result, thread_ops_wait_for_turn(device, d.thread, d.turn_id, turn_wait));
  if (!result.finished)
    return i18n_translate_fmt(
        "Peer {name} is still working; check their private chat or read thread {id} later.",
        {{"name", peer.display_name}, {"id", std::to_string(d.thread)}});
  if (!result.error) {
    exchange.reply = result.reply;
    peer_ops_record_exchange(device, caller.thread, exchange);
    return i18n_translate_fmt("Peer {name} replied (and posted to their private chat):",
                              {{"name", peer.display_name}}) +
           "\n\n" + result.reply;
  }
  exchange.error = result.error;
  if (!trimmed(result.reply).empty()) exchange.reply = result.reply;
  peer_ops_record_exchange(device, caller.thread, exchange);
  return i18n_translate_fmt("Peer {name} failed: {error}",
                            {{"name", peer.display_name}, {"error", *result.error}}) +
         "\n\n" + result.reply;
}

base::Result<std::string> peer_ops_ask_cli(const TargetDevice& device, const AskRequest& request) {
  codec::Value args = json_object(
      {{"target", request.target}, {"query", request.message}, {"wait", request.wait}});
  if (request.context) args.set("context", *request.context);
  if (request.project) args.set("project", *request.project);
  return peer_ops_ask(device, args, caller_context_from_env(request.thread, request.from));
}

}  // namespace mirvane::core
