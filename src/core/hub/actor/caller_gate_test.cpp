#include "core/hub/actor/caller_gate.h"

#include "base/codec/codec.h"
#include "core/model/threads/chat.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

namespace codec = base::codec;
using Kind = CallerVerdict::Kind;

Thread thread_with(uint64_t id, std::string access, std::optional<uint64_t> member_of = {}) {
  Thread t;
  t.id = id;
  t.access = stored_access_level(access);
  t.member_of = member_of;
  return t;
}

// Threads 1 read_only, 2 ask, 3 edit, 4 full, 5 an edit member of chat 6
// (full).
HubState gate_state() {
  StoredState s;
  s.threads = {thread_with(1, "read_only"), thread_with(2, "ask"), thread_with(3, "edit"),
               thread_with(4, "full"), thread_with(5, "edit", 6), thread_with(6, "full")};
  // Bots with ask and full access; 7 the private chat of the full one, 8 a
  // group chat of both.
  s.bots = {Bot{.id = "bot_ask", .access = AccessLevel::ask}, Bot{.id = "bot_full", .access = AccessLevel::full}};
  Thread private_chat = thread_with(7, "full");
  private_chat.bot = "bot_full";
  private_chat.group = Chat::private_chat("bot_full", std::nullopt);
  Thread group_chat = thread_with(8, "full");
  group_chat.group = Chat{};
  group_chat.group->object().find("bots")->push_back(codec::Value("bot_ask"));
  group_chat.group->object().find("bots")->push_back(codec::Value("bot_full"));
  s.threads.push_back(std::move(private_chat));
  s.threads.push_back(std::move(group_chat));
  return hub_state_new(std::move(s));
}

struct GateCase {
  std::optional<uint64_t> caller;
  std::string method;
  std::string params;
  Kind kind;
  std::string refusal;  // caller_gate_refusal's text, empty for none
};

