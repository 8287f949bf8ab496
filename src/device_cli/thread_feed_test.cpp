/*
 * Checks the thread feed client in two ways: the label and text functions on values decoded from
 * JSON literals, and the calls that reach the service against a control stub whose answers are
 * scripted. A test that makes calls holds a Stub for its whole body, sets the answers, calls the
 * client, then compares the result and often the parameters the stub recorded. Those records pile
 * up over a test, so later counts build on earlier calls. A newly set answer takes the place of
 * the one before it, which makes the order of setup and call matter.
 */
#include "device_cli/thread_feed.h"

#include "base/codec/codec.h"
#include "control_stub.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace mirvane::core {
namespace {

namespace codec = base::codec;
using namespace std::chrono_literals;

// Fields the literal leaves out keep their defaults, so "{}" stands for an idle thread. The result
// is dereferenced without a check, so the literal has to decode.
Live live_of(const std::string& json) { return *codec::from_json<Live>(json); }

TEST(ThreadFeed, StateLabelTakesTheFirstRuleThatHolds) {
  const std::string pending = R"({"turn_id":"t","message":{"text":"x"},"state":"waiting"})";
  struct Case {
    std::string live;
    std::string label;
  };
  // Two rows pair a state with the one it must outrank: running beats a waiting prompt, and a
  // waiting prompt beats a running task. A running task behind a finished one is enough for
  // "background". The status is compared with its case, so "Running" leaves the thread idle, as do
  // ended turns and the other fields of the last row.
  const std::vector<Case> cases = {
      {"{}", "idle"},
      {R"({"running":true,"pending":[)" + pending + "]}", "running"},
      {R"({"pending":[)" + pending + R"(],"tasks":[{"id":"b","status":"running"}]})", "queued"},
      {R"({"tasks":[{"id":"a","status":"done"},{"id":"b","status":"running"}]})", "background"},
      {R"({"tasks":[{"id":"b","status":"Running"}]})", "idle"},
      {R"({"ended":[{"turn_id":"t"}],"steer":true,"note":"n"})", "idle"},
  };
  for (const auto& c : cases) EXPECT_EQ(thread_state_label(live_of(c.live)), c.label) << c.live;
}

// A thread whose session is busy starting the turn of a queued prompt lists
// as queued; one whose turn has begun stays running whatever waits behind it.
TEST(ThreadFeed, QueuedUntilTheTurnOfTheQueuedPromptBegins) {
  // A running thread with one prompt behind it, so these rows differ in nothing but the prompt's
  // state and the items.
  auto pending = [](const std::string& state) {
    return R"({"running":true,"pending":[{"turn_id":"t2","message":{"text":"x"},"state":")" + state + R"("}]})";
  };
  // `ended` stops at its turn end; `open` adds a user message after it, the sign that the next
  // turn has begun.
  const std::string ended = R"([{"User":{"text":"a"}},{"Assistant":"b"},{"TurnEnd":{}}])";
  const std::string open = R"([{"User":{"text":"a"}},{"Assistant":"b"},{"TurnEnd":{}},{"User":{"text":"c"}},{"Assistant":"d"}])";
  struct Case {
    std::string live;
    std::string items;
    std::string label;
  };
  // A waiting prompt gives "queued" with `ended` but "running" with `open`. The prompt state
  // "queued" means the agent holds the prompt itself, so the thread counts as running even after a
  // turn end. A list with items but no turn end is the tail of a turn under way, while an empty
  // list shows no turn at all. The last row does not run and falls back to the rules without
  // items.
  const std::vector<Case> cases = {
      {pending("sending"), "[]", "queued"},
      {pending("accepted"), ended, "queued"},
      {pending("waiting"), ended, "queued"},
      {pending("waiting"), open, "running"},
      {pending("queued"), ended, "running"},
      {pending("waiting"), R"([{"Assistant":"the tail of a long turn"}])", "running"},
      {R"({"running":true})", "[]", "running"},
      {R"({"pending":[{"turn_id":"t2","message":{"text":"x"},"state":"waiting"}]})", ended, "queued"},
  };
  for (const auto& c : cases) {
    auto items = *codec::from_json<std::vector<ChatItem>>(c.items);
    EXPECT_EQ(thread_state_label(live_of(c.live), items), c.label) << c.live << " " << c.items;
  }
}

TEST(ThreadFeed, TranscriptTextAndReplyText) {
  // Positions matter for the counts below: the tool is at index 3, the error at 7, the turn end at
  // 8 and "two" at 9, ten items in all.
  auto items = *codec::from_json<std::vector<ChatItem>>(
      R"([{"User":{"text":"hi"}},{"Thinking":"hm"},{"Assistant":"one"},)"
      R"({"Tool":{"id":"1","title":"Read a.txt","status":"Done"}},)"
      R"({"Approval":{"request_id":"r","title":"ok?","options":[]}},{"Plan":[]},)"
      R"({"Handoff":{"from_agent":"a","from_label":"A","to_agent":"b","to_label":"Codex"}},)"
      R"({"Error":"boom"},{"TurnEnd":{}},{"Assistant":"two"}])");
  // Thinking, Plan and TurnEnd leave no trace. Tool, approval, hand-off and error take one line
  // each, and a blank line parts them from the assistant text that follows. The hand-off shows the
  // target's label, not its id.
  EXPECT_EQ(thread_ops_format_text(items),
            "\u203a hi\n\none\n\n  \u00b7 Read a.txt\n  ? ok? [r]\n  \u2192 Codex\nerror: boom\n\ntwo\n\n");
  EXPECT_EQ(thread_ops_format_text({}), "");
  struct Case {
    size_t count;
    std::string reply;
  };
  // A count past the end is cut to the ten items, so 99 reads like 10. Count 8 still includes the
  // error at index 7 but not "two"; count 4 ends with the tool, which adds nothing to a reply.
  // Counts 1 and 0 leave no assistant text and give an empty reply.
  const std::vector<Case> cases = {
      {10, "one\n\nerror: boom\n\ntwo"}, {99, "one\n\nerror: boom\n\ntwo"},
      {8, "one\n\nerror: boom"},         {4, "one"},
      {1, ""},                           {0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(turn_reply_text(items, c.count), c.reply) << c.count;
  // Without a user message the reply starts at the first item; a later user
  // message starts it again.
  auto no_user = *codec::from_json<std::vector<ChatItem>>(
      R"([{"Assistant":"a"},{"Tool":{"id":"1","title":"t","status":"Done"}},{"Assistant":"b"}])");
  EXPECT_EQ(turn_reply_text(no_user, 3), "a\n\nb");
  auto tools_only = *codec::from_json<std::vector<ChatItem>>(
      R"([{"Assistant":"old"},{"User":{"text":"q"}},{"Tool":{"id":"1","title":"t","status":"Done"}}])");
  // The user message at index 1 cuts off "old", and a turn of tools alone does not fall back to
  // the text of an earlier one.
  EXPECT_EQ(turn_reply_text(tools_only, 3), "");
}

// What a person needs to see of a turn under way: the tool's command and
// the first lines of its output, the approval it waits for with the exact
// command that answers it, and the prompts queued behind it.
TEST(ThreadFeed, ShowsToolsApprovalsAndQueuedPrompts) {
  // The second tool's detail equals its title, so it must not be printed twice. Approval r0 is
  // decided and req-1 is open, so just one of them may get a command line.
  auto update = *codec::from_json<Update>(
      R"({"id":7,"items":[{"User":{"text":"go"}},)"
      R"({"Tool":{"id":"1","title":"Run","detail":"ls -la","output":"a\nb\nc\nd\ne\n","status":"Done"}},)"
      R"({"Tool":{"id":"2","title":"Read x","detail":"Read x","output":"one line","status":"Done"}},)"
      R"({"Approval":{"request_id":"r0","title":"Read","options":[],"decision":"allow"}},)"
      R"({"Approval":{"request_id":"req-1","title":"Run rm","options":["allow","deny"]}}],)"
      R"("live":{"running":true,"pending":[{"turn_id":"t","message":{"text":"next one"},"state":"waiting"},)"
      R"({"turn_id":"u","message":{"text":"later"},"state":"failed","error":"no agent"}]}})");
  // The output "a" to "e" is cut after three lines, which leaves 2 more; the line feed at its end
  // does not count as a sixth line.
  const std::string transcript =
      "\u203a go\n\n  \u00b7 Run\n    ls -la\n    a\n    b\n    c\n    \u2026 2 more lines\n"
      "  \u00b7 Read x\n    one line\n  ? Read: allow\n  ? Run rm [req-1]\n";
  EXPECT_EQ(thread_ops_format_text(update.items), transcript);
  // The failed prompt is listed with its error below it. The command carries the thread id 7 and
  // offers all three decisions, though this approval's own options are just allow and deny.
  EXPECT_EQ(thread_view_text(update),
            transcript + "queued: next one\nqueued: later\n  error: no agent\n\napproval\n"
                         "mirvane approve 7 req-1 allow|allow_session|deny\n");
  EXPECT_EQ(thread_state_label(update.live, update.items), "approval");
  // A turn that no longer runs waits for nothing.
  update.live.running = false;
  // The prompts have to go as well: with running false, a prompt left waiting would make the label
  // "queued".
  update.live.pending.clear();
  EXPECT_EQ(thread_state_label(update.live, update.items), "idle");
  // The undecided approval stays in the transcript as history, but its command line is gone
  // because nothing waits for the answer.
  EXPECT_EQ(thread_view_text(update), transcript + "idle\n");
}

TEST(ThreadFeed, CardsInRepliesReadAsPlainText) {
  // An agent reply with a table card and one with a block that is no card.
  const std::string card =
      "Results:\n```mirvane-ui\n{\"type\":\"table\",\"title\":\"Runs\",\"columns\":[\"name\"],"
      "\"rows\":[[\"a|b\"]]}\n```";
  // A table without columns or rows is no valid card, so the block has to come out as it went in,
  // fence included.
  const std::string broken = "```mirvane-ui\n{\"type\":\"table\"}\n```";
  codec::Value items = codec::Value::array();
  // push_back gives the new element and set gives the value it stored, so the second set writes
  // inside the User object: {"User":{"text":"q"}}.
  items.push_back(codec::Value::object()).set("User", codec::Value::object()).set("text", "q");
  items.push_back(codec::Value::object()).set("Assistant", card);
  items.push_back(codec::Value::object()).set("Assistant", broken);
  auto list = *codec::from_value<std::vector<ChatItem>>(items);
  // The title turns into a bold line. The pipe inside the cell is escaped, since a bare one would
  // start a second column in a Markdown table.
  const std::string table = "Results:\n\n**Runs**\n\n| name |\n| --- |\n| a\\|b |";
  EXPECT_EQ(thread_ops_format_text(list), "\u203a q\n\n" + table + "\n\n" + broken + "\n\n");
  EXPECT_EQ(turn_reply_text(list, 3), table + "\n\n" + broken);
}

// The surroundings of a test that makes calls. `home` is declared first, so it is set up before
// `stub` and removed after it.
struct Stub {
  testing::TempHome home;
  testing::ControlStub stub;
};

TEST(ThreadFeed, ListDropsDeletedAndSettledAndSortsNewestFirstStably) {
  Stub s;
  // `extra` lands inside the thread record. Id 2 gets a null project and id 3 a running state,
  // which covers both variants with one builder.
  auto thread = [](int id, int at, const std::string& extra = "") {
    return R"({"id":)" + std::to_string(id) + R"(,"meta":{"id":)" + std::to_string(id) +
           R"(,"title":"T)" + std::to_string(id) + R"(","project":)" +
           (id == 2 ? std::string("null") : "\"/w/p" + std::to_string(id) + "\"") +
           R"(,"agent":"claude","access":"full","items":[],"updated_at":)" + std::to_string(at) +
           extra + "}" + (id == 3 ? R"(,"live":{"running":true})" : "") + "}";
  };
  s.stub.reply("threads.changes",
               R"({"epoch":"e","cursor":9,"reset":true,"updates":[)" + thread(1, 5) + "," +
                   thread(2, 7) + "," + thread(3, 5, R"(,"workspace":"ws")") + "," +
                   thread(4, 9, R"(,"settled":true)") + R"(,{"id":5,"deleted":true}]})");
  auto listed = thread_ops_changes(std::nullopt, false);
  ASSERT_TRUE(listed.ok()) << listed.error().full();
  std::string ids;
  for (const auto& e : *listed) ids += std::to_string(e.find("id")->as_u64()) + " ";
  // Thread 2 leads with time 7; 1 and 3 share time 5 and keep the service's order. Thread 4 would
  // come first with 9 but is settled, and 5 is deleted.
  EXPECT_EQ(ids, "2 1 3 ");
  // No answer for threads.fetch is set in this test, and thread 3 still gets the label that its
  // live state gives.
  EXPECT_EQ(*codec::to_json((*listed)[2]),
            R"({"id":3,"title":"T3","project":"/w/p3","agent":"claude","workspace":"ws",)"
            R"("archived":false,"updated_at":5,"state":"running"})");
  // Thread 2 has no project; its column is filled with blanks so the titles stay aligned.
  EXPECT_EQ(thread_list_text(*listed),
            "2  idle                            T2\n"
            "1  idle       p1                   T1\n"
            "3  running    p3                   T3\n");
  auto all = thread_ops_changes(std::nullopt, true);
  ASSERT_EQ(all->size(), 4u);
  // The record's `settled` appears as `archived` in the entry. With `all`, thread 4 is listed and
  // leads by its time; the deleted thread stays out.
  EXPECT_EQ(all->front().find("archived")->as_bool(), true);
  // An empty epoch and cursor 0 ask for the whole feed, not for the changes since an earlier call.
  EXPECT_EQ(s.stub.params_of("threads.changes").back(), R"({"epoch":"","cursor":0})");

  // Missing updates mean an empty list, whereas updates of the wrong type below are an error and
  // must not pass for "no threads".
  s.stub.reply("threads.changes", R"({"epoch":"e","cursor":0})");
  EXPECT_TRUE(thread_ops_changes(std::nullopt, true)->empty());
  s.stub.reply("threads.changes", R"({"epoch":"e","cursor":0,"updates":{}})");
  auto bad = thread_ops_changes(std::nullopt, true);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().full(), "invalid type: map, expected a sequence");
}

// The list reads a running thread's last items for the approval it waits
// for.
TEST(ThreadFeed, ListSaysWhichRunningThreadWaitsForAnApproval) {
  Stub s;
  s.stub.reply("threads.changes",
               R"({"epoch":"e","cursor":9,"reset":true,"updates":[{"id":3,"meta":{"id":3,"title":"T",)"
               R"("project":null,"agent":"claude","access":"full","items":[],"updated_at":5},)"
               R"("len":80,"live":{"running":true}},{"id":4,"meta":{"id":4,"title":"U","project":null,)"
               R"("agent":"claude","access":"full","items":[],"updated_at":4},"live":{}}]})");
  // The answer is a tail starting at item 30, and its one item is an approval without a decision.
  s.stub.reply("threads.fetch",
               R"({"id":3,"from":30,"items":[{"Approval":{"request_id":"q","title":"Run","options":[]}}],)"
               R"("live":{"running":true}})");
  auto listed = thread_ops_changes(std::nullopt, false);
  ASSERT_TRUE(listed.ok()) << listed.error().full();
  EXPECT_EQ(thread_list_text(*listed),
            "3  approval                        T\n"
            "4  idle                            U\n");
  // With a length of 80 the read starts at 80 - 50 = 30, so the last 50 items are enough. Thread 4
  // is idle and costs no call.
  EXPECT_EQ(s.stub.params_of("threads.fetch"), std::vector<std::string>{R"({"id":3,"from":30})"});
}

// The list reads a running thread's last items to tell a turn under way
// from one still to start for the prompt queued on it.
TEST(ThreadFeed, ListSaysQueuedForAThreadWhosePromptHasNotStarted) {
  Stub s;
  // The time is 10 - id, so thread 1 (9) is listed before thread 2 (8).
  auto thread = [](int id, const std::string& state) {
    return R"({"id":)" + std::to_string(id) + R"(,"meta":{"id":)" + std::to_string(id) +
           R"(,"title":"T","project":null,"agent":"claude","access":"full","items":[],"updated_at":)" +
           std::to_string(10 - id) + R"(},"len":3,"live":{"running":true,"pending":[{"turn_id":"t",)"
           R"("message":{"text":"next"},"state":")" + state + R"("}]}})";
  };
  s.stub.reply("threads.changes", R"({"epoch":"e","cursor":9,"reset":true,"updates":[)" + thread(1, "sending") +
                                      "," + thread(2, "queued") + "]}");
  // This tail ends with a turn end and answers a fetch of either thread, so the prompt's state
  // alone tells them apart: "sending" has still to start its turn, "queued" is already with the
  // agent.
  s.stub.reply("threads.fetch",
               R"({"id":1,"from":0,"items":[{"User":{"text":"a"}},{"Assistant":"b"},{"TurnEnd":{}}],)"
               R"("live":{"running":true}})");
  auto listed = thread_ops_changes(std::nullopt, false);
  ASSERT_TRUE(listed.ok()) << listed.error().full();
  EXPECT_EQ(thread_list_text(*listed),
            "1  queued                          T\n"
            "2  running                         T\n");
}

TEST(ThreadFeed, ListLinePadsAndCutsNothing) {
  // `project` is JSON text, quotes included. The id is 2^64 - 1, which would come out changed if
  // it passed through a floating-point number.
  auto entry = [](const std::string& project, const std::string& state) {
    return *codec::parse_value(R"({"id":18446744073709551615,"title":"t","project":)" + project +
                               R"(,"state":")" + state + R"("})");
  };
  // A backslash does not separate segments, so the whole 9 characters are shown and padded to 20.
  // "background" fills its column of 10 exactly.
  EXPECT_EQ(thread_list_text({entry(R"("C:\\w\\proj")", "background")}),
            "18446744073709551615  background C:\\w\\proj            t\n");
  // The name has 31 characters, more than the 20 of its column; it is kept whole, and the single
  // blank still parts it from the title.
  EXPECT_EQ(thread_list_text({entry(R"("/a/a-very-long-project-folder-name")", "idle")}),
            "18446744073709551615  idle       a-very-long-project-folder-name t\n");
  EXPECT_EQ(thread_list_text({}), "");
}

TEST(ThreadFeed, FetchAndViews) {
  Stub s;
  // The service answers null for a thread it does not have, and the client has to turn that into
  // an error instead of an empty update.
  s.stub.reply("threads.fetch", "null");
  auto none = thread_ops_fetch(std::nullopt, 42);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().full(), "no thread 42 there");
  EXPECT_EQ(s.stub.params_of("threads.fetch").back(), R"({"id":42})");

  // The id is 2^53 + 1, the first integer a double cannot hold, so it proves that ids are decoded
  // and printed as integers.
  s.stub.reply("threads.fetch",
               R"({"id":9007199254740993,"meta":{"id":9007199254740993,"title":"Fix","project":"/w/p",)"
               R"("agent":"codex","access":"full","items":[],"updated_at":1},)"
               R"("items":[{"Thinking":"x"},{"Plan":[]}],"len":2,"content":7})");
  auto u = thread_ops_fetch(std::nullopt, 9007199254740993ull);
  ASSERT_TRUE(u.ok()) << u.error().full();
  EXPECT_EQ(thread_view_text(*u), "# Fix\n/w/p \u00b7 codex\n\nidle\n");
  // Without a project the whole line below the title goes, the agent's name included.
  u->meta->project.reset();
  EXPECT_EQ(thread_view_text(*u), "# Fix\n\nidle\n");
  u->meta.reset();
  EXPECT_EQ(thread_view_text(*u), "idle\n");
  // The number 7 given for `content` is written as a string. Defaults such as `deleted` and `from`
  // are spelled out, while the record that was just reset is left out.
  EXPECT_EQ(*thread_view_json(*u),
            "{\n  \"id\": 9007199254740993,\n  \"deleted\": false,\n  \"from\": 0,\n"
            "  \"items\": [\n    {\n      \"Thinking\": \"x\"\n    },\n    {\n      \"Plan\": []\n"
            "    }\n  ],\n  \"len\": 2,\n  \"content\": \"7\",\n  \"live\": {\n"
            "    \"running\": false,\n    \"steer\": false\n  }\n}");

  // One item of an unknown kind fails the whole fetch; it is not skipped.
  s.stub.reply("threads.fetch", R"({"id":1,"items":[{"Nope":1}]})");
  auto bad = thread_ops_fetch(std::nullopt, 1);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().full(),
            "unknown variant `Nope`, expected one of `User`, `Assistant`, `Thinking`, `Tool`, "
            "`Approval`, `Plan`, `TurnEnd`, `Handoff`, `Error`");
}

