/*
 * Drives the publish pass over small hand-made threads and checks the store it leaves behind:
 * cursors, item logs, hashes, thread copies, removal records and the watch. Every test starts from
 * its own store, whose cursor is 0, so the expected cursor values are exact counts of the changes
 * published so far. The usual path is to publish once, edit the list in place and publish again,
 * then read the entry. An edit that leaves the item count and the last item alone needs a new
 * `updated_at` to be noticed. The last test cuts replies out of an entry that was published the
 * same way.
 */
#include "core/links/live/feed_publish.h"

#include "core/links/live/feed_hash.h"
#include "core/links/live/feed_testing.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

using feed_testing::thread_with;
using Log = std::deque<std::pair<std::uint64_t, std::uint64_t>>;

// Uses `at`, so a thread that was not published throws instead of quietly gaining an empty entry,
// as `[]` would give it. The reference points into the store and ends with the entry, so a value
// that has to outlive a later pass is copied out first.
const FeedEntry& entry(LiveFeedStore& s, std::uint64_t id) { return s.data.threads.at(id); }

// A store that has published nothing stands at cursor 0, so the first change gets cursor 1.
TEST(FeedStore, EveryStoreHasItsOwnEpoch) {
  LiveFeedStore a, b;
  EXPECT_EQ(a.data.epoch.size(), 32u);
  EXPECT_EQ(a.data.epoch.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a.data.epoch, b.data.epoch);
  EXPECT_EQ(a.data.cursor, 0u);
}

// The log pairs expected here are (cursor, first item that may differ). A new thread differs from
// item 0 on, hence {1, 0}; the append to three items gives {2, 3}, and growing that fourth item
// gives {3, 3}.
TEST(FeedPublish, NewThreadThenAppendsAndStreaming) {
  LiveFeedStore s;
  std::vector<Thread> list{thread_with(1, 3)};
  live_publish(s, list, nullptr);
  EXPECT_EQ(s.data.cursor, 1u);
  EXPECT_EQ(entry(s, 1).item_log, (Log{{1, 0}}));
  EXPECT_EQ(entry(s, 1).content, transcript_fingerprint(list[0].items));
  EXPECT_EQ(entry(s, 1).item_hashes.size(), 3u);
  EXPECT_EQ(s.watch.get(), 1u);

  // One item appended: the change starts at item 3.
  list[0].items.push_back(ChatItem(AssistantItem{"more"}));
  list[0].updated_at = 2;
  live_publish(s, list, nullptr);
  // The last item's text grows (streaming): the change starts at item 3.
  std::get<AssistantItem>(list[0].items.back().body).text += " text";
  // `updated_at` is still 2 and the count still 4, so only the signature of the last item can
  // reveal the longer text. Streaming would go unpublished if that signature ignored it.
  live_publish(s, list, nullptr);
  EXPECT_EQ(entry(s, 1).item_log, (Log{{1, 0}, {2, 3}, {3, 3}}));
  EXPECT_EQ(entry(s, 1).changed_at, 3u);
  EXPECT_EQ(s.watch.get(), 3u);
}

