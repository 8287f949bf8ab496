/*
 * Exercises a thread's files on a real folder tree, and the load filter and the cache-miss report
 * on records built in memory. The file tests create files under a temporary home, run the
 * clean-up, then check both what is gone and what must remain. The other tests sit right at the
 * limits, with one value that just passes and a neighbour that just fails.
 */
#include "core/model/threads/cache_miss.h"
#include "core/model/threads/thread_files.h"
#include "core/model/threads/thread_filter.h"

#include "temp_home.h"

#include <gtest/gtest.h>

#include <fstream>

namespace mirvane::core {
namespace {

namespace fs = std::filesystem;

// A chat state; an object gets empty bots and messages before its keys.
Chat chat(std::string json) {
  // Swaps the opening brace for the two lists: {"group":null} becomes
  // {"bots":[],"messages":[],"group":null}. The inserted text ends in a comma, so the object needs
  // a key of its own. The array form passes unchanged.
  if (json.starts_with("{")) json = R"({"bots":[],"messages":[],)" + json.substr(1);
  auto c = base::codec::from_json<Chat>(json);
  EXPECT_TRUE(c.ok());
  return c.ok() ? *c : Chat{};
}

TEST(ThreadFiles, WorkDir) {
  testing::TempHome home;
  Thread t;
  t.id = 9;
  EXPECT_FALSE(thread_work_dir(t));
  // A chat without a group id falls back to the folder named by the thread id, here 9.
  t.group = chat(R"({"group":null})");
  EXPECT_EQ(thread_work_dir(t), home.home() / "threads" / "9");
  t.group = chat(R"({"group":"g1"})");
  EXPECT_EQ(thread_work_dir(t), home.home() / "groups" / "g1" / "workspace");
  t.bot = "b1";
  EXPECT_EQ(thread_work_dir(t), home.home() / "bots" / "b1" / "workspace");
  // The array form, whose last element is the chat's own folder. The bot is still set, which shows
  // that this folder wins.
  t.group = chat(R"(["g1",[],[],{},{},"/own/folder"])");
  EXPECT_EQ(thread_work_dir(t), fs::path("/own/folder"));
  t.group = chat(R"({"group":"g1"})");
  // A bot id that cannot name a folder gives none, although the group id beside it is usable.
  t.bot = "../../etc";
  EXPECT_FALSE(thread_work_dir(t));
  t.bot.reset();
  t.group = chat(R"({"group":".."})");
  EXPECT_FALSE(thread_work_dir(t));
}

void touch(const fs::path& p) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "x";
}

TEST(ThreadFiles, RemoveFiles) {
  testing::TempHome home;
  auto images = home.home() / "images";
  auto pasted = images / "1-paste.png", tool = images / "1-c-0.png";
  auto desktop = home.user() / "Desktop" / "mine.png";
  // Begins with the image folder as text but names secret.txt one level above it.
  auto escape = images / ".." / "secret.txt";
  touch(pasted);
  touch(tool);
  touch(desktop);
  touch(home.home() / "secret.txt");
  touch(home.home() / "threads" / "1" / "notes.txt");
  Thread t;
  t.id = 1;
  UserMessage m = UserMessage::from_text("x");
  m.images = {pasted, desktop, escape};
  // Images hang on both user messages and tool items, so the list holds one of each.
  t.items = {m, ToolItem{"c", "Shot", {}, {}, {}, ToolStatus::Done, {}, {tool}}};
  thread_remove_files(t);
  EXPECT_FALSE(fs::exists(home.home() / "threads" / "1"));
  EXPECT_FALSE(fs::exists(pasted));
  EXPECT_FALSE(fs::exists(tool));
  EXPECT_TRUE(fs::exists(desktop));
  EXPECT_TRUE(fs::exists(home.home() / "secret.txt"));

  // A thread of a project keeps its folder but loses its images.
  touch(home.home() / "threads" / "2" / "keep.txt");
  // The first clean-up removed this image, and `m` still lists it, so it has to be made again.
  touch(pasted);
  Thread p;
  p.id = 2;
  p.project = "/src/app";
  p.items = {m};
  thread_remove_files(p);
  EXPECT_TRUE(fs::exists(home.home() / "threads" / "2" / "keep.txt"));
  EXPECT_FALSE(fs::exists(pasted));

  // A group chat: its folder goes; an id that escapes is refused.
  touch(home.home() / "groups" / "g1" / "workspace" / "a.txt");
  Thread g;
  g.id = 3;
  g.group = chat(R"({"group":"g1"})");
  thread_remove_files(g);
  EXPECT_FALSE(fs::exists(home.home() / "groups" / "g1"));
  // Joined to the groups folder, "../precious" would name this folder and ".." the whole home.
  touch(home.home() / "precious" / "a.txt");
  g.group = chat(R"({"group":"../precious"})");
  thread_remove_files(g);
  g.group = chat(R"({"group":".."})");
  thread_remove_files(g);
  EXPECT_TRUE(fs::exists(home.home() / "precious" / "a.txt"));
  // A link inside the image folder is removed, not its target.
  fs::create_symlink(desktop, images / "link.png");
  // The link's parent folder is resolved but the link is not, so the link goes and the desktop
  // file it points to stays.
  m.images = {images / "link.png"};
  p.items = {m};
  thread_remove_files(p);
  EXPECT_FALSE(fs::exists(fs::symlink_status(images / "link.png")));
  EXPECT_TRUE(fs::exists(desktop));
}

TEST(ThreadFiles, ContextStaleAndPatch) {
  Thread t;
  EXPECT_FALSE(thread_context_stale(t, 10000));
  t.context = ContextUsage{100000, std::nullopt};
  // Enough tokens, but no turn has ended yet.
  EXPECT_FALSE(thread_context_stale(t, 10000));
  TurnEnd end;
  t.items = {end};
  // A turn end without a time cannot be aged.
  EXPECT_FALSE(thread_context_stale(t, 10000));
  end.at = 1000;
  // The reply after the turn end must be skipped in the search for it.
  t.items = {end, AssistantItem{"x"}};
  // The turn ended at 1000, so 4600 is exactly 3600 seconds later and 4599 is one short. A `now`
  // of 10 lies before the end and counts as age 0.
  EXPECT_TRUE(thread_context_stale(t, 4600));
  EXPECT_FALSE(thread_context_stale(t, 4599));
  EXPECT_FALSE(thread_context_stale(t, 10));
  // One token under the limit is never stale, however long ago the turn ended.
  t.context->tokens = 99999;
  EXPECT_FALSE(thread_context_stale(t, 1000000));

  Patch patch{"T", std::nullopt, "codex", std::string("m"), std::nullopt, AccessLevel::full, true};
  EXPECT_EQ(*base::codec::to_json(*patch.serialize()),
            R"({"title":"T","workspace":null,"agent":"codex","model":"m","effort":null,"access":"full","settled":true})");
}

TEST(ThreadFilter, MemberThreadsNeedingLoad) {
  // Only the keys matter to the filter, so the values stay empty.
  std::map<std::uint64_t, base::codec::Value> unloaded{{1, {}}, {2, {}}, {3, {}}, {4, {}}, {9, {}}};
  std::set<std::uint64_t> loading{2};
  std::map<std::uint64_t, std::string> errors{{3, "failed"}};
  RemoteLoadTables tables{unloaded, loading, errors};
  auto member = [](std::uint64_t id, std::optional<std::uint64_t> of) {
    Thread t;
    t.id = id;
    t.member_of = of;
    return t;
  };
  // Threads 4 and 1 need a load. 9 is no member, 2 is loading, 3 failed before, 5 is not in the
  // unloaded table and 6 belongs to group 8.
  std::vector<Thread> threads{member(9, std::nullopt), member(4, 9), member(1, 9), member(2, 9),
                              member(3, 9), member(5, 9), member(6, 8)};
  // List order, not id order: 4 comes before 1.
  EXPECT_EQ(member_threads_needing_load(threads, 9, tables, false),
            (std::vector<std::uint64_t>{4, 1}));
  // Forcing brings back the failed 3 but not 2, whose load is still running.
  EXPECT_EQ(member_threads_needing_load(threads, 9, tables, true),
            (std::vector<std::uint64_t>{4, 1, 3}));
  // With nothing unloaded, even `force` finds nothing to do.
  std::map<std::uint64_t, base::codec::Value> none;
  RemoteLoadTables empty{none, loading, errors};
  EXPECT_TRUE(member_threads_needing_load(threads, 9, empty, true).empty());
}

ChatItem turn_end(std::optional<std::uint64_t> at, std::optional<std::uint64_t> ms,
                  std::uint64_t context, std::optional<std::uint64_t> cache_write,
                  std::uint64_t cache_read = 0, std::uint64_t input = 0) {
  TurnEnd e;
  e.at = at;
  e.ms = ms;
  zorbel::TurnUsage u;
  u.context = context;
  u.cache_write = cache_write;
  u.cache_read = cache_read;
  u.input = input;
  e.usage = u;
  return e;
}

TEST(CacheMiss, TurnContextDrop) {
  using R = CacheMissReason;
  // Judges the last item against those before it; the list must not be empty.
  auto drop = [](std::vector<ChatItem> items) { return turn_context_drop(items, items.size() - 1); };
  // The earlier turn's context decides first: 19,999 tokens report nothing, 20,000 do.
  EXPECT_FALSE(drop({turn_end({}, {}, 19999, {}), turn_end({}, {}, 0, 12000)}));
  EXPECT_EQ(drop({turn_end({}, {}, 20000, {}), turn_end({}, {}, 0, 12000)}),
            (ContextDrop{12000, R::cache_missed, 0}));
  // One token under the 12,000 written in the case above, and nothing is reported.
  EXPECT_FALSE(drop({turn_end({}, {}, 20000, {}), turn_end({}, {}, 0, 11999)}));
  // Without a cache-write count the 30,000 input tokens are reported instead, as long as the cache
  // read stays below 6,000.
  EXPECT_EQ(drop({turn_end({}, {}, 20000, {}), turn_end({}, {}, 0, {}, 5999, 30000)}),
            (ContextDrop{30000, R::cache_missed, 0}));
  EXPECT_FALSE(drop({turn_end({}, {}, 20000, {}), turn_end({}, {}, 0, {}, 6000, 30000)}));
  UserMessage fresh = UserMessage::from_text("x");
  fresh.fresh = true;
  // A fresh user message between the turns rules out a drop, even with 50,000 tokens written.
  EXPECT_FALSE(drop({turn_end({}, {}, 50000, {}), fresh, turn_end({}, {}, 0, 50000)}));
  ChatItem handoff = HandoffItem{"a", "A", "b", "B"};
  EXPECT_EQ(drop({turn_end({}, {}, 50000, {}), handoff, turn_end({}, {}, 0, 50000)})->miss_reason,
            R::agent_changed);
  // The idle time ends where the later turn began: 2000 less 500 seconds of running is 1500, which
  // is 500 after 1000.
  EXPECT_EQ(drop({turn_end(1000, {}, 50000, {}), handoff, turn_end(2000, 500000, 0, 50000)}),
            (ContextDrop{50000, R::agent_changed, 500}));
  // Here the turn began at 5999, so it was idle for 4999 seconds, and expiry outranks the change
  // of agent.
  EXPECT_EQ(drop({turn_end(1000, {}, 50000, {}), handoff, turn_end(6000, 1000, 0, 50000)}),
            (ContextDrop{50000, R::cache_expired, 4999}));
  EXPECT_EQ(drop({turn_end(1000, {}, 50000, {}), turn_end(1500, {}, 0, 50000)}),
            (ContextDrop{50000, R::cache_missed_after_idle, 500}));
  // The later turn seems to begin before the earlier one ended; the idle time stops at 0.
  EXPECT_EQ(drop({turn_end(1000, {}, 50000, {}), turn_end(900, 9000000, 0, 50000)})->idle_secs, 0u);
  std::vector<ChatItem> one{turn_end({}, {}, 50000, 50000)};
  // Index 0 has no turn before it, and index 5 is past the end of the list.
  EXPECT_FALSE(turn_context_drop(one, 0));
  EXPECT_FALSE(turn_context_drop(one, 5));
  EXPECT_FALSE(drop({AssistantItem{"x"}, turn_end({}, {}, 0, 50000)}));
}

}  // namespace
}  // namespace mirvane::core
