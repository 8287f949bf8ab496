// Bot and group actions forwarded to the device that owns them, against a
// scripted device.
#include "core/hub/bots/remote_bot_actions.h"

#include "base/codec/parse.h"
#include "base/net/asio_names.h"
#include "core/hub/bot_state/bot_lookup.h"
#include "core/hub/actor/hub_test_support.h"
#include "core/model/threads/thread_new.h"

#include <boost/asio/bind_executor.hpp>
#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

namespace codec = base::codec;
using testing::HubFixture;

// The call and push_patches entries in the log begin with this id, so tests compare whole log
// lines against it plus the method and its params.
constexpr const char* kDevice = "peer:0123456789abcdef";

// Tests compare values as JSON text, which fixes the order of an object's members as well as their
// content.
std::string dump(const codec::Value& v) { return codec::to_json(v).value(); }
codec::Value json(std::string_view text) { return codec::parse(text).value(); }

// Shared by a test and the peer's functions. The answer is read when a call is made, so a test can
// change it between two forwarded actions.
struct Script {
  // What the device answers; an error text fails the call.
  std::variant<codec::Value, std::string> answer = codec::Value::object();
  // The three peer functions write to one list, so their order relative to each other can be
  // checked.
  std::vector<std::string> log;  // "method params" and "patches"
};

struct RemoteFixture : HubFixture {
  // The peer's functions hold this by shared pointer, so a forwarded action needs no reference
  // back to the fixture to reach the script.
  std::shared_ptr<Script> script = std::make_shared<Script>();

  RemoteBotPeer peer() {
    RemoteBotPeer p;
    auto s = script;
    // The coroutine's body starts only when awaited. It reaches `s` through the lambda object and
    // `device` by reference, so the peer and the device string must both live until the call has
    // finished.
    p.call = [s](const std::string& device, std::string method,
                 codec::Value params) -> asio::awaitable<base::Result<codec::Value>> {
      // Logged before the answer is looked at, so a call that fails leaves an entry too.
      s->log.push_back(device + " " + method + " " + dump(params));
      if (auto* e = std::get_if<std::string>(&s->answer)) co_return base::Error(*e);
      co_return std::get<codec::Value>(s->answer);
    };
    p.push_patches = [s](const std::string& device) -> asio::awaitable<void> {
      s->log.push_back(device + " patches");
      co_return;
    };
    p.send_attachments = [s](const std::string&, std::vector<std::filesystem::path> images,
                             std::map<std::filesystem::path, std::string>)
        -> asio::awaitable<std::variant<std::vector<std::filesystem::path>, std::string>> {
      s->log.push_back("attachments");
      std::vector<std::filesystem::path> there;
      // Keeps the file name and the order of the images: /here/a.png becomes /there/a.png.
      for (auto& i : images) there.push_back("/there" / i.filename());
      co_return there;
    };
    return p;
  }

  // Forwards the action given as JSON; its reply.
  HubReply forward(std::string_view action_json) {
    auto a = action_from_json_value(json(action_json));
    EXPECT_TRUE(a.ok()) << action_json;
    auto [tx, rx] = base::make_oneshot<HubReply>();
    // The step is used to get at the hub's context. It only starts the task, and the sender is
    // moved into it, so the reply can arrive only after this step, through `rx`.
    step([&](HubState&, const HubCtx& c) {
      remote_bot_action_start(c, *a, kDevice, peer(), std::move(tx));
      return true;
    });
    // The outer optional tells whether the receive handler has run; the inner one is what the
    // handler was given, which may hold no reply.
    std::optional<std::optional<HubReply>> got;
    // Bound to the loop's executor, so the handler runs inside run_for below, on the test's own
    // thread, and `got` needs no lock.
    rx.async_receive(asio::bind_executor(loop.executor(),
                                         [&](std::optional<HubReply> r) { got = std::move(r); }));
    // At most 3000 rounds of 10 ms, about 30 s, and the loop ends with the first round after the
    // reply has come.
    for (int i = 0; i < 3000 && !got; ++i) loop.run_for(std::chrono::milliseconds(10));
    // Given as an error text, so a missing reply makes result() fail and makes error() return
    // something that matches no expected error.
    if (!got || !*got) return std::string("<no reply>");
    return std::move(**got);
  }
  codec::Value result(std::string_view action_json) {
    auto r = forward(action_json);
    if (auto* e = std::get_if<std::string>(&r)) {
      ADD_FAILURE() << action_json << ": " << *e;
      return {};
    }
    const auto& reply = std::get<codec::Value>(r);
    // Position and number are checked along with the names: revision, then instance, which leaves
    // one place for `result`. A further member fails here even when the result is right.
    EXPECT_EQ(reply.as_object().size(), 3u);
    EXPECT_EQ(reply.as_object()[0].key, "revision");
    EXPECT_EQ(reply.as_object()[1].key, "instance");
    return *reply.find("result");
  }
  // A success gives a marker text instead of failing here, so the caller's comparison with the
  // expected error fails and shows it.
  std::string error(std::string_view action_json) {
    auto r = forward(action_json);
    if (auto* e = std::get_if<std::string>(&r)) return *e;
    return "<ok>";
  }
};