// The hashes of items that did not change are taken over from the last
// pass; whatever changed, each entry's hashes and sizes stay those of its
// items as encoded now.
TEST(FeedPublish, ItemHashesFollowEveryKindOfChange) {
  // `from` is the item index expected in the newest log record, which is the first place where the
  // old and new lists part. The threads have five items, 0 to 4, so an append starts at 5, the old
  // length, and a cut to two items starts at 2, where the new list has nothing left.
  struct Case {
    const char* name;
    void (*edit)(std::vector<ChatItem>&);
    std::uint64_t from;
  };
  const Case cases[] = {
      {"middle item edited", [](auto& items) { std::get<AssistantItem>(items[2].body).text = "edited"; }, 2},
      {"first item replaced", [](auto& items) { items[0] = ChatItem(UserMessage::from_text("hi")); }, 0},
      {"last item grows", [](auto& items) { std::get<AssistantItem>(items.back().body).text += " more"; }, 4},
      {"items appended", [](auto& items) { items.push_back(ChatItem(ErrorItem{"failed"})); }, 5},
      {"items dropped", [](auto& items) { items.resize(2); }, 2},
      {"same kind, other text at the same place",
       [](auto& items) { items[1] = ChatItem(ThinkingItem{"item 1"}); }, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LiveFeedStore s;
    std::vector<Thread> list{thread_with(1, 5)};
    live_publish(s, list, nullptr);
    c.edit(list[0].items);
    // Editing item 2 of five changes neither the count nor the last signature, so without this
    // step the pass would take the items as current.
    list[0].updated_at += 1;
    live_publish(s, list, nullptr);
    const FeedEntry& e = entry(s, 1);
    ASSERT_EQ(e.item_hashes.size(), list[0].items.size());
    ASSERT_EQ(e.item_sizes.size(), list[0].items.size());
    for (std::size_t i = 0; i < list[0].items.size(); ++i) {
      // Hashes and sizes are computed afresh from the list, independently of the pass, so a value
      // wrongly carried over from the earlier pass shows up at its own index.
      const auto [hash, size] = item_json_hash(list[0].items[i]);
      EXPECT_EQ(e.item_hashes[i], hash) << "item " << i;
      EXPECT_EQ(e.item_sizes[i], size) << "item " << i;
    }
    EXPECT_EQ(e.item_log.back().second, c.from);
  }
}

// The entry's copy of the thread follows every change, whether the pass
// brings its last copy up to date in place or makes a new one because a
// reader still holds the last; a held copy never changes under its reader.
TEST(FeedPublish, TheThreadCopyFollowsChangesAndHeldCopiesStay) {
  struct Case {
    const char* name;
    void (*edit)(Thread&);
  };
  const Case cases[] = {
      {"middle item edited", [](Thread& t) { std::get<AssistantItem>(t.items[1].body).text = "edited"; }},
      {"items dropped", [](Thread& t) { t.items.resize(1); }},
      {"items appended", [](Thread& t) { t.items.push_back(ChatItem(ErrorItem{"failed"})); }},
      {"only the title", [](Thread& t) { t.title = "renamed"; }},
  };
  for (const auto& c : cases) {
    // Without a reader the pass may reuse its copy; with one it has to leave that object alone.
    // The contents must come out the same either way, so each edit runs through both.
    for (const bool held : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (held ? ", last copy held" : ""));
      LiveFeedStore s;
      std::vector<Thread> list{thread_with(1, 3)};
      live_publish(s, list, nullptr);
      // A second pass, so the copy compared against was itself updated.
      list[0].items.push_back(ChatItem(AssistantItem{"more"}));
      list[0].updated_at += 1;
      live_publish(s, list, nullptr);
      // A separate copy by value, taken before the edit, since `list[0]` itself is about to change
      // and could not serve as the reference for what the reader held.
      const Thread before = list[0];
      std::shared_ptr<const Thread> reader;
      // This second owner of the shared copy is what rules out an update in place. It is taken
      // after two passes, so the object held has already been through an update.
      if (held) reader = entry(s, 1).thread;
      c.edit(list[0]);
      list[0].updated_at += 1;
      live_publish(s, list, nullptr);
      ASSERT_TRUE(entry(s, 1).thread);
      EXPECT_EQ(*entry(s, 1).thread, list[0]);
      if (held) {
        EXPECT_EQ(*reader, before);
        // Compares the pointers, not the threads: the entry must now own another object while the
        // reader keeps the old one.
        EXPECT_NE(reader, entry(s, 1).thread);
      }
    }
  }
}

TEST(FeedPublish, RunStateOnlyKeepsTheThreadCopy) {
  LiveFeedStore s;
  std::vector<Thread> list{thread_with(1, 2)};
  std::unordered_map<std::uint64_t, Live> live;
  live_publish(s, list, &live);
  // Holding the pointer makes the later comparison strict: with a second owner, a refreshed thread
  // could only appear as a new object, so an equal pointer means that the copy was left alone.
  auto copy = entry(s, 1).thread;
  auto content = entry(s, 1).content;
  live[1].pending.push_back(Pending{"t", UserMessage::from_text("q"), "waiting", std::nullopt});
  live_publish(s, list, &live);
  EXPECT_EQ(entry(s, 1).thread, copy);
  EXPECT_EQ(entry(s, 1).content, content);
  // The thread has two items, so a first changed index of 2 lies just past the end: the cursor
  // moved on, but no item has to be sent again.
  EXPECT_EQ(entry(s, 1).item_log.back(), std::make_pair(std::uint64_t{2}, std::uint64_t{2}));
  // Without run states the entry keeps the one it has.
  live_publish(s, list, nullptr);
  // Passing null neither clears the queued prompt nor counts as a change, so the cursor stays
  // where the run state put it.
  EXPECT_EQ(s.data.cursor, 2u);
  EXPECT_EQ(entry(s, 1).live.pending.size(), 1u);
}

