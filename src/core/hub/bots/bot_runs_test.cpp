// Bot chats, group chats and scheduled tasks run as real turns through the
// hub, on the real agent daemon (in this process) and the project's ACP
// test agent: the bots' answers come back into their chats, and a task's
// run ends in its run log with its turn.
#include "core/model/threads/group_message.h"
#include "core/model/db/app_db.h"
#include "core/hub/bot_state/bot_lookup.h"
#include "core/hub/actor/hub_run_fixture.h"
#include "core/model/paths.h"

namespace mirvane::core {
namespace {

namespace codec = base::codec;
using testing::obj;
using testing::plain_thread;

struct BotRuns : testing::HubRuns {
  // A hub with a database for the run log, and these threads.
  void start_with_db(std::vector<Thread> threads = {}, std::vector<std::string> enabled_agents = {}) {
    StoredState store;
    if (!enabled_agents.empty()) store.prefs.enabled_agents = std::move(enabled_agents);
    auto db = db_open_connection(app_db_path());
    ASSERT_TRUE(db.ok()) << db.error().full();
    store.app_db = std::move(db).value();
    start(std::move(threads), std::move(store));
  }

  std::string create_bot(const std::string& name, const std::string& agent) {
    auto v = ok("bots.create",
                obj({{"profile", obj({{"name", codec::Value(name)},
                                      {"avatar", codec::Value("")},
                                      {"description", codec::Value("helps")},
                                      {"agent", codec::Value(agent)}})}}));
    const codec::Value* bot = v.find("bot");
    return bot && bot->find("id") ? bot->find("id")->as_string() : std::string();
  }

  uint64_t group_chat(const std::vector<std::string>& bots) {
    codec::Value ids = codec::Value::array();
    for (const auto& b : bots) ids.push_back(codec::Value(b));
    auto v = ok("groups.save", obj({{"group", obj({{"id", codec::Value("grp_team")},
                                                   {"name", codec::Value("Team")},
                                                   {"bots", ids},
                                                   {"created_at", codec::Value(uint64_t{1})}})}}));
    return v.find("id") ? v.find("id")->as_u64() : 0;
  }

  // Saves the team's group as the group methods' callers do: the whole
  // record, with its folder and rules.
  uint64_t save_team(const std::vector<std::string>& bots, const std::filesystem::path& folder,
                     const std::string& rules = "") {
    std::filesystem::create_directories(folder);
    codec::Value ids = codec::Value::array();
    for (const auto& b : bots) ids.push_back(codec::Value(b));
    auto v = ok("groups.save", obj({{"group", obj({{"id", codec::Value("grp_team")},
                                                   {"name", codec::Value("Team")},
                                                   {"rules", codec::Value(rules)},
                                                   {"folder", codec::Value(folder.string())},
                                                   {"bots", ids},
                                                   {"created_at", codec::Value(uint64_t{1})}})}}));
    return v.find("id") ? v.find("id")->as_u64() : 0;
  }

  // The id of the thread's agent session, empty when it has none.
  std::string session_of(uint64_t thread) {
    return read([&](const HubState& s) {
      const auto* session = hub_run_get(s, thread, &ThreadRun::session);
      return session ? session->session_id : std::string();
    });
  }

  // The chat's member thread of the bot, 0 when it has none.
  uint64_t member_of_bot(uint64_t chat, const std::string& bot) {
    return read([&](const HubState& s) {
      const Thread* t = hub_state_thread(s, chat);
      const codec::Value* members = t ? t->group->value.find("members") : nullptr;
      const codec::Value* id = members ? members->find(bot) : nullptr;
      return id && id->is_u64() ? id->as_u64() : uint64_t{0};
    });
  }

  std::vector<std::string> send(uint64_t chat, const std::string& text) {
    auto v = ok("bots.send", obj({{"id", codec::Value(chat)}, {"message", obj({{"text", codec::Value(text)}})}}));
    std::vector<std::string> turns;
    if (const codec::Value* t = v.find("turns"))
      for (const auto& x : t->as_array()) turns.push_back(x.as_string());
    return turns;
  }

  std::vector<GroupMessage> messages(uint64_t chat) {
    return read([&](const HubState& s) {
      const Thread* t = hub_state_thread(s, chat);
      if (!t || !t->group) return std::vector<GroupMessage>{};
      return group_messages_from_json_value(*t->group->value.find("messages")).value();
    });
  }

