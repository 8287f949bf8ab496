/*
 * Builds small stores in memory, runs the start-up repairs on them and compares the result field
 * by field. The repair tests then call hub_repair_store again and expect false, so a repair has to
 * leave a state that it no longer takes for an old one; otherwise the store would count as changed
 * at each start. Tests that touch the app's folders create their TempHome before they ask for a
 * path. The remaining tests cover helpers used around these repairs: folder moves, tab sets, the
 * greeting text and file names, the last two mainly as tables of input and expected output.
 */
#include "core/hub/actor/hub_startup.h"

#include "base/codec/codec.h"
#include "base/files.h"
#include "core/model/bots/chat_fields.h"
#include "core/model/paths.h"
#include "core/model/threads/thread_paths.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <set>

namespace mirvane::core {
namespace {

namespace fs = std::filesystem;

// Only the number of items matters to the callers, so the items are left default-made. With zero
// items a plain thread counts as empty and is removed by the repair, while a bot's chat or a
// member thread with zero items stays.
Thread thread(uint64_t id, size_t items) {
  Thread t;
  t.id = id;
  t.items.resize(items);
  return t;
}

// One store carries a case for several repairs at once, which also shows that they do not disturb
// each other. A thread added here shifts the indexes used in the checks.
TEST(HubStartup, RepairsTheLoadedStore) {
  testing::TempHome home;
  StoredState s;
  Thread empty = thread(1, 0);
  Thread wt1 = thread(2, 1), wt2 = thread(3, 1);
  wt1.worktree = Worktree{};
  wt1.worktree->path = "/r/wt";
  // The copy gives both threads the same path, and neither is given an id. The repair must then
  // give them one shared id rather than one each, which the checks on threads 0 and 1 compare.
  wt2.worktree = wt1.worktree;
  Thread member = thread(4, 0);
  member.member_of = 2;
  // A member thread does not keep a project of its own: the repair is expected to clear this one.
  member.project = "/p";
  Thread botchat = thread(5, 0);
  botchat.bot = "b1";
  botchat.group = Chat{};
  Thread settled = thread(6, 1);
  settled.settled = true;
  Thread remote_chat = thread(7, 0);
  remote_chat.bot = "b2";
  remote_chat.group = Chat{};
  s.threads = {empty, wt1, wt2, member, botchat, settled, remote_chat};
  s.bots = {Bot{.id = "b1", .name = "Ada", .description = "helper. ", .folder = "/bots/b1"},
            Bot{.id = "b2", .name = "Bo", .device = "peer:x"}};
  // The only workspace belongs to another device, so the repair has to add one for this device. It
  // goes in front of the existing one and takes its title from the device name passed in.
  Workspace remote{"r1", "There"};
  remote.device = "peer:x";
  s.workspaces = {remote};
  s.prefs.active_workspace = "r1";
  // The last field is the index of the active tab, here the one of thread 2. Dropping settled
  // thread 6 and moving the empty entry to the end turns {none, 6, 2} into {2, none}.
  s.prefs.tabs = {TabSet{std::nullopt, std::nullopt, {std::nullopt, 6, 2}, 2}};
  ScheduledTask to_chat;
  // Thread 5 is a bot's chat, so a task aimed at it is turned to the bot itself. The other task
  // aims at plain thread 2 and must keep its target.
  to_chat.target = Target{Target::Kind::Thread, 5, ""};
  ScheduledTask to_plain;
  to_plain.target = Target{Target::Kind::Thread, 2, ""};
  s.tasks = {to_chat, to_plain};

  EXPECT_TRUE(hub_repair_store(s, "here"));
  // With thread 1 removed, each later thread moves down by one: index 0 is thread 2, index 2 the
  // member thread 4, index 3 the local bot's chat 5 and index 5 the remote bot's chat 7.
  ASSERT_EQ(s.threads.size(), 6u);  // the empty one is gone
  // A local bot chat opens with its bot's greeting and works in its folder;
  // the chat of another device's bot does not.
  const auto& chat = s.threads[3].group->value;
  ASSERT_EQ(chat.find("messages")->as_array().size(), 1u);
  const auto& hello = chat.find("messages")->as_array()[0];
  EXPECT_EQ(hello.find("text")->as_string(), "Hi! I'm Ada — helper. How can I help you today?");
  EXPECT_EQ(hello.find("from")->as_string(), "b1");
  EXPECT_EQ(chat.find("folder")->as_string(), "/bots/b1");
  EXPECT_EQ(s.threads[5].group->value.find("messages"), nullptr);
  EXPECT_EQ(s.threads[0].id, 2u);
  EXPECT_TRUE(s.threads[0].worktree->id.starts_with("wt_"));
  EXPECT_EQ(s.threads[0].worktree->id, s.threads[1].worktree->id);
  EXPECT_FALSE(s.threads[2].project.has_value());
  // This device got its workspace; the machine follows the active one.
  ASSERT_EQ(s.workspaces.size(), 2u);
  EXPECT_FALSE(s.workspaces[0].device.has_value());
  EXPECT_EQ(s.workspaces[0].title, "here");
  EXPECT_EQ(s.prefs.machine, "peer:x");
  // The settled thread's tab is gone; the new-chat entry ends the set.
  EXPECT_EQ(s.prefs.tabs[0].tabs, (std::vector<std::optional<uint64_t>>{2, std::nullopt}));
  EXPECT_EQ(s.tasks[0].target.kind, Target::Kind::Bot);
  EXPECT_EQ(s.tasks[0].target.id, "b1");
  EXPECT_EQ(s.tasks[1].target.kind, Target::Kind::Thread);

  // A second pass finds nothing to change.
  EXPECT_FALSE(hub_repair_store(s, "here"));
  // The preferred machine is worked out again on each pass from the active workspace: it was
  // "peer:x" while "r1" was active, and becomes none once this device's own workspace is.
  s.prefs.active_workspace = s.workspaces[0].id;
  hub_repair_store(s, "here");
  EXPECT_EQ(s.prefs.machine, std::nullopt);
}

// A group chat of the older layout names no group: it gets one of its own,
// made from the chat (created when the chat was), its folder follows, a
// task aimed at the chat aims at the group, and a chat of one of this
// device's groups works in the group's folder.
TEST(HubStartup, OlderGroupChatsGetTheirGroups) {
  testing::TempHome home;
  StoredState s;
  // An id made from the clock is in milliseconds, so the group's creation time in seconds comes
  // from dividing it: 1'700'000'000'123 gives 1'700'000'000.
  Thread old_chat = thread(1'700'000'000'123, 0);
  old_chat.title = "Team";
  old_chat.group = Chat::group_chat("", {"b1", "b2"}, fs::path("/work/team"));
  // Overwrites the empty group id with a default value, so that the chat names no group, as in the
  // older layout.
  old_chat.group->object().set("group", base::codec::Value());
  Thread keyed = thread(9, 0);
  keyed.title = "Keyed";
  // A thread with a creation key has an id that does not tell the time, here 9, so its group takes
  // the creation time from updated_at, 1234.
  keyed.creation_key = "k";
  keyed.updated_at = 1234;
  keyed.group = Chat::group_chat("", {"b1"}, std::nullopt);
  keyed.group->object().set("group", base::codec::Value());
  Thread of_group = thread(10, 0);
  // The chat's folder differs from its group's on purpose: the group's "/new" must win over
  // "/old".
  of_group.group = Chat::group_chat("grp_mine", {"b1"}, fs::path("/old"));
  s.threads = {old_chat, keyed, of_group};
  Group mine;
  mine.id = "grp_mine";
  mine.name = "Mine";
  mine.folder = fs::path("/new");
  s.groups = {mine};
  ScheduledTask to_chat;
  to_chat.target = Target{Target::Kind::Thread, old_chat.id, ""};
  s.tasks = {to_chat};
  // The older layout names the folder after the chat's id. The repair must move its content to the
  // folder named after the new group's id, and the old folder must be gone afterwards.
  const fs::path old_folder = *app_groups_dir(std::to_string(old_chat.id));
  fs::create_directories(old_folder);
  ASSERT_TRUE(base::write_file_atomic(old_folder / "notes.md", "kept").ok());

  EXPECT_TRUE(hub_repair_store(s, "here"));
  ASSERT_EQ(s.groups.size(), 3u);
  // New groups are appended after the existing one in the order of their threads, so index 1 comes
  // from old_chat and index 2 from keyed.
  const Group& made = s.groups[1];
  EXPECT_TRUE(made.id.starts_with("grp_"));
  EXPECT_EQ(made.name, "Team");
  EXPECT_EQ(made.bots, (std::vector<std::string>{"b1", "b2"}));
  EXPECT_EQ(made.folder, fs::path("/work/team"));
  EXPECT_EQ(made.created_at, 1'700'000'000u);
  EXPECT_EQ(s.groups[2].name, "Keyed");
  EXPECT_EQ(s.groups[2].created_at, 1234u);
  EXPECT_EQ(s.threads[0].group->group(), made.id);
  EXPECT_EQ(s.threads[1].group->group(), s.groups[2].id);
  EXPECT_EQ(base::read_file(*app_groups_dir(made.id) / "notes.md").value(), "kept");
  EXPECT_FALSE(fs::exists(old_folder));
  EXPECT_EQ(s.tasks[0].target.kind, Target::Kind::Group);
  EXPECT_EQ(s.tasks[0].target.id, made.id);
  EXPECT_EQ(s.threads[2].group->folder(), fs::path("/new"));
  EXPECT_FALSE(hub_repair_store(s, "here"));
}

// A bot's chat messages saved before they named their turn are linked to
// the member turn that gave them, in order; an error message that names no
// thread and a message no turn gave keep their fields.
TEST(HubStartup, OlderBotMessagesAreLinkedToTheirMemberTurns) {
  testing::TempHome home;
  StoredState s;
  Thread chat = thread(1, 0);
  chat.group = Chat::group_chat("grp_g", {"b1"}, std::nullopt);
  // Makes a stored message that names neither a thread nor a range of work, which is the state the
  // repair looks for.
  auto said = [](std::optional<std::string> from, std::string text, bool error = false) {
    GroupMessage m;
    m.from = std::move(from);
    m.text = std::move(text);
    m.error = error;
    return base::codec::to_value(m).value();
  };
  for (auto m : {said(std::nullopt, "q1"), said("b1", "first answer"), said(std::nullopt, "q2"),
                 said("b1", "gone wrong", true), said("b1", "second answer"), said("b1", "never said")})
    chat_post(*chat.group, std::move(m));
  // The member thread holds two finished turns, while the chat has four messages from the bot.
  // Only the two whose text equals an answer in a turn can be linked.
  Thread member = thread(2, 0);
  member.bot = "b1";
  member.member_of = 1;
  member.items = {ChatItem(UserMessage::from_text("q1")), ChatItem(AssistantItem{"first answer"}),
                  ChatItem(TurnEnd{}),      ChatItem(UserMessage::from_text("q2")),
                  ChatItem(AssistantItem{"second answer"}), ChatItem(TurnEnd{})};
  s.threads = {chat, member};

  EXPECT_TRUE(hub_repair_store(s, "here"));
  const auto messages = chat_messages(*s.threads[0].group);
  ASSERT_EQ(messages.size(), 6u);
  EXPECT_EQ(messages[1].thread, 2u);
  // The range is half-open and counts the member's items: the prompt is item 0, so the first
  // turn's work is items 1 and 2, its answer and its end. The second prompt is item 3, which gives
  // {4, 6}.
  EXPECT_EQ(messages[1].work, (Range{1, 3}));
  EXPECT_EQ(messages[4].thread, 2u);
  EXPECT_EQ(messages[4].work, (Range{4, 6}));
  // Messages 0 and 2 are the user's own, 3 is the error and 5 has no matching answer.
  for (std::size_t i : {0u, 2u, 3u, 5u}) {
    EXPECT_FALSE(messages[i].work) << i;
    EXPECT_FALSE(messages[i].thread) << i;
  }
  EXPECT_FALSE(hub_repair_store(s, "here"));
}

// In the older layout each conversation with a bot was a thread of its
// own: they become members of a new chat of the bot, in id order, their
// turns its messages; one that holds nothing goes, with its folder.
TEST(HubStartup, OlderBotConversationsFoldIntoTheBotsChat) {
  testing::TempHome home;
  StoredState s;
  Thread empty = thread(3, 0);
  empty.bot = "b1";
  // Only this conversation names a workspace, and the new chat is expected to have it, so it must
  // be read before the empty thread is dropped.
  empty.workspace = "w1";
  Thread older = thread(2, 0);
  older.bot = "b1";
  older.title = "Plans";
  older.updated_at = 50;
  older.items = {ChatItem(UserMessage::from_text("q1")), ChatItem(AssistantItem{"a1"}), ChatItem(TurnEnd{}),
                 ChatItem(UserMessage::from_text("q2"))};
  Thread other = thread(9, 1);
  // The threads are stored out of id order, and plain thread 9 must come through the fold
  // untouched.
  s.threads = {other, empty, older};
  s.bots = {Bot{.id = "b1", .name = "Ada", .agent = "codex", .folder = "/bots/b1"}};
  const fs::path gone = app_threads_dir(3);
  fs::create_directories(gone);

  EXPECT_TRUE(hub_repair_store(s, "here"));
  ASSERT_EQ(s.threads.size(), 3u);
  // The new chat is put in front of the existing threads. The total stays at three because it
  // replaces the empty conversation.
  const Thread& chat = s.threads[0];
  EXPECT_EQ(chat.bot, "b1");
  EXPECT_FALSE(chat.member_of);
  ASSERT_TRUE(chat.group);
  EXPECT_EQ(chat.title, "Ada");
  EXPECT_EQ(chat.workspace, "w1");
  EXPECT_GE(chat.updated_at, 50u);
  const auto messages = chat_messages(*chat.group);
  // The end of a turn gives no message of its own, and a last prompt without an answer is still
  // carried over, so four items become three messages.
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0].text, "q1");
  EXPECT_FALSE(messages[0].from);
  EXPECT_EQ(messages[1].text, "a1");
  EXPECT_EQ(messages[1].from, "b1");
  EXPECT_EQ(messages[1].thread, 2u);
  EXPECT_EQ(messages[2].text, "q2");
  EXPECT_EQ(chat_members(*chat.group).at("b1"), 2u);
  EXPECT_EQ(chat_last_topic(*chat.group), (Topic{2, 0}));
  const Thread* member = nullptr;
  // The member is looked up by id, since its position in the list is not part of what is tested.
  for (const auto& t : s.threads)
    if (t.id == 2) member = &t;
  ASSERT_TRUE(member);
  EXPECT_EQ(member->member_of, chat.id);
  EXPECT_EQ(member->title, "Ada \u00b7 Plans");
  EXPECT_FALSE(fs::exists(gone));
  EXPECT_FALSE(hub_repair_store(s, "here"));
}

// A store without a database is enough here, as the task's own status is what changes. The second
// call finds no task still running and so reports no change.
TEST(HubStartup, InterruptedRunsFail) {
  testing::TempHome home;
  StoredState s;
  ScheduledTask t;
  t.last_status = RunStatus::Running;
  s.tasks = {t};
  EXPECT_TRUE(hub_fail_interrupted_tasks(s));
  EXPECT_EQ(s.tasks[0].last_status, RunStatus::Failed);
  EXPECT_EQ(s.tasks[0].last_error, "Mirvane quit before the run finished.");
  EXPECT_FALSE(hub_fail_interrupted_tasks(s));
}

// Covers the three outcomes for an entry: a free name moves straight over, a taken one goes to
// from-7, and one taken there too stays in the source, which is then not empty and must not be
// removed.
TEST(HubStartup, FolderMovesNeverOverwriteOrDelete) {
  testing::TempDir d;
  const fs::path from = d.path() / "threads" / "7";
  const fs::path into = d.path() / "bots" / "b" / "workspace";
  fs::create_directories(from / "sub");
  fs::create_directories(into);
  ASSERT_TRUE(base::write_file_atomic(from / "a.txt", "new").ok());
  ASSERT_TRUE(base::write_file_atomic(from / "notes.md", "from").ok());
  ASSERT_TRUE(base::write_file_atomic(from / "sub" / "x", "x").ok());
  ASSERT_TRUE(base::write_file_atomic(into / "notes.md", "kept").ok());
  move_folder_entries(from, into, 7);
  EXPECT_EQ(base::read_file(into / "a.txt").value(), "new");
  EXPECT_EQ(base::read_file(into / "sub" / "x").value(), "x");
  EXPECT_EQ(base::read_file(into / "notes.md").value(), "kept");
  EXPECT_EQ(base::read_file(into / "from-7" / "notes.md").value(), "from");
  EXPECT_FALSE(fs::exists(from));
  // A second fold of the same thread overwrites nothing and keeps the rest.
  fs::create_directories(from);
  ASSERT_TRUE(base::write_file_atomic(from / "notes.md", "again").ok());
  move_folder_entries(from, into, 7);
  EXPECT_EQ(base::read_file(into / "from-7" / "notes.md").value(), "from");
  EXPECT_EQ(base::read_file(from / "notes.md").value(), "again");
  move_folder_entries(d.path() / "missing", into, 1);  // nothing happens

  // The folder "profile" does not exist yet, so the move has to create the target's parent.
  move_file_if_absent(into / "a.txt", into / "profile" / "MEMORY.md");
  EXPECT_EQ(base::read_file(into / "profile" / "MEMORY.md").value(), "new");
  ASSERT_TRUE(base::write_file_atomic(into / "b.txt", "b").ok());
  move_file_if_absent(into / "b.txt", into / "profile" / "MEMORY.md");
  EXPECT_TRUE(fs::exists(into / "b.txt"));
  // A directory is not a regular file, so it stays where it is even though the target is free.
  fs::create_directories(into / "dir");
  move_file_if_absent(into / "dir", into / "moved");
  EXPECT_FALSE(fs::exists(into / "moved"));
}

TEST(HubStartup, TabPruningAndNormalising) {
  using Tabs = std::vector<std::optional<uint64_t>>;
  struct Case {
    Tabs tabs;
    // An index into the tabs, not a thread id. It follows its entry when earlier ones go, as from
    // 1 to 0 when the leading empty entry before 7 is dropped, and is held to the last entry when
    // it is too large, as 5 becomes 1 for two tabs.
    uint64_t active;
    std::set<uint64_t> keep;
    bool prune;
    Tabs want;
    uint64_t want_active;
  } cases[] = {
      {{1, 2, std::nullopt}, 1, {1}, true, {1, std::nullopt}, 1},
      {{1, 2, std::nullopt}, 0, {}, true, {std::nullopt}, 0},
      {{}, 0, {}, true, {std::nullopt}, 0},
      {{std::nullopt, 7, std::nullopt}, 1, {}, false, {7, std::nullopt}, 0},
      {{3, 4}, 5, {}, false, {3, 4}, 1},
      {{1, 2, 3}, 2, {1, 2}, true, {1, 2}, 1},
  };
  for (const auto& c : cases) {
    // Normalising adds a new-chat entry only to a set that would otherwise be empty: {3, 4} stays
    // as it is, while an empty set becomes a single empty entry.
    TabSet set{std::nullopt, std::nullopt, c.tabs, c.active};
    if (c.prune) chat_tabs_prune_to(set, c.keep);
    else chat_tabs_normalize(set);
    EXPECT_EQ(set.tabs, c.want);
    EXPECT_EQ(set.active, c.want_active);
  }
}

}  // namespace
}  // namespace mirvane::core