TEST(FeedPublish, NothingChangedTakesNoCursor) {
  LiveFeedStore s;
  std::vector<Thread> list{thread_with(1, 2), thread_with(2, 1)};
  live_publish(s, list, nullptr);
  s.watch.set(100);  // a marker: an unchanged pass leaves the watch alone
  live_publish(s, list, nullptr);
  // Two new threads took cursors 1 and 2, one each, and the second pass took none.
  EXPECT_EQ(s.data.cursor, 2u);
  EXPECT_EQ(s.watch.get(), 100u);
  // A middle item changing with the same updated_at, count and last
  // signature is not seen.
  std::get<AssistantItem>(list[0].items[0].body).text = "other!";
  live_publish(s, list, nullptr);
  EXPECT_EQ(s.data.cursor, 2u);
}

// A chat's messages live outside its items and summary: a message posted in
// the same second as the change before is still published, with the copy
// that holds it.
TEST(FeedPublish, ChatMessagesWithinOneSecondArePublished) {
  LiveFeedStore s;
  // `updated_at` stays at 5 for the whole test and there are no items, so neither the time nor an
  // item count or signature can give the changes away.
  std::vector<Thread> list{thread_with(1, 0, 5)};
  list[0].group = Chat{};
  list[0].group->value.set("messages", base::codec::Value::array());
  live_publish(s, list, nullptr);
  const std::uint64_t first = s.data.cursor;

  base::codec::Value greeting = base::codec::Value::object();
  greeting.set("text", base::codec::Value("Hi!"));
  list[0].group->value.find("messages")->push_back(greeting);
  live_publish(s, list, nullptr);
  EXPECT_EQ(s.data.cursor, first + 1);
  ASSERT_TRUE(entry(s, 1).thread->group);
  EXPECT_EQ(entry(s, 1).thread->group->value.find("messages")->as_array().size(), 1u);

  // The `seen` marks are also part of what is compared, so changing one takes a cursor of its own.
  list[0].seen["bot"] = 1;
  live_publish(s, list, nullptr);
  EXPECT_EQ(s.data.cursor, first + 2);
  // Unchanged again: no cursor taken.
  live_publish(s, list, nullptr);
  EXPECT_EQ(s.data.cursor, first + 2);
}