// Builds a threads.fetch answer for thread 1; both arguments are JSON text and go in as they are.
std::string update_with(const std::string& items, const std::string& live) {
  return R"({"id":1,"items":)" + items + R"(,"live":)" + live + "}";
}

TEST(ThreadFeed, WaitReadsEndedBeforePendingAndCutsAtItemsEnd) {
  Stub s;
  const std::string items = R"([{"User":{"text":"q"}},{"Assistant":"a"},{"Assistant":"late"}])";
  const std::string pending = R"({"turn_id":"t1","message":{"text":"q"},"state":"waiting"})";
  TurnWait fast;
  // No threads.changes answer is set here, so a wait without a limit falls back to this interval;
  // 1 ms keeps the test short.
  fast.interval = 1ms;
  // The reads show a running thread without the turn, then the turn pending, then the turn both
  // pending and ended. Looking at the pending list first would keep the wait going on the third.
  s.stub.replies("threads.fetch",
                 {update_with(items, R"({"running":true})"),
                  update_with(items, R"({"pending":[)" + pending + "]}"),
                  update_with(items, R"({"pending":[)" + pending +
                                         R"(],"ended":[{"turn_id":"t0"},{"turn_id":"t1","items_end":2,"error":"cut"}]})")});
  auto r = thread_ops_wait_for_turn(std::nullopt, 1, "t1", fast);
  ASSERT_TRUE(r.ok()) << r.error().full();
  EXPECT_TRUE(r->finished);
  // items_end is 2, so the reply is taken from the first two items and "late", at index 2, stays
  // out.
  EXPECT_EQ(r->reply, "a");
  // A turn that ended in an error is still finished: the error travels in the result, and the call
  // itself succeeds.
  EXPECT_EQ(r->error, "cut");
  EXPECT_EQ(s.stub.params_of("threads.fetch").size(), 3u);

  s.stub.reply("threads.fetch", update_with(items, R"({"ended":[{"turn_id":"t1","items_end":99}]})"));
  // An items_end beyond the list is cut to its three items.
  EXPECT_EQ(thread_ops_wait_for_turn(std::nullopt, 1, "t1", fast)->reply, "a\n\nlate");

  s.stub.reply("threads.fetch",
               update_with(items, R"({"pending":[{"turn_id":"t1","message":{"text":"q"},)"
                                  R"("state":"failed","error":"agent missing"}]})"));
  auto failed = thread_ops_wait_for_turn(std::nullopt, 1, "t1", fast);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().full(), "the message was not sent: agent missing");

  // A limit ends the wait only after a fetch that found nothing.
  s.stub.reply("threads.fetch", update_with(items, R"({"running":true})"));
  TurnWait limited = fast;
  // A limit of 0 has passed by the first check, yet one fetch is still made. Running out of time
  // gives a good result with `finished` false, not an error.
  limited.limit = 0ms;
  const size_t before = s.stub.params_of("threads.fetch").size();
  auto timed_out = thread_ops_wait_for_turn(std::nullopt, 1, "t1", limited);
  ASSERT_TRUE(timed_out.ok());
  EXPECT_FALSE(timed_out->finished);
  EXPECT_EQ(s.stub.params_of("threads.fetch").size(), before + 1);
  // Same limit of 0, but the turn has ended: the fetch is looked at before the limit, so the wait
  // finishes.
  s.stub.reply("threads.fetch", update_with(items, R"({"ended":[{"turn_id":"t1"}]})"));
  EXPECT_TRUE(thread_ops_wait_for_turn(std::nullopt, 1, "t1", limited)->finished);
}