namespace mirvane::core {
namespace {

TEST(HubStartup, BotGreeting) {
  auto bot = [](const char* description) {
    Bot b;
    b.name = "Ada";
    b.description = description;
    return bot_greeting_text(b);
  };
  EXPECT_EQ(bot(""), "Hi! I'm Ada. How can I help you today?");
  EXPECT_EQ(bot("  "), "Hi! I'm Ada. How can I help you today?");
  EXPECT_EQ(bot("Reads code!!"), "Hi! I'm Ada — Reads code. How can I help you today?");
  // Full-width closing marks go too, with the white space around them;
  // other marks stay.
  EXPECT_EQ(bot(" \u8bfb\u4ee3\u7801\u3002 \uff01 "),
            "Hi! I'm Ada — \u8bfb\u4ee3\u7801\u3002. How can I help you today?");
  EXPECT_EQ(bot("Answers: why?"),
            "Hi! I'm Ada — Answers: why?. How can I help you today?");
  // A description made only of closing marks leaves nothing and must give the same greeting as an
  // empty one.
  EXPECT_EQ(bot(".;!"), "Hi! I'm Ada. How can I help you today?");
}

}  // namespace
}  // namespace mirvane::core

namespace mirvane::core {
namespace {

// Both kinds of slash separate names, and a trailing separator or "." is passed over, so "/a/b/."
// gives "b". A path that ends in "..", a bare root or drive, and text that is not valid UTF-8 must
// give an error.
TEST(PathHelpers, FileNameText) {
  struct Case {
    const char* path;
    const char* name;  // null: error
  } cases[] = {{"/a/b.txt", "b.txt"}, {"a\\b\\c", "c"}, {"/a/b/", "b"}, {"/a/b/.", "b"},
               {"b", "b"},            {"", nullptr},       {"/", nullptr}, {"/a/..", nullptr},
               {"C:", nullptr},       {"C:\\", nullptr}, {"/a/\xff", nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = path_file_name_text(c.path);
    if (c.name) {
      ASSERT_TRUE(r.ok()) << r.error().message();
      EXPECT_EQ(r.value(), c.name);
    } else {
      ASSERT_FALSE(r.ok());
    }
  }
  // The invalid byte appears in the message as the Unicode replacement character, so the error
  // text itself stays valid UTF-8.
  EXPECT_EQ(path_file_name_text("/a/\xff").error().message(), "/a/\xEF\xBF\xBD names no file");
  EXPECT_GT(unix_now(), 1700000000u);
}

}  // namespace
}  // namespace mirvane::core