  // Every member thread of the chat has ended `turns` turns and is idle.
  bool members_idle(uint64_t chat, std::size_t turns) {
    return read([&](const HubState& s) {
      std::size_t members = 0;
      for (const auto& t : s.store.threads) {
        if (t.member_of != chat) continue;
        ++members;
        if (!idle_after(s, t.id, turns)) return false;
      }
      return members > 0;
    });
  }

  std::string bot_of(const GroupMessage& m) { return m.from.value_or("<user>"); }

  std::string debug(uint64_t chat) {
    std::string out;
    for (const auto& m : messages(chat)) out += bot_of(m) + ": " + m.text + "\n";
    read([&](const HubState& s) {
      for (const auto& t : s.store.threads)
        if (t.member_of == chat)
          out += fmt::format("member {} ended {} pending {} running {}\n", t.id,
                             hub_run_get(s, t.id, &ThreadRun::ended) ? hub_run_get(s, t.id, &ThreadRun::ended)->size() : 0,
                             hub_run_get(s, t.id, &ThreadRun::pending) ? 1 : 0,
                             s.running.count(t.id));
      return 0;
    });
    return out;
  }
};

TEST_F(BotRuns, APrivateChatIsAnsweredByTheBotsAgent) {
  start_with_db();
  const std::string ada = create_bot("Ada", "fake");
  const uint64_t chat = ok("bots.chat", obj({{"id", codec::Value(ada)}})).find("id")->as_u64();
  ASSERT_EQ(send(chat, "hello").size(), 1u);
  ASSERT_TRUE(run_until([&](const HubState&) { return messages(chat).size() == 3; }))
      << ::testing::PrintToString(messages(chat).size());
  auto m = messages(chat);
  // The greeting, the user's words, the bot's answer from its topic thread.
  EXPECT_EQ(m[1].text, "hello");
  EXPECT_EQ(bot_of(m[2]), ada);
  EXPECT_EQ(m[2].text, "Hello there.");
  EXPECT_FALSE(m[2].error);
  ASSERT_TRUE(m[2].thread);
  EXPECT_EQ(read([&](const HubState& s) { return hub_state_thread(s, *m[2].thread)->member_of; }), chat);

  // The next message goes to the same topic thread and its session.
  ASSERT_EQ(send(chat, "say<<four>>").size(), 1u);
  ASSERT_TRUE(run_until([&](const HubState&) { return messages(chat).size() == 5; }));
  m = messages(chat);
  EXPECT_EQ(m[4].text, "four");
  EXPECT_EQ(m[4].thread, m[2].thread);
  // The first prompt of a new topic is the user's text alone: the greeting
  // is among the bot's unseen messages, not context before them.
  EXPECT_EQ(items(*m[4].thread).front(), "User hello");
}

TEST_F(BotRuns, ABotMadeBeforeThisDevicesAgentsAreKnownGetsOneWhenTheyAre) {
  start_with_db({}, {"fake"});
  auto v = ok("bots.create", obj({{"profile", obj({{"name", codec::Value("Ada")},
                                                    {"avatar", codec::Value("")},
                                                    {"description", codec::Value("")}})}}));
  const std::string ada = v.find("bot")->find("id")->as_string();
  EXPECT_EQ(v.find("bot")->find("agent")->as_string(), "");
  const uint64_t chat = ok("bots.chat", obj({{"id", codec::Value(ada)}})).find("id")->as_u64();
  // Creating it asked this device's daemon for its agents; the answer
  // gives the bot, and its chat, the enabled agent found there.
  auto agent_of = [&](const HubState& s) {
    auto b = hub_find_bot(s, ada);
    const Thread* t = hub_state_thread(s, chat);
    return (b ? b->agent : "<gone>") + "/" + (t ? t->agent : "<gone>");
  };
  ASSERT_TRUE(run_until([&](const HubState& s) { return agent_of(s) == "fake/fake"; })) << read(agent_of);
  ASSERT_EQ(send(chat, "hello").size(), 1u);
  ASSERT_TRUE(run_until([&](const HubState&) { return messages(chat).size() == 3; }));
  EXPECT_EQ(messages(chat)[2].text, "Hello there.");
  // The next bot takes the agent from the list now held.
  v = ok("bots.create", obj({{"profile", obj({{"name", codec::Value("Bob")},
                                               {"avatar", codec::Value("")},
                                               {"description", codec::Value("")}})}}));
  EXPECT_EQ(v.find("bot")->find("agent")->as_string(), "fake");
}

TEST_F(BotRuns, GroupMembersAnswerPassPlanFailAndReportAnUnstartedTurn) {
  start_with_db();
  const std::string ada = create_bot("Ada", "fake");
  const std::string bob = create_bot("Bob", "fake");
  const uint64_t chat = group_chat({ada, bob});
  ASSERT_NE(chat, 0u);

  // Both answer, one after the other: the second waits for the first.
  ASSERT_EQ(send(chat, "@all hello").size(), 1u);
  ASSERT_TRUE(run_until([&](const HubState&) { return members_idle(chat, 1) && messages(chat).size() == 3; }))
      << ::testing::PrintToString(messages(chat).size());
  auto m = messages(chat);
  std::vector<std::string> from = {bot_of(m[1]), bot_of(m[2])};
  std::sort(from.begin(), from.end());
  std::vector<std::string> want = {ada, bob};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(from, want);
  for (int i : {1, 2}) {
    EXPECT_EQ(m[i].text, "Hello there.");
    EXPECT_FALSE(m[i].error);
  }

  // A pass posts nothing; the turns still end.
  ASSERT_EQ(send(chat, "@all say<< **[PASS]** >>").size(), 1u);
  ASSERT_TRUE(run_until([&](const HubState&) { return members_idle(chat, 2); }));
  EXPECT_EQ(messages(chat).size(), 4u);

  // The lead coordinates a message addressed to nobody (Bob is named only
  // by his id): its plan hands it to Bob, and the group sees its words
  // without the tag.
  ASSERT_EQ(send(chat, R"(say<<<kestun-plan targets=")" + bob + R"("/> Handing this on.>>)").size(), 1u);
  ASSERT_TRUE(run_until([&](const HubState&) { return members_idle(chat, 3) && messages(chat).size() == 7; }))
      << debug(chat);
  m = messages(chat);
  EXPECT_EQ(bot_of(m[5]), ada);
  EXPECT_EQ(m[5].text, "Handing this on.");
  EXPECT_EQ(bot_of(m[6]), bob);

  // A turn that fails answers with its error.
  ASSERT_EQ(send(chat, "@Ada lost").size(), 1u);
  ASSERT_TRUE(run_until([&](const HubState&) { return messages(chat).size() >= 9; }))
      << ::testing::PrintToString(messages(chat).size());
  m = messages(chat);
  EXPECT_EQ(bot_of(m[8]), ada);
  EXPECT_TRUE(m[8].error);
  EXPECT_NE(m[8].text.find("No conversation found"), std::string::npos) << m[8].text;
  const size_t before = messages(chat).size();

  // A member whose agent cannot start answers with the reason.
  step([&](HubState& s, const HubCtx&) {
    for (auto& b : s.store.bots)
      if (b.id == bob) b.agent = "no-such-agent";
    for (auto& t : s.store.threads)
      if (t.member_of == chat && t.bot == bob) t.agent = "no-such-agent";
    return 0;
  });
  ASSERT_EQ(send(chat, "@Bob hello").size(), 1u);
  ASSERT_TRUE(run_until([&](const HubState&) { return messages(chat).size() >= before + 2; }))
      << debug(chat);
  m = messages(chat);
  EXPECT_EQ(bot_of(m[before + 1]), bob);
  EXPECT_TRUE(m[before + 1].error);
  EXPECT_FALSE(m[before + 1].text.empty());
}

TEST_F(BotRuns, AnEphemeralMemberLosesItsSessionAfterItsTurn) {
  start_with_db();
  const std::string ada = create_bot("Ada", "fake");
  const uint64_t chat = group_chat({ada});
  ASSERT_EQ(send(chat, "@Ada hello").size(), 1u);
  ASSERT_TRUE(run_until([&](const HubState&) { return members_idle(chat, 1) && messages(chat).size() == 2; }));
  const uint64_t found = read([&](const HubState& s) {
    for (const auto& t : s.store.threads)
      if (t.member_of == chat) return t.id;
    return uint64_t{0};
  });
  ASSERT_NE(found, 0u);
  EXPECT_TRUE(read([&](const HubState& s) { return hub_run_get(s, found, &ThreadRun::session) != nullptr; }));
  step([&](HubState& s, const HubCtx&) { return !std::exchange(hub_run(s, found).member.ephemeral, true); });

  ASSERT_EQ(send(chat, "@Ada hello").size(), 1u);
  ASSERT_TRUE(run_until([&](const HubState&) { return messages(chat).size() == 4; }));
  EXPECT_EQ(messages(chat)[3].text, "Hello there.");
  read([&](const HubState& s) {
    EXPECT_FALSE(hub_run_get(s, found, &ThreadRun::session));
    EXPECT_FALSE(hub_run_find(s, found) && hub_run_find(s, found)->member.ephemeral);
    EXPECT_TRUE(hub_state_thread(s, found));
    EXPECT_FALSE(hub_state_thread(s, chat)->group->value.find("members")->find(ada));
    return 0;
  });
  // The next message gets the bot a new member thread, whose first prompt
  // carries the chat's earlier messages.
  ASSERT_EQ(send(chat, "@Ada say<<again>>").size(), 1u);
  ASSERT_TRUE(run_until([&](const HubState&) { return messages(chat).size() == 6; }));
  EXPECT_EQ(messages(chat)[5].text, "again");
  EXPECT_NE(messages(chat)[5].thread, std::optional<uint64_t>(found));
}

TEST_F(BotRuns, TaskRunsStartTurnsAndEndInTheRunLog) {
  start_with_db({plain_thread(1, "fake"), plain_thread(2, "no-such-agent")});
  const std::string ada = create_bot("Ada", "fake");
  auto create = [&](const std::string& prompt, codec::Value target) {
    auto v = ok("tasks.create", obj({{"title", codec::Value("T")},
                                     {"prompt", codec::Value(prompt)},
                                     {"kind", codec::Value("every")},
                                     {"expr", codec::Value("1h")},
                                     {"enabled", codec::Value(false)},
                                     {"target", std::move(target)}}));
    return v.find("id")->as_string();
  };
  const std::string in_thread =
      create("hello", obj({{"kind", codec::Value("thread")}, {"thread", codec::Value(uint64_t{1})}}));
  const std::string to_bot = create("say<<done>>", obj({{"kind", codec::Value("bot")}, {"thread", codec::Value(ada)}}));
  const std::string broken =
      create("hello", obj({{"kind", codec::Value("thread")}, {"thread", codec::Value(uint64_t{2})}}));
  for (const auto& id : {in_thread, to_bot, broken}) ok("tasks.run", obj({{"id", codec::Value(id)}}));

  auto status = [&](const std::string& id) {
    return read([&](const HubState& s) {
      for (const auto& t : s.store.tasks)
        if (t.id == id) return t.last_status;
      return RunStatus::Never;
    });
  };
  ASSERT_TRUE(run_until([&](const HubState&) {
    return status(in_thread) != RunStatus::Running && status(to_bot) != RunStatus::Running &&
           status(broken) != RunStatus::Running;
  }));
  EXPECT_EQ(status(in_thread), RunStatus::Succeeded);
  EXPECT_EQ(status(to_bot), RunStatus::Succeeded);
  EXPECT_EQ(status(broken), RunStatus::Failed);
  EXPECT_TRUE(read([](const HubState& s) { return has_item(s, 1, "Assistant Hello there."); }))
      << ::testing::PrintToString(items(1));
  // The bot's answer is in its chat.
  const uint64_t chat = ok("bots.chat", obj({{"id", codec::Value(ada)}})).find("id")->as_u64();
  auto m = messages(chat);
  ASSERT_FALSE(m.empty());
  EXPECT_EQ(m.back().text, "done");

  // The run log holds each run's end.
  auto rows = step([](HubState& s, const HubCtx&) {
    std::vector<std::string> out;
    auto st = s.store.app_db->conn.prepare(
        "SELECT task_id, status, error IS NOT NULL, finished_at IS NOT NULL FROM task_runs ORDER BY id");
    EXPECT_TRUE(st.ok());
    while (st.ok() && *st.value().step())
      out.push_back(fmt::format("{} {} {} {}", st.value().column_text(0), st.value().column_text(1),
                                st.value().column_int(2), st.value().column_int(3)));
    return out;
  });
  EXPECT_EQ(rows, (std::vector<std::string>{in_thread + " succeeded 0 1", to_bot + " succeeded 0 1",
                                            broken + " failed 1 1"}));
}

// A group's new folder reaches its members: the next turn of a member
// runs in the new folder, not in the session it had in the old one.
TEST_F(BotRuns, AGroupsNewFolderIsWhereItsMembersWorkNext) {
  start_with_db();
  const std::string ada = create_bot("Ada", "fake");
  const auto first = home.home() / "first";
  const auto second = home.home() / "second";
  const uint64_t chat = save_team({ada}, first);
  ASSERT_EQ(send(chat, "@Ada say-folder").size(), 1u);
  ASSERT_TRUE(run_until([&](const HubState&) { return members_idle(chat, 1) && messages(chat).size() == 2; }))
      << debug(chat);
  EXPECT_EQ(messages(chat)[1].text, "folder: " + first.string());
  const uint64_t before = member_of_bot(chat, ada);
  ASSERT_NE(before, 0u);

  ASSERT_EQ(save_team({ada}, second), chat);
  // The idle member's session is closed and the bot leaves the members: its
  // next turn gets a new member thread.
  read([&](const HubState& s) {
    EXPECT_FALSE(hub_run_get(s, before, &ThreadRun::session));
    EXPECT_EQ(hub_state_thread(s, chat)->group->folder(), std::optional(second));
    return 0;
  });
  EXPECT_EQ(member_of_bot(chat, ada), 0u);
  ASSERT_EQ(send(chat, "@Ada say-folder").size(), 1u);
  ASSERT_TRUE(run_until([&](const HubState&) { return messages(chat).size() == 4; })) << debug(chat);
  EXPECT_EQ(messages(chat)[3].text, "folder: " + second.string());
  EXPECT_NE(member_of_bot(chat, ada), before);
}

// A member busy when the folder changes keeps its turn and its thread; the
// turn after it starts a new session in the new folder.
TEST_F(BotRuns, AMemberBusyWhenTheFolderChangesMovesThereOnItsNextTurn) {
  start_with_db();
  const std::string ada = create_bot("Ada", "fake");
  const auto first = home.home() / "first";
  const auto second = home.home() / "second";
  const uint64_t chat = save_team({ada}, first);
  ASSERT_EQ(send(chat, "@Ada hold-on").size(), 1u);
  uint64_t member = 0;
  std::string session_before;
  ASSERT_TRUE(run_until([&](const HubState& s) {
    member = member_of_bot(chat, ada);
    const auto* session = member ? hub_run_get(s, member, &ThreadRun::session) : nullptr;
    session_before = session ? session->session_id : std::string();
    return !session_before.empty() && s.running.count(member) && has_item(s, member, "Assistant waiting");
  })) << debug(chat) << (member ? ::testing::PrintToString(items(member)) : "");

  ASSERT_EQ(save_team({ada}, second), chat);
  EXPECT_EQ(member_of_bot(chat, ada), member);
  EXPECT_TRUE(read([&](const HubState& s) { return hub_run_get(s, member, &ThreadRun::session) != nullptr; }));
  ok("threads.stop", obj({{"id", codec::Value(member)}}));
  ASSERT_TRUE(run_until([&](const HubState&) { return members_idle(chat, 1) && messages(chat).size() == 2; }))
      << debug(chat);

  ASSERT_EQ(send(chat, "@Ada say-folder").size(), 1u);
  ASSERT_TRUE(run_until([&](const HubState&) { return members_idle(chat, 2) && messages(chat).size() == 4; }))
      << debug(chat);
  EXPECT_EQ(messages(chat)[3].text, "folder: " + second.string());
  EXPECT_EQ(messages(chat)[3].thread, std::optional(member));
  const std::string renewed = session_of(member);
  EXPECT_NE(renewed, session_before);
}

// New rules close the idle members' sessions but keep their threads; a
// member taken out of the group loses its thread and its entries.
TEST_F(BotRuns, NewRulesRestartIdleMembersAndARemovedMemberLeavesTheChat) {
  start_with_db();
  const std::string ada = create_bot("Ada", "fake");
  const std::string bob = create_bot("Bob", "fake");
  const auto folder = home.home() / "team";
  const uint64_t chat = save_team({ada, bob}, folder, "Be brief.");
  ASSERT_EQ(send(chat, "@all hello").size(), 1u);
  ASSERT_TRUE(run_until([&](const HubState&) { return members_idle(chat, 1) && messages(chat).size() == 3; }))
      << debug(chat);
  const uint64_t ada_member = member_of_bot(chat, ada);
  const uint64_t bob_member = member_of_bot(chat, bob);
  ASSERT_NE(ada_member, 0u);
  ASSERT_NE(bob_member, 0u);
  const std::string session_before = session_of(ada_member);
  ASSERT_FALSE(session_before.empty());

  save_team({ada, bob}, folder, "Answer in French.");
  read([&](const HubState& s) {
    EXPECT_FALSE(hub_run_get(s, ada_member, &ThreadRun::session));
    EXPECT_FALSE(hub_run_get(s, bob_member, &ThreadRun::session));
    return 0;
  });
  EXPECT_EQ(member_of_bot(chat, ada), ada_member);
  EXPECT_EQ(member_of_bot(chat, bob), bob_member);
  // The next turn starts a new session, briefed with the new rules.
  ASSERT_EQ(send(chat, "@Ada say<<bien>>").size(), 1u);
  ASSERT_TRUE(run_until([&](const HubState&) { return messages(chat).size() == 5; })) << debug(chat);
  EXPECT_EQ(messages(chat)[4].text, "bien");
  EXPECT_EQ(messages(chat)[4].thread, std::optional(ada_member));
  const std::string renewed = session_of(ada_member);
  EXPECT_FALSE(renewed.empty());
  EXPECT_NE(renewed, session_before);

  save_team({ada}, folder, "Answer in French.");
  read([&](const HubState& s) {
    EXPECT_FALSE(hub_state_thread(s, bob_member));
    const auto& state = hub_state_thread(s, chat)->group->value;
    EXPECT_FALSE(state.find("members")->find(bob));
    EXPECT_FALSE(state.find("seen")->find(bob));
    EXPECT_TRUE(state.find("members")->find(ada));
    EXPECT_TRUE(hub_state_thread(s, ada_member));
    return 0;
  });
}

// A turn that breaks off after part of its answer posts that part marked as
// cut off, with the error; it is not taken for a whole answer.
TEST_F(BotRuns, AnAnswerCutOffByACrashIsPostedAsFailed) {
  start_with_db();
  const std::string ada = create_bot("Ada", "fake");
  const uint64_t chat = ok("bots.chat", obj({{"id", codec::Value(ada)}})).find("id")->as_u64();
  ASSERT_EQ(send(chat, "crash").size(), 1u);
  ASSERT_TRUE(run_until([&](const HubState&) { return messages(chat).size() == 3; }))
      << ::testing::PrintToString(messages(chat).size());
  const auto m = messages(chat);
  EXPECT_TRUE(m[2].error);
  EXPECT_TRUE(m[2].text.starts_with("about to fail\n\n[The answer was cut off: ")) << m[2].text;
}

// A reply that ends with "<new-topic/>" closes its topic of the private
// chat: the marker is not shown, and the user's next message opens a new
// topic in a new thread. A reply without it keeps the topic.
TEST_F(BotRuns, ABotsNewTopicMarkerOpensANewTopicForTheNextMessage) {
  start_with_db();
  const std::string ada = create_bot("Ada", "fake");
  const uint64_t chat = ok("bots.chat", obj({{"id", codec::Value(ada)}})).find("id")->as_u64();
  auto topics = [&] {
    return read([&](const HubState& s) {
      const codec::Value* list = hub_state_thread(s, chat)->group->value.find("topics");
      std::vector<uint64_t> out;
      if (list && list->is_array())
        for (const auto& t : list->as_array()) out.push_back(t.find("thread")->as_u64());
      return out;
    });
  };
  struct Step {
    const char* text;
    const char* shown;
    std::size_t topics_after;
  };
  const Step steps[] = {{"end-topic", "All done", 1}, {"say<<fresh>>", "fresh", 2}, {"say<<same>>", "same", 2}};
  std::size_t posted = messages(chat).size();
  for (const auto& step : steps) {
    SCOPED_TRACE(step.text);
    ASSERT_EQ(send(chat, step.text).size(), 1u);
    posted += 2;
    ASSERT_TRUE(run_until([&](const HubState&) { return messages(chat).size() == posted; }))
        << ::testing::PrintToString(messages(chat).size());
    EXPECT_EQ(messages(chat).back().text, step.shown);
    EXPECT_EQ(topics().size(), step.topics_after);
    EXPECT_EQ(messages(chat).back().thread, std::optional(topics().back()));
  }
}

}  // namespace
}  // namespace mirvane::core