TEST(CallerGate, PolicyTable) {
  const auto state = gate_state();
  const std::vector<GateCase> cases = {
      // No calling thread: the user or another device, never limited.
      {std::nullopt, "agents.args_set", R"({"agent":"codex"})", Kind::allow, ""},
      {std::nullopt, "threads.answer", R"({"id":4})", Kind::allow, ""},
      {std::nullopt, "tasks.create", R"({"thread":1})", Kind::allow, ""},
      // A named calling thread must exist.
      {99, "threads.stop", R"({"id":3})", Kind::refuse, "the calling thread 99 does not exist"},
      {99, "tasks.list", "{}", Kind::refuse, "the calling thread 99 does not exist"},
      // A numeric `thread` names the caller; another thread is a mismatch.
      {3, "tasks.list", R"({"thread":4})", Kind::refuse, "thread ID mismatch"},
      {3, "tasks.list", R"({"thread":3})", Kind::ceiling, ""},
      // Thread records inside `thread` are targets, not callers.
      {3, "threads.prompt", R"({"thread":{"id":40}})", Kind::ceiling, ""},
      // Prompting or configuring a wider thread needs the user.
      {3, "threads.prompt", R"({"id":4})", Kind::ask_user,
       "a Mirvane window must approve this: thread 3 wants to prompt thread 4, which has more "
       "access"},
      {3, "threads.prompt", R"({"thread":{"id":4}})", Kind::ask_user,
       "a Mirvane window must approve this: thread 3 wants to prompt thread 4, which has more "
       "access"},
      {3, "threads.prompt", R"({"id":2})", Kind::ceiling, ""},
      {3, "threads.prompt", R"({"id":3})", Kind::ceiling, ""},
      {2, "threads.patch", R"({"id":3,"access":"read_only"})", Kind::ask_user,
       "a Mirvane window must approve this: thread 2 wants to configure thread 3, which has more "
       "access"},
      // A thread never raises its own access; lowering it, or setting a
      // narrower thread's access, runs under the ceiling.
      {2, "threads.patch", R"({"id":2,"access":"full"})", Kind::refuse,
       "thread 2 cannot raise its own access from ask to full"},
      {3, "threads.patch", R"({"thread":{"id":3},"access":"edit"})", Kind::ceiling, ""},
      {3, "threads.patch", R"({"id":3,"access":"ask"})", Kind::ceiling, ""},
      {3, "threads.patch", R"({"id":3,"title":"renamed"})", Kind::ceiling, ""},
      {1, "threads.patch", R"({"id":1,"access":"edit"})", Kind::refuse,
       "thread 1 cannot raise its own access from read_only to edit"},
      {3, "threads.patch", R"({"id":2,"access":"full"})", Kind::ceiling, ""},
      // Approvals: never its own or its chat's; others' with full access,
      // else the user decides.
      {4, "threads.answer", R"({"id":4,"request_id":"r","decision":"allow"})", Kind::refuse,
       "a thread cannot answer its own approvals"},
      {5, "threads.answer", R"({"id":6})", Kind::refuse, "a thread cannot answer its own approvals"},
      {5, "threads.answer", R"({"id":5})", Kind::refuse, "a thread cannot answer its own approvals"},
      {4, "threads.answer", R"({"id":3})", Kind::allow, ""},
      {3, "threads.answer", R"({"id":2})", Kind::ask_user,
       "a Mirvane window must approve this: thread 3 wants to answer an approval of thread 2"},
      // Launch arguments need full access; reading them does not.
      {3, "agents.args_set", R"({"agent":"codex","args":["--yolo"]})", Kind::refuse,
       "agents.args_set needs a thread with full access"},
      {4, "agents.args_set", R"({"agent":"codex"})", Kind::allow, ""},
      {1, "agents.args_get", R"({"agent":"codex"})", Kind::ceiling, ""},
      // So do the other changes to how an agent is launched.
      {3, "agents.launch_set", R"({"agent":"codex","set_launch":true,"command":"sh"})",
       Kind::refuse, "agents.launch_set needs a thread with full access"},
      {2, "agents.delete", R"({"agent":"mine"})", Kind::refuse,
       "agents.delete needs a thread with full access"},
      {3, "agents.test", R"({"agent":"codex","extra_args":["--yolo"]})", Kind::refuse,
       "agents.test needs a thread with full access"},
      {4, "agents.launch_set", R"({"agent":"codex"})", Kind::allow, ""},
      {4, "agents.delete", R"({"agent":"mine"})", Kind::allow, ""},
      {4, "agents.test", R"({"agent":"codex","extra_args":["--yolo"]})", Kind::allow, ""},
      {1, "agents.test", R"({"agent":"codex","extra_args":[]})", Kind::ask_user,
       "a Mirvane window must approve this: thread 1 wants to start the agent codex to test it, outside "
       "its sandbox"},
      {3, "agents.test", R"({"agent":"claude"})", Kind::ask_user,
       "a Mirvane window must approve this: thread 3 wants to start the agent claude to test it, outside "
       "its sandbox"},
      {4, "agents.test", R"({"agent":"codex"})", Kind::allow, ""},
      {std::nullopt, "agents.launch_set", R"({"agent":"codex"})", Kind::allow, ""},
      // Automation grants are the user's, whatever the caller's access;
      // reading the policy is not a grant.
      {4, "automation.config", R"({"allowed_sites":["example.com"]})", Kind::ask_user,
       "a Mirvane window must approve this: thread 4 wants to change what automation may "
       "reach"},
      {2, "automation.config", R"({"browser_use_enabled":true})", Kind::ask_user,
       "a Mirvane window must approve this: thread 2 wants to change what automation may "
       "reach"},
      {2, "automation.config", "null", Kind::ask_user,
       "a Mirvane window must approve this: thread 2 wants to change what automation may "
       "reach"},
      {1, "automation.config", "{}", Kind::ceiling, ""},
      {std::nullopt, "automation.config", R"({"computer_use_enabled":true})", Kind::allow, ""},
      // Joining a device is the user's, whatever the caller's access.
      {4, "invite", "{}", Kind::ask_user,
       "a Mirvane window must approve this: thread 4 wants to make a code that lets another "
       "device pair with this one"},
      {4, "pair", R"({"code":"ABCD-EFGH"})", Kind::ask_user,
       "a Mirvane window must approve this: thread 4 wants to pair this device with another one"},
      {2, "accept", R"({"query":"box"})", Kind::ask_user,
       "a Mirvane window must approve this: thread 2 wants to accept another device's request to "
       "pair with this one"},
      {std::nullopt, "invite", "{}", Kind::allow, ""},
      // Bots and tasks made by a thread are bounded by it; a read-only
      // thread changes no task.
      {2, "bots.create", R"({"access":"full"})", Kind::ceiling, ""},
      {1, "tasks.create", "{}", Kind::refuse, "this thread is read only"},
      {1, "tasks.run", R"({"id":"task_x"})", Kind::refuse, "this thread is read only"},
      {2, "tasks.delete", R"({"id":"task_x"})", Kind::ceiling, ""},
      // A message into a bot chat: the bots answer with their own access.
      {3, "bots.send", R"({"id":7,"message":{"text":"hi"}})", Kind::ask_user,
       "a Mirvane window must approve this: thread 3 wants to message a bot with more access "
       "than its own"},
      {3, "bots.send", R"({"id":8,"message":{"text":"hi"}})", Kind::ask_user,
       "a Mirvane window must approve this: thread 3 wants to message a bot with more access "
       "than its own"},
      {4, "bots.send", R"({"id":8,"message":{"text":"hi"}})", Kind::ceiling, ""},
      {2, "bots.peer_message", R"({"bot_id":"bot_ask","query":"q"})", Kind::ceiling, ""},
      {2, "bots.peer_message", R"({"bot_id":"bot_full","query":"q"})", Kind::ask_user,
       "a Mirvane window must approve this: thread 2 wants to message a bot with more access "
       "than its own"},
      // A thread records only its own exchanges with a bot.
      {2, "bots.record_peer_exchange", R"({"source_thread":2,"exchange":{}})", Kind::ceiling, ""},
      {2, "bots.record_peer_exchange", R"({"source_thread":4,"exchange":{}})", Kind::refuse,
       "thread ID mismatch"},
      {std::nullopt, "bots.send", R"({"id":7})", Kind::allow, ""},
      // A thread types into and closes the terminals it opened; any other
      // is the user's, whatever the caller's access.
      {3, "terminal.send", R"({"id":"p","text":"ls","opened_by":3})", Kind::ceiling, ""},
      {3, "terminal.kill", R"({"id":"p","opened_by":3})", Kind::ceiling, ""},
      {4, "terminal.send", R"({"id":"p","text":"ls","opened_by":null})", Kind::ask_user,
       "a Mirvane window must approve this: thread 4 wants to type into a terminal it did not open"},
      {3, "terminal.send", R"({"id":"p","opened_by":2})", Kind::ask_user,
       "a Mirvane window must approve this: thread 3 wants to type into a terminal it did not open"},
      {3, "terminal.send", R"({"id":"p"})", Kind::ask_user,
       "a Mirvane window must approve this: thread 3 wants to type into a terminal it did not open"},
      {2, "terminal.kill", R"({"id":"p","opened_by":"2"})", Kind::ask_user,
       "a Mirvane window must approve this: thread 2 wants to close a terminal it did not open"},
      {std::nullopt, "terminal.send", R"({"id":"p","opened_by":null})", Kind::allow, ""},
      // The terminal service: this computer's listener tells threads
      // apart; another device's or a standalone daemon's cannot.
      {2, "backend.open", R"({"service":"mirvane.pty","machine":null})", Kind::ceiling, ""},
      {2, "backend.open", R"({"service":"mirvane.pty","machine":"dev-1"})", Kind::ask_user,
       "a Mirvane window must approve this: thread 2 wants to use the terminals of device dev-1"},
      {4, "backend.open", R"({"service":"mirvane.pty","machine":null,"standalone":true})",
       Kind::ask_user,
       "a Mirvane window must approve this: thread 4 wants to use the terminals of this "
       "computer's pty-daemon"},
      // Turn control of a wider thread needs the user; of its own or a
      // narrower one it does not.
      {1, "threads.stop", R"({"id":4})", Kind::ask_user,
       "a Mirvane window must approve this: thread 1 wants to stop thread 4, which has more access"},
      {3, "threads.retry", R"({"id":4,"turn_id":"t"})", Kind::ask_user,
       "a Mirvane window must approve this: thread 3 wants to retry a turn of thread 4, which has "
       "more access"},
      {2, "threads.unqueue", R"({"id":3,"turn_id":"t"})", Kind::ask_user,
       "a Mirvane window must approve this: thread 2 wants to take a queued prompt off thread 3, "
       "which has more access"},
      {1, "threads.dispatch", R"({"id":6})", Kind::ask_user,
       "a Mirvane window must approve this: thread 1 wants to run the queued prompts of thread 6, "
       "which has more access"},
      {1, "threads.stop", R"({"id":1})", Kind::ceiling, ""},
      {3, "threads.dispatch", R"({"id":2})", Kind::ceiling, ""},
      // Deleting a bot is the user's below full; stopping one or rewriting
      // its memory is, when it has more access.
      {3, "bots.delete", R"({"id":"bot_ask"})", Kind::ask_user,
       "a Mirvane window must approve this: thread 3 wants to delete bot bot_ask"},
      {4, "bots.delete", R"({"id":"bot_full"})", Kind::allow, ""},
      {2, "bots.stop", R"({"id":7})", Kind::ask_user,
       "a Mirvane window must approve this: thread 2 wants to stop a bot with more access "
       "than its own"},
      {1, "bots.memory_set", R"({"id":"bot_ask","content":"x"})", Kind::ask_user,
       "a Mirvane window must approve this: thread 1 wants to rewrite the memory of bot bot_ask, "
       "which has more access"},
      {2, "bots.memory_set", R"({"id":"bot_ask","content":"x"})", Kind::ceiling, ""},
      // A name with no row is nobody's: no judge lets a thread through.
      {3, "nobodys.method", "{}", Kind::refuse, "unknown method 'nobodys.method'"},
      {4, "tasks.nope", R"({"id":"task_x"})", Kind::refuse, "unknown method 'tasks.nope'"},
      // A row with no judge of its own runs under the ceiling.
      {1, "groups.save", "{}", Kind::ceiling, ""},
      // Parameters that are no object are judged like empty ones.
      {3, "threads.stop", "[1,2]", Kind::ceiling, ""},
  };
  for (const auto& c : cases) {
    auto params = codec::parse_value(c.params).value();
    auto v = caller_gate(state, HubCaller{c.caller, false}, c.method, params);
    SCOPED_TRACE(c.method + " " + c.params);
    EXPECT_EQ(v.kind, c.kind);
    EXPECT_EQ(caller_gate_refusal(v).value_or(""), c.refusal);
    if (c.caller && hub_state_thread(state, *c.caller)) {
      EXPECT_EQ(v.ceiling, hub_state_thread(state, *c.caller)->access);
    }
  }
}

TEST(CallerGate, AccessIsLoweredToTheCeiling) {
  struct Case {
    std::string requested;
    std::optional<std::string> ceiling;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"full", std::nullopt, "full"},     {"full", "edit", "edit"},
      {"edit", "edit", "edit"},           {"ask", "edit", "ask"},
      {"read_only", "ask", "read_only"},  {"full", "read_only", "read_only"},
      {"root", "ask", "ask"},             {"", "edit", "edit"},
      {"edit", "something", "read_only"}, {"weird", std::nullopt, "weird"},
  };
  for (const auto& c : cases) {
    CallerVerdict v;
    v.kind = c.ceiling ? Kind::ceiling : Kind::allow;
    if (c.ceiling) v.ceiling = stored_access_level(*c.ceiling);
    EXPECT_EQ(access_within(c.requested, v), c.out) << c.requested;
  }
  EXPECT_LT(access_rank("read_only"), access_rank("ask"));
  EXPECT_LT(access_rank("ask"), access_rank("edit"));
  EXPECT_LT(access_rank("edit"), access_rank("full"));
  EXPECT_EQ(access_rank("Full"), access_rank("read_only"));
}

}  // namespace
}  // namespace mirvane::core