// Without a limit a wait, and a watch, read the thread again when the
// service's long poll says the feed changed, not on a timer: with the
// default interval of 800 ms these take one poll each, not sleeps.
TEST(ThreadFeed, WaitAndWatchFollowTheFeedsLongPoll) {
  Stub s;
  const std::string items = R"([{"User":{"text":"q"}},{"Assistant":"a"}])";
  // Sets up one round: the thread runs until the second poll arrives, which swaps the fetch answer
  // for `done`. The stub runs the handler after this lambda has returned, so `items` and `done`
  // are captured by value.
  auto follow = [&](std::string done) {
    s.stub.reply("threads.fetch", update_with(items, R"({"running":true})"));
    s.stub.on("threads.changes", [&s, items, done](const testing::ControlStub::Request& r) {
      // Cursor 0 marks the first poll, which just learns the feed's position, 4; the next poll
      // waits from there.
      if (r.params.find("cursor")->as_u64() == 0)
        return testing::ControlStub::Reply{true, R"({"epoch":"e","cursor":4,"reset":true,"updates":[]})"};
      // The turn ended while the service held the poll.
      s.stub.reply("threads.fetch", update_with(items, done));
      return testing::ControlStub::Reply{true, R"({"epoch":"e","cursor":5,"updates":[]})"};
    });
  };
  follow(R"({"ended":[{"turn_id":"t1"}]})");
  auto r = thread_ops_wait_for_turn(std::nullopt, 1, "t1");
  ASSERT_TRUE(r.ok()) << r.error().full();
  EXPECT_EQ(r->reply, "a");
  EXPECT_EQ(s.stub.params_of("threads.changes"),
            (std::vector<std::string>{R"({"epoch":"","cursor":0})", R"({"epoch":"e","cursor":4})"}));
  // One fetch found the thread running, the other came after the second poll and found the turn
  // ended.
  EXPECT_EQ(s.stub.params_of("threads.fetch").size(), 2u);

  // An empty live state is idle, which is what ends a watch. The counts below include the two
  // polls and two fetches of the wait above.
  follow("{}");
  std::FILE* out = std::tmpfile();
  ASSERT_TRUE(thread_ops_watch(std::nullopt, 1, false, out).ok());
  std::fclose(out);
  EXPECT_EQ(s.stub.params_of("threads.changes").size(), 4u);
  EXPECT_EQ(s.stub.params_of("threads.changes").back(), R"({"epoch":"e","cursor":4})");
  EXPECT_EQ(s.stub.params_of("threads.fetch").size(), 4u);
}