TEST(FeedPublish, WhatIsPublished) {
  struct Case {
    const char* name;
    Thread thread;
    Live live;
    bool published;
  };
  // This thread has items and is given a running turn as well, either of which would publish a
  // local thread; the set `machine` alone keeps it out.
  Thread remote = thread_with(1, 2);
  remote.machine = "peer:0123456789abcdef";
  Thread group = thread_with(2, 0);
  group.group = Chat{};
  Live running;
  running.running = true;
  // A first turn that fails to start leaves no items behind, so the `ended` record in the run
  // state is the one thing that gets the thread published. A note on an otherwise empty thread
  // works the same way.
  Live failed_start;
  failed_start.ended.push_back(Ended{0, "t1", std::string("claude was not found")});
  Live noted;
  noted.note = "the agent stopped";
  const Case cases[] = {
      {"with items", thread_with(1, 1), {}, true},
      {"empty and idle", thread_with(1, 0), {}, false},
      {"empty and running", thread_with(1, 0), running, true},
      {"empty with a failed first turn", thread_with(1, 0), failed_start, true},
      {"empty with a note", thread_with(1, 0), noted, true},
      {"empty group chat", group, {}, true},
      {"of another device", remote, running, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LiveFeedStore s;
    std::unordered_map<std::uint64_t, Live> live{{c.thread.id, c.live}};
    live_publish(s, {c.thread}, &live);
    EXPECT_EQ(s.data.threads.count(c.thread.id) == 1, c.published);
  }
}

TEST(FeedPublish, RemovalsAndTheFloor) {
  LiveFeedStore s;
  std::vector<Thread> list{thread_with(1, 1)};
  live_publish(s, list, nullptr);
  // Moving to another device removes the entry in the same pass.
  list[0].machine = "ssh:box";
  live_publish(s, list, nullptr);
  EXPECT_FALSE(s.data.threads.count(1));
  // Publishing took cursor 1 and the removal cursor 2, so the record is {2, 1}: the cursor first,
  // then the thread id.
  EXPECT_EQ(s.data.removed, (Log{{2, 1}}));

  // 257 removals: the oldest record goes and raises the floor.
  LiveFeedStore r;
  std::vector<Thread> one;
  // Each round takes two cursors, an odd one for the new thread and an even one for its removal,
  // which ends at 2 * 257 = 514. Removal records carry 2, 4, 6 and so on; with room for 256 the
  // one at 2 is dropped, the floor becomes 2 and the oldest record kept is at 4.
  for (std::uint64_t i = 0; i < 257; ++i) {
    one = {thread_with(1000 + i, 1)};
    live_publish(r, one, nullptr);
    // An empty list counts as complete too, so it removes every thread published before.
    live_publish(r, {}, nullptr);
  }
  EXPECT_EQ(r.data.removed.size(), kFeedRemovedMax);
  EXPECT_EQ(r.data.floor, 2u);
  EXPECT_GT(r.data.removed.front().first, r.data.floor);
  EXPECT_EQ(r.data.cursor, 514u);
}

TEST(FeedPublish, ItemLogKeepsTheNewest64) {
  LiveFeedStore s;
  std::vector<Thread> list{thread_with(1, 1)};
  // A new `updated_at` with unchanged items is enough for a log record. Seventy passes give
  // cursors 1 to 70, and dropping the six oldest leaves 7 to 70.
  for (int i = 0; i < 70; ++i) {
    list[0].updated_at = 10 + i;
    live_publish(s, list, nullptr);
  }
  const auto& log = entry(s, 1).item_log;
  EXPECT_EQ(log.size(), kFeedItemLogMax);
  EXPECT_EQ(log.front().first, 7u);
  EXPECT_EQ(log.back().first, 70u);
}

TEST(FeedStoreChunks, BuildFetchChunk) {
  LiveFeedStore s;
  std::vector<Thread> list{thread_with(1, 4)};
  live_publish(s, list, nullptr);
  const FeedEntry& e = entry(s, 1);
  const std::uint64_t one = e.item_sizes[0];
  struct Case {
    const char* name;
    std::uint64_t from;
    std::optional<std::uint64_t> budget;
    std::uint64_t want_from, want_items;
    bool meta, more;
  };
  // Budgets are built from the entry's own sizes, so the cases hold whatever the encoding costs.
  // Starting at 1 with exactly the sizes of items 1 and 2, item 3 would go over, so two items are
  // sent and `more` is set. A budget one byte short of an item still yields that item.
  const Case cases[] = {
      {"all, no budget", 0, std::nullopt, 0, 4, true, false},
      {"budget 0 is no budget", 1, 0, 1, 3, false, false},
      {"budget below one item", 0, one - 1, 0, 1, true, true},
      {"two items fit", 1, e.item_sizes[1] + e.item_sizes[2], 1, 2, false, true},
      {"last item", 3, one - 1, 3, 1, false, false},
      {"beyond the end", 9, 10, 4, 0, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Update u = build_fetch_chunk(1, e, c.from, c.budget);
    EXPECT_EQ(u.from, c.want_from);
    EXPECT_EQ(u.items.size(), c.want_items);
    EXPECT_EQ(u.meta.has_value(), c.meta);
    EXPECT_EQ(u.more, c.more);
    // `len` counts the items of the whole thread, not of the chunk, so it is 4 in each case.
    EXPECT_EQ(u.len, 4u);
    EXPECT_EQ(u.content, e.content);
    if (u.meta) {
      EXPECT_TRUE(u.meta->items.empty());
    }
  }
  // Unlike a fetch chunk, this update carries the metadata even when it starts past item 0.
  Update whole = build_thread_update(1, e, 2);
  EXPECT_EQ(whole.from, 2u);
  EXPECT_EQ(whole.items.size(), 2u);
  EXPECT_TRUE(whole.meta.has_value());
}

}  // namespace
}  // namespace mirvane::core