// Leaves `device` unset, so the bot counts as this device's own until a test sets the field or
// hub_upsert_bot stores it for another device.
Bot far_bot(std::string id) {
  Bot b = bot_new("Ada", "mascot:cat:red", "codex", AccessLevel::edit);
  b.id = std::move(id);
  return b;
}

// The first two cases are actions that are not forwarded. The others carry an id that is "..",
// holds a slash, is empty or holds a space, placed in turn as a plain text, in a profile edit and
// inside a group record.
TEST(RemoteBotActions, RefusesWithoutCallingTheDevice) {
  RemoteFixture f;
  struct Case {
    const char* action;
    const char* error;
  } cases[] = {
      {R"({"SaveBot":{"bot":{"id":"b","name":"A","avatar":"","agent":"","access":"full","created_at":0}}})", "unsupported remote bot action"},
      {R"({"Stop":3})", "unsupported remote bot action"},
      {R"({"DeleteBot":".."})", "invalid bot or group ID"},
      {R"({"BotChat":"a/b"})", "invalid bot or group ID"},
      {R"({"EditBotProfile":{"id":"","profile":{"name":"A","avatar":"","description":""}}})", "invalid bot or group ID"},
      {R"({"SaveGroup":{"group":{"id":"a b","name":"G","bots":[],"created_at":0}}})", "invalid bot or group ID"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    EXPECT_EQ(f.error(c.action), c.error);
  }
  // The log is not cleared between cases, so this one check covers them all: neither queued edits
  // nor images nor a call went out before the refusal.
  EXPECT_TRUE(f.script->log.empty());
}

TEST(RemoteBotActions, CreatedBotsAreMirroredAsTheDevicesOwn) {
  RemoteFixture f;
  // The bot in the answer names no device, as the owner sees it. The device checked on the stored
  // copy further down must therefore come from the forwarding itself.
  f.script->answer = json("{\"bot\":" + dump(record_value(far_bot("bot_far"))) + "}");
  auto id = f.result(R"({"CreateBot":{"workspace":"w1","access":"full","profile":{"name":"Ada","avatar":"","description":""}}})");
  EXPECT_EQ(dump(id), R"("bot_far")");
  ASSERT_EQ(f.script->log.size(), 1u);
  // The action gave no preferred agent, and the request still carries the member, as null.
  EXPECT_EQ(f.script->log[0], std::string(kDevice) + R"( bots.create {"profile":{"name":"Ada","avatar":"","description":""},)"
                                                     R"("preferred_agent":null,"access":"full","workspace":"w1"})");
  auto stored = f.read([](const HubState& s) { return hub_find_bot(s, "bot_far"); });
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->device, kDevice);

  // Answers that carry no bot, and a failed call: nothing changes here.
  for (const char* answer : {R"([1,2])", R"({"bot":null})", R"({"bot":{"id":"x"}})"}) {
    SCOPED_TRACE(answer);
    f.script->answer = json(answer);
    // An answer that is no object, a null bot and a bot with nothing but an id end in the same
    // error. Only the start is compared, so the text after the colon may change freely.
    EXPECT_TRUE(f.error(R"({"CreateBot":{"access":"full","profile":{"name":"B","avatar":"","description":""}}})")
                    .starts_with("remote device returned no bot: "));
  }
  f.script->answer = std::string("device is offline");
  EXPECT_EQ(f.error(R"({"EditBotProfile":{"id":"bot_far","profile":{"name":"B","avatar":"","description":""}}})"),
            "device is offline");
  // Still the one bot created at the start: the three unusable answers added none, and the failed
  // edit did not remove it.
  EXPECT_EQ(f.read([](const HubState& s) { return s.store.bots.size(); }), 1u);

  // An empty list of bots is a success with an empty result, unlike a missing bot in the answer to
  // CreateBot.
  f.script->answer = json(R"({"bots":[]})");
  EXPECT_EQ(dump(f.result(R"({"ImportCloudBots":{"base_url":"https://c","agents":[],"device":"x"}})")), "[]");
  // The action names no provider, yet the request must begin with one, followed by the action's
  // base_url.
  EXPECT_TRUE(f.script->log.back().find(R"({"provider":"brindlow","base_url":"https://c")") != std::string::npos)
      << f.script->log.back();

  // Deleting removes the mirror whatever the device answered.
  f.script->answer = json("17");
  EXPECT_TRUE(f.result(R"({"DeleteBot":"bot_far"})").is_null());
  EXPECT_FALSE(f.read([](const HubState& s) { return hub_find_bot(s, "bot_far").has_value(); }));
}

// A bot the device answers with replaces that device's copy only: the
// device's chat thread of it follows its name, agent and access; a bot of
// the same id of this device, and a member thread, keep theirs.
TEST(RemoteBotActions, AnAnsweredBotReplacesOnlyThatDevicesCopy) {
  RemoteFixture f;
  f.step([](HubState& s, const HubCtx&) {
    Bot mine = far_bot("bot_far");
    mine.name = "Mine";
    Bot theirs = far_bot("bot_far");
    theirs.device = kDevice;
    // The same id twice, with this device's copy first, so a replacement that went by id alone
    // would hit the wrong bot.
    s.store.bots = {mine, theirs};
    Thread chat = thread_new("/w", "codex", AccessLevel::edit);
    chat.id = 1;
    chat.machine = kDevice;
    chat.bot = "bot_far";
    Thread member = chat;
    member.id = 2;
    // The one difference from `chat` besides the id. It marks the thread as a member's, which must
    // keep the agent and access it has.
    member.member_of = 9;
    Thread local = chat;
    local.id = 3;
    // Copied from `chat`, so it has the same bot and is no member thread; the missing machine is
    // what must keep the bot's changes away from it.
    local.machine.reset();
    local.title = "local chat";
    s.store.threads = {chat, member, local};
    return true;
  });
  Bot changed = far_bot("bot_far");
  changed.name = "Ada 2";
  changed.agent = "claude";
  changed.model = "opus";
  changed.access = AccessLevel::full;
  // Both paths of the upsert in one step. The list goes from {Mine, Ada} to {Mine, Ada 2} by
  // replacement in place, then to {bot_new, Mine, Ada 2}, because an id the device has no copy of
  // goes first.
  f.step([&](HubState& s, const HubCtx& c) {
    hub_upsert_bot(s, c, kDevice, changed);
    Bot fresh = far_bot("bot_new");
    hub_upsert_bot(s, c, kDevice, fresh);
    return true;
  });
  f.read([](const HubState& s) {
    EXPECT_EQ(s.store.bots.size(), 3u);
    EXPECT_EQ(s.store.bots[0].id, "bot_new");
    EXPECT_EQ(s.store.bots[0].device, kDevice);
    EXPECT_EQ(s.store.bots[1].name, "Mine");
    // The replaced bot is stored under the device, while this device's bot of the same id must not
    // gain one.
    EXPECT_FALSE(s.store.bots[1].device);
    EXPECT_EQ(s.store.bots[2].name, "Ada 2");
    const Thread* chat = hub_state_thread(s, 1);
    EXPECT_EQ(chat->title, "Ada 2");
    EXPECT_EQ(chat->agent, "claude");
    EXPECT_EQ(chat->model, "opus");
    EXPECT_EQ(chat->access, AccessLevel::full);
    const Thread* member = hub_state_thread(s, 2);
    EXPECT_EQ(member->agent, "codex");
    EXPECT_EQ(member->access, AccessLevel::edit);
    const Thread* local = hub_state_thread(s, 3);
    EXPECT_EQ(local->title, "local chat");
    EXPECT_EQ(local->agent, "codex");
    return 0;
  });
}

TEST(RemoteBotActions, BotChatUsesAMirroredChatWithMessagesElseAsksForOne) {
  RemoteFixture f;
  f.step([](HubState& s, const HubCtx&) {
    auto chat = [](uint64_t id, bool settled, uint64_t updated, bool message) {
      Thread t;
      t.id = id;
      t.machine = kDevice;
      t.bot = "bot_far";
      t.settled = settled;
      t.updated_at = updated;
      // Threads of a device with a transcript: not pruned as stubs.
      UserMessage hi;
      hi.text = "hi";
      t.items.push_back(ChatItem(hi));
      Chat c = Chat::private_chat("bot_far", std::nullopt);
      // The threads all carry the same transcript item and differ in the chat's own messages. Chat
      // 4 thus shows that an item alone does not count as a message.
      if (message) c.object().set("messages", json(R"([{"from":"user","text":"hi"}])"));
      t.group = c;
      return t;
    };
    s.store.threads.push_back(chat(1, true, 50, true));
    s.store.threads.push_back(chat(2, false, 10, true));
    s.store.threads.push_back(chat(3, false, 10, true));
    s.store.threads.push_back(chat(4, false, 99, false));
    return true;
  });
  // Chat 4 drops out for having no message, though it is the latest at 99. Chat 1 loses at 50
  // because it is settled. Chats 2 and 3 tie at 10, and the larger id wins.
  EXPECT_EQ(f.result(R"({"BotChat":"bot_far"})").as_u64(), 3u);
  // A mirrored chat answers the action here, without a call to the device.
  EXPECT_TRUE(f.script->log.empty());

  // The id must be a whole number that is not negative: 12.5, -3 and the text "12" are refused. A
  // missing or unreadable thread does not spoil a good id.
  struct Case {
    const char* answer;
    const char* outcome;  // the result, or the error
  } cases[] = {
      {R"({"id":12.5})", "remote device returned no chat ID"},
      {R"({"id":-3})", "remote device returned no chat ID"},
      {R"({"id":"12"})", "remote device returned no chat ID"},
      {R"({"id":12})", "12"},
      {R"({"id":12,"thread":"not a thread"})", "12"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    f.script->answer = json(c.answer);
    // No mirrored thread belongs to bot_other, so the search finds nothing and the scripted answer
    // decides the outcome.
    auto r = f.forward(R"({"BotChat":"bot_other"})");
    if (auto* e = std::get_if<std::string>(&r)) EXPECT_EQ(*e, c.outcome);
    else EXPECT_EQ(dump(*std::get<codec::Value>(r).find("result")), c.outcome);
  }
  // Neither of the successful answers held a readable thread, so the id was returned but no thread
  // was made up for it here.
  EXPECT_FALSE(f.read([](const HubState& s) { return hub_state_thread(s, 12) != nullptr; }));
}

TEST(RemoteBotActions, GroupsGoWithoutTheirDeviceAndMessagesAfterPendingEdits) {
  RemoteFixture f;
  // The id is good but the group cannot be read as a record. The mirror then has to come from the
  // group that was sent, which is why the name "G" is found below.
  f.script->answer = json(R"({"id":40,"group":"garbled"})");
  EXPECT_EQ(f.result(R"({"SaveGroup":{"group":{"id":"g1","name":"G","bots":["b"],"device":"peer:0123456789abcdef","created_at":0}}})")
                .as_u64(),
            40u);
  // One entry: saving a group does not push the queued edits first, unlike the sends below.
  ASSERT_EQ(f.script->log.size(), 1u);
  // The action's group named its device. That member must be gone from the request and yet be set
  // on the mirrored group.
  EXPECT_EQ(f.script->log[0].find("device"), std::string::npos) << f.script->log[0];
  auto group = f.read([](const HubState& s) { return record_value(s.store.groups.front()); });
  EXPECT_EQ(dump(*group.find("device")), std::string("\"") + kDevice + "\"");
  EXPECT_EQ(dump(*group.find("name")), R"("G")");

  f.script->log.clear();
  f.script->answer = json(R"({"ok":true})");
  // An answer without `turns` gives an empty list, while the null `turns` of the next answer comes
  // back as null.
  EXPECT_EQ(dump(f.result(R"({"SendToGroup":[40,{"text":"hi"}]})")), "[]");
  f.script->answer = json(R"({"turns":null})");
  EXPECT_EQ(dump(f.result(R"({"SendToGroup":[40,{"text":"hi","images":["/here/a.png"]}]})")), "null");
  // Two entries for the first message, patches and send, and three for the second, with the
  // attachments between them. The images have to be on the device before the message that names
  // their paths.
  ASSERT_EQ(f.script->log.size(), 5u);
  EXPECT_EQ(f.script->log[0], std::string(kDevice) + " patches");
  // Finding the text at an offset equal to the id's length means that the line starts with the
  // device, directly followed by the method.
  EXPECT_EQ(f.script->log[1].find(" bots.send {\"id\":40,"), std::string(kDevice).size());
  EXPECT_EQ(f.script->log[2], std::string(kDevice) + " patches");
  EXPECT_EQ(f.script->log[3], "attachments");
  EXPECT_NE(f.script->log[4].find("/there/a.png"), std::string::npos) << f.script->log[4];
}

TEST(RemoteBotActions, OwnerIsFoundFromTheRecordsTheActionNames) {
  HubFixture f;
  f.step([](HubState& s, const HubCtx&) {
    Workspace w;
    w.id = "w_far";
    w.device = "ssh:box";
    s.store.workspaces.push_back(w);
    Bot b = far_bot("bot_far");
    b.device = kDevice;
    s.store.bots.push_back(b);
    s.store.bots.push_back(far_bot("bot_here"));
    Thread t;
    t.id = 7;
    t.machine = kDevice;
    s.store.threads.push_back(t);
    return true;
  });
  // Creating and importing go by the workspace's device, but a device named in the action comes
  // first: peer:1 wins over the ssh:box of w_far. Actions on a bot go by the bot's record, and
  // StopGroup by the machine of the thread. SaveBot has no owner elsewhere, even though its bot
  // names peer:1.
  struct Case {
    const char* action;
    const char* owner;  // null: this device
  } cases[] = {
      {R"({"CreateBot":{"access":"full","profile":{"name":"A","avatar":"","description":""},"workspace":"w_far"}})", "ssh:box"},
      {R"({"CreateBot":{"access":"full","profile":{"name":"A","avatar":"","description":""}}})", nullptr},
      {R"({"SyncZariBot":{"entry":{"id":"e","name":"n","webhook_url":"https://x"},"workspace":"w_far","device":"peer:1"}})", "peer:1"},
      {R"({"ImportCloudBots":{"base_url":"","agents":[],"workspace":"w_far"}})", "ssh:box"},
      {R"({"DeleteZariBot":{"entry_id":"e"}})", nullptr},
      {R"({"DeleteBot":"bot_far"})", kDevice},
      {R"({"BotChat":"bot_here"})", nullptr},
      {R"({"EditBotProfile":{"id":"bot_far","profile":{"name":"A","avatar":"","description":""}}})", kDevice},
      {R"({"SaveGroup":{"group":{"id":"g","name":"G","bots":[],"created_at":0},"workspace":"w_far"}})", "ssh:box"},
      {R"({"StopGroup":7})", kDevice},
      {R"({"SaveBot":{"bot":{"id":"b","name":"A","avatar":"","agent":"","access":"full","created_at":0,"device":"peer:1"}}})", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    auto a = action_from_json_value(json(c.action));
    ASSERT_TRUE(a.ok()) << a.error().full();
    auto owner = f.read([&](const HubState& s) { return bot_action_owner(s, *a); });
    EXPECT_EQ(owner, c.owner ? std::optional<std::string>(c.owner) : std::nullopt);
  }
}

// An SSH server without the service hosts no bots: the desktop's request
// fails with that, and reaches no device. A group's chat there is handled
// on this computer.
TEST(RemoteBotActions, AnSshServerWithoutTheServiceHostsNoBots) {
  HubFixture f;
  f.step([](HubState& s, const HubCtx&) {
    Workspace w;
    w.id = "w_far";
    w.device = "ssh:box";
    s.store.workspaces.push_back(w);
    Thread t;
    t.id = 7;
    t.machine = "ssh:box";
    s.store.threads.push_back(t);
    return true;
  });
  // The context is copied out of the step because desktop_act_forward must be called outside the
  // hub's steps.
  const HubCtx ctx = f.step([](HubState&, const HubCtx& c) { return c; });
  auto [tx, rx] = base::make_oneshot<HubReply>();
  // True means that the request was taken over and the error will come through `tx`; the refusal
  // is not reported by the return value.
  ASSERT_TRUE(desktop_act_forward(
      ctx, json(R"({"CreateBot":{"access":"full","profile":{"name":"A","avatar":"","description":""},"workspace":"w_far"}})"),
      tx));
  std::optional<std::optional<HubReply>> got;
  rx.async_receive(asio::bind_executor(f.loop.executor(), [&](std::optional<HubReply> r) { got = std::move(r); }));
  for (int i = 0; i < 3000 && !got; ++i) f.loop.run_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(got && *got);
  const auto* error = std::get_if<std::string>(&**got);
  ASSERT_TRUE(error);
  EXPECT_EQ(*error, "ssh:box does not run a Mirvane service that hosts bots yet.");
  // A fresh pair, since the first sender was used up by the request above.
  auto [tx2, rx2] = base::make_oneshot<HubReply>();
  EXPECT_FALSE(desktop_act_forward(ctx, json(R"({"StopGroup":7})"), tx2));
}

}  // namespace
}  // namespace mirvane::core