// The flush and rewind are needed between writing and reading the same stream; without them the
// read would start behind the output.
std::string read_all(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  return out;
}

// A reply still streaming ends in the middle of a line; the next read goes
// on from there, so the watch prints each part once (the closing line feeds
// wait for what comes next). Only a change to an earlier part prints the
// whole text again.
TEST(ThreadFeed, WatchPrintsTheNewTailOrTheWholeTextAgain) {
  Stub s;
  const std::string busy = R"({"running":true})";
  const std::string tool = R"({"Tool":{"id":"1","title":"ls","status":"Done"}})";
  // Seven reads: the question, "par", the same again (prints nothing), "partial" (prints "tial"),
  // the tool, an earlier text changed, and idle. The fifth is no longer running but has a
  // background task, which must not end the watch.
  s.stub.replies("threads.fetch",
                 {update_with(R"([{"User":{"text":"q"}}])", busy),
                  update_with(R"([{"User":{"text":"q"}},{"Assistant":"par"}])", busy),
                  update_with(R"([{"User":{"text":"q"}},{"Assistant":"par"}])", busy),
                  update_with(R"([{"User":{"text":"q"}},{"Assistant":"partial"}])", busy),
                  update_with(R"([{"User":{"text":"q"}},{"Assistant":"partial"},)" + tool + "]",
                              R"({"tasks":[{"id":"b","status":"running"}]})"),
                  update_with(R"([{"User":{"text":"q"}},{"Assistant":"changed"},)" + tool + "]", busy),
                  update_with(R"([{"User":{"text":"q"}},{"Assistant":"changed"},)" + tool + "]", "{}")});
  std::FILE* out = std::tmpfile();
  ASSERT_TRUE(thread_ops_watch(std::nullopt, 1, false, out, 1ms).ok());
  // "partial" appears once although it came in two reads. "changed" replaces text already printed,
  // so the question and the tool are printed a second time with it.
  EXPECT_EQ(read_all(out),
            "\u203a q\n\n"
            "partial\n\n"
            "  \u00b7 ls\n\n"
            "\u203a q\n\nchanged\n\n"
            "  \u00b7 ls\n"
            "\n");
  std::fclose(out);
  EXPECT_EQ(s.stub.params_of("threads.fetch").size(), 7u);

  // JSON: one line per changed update; an idle thread ends after one pass.
  s.stub.reply("threads.fetch", update_with("[]", "{}"));
  std::FILE* json = std::tmpfile();
  ASSERT_TRUE(thread_ops_watch(std::nullopt, 1, true, json, 1ms).ok());
  // The first read counts as a change, so even a thread that is idle from the start gives one
  // line.
  EXPECT_EQ(read_all(json),
            R"({"id":1,"deleted":false,"from":0,"items":[],"len":0,"content":"0","live":{"running":false,"steer":false}})"
            "\n");
  std::fclose(json);

  // A failed queued prompt ends the watch with its error.
  s.stub.reply("threads.fetch",
               update_with("[]", R"({"pending":[{"turn_id":"t","message":{"text":"q"},"state":"failed","error":"no agent"}]})"));
  std::FILE* failed = std::tmpfile();
  auto r = thread_ops_watch(std::nullopt, 1, false, failed, 1ms);
  ASSERT_FALSE(r.ok());
  // The watch passes on the prompt's own error, without the "the message was not sent" that a wait
  // puts before it.
  EXPECT_EQ(r.error().full(), "no agent");
  std::fclose(failed);
}

}  // namespace
}  // namespace mirvane::core
