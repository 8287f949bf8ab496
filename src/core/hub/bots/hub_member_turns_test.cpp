/*
 * Builds small hub states in memory, puts a finished turn's items into a member thread, ends that
 * turn and checks what the chat and the other bots get. The tests share one starting point: chat
 * thread 1 holds a single message and Ada's member thread 2 has seen it, with further bots added
 * where a hand-over is under test. Changes go through the fixture's step and checks through its
 * read. A started member shows up as a pending prompt in its thread's run and a waiting one in the
 * chat run's queue, so the tests look there instead of running an agent.
 */
#include "core/hub/bots/hub_member_turns.h"

#include "core/hub/bots/hub_group_send.h"

#include "core/model/threads/group_message.h"
#include "core/hub/actor/hub_test_support.h"
#include "core/hub/runs/turn_driver.h"
#include "core/model/tasks/schedule_rules.h"
#include "base/files.h"
#include "core/hub/bot_state/bot_memory.h"
#include "core/hub/bot_state/hub_reply_memory.h"
#include "core/model/bots/memory_notes.h"
#include "core/model/threads/thread_paths.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace mirvane::core {
namespace {

namespace codec = base::codec;
using testing::HubFixture;

// A group chat (1) with Ada's member thread (2), whose seen count is at the
// end of the chat's one message.
StoredState group_with_member() {
  // Only "group" is set as a new key below. The other keys are looked up and used at once, so a
  // default Chat has to hold "bots", "messages", "members" and "seen" already.
  StoredState s;
  Thread chat;
  chat.id = 1;
  chat.group = Chat{};
  auto& o = chat.group->object();
  o.set("group", codec::Value("grp_1"));
  o.find("bots")->push_back(codec::Value("bot_ada"));
  GroupMessage hello;
  hello.text = "what is 2+2?";
  o.find("messages")->push_back(codec::to_value(hello).value());
  o.find("members")->set("bot_ada", codec::Value(uint64_t{2}));
  // A count, not an index: 1 covers the message at index 0, so a reply lands at index 1 and moves
  // the count to 2.
  o.find("seen")->set("bot_ada", codec::Value(uint64_t{1}));
  Thread member;
  member.id = 2;
  member.bot = "bot_ada";
  member.member_of = 1;
  // The order matters to the tests, which reach the chat as threads[0] and Ada's thread as
  // threads[1] before the fixture takes the store.
  s.threads = {chat, member};
  return s;
}

// Bots Ada and Bob in the bot list.
void add_ada_and_bob(StoredState& store) {
  for (const char* name : {"Ada", "Bob"}) {
    Bot b;
    // The id comes from the first letter alone, so a third name in this list would get Bob's id.
    b.id = std::string("bot_") + (name[0] == 'A' ? "ada" : "bob");
    b.name = name;
    b.agent = "fake";
    store.bots.push_back(b);
  }
}

// Bots Bob, Cy and Dee besides Ada, all in the chat after Ada.
StoredState group_of_four() {
  StoredState store = group_with_member();
  add_ada_and_bob(store);
  Bot b;
  for (const char* name : {"Cy", "Dee"}) {
    b.id = std::string("bot_") + (name[0] == 'C' ? "cy" : "dee");
    b.name = name;
    b.agent = "fake";
    store.bots.push_back(b);
  }
  // The new bots join the chat's bot list but get no member thread and no seen count. Their
  // threads come into being when they are first started, so tests find them by bot id and not by a
  // fixed thread id.
  for (const char* id : {"bot_bob", "bot_cy", "bot_dee"})
    store.threads[0].group->object().find("bots")->push_back(codec::Value(id));
  return store;
}

// The bots whose member thread of chat 1 has a prompt waiting, by name.
std::vector<std::string> woken(const HubState& s) {
  std::vector<std::string> out;
  // The member_of check keeps out threads that belong to a bot but not to chat 1, and substr(4)
  // drops the "bot_" prefix. Sorting below makes the result independent of the order in which
  // threads were created.
  for (const auto& t : s.store.threads)
    if (t.bot && t.member_of == 1u && hub_run_get(s, t.id, &ThreadRun::pending)) out.push_back(t.bot->substr(4));
  std::sort(out.begin(), out.end());
  return out;
}

// The bots waiting for their turn in chat 1, in queue order and unsorted, since that order is what
// the tests check. A missing run and an unset queue both give an empty list, so tests that care
// whether the queue was cleared look at group.queued itself.
std::vector<std::string> queued(const HubState& s) {
  std::vector<std::string> out;
  if (const ThreadRun* run = hub_run_find(s, 1); run && run->group.queued)
    for (const auto& t : *run->group.queued) out.push_back(t.agent_id.substr(4));
  return out;
}

// Parses the messages out of the chat's stored JSON value and returns them as copies, so a test
// can go on using them after the read has ended.
std::vector<GroupMessage> chat_messages(HubFixture& f) {
  return f.read([](const HubState& s) {
    return group_messages_from_json_value(*hub_state_thread(s, 1)->group->value.find("messages")).value();
  });
}

// Covers the three outcomes of a plain turn: words are posted, while a pass and a turn without an
// answer leave the chat at its one message.
TEST(MemberTurns, TheReplyOfAMemberTurnGoesIntoTheChat) {
  struct Case {
    const char* name;
    std::vector<ChatItem> turn;
    std::optional<std::string> posted;
  };
  const Case cases[] = {
      {"an answer", {UserMessage::from_text("q"), AssistantItem{"4"}}, "4"},
      {"a pass", {UserMessage::from_text("q"), AssistantItem{"[PASS]"}}, std::nullopt},
      {"nothing at all", {UserMessage::from_text("q")}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HubFixture f(group_with_member(), false);
    f.step([&](HubState& s, const HubCtx& ctx) {
      auto* m = hub_state_thread(s, 2);
      // An item from before the turn takes index 0, so the turn starts at 1. This shows that the
      // start index is respected and the older "earlier" is not posted.
      m->items = {AssistantItem{"earlier"}};
      m->items.insert(m->items.end(), c.turn.begin(), c.turn.end());
      hub_member_turn_end(s, ctx, 2, 1);
    });
    auto messages = chat_messages(f);
    ASSERT_EQ(messages.size(), c.posted ? 2u : 1u);
    if (!c.posted) continue;
    EXPECT_EQ(messages[1].text, *c.posted);
    EXPECT_EQ(messages[1].from, "bot_ada");
    EXPECT_EQ(messages[1].thread, 2u);
    // The range points back at the items behind the reply, with its end one past the last: the
    // answer case has two items at 1 and 2, which gives {1, 3}.
    EXPECT_EQ(messages[1].work, (Range{1, 1 + c.turn.size()}));
    // The bot had seen everything before its reply: it has seen its reply.
    EXPECT_EQ(f.read([](const HubState& s) {
                return hub_state_thread(s, 1)->group->value.find("seen")->find("bot_ada")->as_u64();
              }),
              2u);
  }
}

// A plan tag counts only in the reply of a member marked as coordinator. It is then cut out of the
// posted text and the named bot is started; from an unmarked member the tag is posted as ordinary
// text and wakes nobody.
TEST(MemberTurns, ACoordinatorsPlanHandsTheConversationOn) {
  struct Case {
    const char* name;
    bool marked;
    std::string reply;
    std::optional<std::string> posted;  // Ada's message in the chat
    bool bob_woken;
  };
  const std::string tag = R"(<kestun-plan targets="bob"/>)";
  const Case cases[] = {
      {"a plan with words", true, "Over to Bob. " + tag, "Over to Bob.", true},
      {"a plan alone", true, tag, std::nullopt, true},
      {"not the coordinator", false, "Over to Bob. " + tag, "Over to Bob. " + tag, false},
      {"no plan", true, "It is 4.", "It is 4.", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoredState store = group_with_member();
    add_ada_and_bob(store);
    store.threads[0].group->object().find("bots")->push_back(codec::Value("bot_bob"));
    HubFixture f(std::move(store), false);
    f.step([&](HubState& s, const HubCtx& ctx) {
      // The mark lives in the run of the member thread, not in the stored thread, and has to be
      // there before the turn ends because that is when the plan is read.
      if (c.marked) hub_run(s, 2).member.coordinates = true;
      hub_state_thread(s, 2)->items = {UserMessage::from_text("User: what is 2+2?"), AssistantItem{c.reply}};
      hub_member_turn_end(s, ctx, 2, 0);
    });
    auto messages = chat_messages(f);
    ASSERT_EQ(messages.size(), c.posted ? 2u : 1u);
    if (c.posted) {
      EXPECT_EQ(messages[1].text, *c.posted);
    }
    // Bob gets what he has not seen: the question, and Ada's words when
    // they were posted.
    auto bob = f.read([](const HubState& s) -> std::optional<std::string> {
      // Bob has no member thread until the plan starts him, so it is looked up by bot. No thread,
      // or one without a pending prompt, counts as not woken.
      for (const auto& t : s.store.threads)
        if (t.bot == "bot_bob" && hub_run_get(s, t.id, &ThreadRun::pending)) return hub_run_find(s, t.id)->pending.value().front().message.text;
      return std::nullopt;
    });
    ASSERT_EQ(bob.has_value(), c.bob_woken);
    if (bob) {
      // With a plan alone nothing of Ada's is posted, so the user's question is the whole of Bob's
      // news. Matching both message tags proves that nothing else was slipped in.
      const std::string seen = c.posted ? "User: what is 2+2?\n\n@Ada: " + *c.posted : "User: what is 2+2?";
      EXPECT_NE(bob->find("<messages>\n" + seen + "\n</messages>"), std::string::npos) << *bob;
      // Named by the plan: addressed, so no leave to pass.
      EXPECT_EQ(bob->find("[PASS]"), std::string::npos);
    }
    // The mark holds for one turn only. If it stayed, a later reply of Ada's would be read as a
    // coordinator's plan too.
    EXPECT_FALSE(f.read([](const HubState& s) { const ThreadRun* run = hub_run_find(s, 2); return run && run->member.coordinates; }));
  }
}

TEST(MemberTurns, AMemberIsHandedTheImagesOfWhatItHasNotSeen) {
  StoredState store = group_with_member();
  add_ada_and_bob(store);
  auto& chat = store.threads[0].group->object();
  chat.find("bots")->push_back(codec::Value("bot_bob"));
  // A message without a sender is the user's; otherwise `from` holds the id of the bot that wrote
  // it.
  auto message = [](std::optional<std::string> from, std::vector<std::filesystem::path> images) {
    GroupMessage m;
    m.from = std::move(from);
    m.text = "look";
    m.images = std::move(images);
    return codec::to_value(m).value();
  };
  // Ada has seen the first message (whose image is not handed again); her
  // own image is not handed back to her.
  chat.find("messages")->as_array()[0] = message(std::nullopt, {"/old.png"});
  // With Ada's seen count at 1, the messages at indexes 1 to 3 are new to her. Index 2 is her own,
  // which leaves the images of 1 and 3.
  chat.find("messages")->push_back(message(std::nullopt, {"/a.png", "/b.png"}));
  chat.find("messages")->push_back(message("bot_ada", {"/own.png"}));
  chat.find("messages")->push_back(message("bot_bob", {"/c.png"}));
  HubFixture f(std::move(store), false);
  f.step([](HubState& s, const HubCtx& ctx) { (void)start_member_turn(s, ctx, 1, "bot_ada", MemberTurnRole{}); });
  const auto images = f.read([](const HubState& s) {
    std::vector<std::filesystem::path> out;
    // A missing or empty queue leaves the list empty, so a turn that did not start fails the
    // comparison below instead of reading a front that is not there.
    if (auto* q = hub_run_get(s, 2, &ThreadRun::pending); q && !q->empty()) out = q->front().message.images;
    return out;
  });
  EXPECT_EQ(images, (std::vector<std::filesystem::path>{"/a.png", "/b.png", "/c.png"}));
}

// Either limit alone retires a member thread, and both are inclusive: 100000 tokens or 3600
// seconds since the last turn replace it, 99999 and 3599 do not. A waiting prompt overrules both,
// since it would be left behind in the old thread.
TEST(MemberTurns, AFullOrLongIdleMemberThreadIsLeftForANewOne) {
  struct Case {
    const char* name;
    std::optional<uint64_t> tokens;
    int64_t ended_ago;  // seconds since the member's last turn ended
    bool queued;        // a prompt waits in the member thread
    bool replaced;
  };
  const Case cases[] = {
      {"fresh", 99999, 3599, false, false},
      {"full", 100000, 10, false, true},
      {"idle for an hour", std::nullopt, 3600, false, true},
      {"full but with a prompt queued", 200000, 7200, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoredState store = group_with_member();
    add_ada_and_bob(store);
    store.threads[0].title = "Team";
    // A second message gives Ada something unseen, as a member with nothing new is not started. It
    // also differs from the first, so the prompt shows which messages were handed over.
    GroupMessage next;
    next.text = "and 3+3?";
    store.threads[0].group->object().find("messages")->push_back(codec::to_value(next).value());
    Thread& member = store.threads[1];
    // Without a token count the context stays unset, so the idle case is decided by time alone.
    if (c.tokens) member.context = ContextUsage{*c.tokens};
    TurnEnd end;
    end.at = static_cast<uint64_t>(utc_now_secs() - c.ended_ago);
    // The turn's end goes last in the thread and carries the time from which idleness is measured.
    member.items = {UserMessage::from_text("q"), AssistantItem{"4"}, ChatItem(end)};
    HubFixture f(std::move(store), false);
    f.step([&](HubState& s, const HubCtx& ctx) {
      if (c.queued) filled(hub_run(s, 2).pending).push_back(PendingPrompt{"t0", UserMessage::from_text("waiting"), PromptState{}});
      (void)start_member_turn(s, ctx, 1, "bot_ada", MemberTurnRole{});
    });
    f.read([&](const HubState& s) {
      // The chat's "members" entry tells which thread is Ada's now. Thread 2 being replaced shows
      // as this entry pointing to another id.
      const uint64_t now_member =
          hub_state_thread(s, 1)->group->value.find("members")->find("bot_ada")->as_u64();
      EXPECT_EQ(now_member != 2, c.replaced);
      const Thread* m = hub_state_thread(s, now_member);
      EXPECT_EQ(m->member_of, 1u);
      // The new prompt is the last in the queue; in the queued case "waiting" stands in front of
      // it. A kept thread gets only "and 3+3?", since its seen count already covers the first
      // question.
      const std::string prompt = hub_run_find(s, now_member)->pending.value().back().message.text;
      // A new member thread starts with the chat's earlier messages.
      EXPECT_EQ(prompt.find("what is 2+2?") != std::string::npos, c.replaced) << prompt;
      if (c.replaced) {
        // The title of a new member thread is made from the bot's name and the chat's title, which
        // is why the store needs Ada in its bot list here.
        EXPECT_EQ(m->title, "Ada · Team");
      }
      return 0;
    });
  }
}

// Goes through hub_turn_not_started, which takes the failed prompt out of the queue and passes the
// error on to the chat, once with the general text and once with a specific reason.
TEST(MemberTurns, AnUnstartedTurnAnswersWithItsError) {
  HubFixture f(group_with_member(), false);
  f.step([](HubState& s, const HubCtx& ctx) {
    // Each prompt is alone in the queue, so nothing is sent afterwards.
    filled(hub_run(s, 2).pending).push_back(PendingPrompt{"t1", UserMessage::from_text("q"), PromptState{}});
    hub_turn_not_started(s, ctx, 2, "t1", turn_not_started_text());
    filled(hub_run(s, 2).pending).push_back(PendingPrompt{"t2", UserMessage::from_text("q2"), PromptState{}});
    hub_turn_not_started(s, ctx, 2, "t2", "agent not installed");
  });
  auto messages = chat_messages(f);
  // The opening message plus one error for each of the two failed prompts.
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[1].text, "The turn did not start");
  EXPECT_TRUE(messages[1].error);
  EXPECT_EQ(messages[2].text, "agent not installed");
  // After its last prompt has gone the queue is unset, not left empty, so a mere null check tells
  // whether anything is pending.
  EXPECT_FALSE(f.read([](const HubState& s) { return hub_run_get(s, 2, &ThreadRun::pending) != nullptr; }));
}

TEST(MemberTurns, MemoryNotesAreFiledBeforeTheReplyIsPosted) {
  // One shared note, one private note and a new-topic tag. The private note comes second here, so
  // the order in the bot's memory file differs from the order in the reply.
  const std::string reply =
      "Noted.\n<remember>the team ships on Fridays</remember>\n"
      "<remember scope=\"me\">the user prefers tea</remember>\n<new-topic/>";
  struct Case {
    const char* name;
    bool group;
    bool blocked;  // the bot's memory file cannot be written
    std::string posted;
    std::string bot_memory;    // notes in the bot's MEMORY.md, in order
    std::string group_memory;  // in the group's
  };
  // When the notes cannot be written, their blocks stay in the text so that they are not lost. The
  // new-topic tag is removed all the same.
  const std::string kept = "Noted.\n<remember>the team ships on Fridays</remember>\n"
                           "<remember scope=\"me\">the user prefers tea</remember>";
  const Case cases[] = {
      {"private chat: both to the bot, its own first", false, false, "Noted.",
       "the user prefers tea|the team ships on Fridays", ""},
      {"group chat: shared to the group", true, false, "Noted.", "the user prefers tea",
       "the team ships on Fridays"},
      {"a failed write keeps the blocks", false, true, kept, "", ""},
  };
  // Joins the notes of a memory file with "|". In a line the text after its first ": " is taken as
  // the note, and lines without one are passed over. A file that cannot be read gives an empty
  // string, which is also what the table uses for no notes.
  auto notes_of = [](const base::Result<std::filesystem::path>& path) {
    std::string out;
    auto text = base::read_file(path.value());
    if (!text.ok()) return out;
    for (size_t at = 0; (at = text.value().find(": ", at)) != std::string::npos;) {
      const size_t nl = text.value().find('\n', at);
      if (!out.empty()) out += "|";
      out += text.value().substr(at + 2, nl - at - 2);
      at = nl;
    }
    return out;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoredState store = group_with_member();
    if (!c.group) {
      // A private chat differs from a group chat in two ways: the chat thread names its bot, and
      // its object has no "group" key.
      store.threads[0].bot = "bot_ada";
      std::erase_if(store.threads[0].group->object().as_object(),
                    [](const codec::Member& m) { return m.key == "group"; });
    }
    HubFixture f(std::move(store), false);
    // A directory at the path of the memory file makes writing that file fail.
    if (c.blocked) std::filesystem::create_directories(bot_memory_path("bot_ada").value());
    f.step([&](HubState& s, const HubCtx& ctx) {
      hub_state_thread(s, 2)->items = {UserMessage::from_text("q"), AssistantItem{reply}};
      hub_member_turn_end(s, ctx, 2, 0);
    });
    auto messages = chat_messages(f);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].text, c.posted);
    // The item in the member thread is rewritten as well, so the thread and the chat show the same
    // text.
    EXPECT_EQ(f.read([](const HubState& s) { return hub_state_thread(s, 2)->items[1].get<AssistantItem>()->text; }),
              c.posted);
    if (!c.blocked) {
      EXPECT_EQ(notes_of(bot_memory_path("bot_ada")), c.bot_memory);
    }
    // Checked in the private cases too, where the shared note must not reach the group's file.
    EXPECT_EQ(notes_of(group_memory_path("grp_1")), c.group_memory);
  }
}

TEST(MemberTurns, TranscriptsFollowTheChat) {
  auto transcript = [](HubFixture& f, const std::string& bot, const std::string& stem) {
    f.read([](const HubState& s) {
      if (s.transcripts) s.transcripts->flush();
      return 0;
    });
    auto text = base::read_file(app_bots_dir(bot).value() / "transcripts" / (stem + ".md"));
    return text.ok() ? std::move(text).value() : std::string("<none>");
  };
  // The test messages carry no time, so file names and the "Started" line show time 0. Both are
  // formatted as local time here, so the expected text fits the time zone of the machine.
  const std::string epoch = local_date_text(0);
  const std::string started = "Started " + local_date_time_text(0) + "\n";
  {
    SCOPED_TRACE("a private topic");
    StoredState store = group_with_member();
    auto& chat = store.threads[0];
    chat.bot = "bot_ada";
    auto& o = chat.group->object();
    std::erase_if(o.as_object(), [](const codec::Member& m) { return m.key == "group"; });
    // A topic ties member thread 2 to the private chat from message 0 on, so the opening question
    // belongs to its transcript.
    codec::Value topic = codec::Value::object();
    topic.set("thread", codec::Value(uint64_t{2}));
    topic.set("from", codec::Value(uint64_t{0}));
    o.set("topics", codec::Value::array());
    o.find("topics")->push_back(std::move(topic));
    HubFixture f(std::move(store), false);
    f.step([&](HubState& s, const HubCtx& ctx) {
      hub_state_thread(s, 2)->items = {UserMessage::from_text("q"), AssistantItem{"  4\n"}};
      hub_member_turn_end(s, ctx, 2, 0);
    });
    // The file is named by date and member thread id. The user's question serves as the heading,
    // the bot's own words stand under "You", and the blanks around "4" are trimmed.
    EXPECT_EQ(transcript(f, "bot_ada", epoch + "-2"),
              "# what is 2+2?\n\n" + started + "\n## User\n\nwhat is 2+2?\n\n## You\n\n4\n");
  }
  {
    SCOPED_TRACE("a group chat, in every member's folder");
    StoredState store = group_with_member();
    store.threads[0].title = "Team";
    // Bob has no member thread and has said nothing, yet as a bot of the chat he gets the same
    // transcript as Ada.
    store.threads[0].group->object().find("bots")->push_back(codec::Value("bot_bob"));
    HubFixture f(std::move(store), false);
    f.step([&](HubState& s, const HubCtx& ctx) {
      hub_state_thread(s, 2)->items = {UserMessage::from_text("q"), AssistantItem{"4"}};
      hub_member_turn_end(s, ctx, 2, 0);
    });
    // The store's bot list is empty in this test, so Ada's id has no name to show and appears as a
    // removed bot.
    const std::string want =
        "# Group chat: Team\n\n" + started + "\n## User\n\nwhat is 2+2?\n\n## (removed bot)\n\n4\n";
    EXPECT_EQ(transcript(f, "bot_ada", epoch + "-group-1"), want);
    EXPECT_EQ(transcript(f, "bot_bob", epoch + "-group-1"), want);
  }
}

// A failing lead hides its error as long as another healthy member can take over. With nobody
// left, or when the failing member does not lead, the error is posted so that the chat gets an
// answer.
TEST(MemberTurns, AFailedLeadBacksOffAndHandsOver) {
  struct Case {
    const char* name;
    bool lead;
    bool bob_down;    // Bob is in back-off already
    bool posted;      // Ada's error reaches the chat
    bool bob_woken;   // Bob takes over as acting lead
  };
  const Case cases[] = {
      {"the lead fails, Bob takes over", true, false, false, true},
      {"no healthy member left", true, true, true, false},
      {"a member that does not lead", false, false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoredState store = group_with_member();
    add_ada_and_bob(store);
    Group g;
    g.id = "grp_1";
    g.name = "Team";
    g.bots = {"bot_ada", "bot_bob"};
    g.lead_bot = "bot_ada";
    store.groups.push_back(g);
    store.threads[0].group->object().find("bots")->push_back(codec::Value("bot_bob"));
    HubFixture f(std::move(store), false);
    f.step([&](HubState& s, const HubCtx& ctx) {
      if (c.lead) hub_run(s, 2).member.coordinates = true;
      if (c.bob_down)
        s.member_failures["bot_bob"] = member_failure_after(nullptr, "down", static_cast<uint64_t>(utc_now_secs()));
      // Two lines on purpose: only the first, "rate limited", is kept as the reason for the
      // back-off.
      hub_state_thread(s, 2)->items = {UserMessage::from_text("q"), ErrorItem{"rate limited\nretry later"}};
      hub_member_turn_end(s, ctx, 2, 0);
    });
    EXPECT_EQ(chat_messages(f).size(), c.posted ? 2u : 1u);
    auto state = f.read([](const HubState& s) {
      bool bob = false;
      for (const auto& t : s.store.threads)
        if (t.bot == "bot_bob" && hub_run_get(s, t.id, &ThreadRun::pending)) bob = true;
      const auto& ada = s.member_failures.at("bot_ada");
      // The subtraction is unsigned, so an end time already past would wrap to a huge number and
      // fail. The check thus holds both ends: the back-off runs until now or later, and a first
      // failure lasts at most 60 seconds.
      return std::tuple(bob, ada.reason, ada.until - static_cast<uint64_t>(utc_now_secs()) <= 60);
    });
    EXPECT_EQ(std::get<0>(state), c.bob_woken);
    EXPECT_EQ(std::get<1>(state), "rate limited");
    EXPECT_TRUE(std::get<2>(state));
  }
  // A turn that ends well makes the bot healthy again.
  HubFixture f(group_with_member(), false);
  f.step([](HubState& s, const HubCtx& ctx) {
    // Ada starts out in back-off, so finding her healthy below can only come from the turn that
    // ended well.
    s.member_failures["bot_ada"] = member_failure_after(nullptr, "down", static_cast<uint64_t>(utc_now_secs()));
    hub_state_thread(s, 2)->items = {UserMessage::from_text("q"), AssistantItem{"4"}};
    hub_member_turn_end(s, ctx, 2, 0);
  });
  EXPECT_FALSE(f.read([](const HubState& s) {
    return in_back_off(s.member_failures, "bot_ada", static_cast<uint64_t>(utc_now_secs()));
  }));
}

TEST(GroupRounds, MentionsStartMembersWithinTheRoundsBudget) {
  HubFixture f(group_of_four(), false);
  f.step([](HubState& s, const HubCtx& ctx) {
    // Two turns for three mentions: Bob and Cy use them up and Dee is left out.
    hub_run(s, 1).group.turn_budget = 2;
    hub_state_thread(s, 2)->items = {UserMessage::from_text("q"), AssistantItem{"@Bob and @Cy and @Dee, look"}};
    hub_member_turn_end(s, ctx, 2, 0);
  });
  // The first two mentioned: Bob now, Cy after him; the budget is spent.
  EXPECT_EQ(f.read(woken), (std::vector<std::string>{"bob"}));
  EXPECT_EQ(f.read(queued), (std::vector<std::string>{"cy"}));
  // Cy's turn is charged when he is queued, not when he starts, so the budget is already 0 while
  // he still waits.
  EXPECT_EQ(f.read([](const HubState& s) { return hub_run_find(s, 1)->group.turn_budget.value(); }), 0u);
  // Bob's prompt: addressed, so no leave to pass; Ada's words are new to him.
  const std::string bob = f.read([](const HubState& s) {
    for (const auto& t : s.store.threads)
      if (t.bot == "bot_bob" && hub_run_get(s, t.id, &ThreadRun::pending)) return hub_run_find(s, t.id)->pending.value().front().message.text;
    return std::string();
  });
  EXPECT_TRUE(bob.starts_with("<kestun-group>\nThis is the group chat")) << bob;
  EXPECT_NE(bob.find("@Ada: @Bob and @Cy and @Dee, look\n</messages>"), std::string::npos) << bob;
  EXPECT_EQ(bob.find("[PASS]"), std::string::npos);

  // Bob's answer mentions Dee, but the budget is spent: Cy, who waited,
  // answers next.
  f.step([](HubState& s, const HubCtx& ctx) {
    for (auto& t : s.store.threads)
      if (t.bot == "bot_bob") {
        hub_run_reset(s, t.id, &ThreadRun::pending);
        t.items = {UserMessage::from_text("q"), AssistantItem{"@Dee, will you?"}};
        hub_member_turn_end(s, ctx, t.id, 0);
      }
  });
  // Cy starts although the budget is 0, since his place was paid for earlier. Dee's mention would
  // need a new turn and is dropped.
  EXPECT_EQ(f.read(woken), (std::vector<std::string>{"cy"}));
  EXPECT_TRUE(f.read(queued).empty());
  EXPECT_FALSE(f.read([](const HubState& s) { const ThreadRun* run = hub_run_find(s, 1); return run && run->group.queued; }));
  auto last_question = [](const HubState& s) {
    const codec::Value* q = hub_state_thread(s, 1)->group->value.find("last_question_by");
    return q && q->is_string() ? q->as_string() : std::string("<none>");
  };
  // A question that started nobody marks its author.
  EXPECT_EQ(f.read(last_question), "bot_bob");
  f.step([](HubState& s, const HubCtx& ctx) {
    for (auto& t : s.store.threads)
      if (t.bot == "bot_cy") {
        hub_run_reset(s, t.id, &ThreadRun::pending);
        t.items = {UserMessage::from_text("q"), AssistantItem{"Shall we ship?"}};
        hub_member_turn_end(s, ctx, t.id, 0);
      }
  });
  // Cy's question names nobody, so it starts no one and the mark moves from Bob to him.
  EXPECT_EQ(f.read(last_question), "bot_cy");
  EXPECT_TRUE(f.read(woken).empty());
}

// Sequential order starts the first target and queues the rest; parallel order starts all of them.
// The reset flag decides whether bots already waiting are dropped or kept.
TEST(GroupRounds, DispatchQueuesInOrderOrStartsAllAtOnce) {
  using kestun::DispatchOrder;
  auto target = [](const char* id) { return kestun::DispatchTarget{.agent_id = std::string("bot_") + id, .addressed = true}; };
  {
    SCOPED_TRACE("sequential with reset: a repeat left out");
    HubFixture f(group_of_four(), false);
    auto turns = f.step([&](HubState& s, const HubCtx& ctx) {
      // Of bob, cy, bob the first starts, Cy waits and the repeat is ignored. The returned list
      // holds only the started turn, hence a size of 1.
      return hub_group_dispatch_targets(s, ctx, 1, {target("bob"), target("cy"), target("bob")},
                                        DispatchOrder::sequential, true);
    });
    EXPECT_EQ(turns.size(), 1u);
    EXPECT_EQ(f.read(woken), (std::vector<std::string>{"bob"}));
    EXPECT_EQ(f.read(queued), (std::vector<std::string>{"cy"}));
    SCOPED_TRACE("without reset: in front of those waiting");
    f.step([&](HubState& s, const HubCtx& ctx) {
      // Dee starts even though Bob's prompt is still pending, and Ada goes in ahead of Cy, who was
      // waiting before her.
      hub_group_dispatch_targets(s, ctx, 1, {target("dee"), target("ada")}, DispatchOrder::sequential, false);
    });
    // Dee starts; Ada has nothing new and is skipped when her turn comes.
    EXPECT_EQ(f.read(woken), (std::vector<std::string>{"bob", "dee"}));
    EXPECT_EQ(f.read(queued), (std::vector<std::string>{"ada", "cy"}));
    // One call passes over Ada and starts Cy. That takes the last entry, so the queue is unset
    // afterwards.
    f.step([&](HubState& s, const HubCtx& ctx) { hub_group_start_next(s, ctx, 1); });
    EXPECT_EQ(f.read(woken), (std::vector<std::string>{"bob", "cy", "dee"}));
    EXPECT_FALSE(f.read([](const HubState& s) { const ThreadRun* run = hub_run_find(s, 1); return run && run->group.queued; }));
  }
  {
    SCOPED_TRACE("parallel: all at once, the queue kept without reset");
    HubFixture f(group_of_four(), false);
    // Ada is put in the queue by hand, to show that a parallel dispatch without reset neither
    // starts nor drops her.
    f.step([&](HubState& s, const HubCtx&) { hub_run(s, 1).group.queued = {target("ada")}; });
    auto turns = f.step([&](HubState& s, const HubCtx& ctx) {
      return hub_group_dispatch_targets(s, ctx, 1, {target("bob"), target("cy"), target("dee")},
                                        DispatchOrder::parallel, false);
    });
    EXPECT_EQ(turns.size(), 3u);
    EXPECT_EQ(f.read(woken), (std::vector<std::string>{"bob", "cy", "dee"}));
    EXPECT_EQ(f.read(queued), (std::vector<std::string>{"ada"}));
  }
}

// Ada fails as an ordinary member and Bob is the lead. Her error is posted in both runs, but Bob
// is started only if the budget still has a turn.
TEST(GroupRounds, AFailedMemberHandsTheMessageToTheLeadWhileTheBudgetLasts) {
  for (uint32_t budget : {0u, 3u}) {
    SCOPED_TRACE(budget);
    StoredState store = group_of_four();
    Group g;
    g.id = "grp_1";
    g.name = "Team";
    g.bots = {"bot_ada", "bot_bob", "bot_cy", "bot_dee"};
    g.lead_bot = "bot_bob";
    store.groups.push_back(g);
    HubFixture f(std::move(store), false);
    f.step([&](HubState& s, const HubCtx& ctx) {
      hub_run(s, 1).group.turn_budget = budget;
      hub_state_thread(s, 2)->items = {UserMessage::from_text("q"), ErrorItem{"boom"}};
      hub_member_turn_end(s, ctx, 2, 0);
    });
    EXPECT_TRUE(chat_messages(f).back().error);
    EXPECT_EQ(f.read(woken), budget ? std::vector<std::string>{"bob"} : std::vector<std::string>{});
    // The hand-over costs one turn, so 3 becomes 2. A budget of 0 stays 0, and the condition also
    // keeps the unsigned `budget - 1` from wrapping.
    EXPECT_EQ(f.read([](const HubState& s) { return hub_run_find(s, 1)->group.turn_budget.value(); }), budget ? budget - 1 : 0u);
  }
}

}  // namespace
}  // namespace mirvane::core
