#include "core/hub/bots/remote_bot_actions.h"

#include "base/codec/members.h"
#include "base/net/asio_names.h"
#include "core/model/bots/bot_records.h"
#include "core/model/bots/chat_fields.h"
#include "core/hub/runs/device_upkeep.h"
#include "core/hub/bot_state/bot_lookup.h"
#include "core/hub/bots/hub_bots.h"
#include "core/hub/actor/hub_save.h"
#include "core/hub/actor/revision_log.h"
#include "core/hub/runs/send_attachments.h"
#include "core/links/live/feed_client.h"
#include "core/links/live/remote_feed.h"
#include "core/model/rt/local_task.h"
#include "core/links/zorbel_bridge/client.h"
#include "core/links/zorbel_bridge/local_service.h"
#include "core/model/i18n/i18n.h"
#include "core/model/ssh_records/servers.h"

#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <tuple>

namespace mirvane::core {

namespace codec = base::codec;
using K = Action::Kind;

namespace {

using Paths = std::variant<std::vector<std::filesystem::path>, std::string>;

codec::Value member_or_null(const codec::Value& v, std::string_view key) {
  const codec::Value* m = codec::member(v, key);
  return m ? *m : codec::Value();
}
std::optional<std::string> text_member(const codec::Value& v, std::string_view key) {
  const codec::Value* m = codec::member(v, key);
  if (m && m->is_string()) return m->as_string();
  return std::nullopt;
}

std::optional<std::string> workspace_device(const HubState& s, const std::optional<std::string>& id) {
  if (!id) return std::nullopt;
  for (const auto& w : s.store.workspaces)
    if (w.id == *id) return w.device;
  return std::nullopt;
}

bool is_forwardable(K k) {
  switch (k) {
    case K::CreateBot:
    case K::ImportCloudBots:
    case K::SyncZariBot:
    case K::DeleteZariBot:
    case K::EditBotProfile:
    case K::DeleteBot:
    case K::BotChat:
    case K::SaveGroup:
    case K::SendToGroup:
    case K::StopGroup:
      return true;
    default:
      return false;
  }
}

codec::Value object() { return codec::Value::object(); }

void drop_member(codec::Value& v, std::string_view key) {
  if (v.is_object()) std::erase_if(v.as_object(), [&](const codec::Member& m) { return m.key == key; });
}

// A chat id as the owning device answered it.
std::optional<uint64_t> chat_id_of(const codec::Value& answer) {
  const codec::Value* id = codec::member(answer, "id");
  if (id && id->is_u64()) return id->as_u64();
  return std::nullopt;
}

}  // namespace

void hub_upsert_bot(HubState& s, const HubCtx& ctx, const std::string& device, Bot bot) {
  bot.device = device;
  bool agent_changed = false;
  bool access_changed = false;
  auto& list = s.store.bots;
  auto here = std::find_if(list.begin(), list.end(), [&](const Bot& b) { return b.id == bot.id && b.device == device; });
  if (here != list.end()) {
    agent_changed = here->agent != bot.agent || here->model != bot.model || here->effort != bot.effort;
    access_changed = here->access != bot.access;
    *here = bot;
  } else {
    list.insert(list.begin(), bot);
  }
  // The device's chat threads of the bot follow it; its member threads
  // keep their own.
  for (Thread& t : s.store.threads) {
    if (t.machine != device || t.bot != bot.id || t.member_of) continue;
    t.title = bot.name;
    if (agent_changed && !bot.agent.empty()) thread_take_bot_agent(t, bot);
    if (access_changed) t.access = bot.access;
    hub_emit(ctx, HubEvent::thread_changed(t.id));
  }
  hub_touch(ctx);
}

namespace {

void remove_remote_bot(HubState& s, const HubCtx& ctx, const std::string& device, const std::string& id) {
  const size_t removed =
      std::erase_if(s.store.bots, [&](const Bot& b) { return b.id == id && b.device == device; });
  if (removed) {
    save_desktop_changes(s);
    hub_touch(ctx);
  }
}

std::optional<Thread> thread_of(const codec::Value& answer) {
  auto t = codec::from_value<Thread>(member_or_null(answer, "thread"));
  if (!t.ok()) return std::nullopt;
  return std::move(t).value();
}

codec::Value with_device(codec::Value bot, const std::string& device) {
  if (bot.is_object()) bot.set("device", codec::Value(device));
  return bot;
}

// Runs `f` in a step of the hub; false when the hub is gone.
template <class F>
bool in_step(const HubCtx& ctx, F f) {
  auto r = rt_local_ctx_update(ctx, [&](HubActor& hub, const HubCtx& c) {
    f(hub.state, c);
    return true;
  });
  return r.has_value();
}

HubReply act_reply(codec::Value result) {
  codec::Value reply = object();
  reply.set("revision", codec::Value(revision_current()));
  reply.set("instance", codec::Value(service_instance_id()));
  reply.set("result", std::move(result));
  return reply;
}

constexpr const char* kHubGone = "Mirvane is closing";

}  // namespace

std::optional<std::string> bot_action_owner(const HubState& s, const Action& a) {
  const codec::Value& r = a.record;
  auto bot_device = [&](const std::string& id) -> std::optional<std::string> {
    auto b = hub_find_bot(s, id);
    return b ? b->device : std::nullopt;
  };
  auto chat_device = [&](uint64_t id) -> std::optional<std::string> {
    const Thread* t = hub_state_thread(s, id);
    return t ? t->machine : std::nullopt;
  };
  switch (a.kind) {
    case K::CreateBot:
      return workspace_device(s, text_member(r, "workspace"));
    case K::ImportCloudBots:
    case K::SyncZariBot:
      if (auto d = text_member(r, "device")) return d;
      return workspace_device(s, text_member(r, "workspace"));
    case K::DeleteZariBot:
      return text_member(r, "device");
    case K::EditBotProfile:
      return bot_device(text_member(r, "id").value_or(""));
    case K::DeleteBot:
    case K::BotChat:
      return bot_device(a.text);
    case K::SaveGroup:
      if (auto d = text_member(member_or_null(r, "group"), "device")) return d;
      return workspace_device(s, text_member(r, "workspace"));
    case K::SendToGroup:
    case K::StopGroup:
      return chat_device(a.thread);
    default:
      return std::nullopt;
  }
}

std::optional<uint64_t> find_remote_bot_chat(const HubState& s, const std::string& device,
                                             const std::string& bot) {
  const Thread* best = nullptr;
  auto key = [](const Thread& t) { return std::make_tuple(!t.settled, t.updated_at, t.id); };
  for (const auto& t : s.store.threads) {
    if (t.machine != device || t.bot != bot || t.member_of || !t.group) continue;
    if (chat_message_count(*t.group) == 0) continue;
    if (!best || key(t) > key(*best)) best = &t;
  }
  if (!best) return std::nullopt;
  return best->id;
}

asio::awaitable<HubReply> remote_bot_action(HubCtx ctx, Action a, std::string device,
                                            RemoteBotPeer peer) {
  if (!is_forwardable(a.kind)) co_return HubReply(std::string("unsupported remote bot action"));
  const codec::Value& r = a.record;
  std::string method;
  codec::Value params = object();
  switch (a.kind) {
    case K::CreateBot:
      method = "bots.create";
      params.set("profile", member_or_null(r, "profile"));
      params.set("preferred_agent", member_or_null(r, "preferred_agent"));
      params.set("access", member_or_null(r, "access"));
      params.set("workspace", member_or_null(r, "workspace"));
      break;
    case K::ImportCloudBots:
      method = "bots.import_cloud";
      params.set("provider", codec::Value("brindlow"));
      params.set("base_url", member_or_null(r, "base_url"));
      params.set("agents", member_or_null(r, "agents"));
      params.set("workspace", member_or_null(r, "workspace"));
      break;
    case K::SyncZariBot:
      method = "bots.sync_zari_bot";
      params.set("entry", member_or_null(r, "entry"));
      params.set("workspace", member_or_null(r, "workspace"));
      break;
    case K::DeleteZariBot:
      method = "bots.delete_zari_bot";
      params.set("entry_id", member_or_null(r, "entry_id"));
      break;
    case K::EditBotProfile: {
      const std::string id = text_member(r, "id").value_or("");
      if (auto bad = check_bot_id(id)) co_return HubReply(*bad);
      method = "bots.edit_profile";
      params.set("id", codec::Value(id));
      params.set("profile", member_or_null(r, "profile"));
      break;
    }
    case K::DeleteBot:
    case K::BotChat: {
      if (auto bad = check_bot_id(a.text)) co_return HubReply(*bad);
      if (a.kind == K::BotChat) {
        std::optional<uint64_t> found;
        auto looked = rt_local_ctx_update(ctx, [&](HubActor& hub, const HubCtx&) {
          return find_remote_bot_chat(hub.state, device, a.text);
        });
        if (!looked) co_return HubReply(std::string(kHubGone));
        found = *looked;
        if (found) co_return act_reply(codec::Value(*found));
      }
      method = a.kind == K::BotChat ? "bots.chat" : "bots.delete";
      params.set("id", codec::Value(a.text));
      break;
    }
    case K::SaveGroup: {
      const std::string id = text_member(member_or_null(r, "group"), "id").value_or("");
      if (auto bad = check_bot_id(id)) co_return HubReply(*bad);
      codec::Value group = member_or_null(r, "group");
      // The owning device keeps the group as its own.
      drop_member(group, "device");
      method = "groups.save";
      params.set("group", std::move(group));
      params.set("workspace", member_or_null(r, "workspace"));
      break;
    }
    case K::SendToGroup: {
      co_await peer.push_patches(device);
      UserMessage message = a.message.value_or(UserMessage{});
      if (!message.images.empty()) {
        Paths moved = co_await peer.send_attachments(device, message.images, message.attachment_machines);
        if (auto* e = std::get_if<std::string>(&moved)) co_return HubReply(*e);
        message.images = std::get<std::vector<std::filesystem::path>>(std::move(moved));
        message.attachment_machines.clear();
      }
      auto written = codec::to_value(message);
      if (!written.ok()) co_return HubReply(written.error().full());
      method = "bots.send";
      params.set("id", codec::Value(a.thread));
      params.set("message", std::move(written).value());
      break;
    }
    case K::StopGroup:
      method = "bots.stop";
      params.set("id", codec::Value(a.thread));
      break;
    default:
      break;
  }

  auto called = co_await peer.call(device, method, std::move(params));
  if (!called.ok()) co_return HubReply(called.error().full());
  const codec::Value answer = std::move(called).value();

  codec::Value result;
  bool alive = true;
  switch (a.kind) {
    case K::CreateBot:
    case K::EditBotProfile: {
      auto bot = Bot::from_json_value(member_or_null(answer, "bot"));
      if (!bot.ok())
        co_return HubReply(base::Error(bot.error()).context("remote device returned no bot").full());
      if (a.kind == K::CreateBot) result = codec::Value(bot->id);
      alive = in_step(ctx, [&](HubState& s, const HubCtx& c) { hub_upsert_bot(s, c, device, *bot); });
      break;
    }
    case K::ImportCloudBots: {
      auto bots = codec::from_value<std::vector<Bot>>(member_or_null(answer, "bots"));
      if (!bots.ok())
        co_return HubReply(
            base::Error(bots.error()).context("remote device returned invalid cloud bots").full());
      result = codec::Value::array();
      for (const auto& b : *bots) result.push_back(with_device(record_value(b), device));
      alive = in_step(ctx, [&](HubState& s, const HubCtx& c) {
        for (const auto& b : *bots) hub_upsert_bot(s, c, device, b);
      });
      break;
    }
    case K::SyncZariBot: {
      auto bot = Bot::from_json_value(member_or_null(answer, "bot"));
      if (!bot.ok())
        co_return HubReply(
            base::Error(bot.error()).context("remote device returned invalid Zari Bot").full());
      result = with_device(record_value(*bot), device);
      alive = in_step(ctx, [&](HubState& s, const HubCtx& c) { hub_upsert_bot(s, c, device, *bot); });
      break;
    }
    case K::DeleteZariBot:
      if (auto id = text_member(answer, "deleted_id"))
        alive = in_step(ctx, [&](HubState& s, const HubCtx& c) { remove_remote_bot(s, c, device, *id); });
      break;
    case K::DeleteBot:
      alive = in_step(ctx, [&](HubState& s, const HubCtx& c) { remove_remote_bot(s, c, device, a.text); });
      break;
    case K::BotChat: {
      auto id = chat_id_of(answer);
      if (!id) co_return HubReply(std::string("remote device returned no chat ID"));
      result = codec::Value(*id);
      if (auto t = thread_of(answer))
        alive = in_step(ctx, [&](HubState& s, const HubCtx& c) { hub_put_remote_thread(s, c, device, *t); });
      break;
    }
    case K::SaveGroup: {
      auto id = chat_id_of(answer);
      if (!id) co_return HubReply(std::string("remote device returned no chat ID"));
      result = codec::Value(*id);
      auto group = group_from_value(member_or_null(answer, "group"));
      if (!group.ok()) {
        codec::Value sent = member_or_null(r, "group");
        drop_member(sent, "device");
        group = group_from_value(std::move(sent));
      }
      if (group.ok()) {
        auto thread = thread_of(answer);
        alive = in_step(ctx, [&](HubState& s, const HubCtx& c) {
          hub_put_remote_group(s, c, device, *group, thread);
        });
      }
      break;
    }
    case K::SendToGroup: {
      if (const codec::Value* turns = codec::member(answer, "turns")) result = *turns;
      else result = codec::Value::array();
      if (auto t = thread_of(answer))
        alive = in_step(ctx, [&](HubState& s, const HubCtx& c) { hub_put_remote_thread(s, c, device, *t); });
      break;
    }
    default:
      break;
  }
  if (!alive) co_return HubReply(std::string(kHubGone));
  co_return act_reply(std::move(result));
}

void remote_bot_action_start(const HubCtx& ctx, Action action, std::string device,
                             RemoteBotPeer peer, base::OneShotSender<HubReply> reply) {
  struct Job {
    Action action;
    std::string device;
    RemoteBotPeer peer;
    base::OneShotSender<HubReply> reply;
  };
  auto job = std::make_shared<Job>(Job{std::move(action), std::move(device), std::move(peer), std::move(reply)});
  rt_local_detach(rt_local_spawn(ctx, [job](HubCtx c) -> asio::awaitable<void> {
    HubReply out = co_await remote_bot_action(c, std::move(job->action), job->device, job->peer);
    job->reply.send(std::move(out));
  }));
}

RemoteBotPeer remote_bot_peer_default() {
  RemoteBotPeer p;
  p.call = [](const std::string& device, std::string method,
              codec::Value params) -> asio::awaitable<base::Result<codec::Value>> {
    auto rx = agent_bridge_spawn<base::Result<codec::Value>>(
        [device, method = std::move(method),
         params = std::move(params)]() mutable -> asio::awaitable<base::Result<codec::Value>> {
          auto r = co_await device_mirvane_call(device, std::move(method), std::move(params));
          co_return r;
        });
    auto got = co_await rx.async_receive(asio::use_awaitable);
    if (!got) co_return base::Error("the agent runtime stopped");
    co_return std::move(*got);
  };
  p.push_patches = [](const std::string& device) -> asio::awaitable<void> {
    auto rx = agent_bridge_spawn<bool>([device]() -> asio::awaitable<bool> {
      co_await send_pending_patches(feed_peer_default(), remote_feed_state(), device);
      co_return true;
    });
    (void)co_await rx.async_receive(asio::use_awaitable);
  };
  p.send_attachments = [](const std::string& device, std::vector<std::filesystem::path> images,
                          std::map<std::filesystem::path, std::string> machines) -> asio::awaitable<Paths> {
    auto rx = agent_bridge_spawn<Paths>(
        [device, images = std::move(images), machines = std::move(machines)]() -> asio::awaitable<Paths> {
          auto moved = co_await send_attachments_to_device(attachment_call_default(), device, images, machines);
          co_return moved;
        });
    auto got = co_await rx.async_receive(asio::use_awaitable);
    if (!got) co_return Paths(std::string("the agent runtime stopped"));
    co_return std::move(*got);
  };
  return p;
}

bool desktop_act_forward(const HubCtx& ctx, const codec::Value& params,
                         base::OneShotSender<HubReply>& reply) {
  auto action = action_from_json_value(params);
  if (!action.ok() || !is_forwardable(action->kind)) return false;
  auto owner = rt_local_ctx_update(
      ctx, [](HubActor& hub, const HubCtx&, Action& a) { return bot_action_owner(hub.state, a); },
      *action);
  if (!owner || !*owner) return false;
  // An SSH server hosts bots only when it runs the service; a group's
  // message to a chat there is handled here.
  if ((*owner)->rfind("ssh:", 0) == 0 && !ssh_device_has_core(**owner)) {
    if (action->kind == K::SendToGroup || action->kind == K::StopGroup) return false;
    reply.send(HubReply(i18n_translate_fmt("{name} does not run a Mirvane service that hosts bots yet.",
                                           {{"name", device_display_name(**owner)}})));
    return true;
  }
  remote_bot_action_start(ctx, std::move(action).value(), **owner, remote_bot_peer_default(),
                          std::move(reply));
  return true;
}

}  // namespace mirvane::core
