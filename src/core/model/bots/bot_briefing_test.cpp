// The briefing of a bot's new session: the whole text of the plainest bot,
// which pieces a description, instructions, memory and a group add, and
// how long memories are cut.
#include "core/model/bots/bot_briefing.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

// The complete wording for a bot outside a group, repeated here on purpose: a change to the prompt
// has to be made in both places. The group cases also use it as text that must be absent.
const std::string kAlone =
    "To remember something for all of them (the user's preferences, facts about their work, decisions made), "
    "end your reply with <remember>one short note</remember>, one block per note: Mirvane keeps it and shows it "
    "to you in every conversation, and the user does not see the block. Only what will matter later; never "
    "secrets.";
// Only the opening of the group wording, which is enough to tell the two branches apart.
const std::string kInGroup = "To remember something for this group chat (a decision, an agreement, who does what)";
// Contains the transcripts path, so the tests must pass exactly that folder to match it.
const std::string kTail =
    " Transcripts of your earlier conversations, group chats among them, are in /h/bots/b1/transcripts: search "
    "and read them when the user refers to past work.\n\nYour replies appear in a chat-bubble messenger UI. When a "
    "reply naturally has a few distinct thoughts or beats, you can place <bubble/> on its own line between them so "
    "each part renders as its own separate chat bubble (usually 1\u20133 bubbles; never split inside a code block "
    "or list).\n</mirvane-bot>\n\n";

// Description and instructions stay empty, so tests add just the pieces they are about.
Bot named(std::string name) {
  Bot b;
  b.id = "b1";
  b.name = std::move(name);
  return b;
}

TEST(BotBriefing, ThePlainestBotGetsTheWholeFrame) {
  // The memory is only white space and trims to nothing, so no memory section may appear.
  // Comparing the whole text also pins the spacing between sentences, which the substring checks
  // of the next test cannot fully do.
  EXPECT_EQ(bot_briefing(named("Ada"), "  \n", std::nullopt, "/h/bots/b1/transcripts"),
            "<mirvane-bot>\nYou are \"Ada\", a bot the user made in Mirvane.\n\nYou have many conversations with "
            "the user, alone and in group chats; each starts fresh. " +
                kAlone + kTail);
}

TEST(BotBriefing, EachPieceAppearsOnlyWithItsValue) {
  Bot full = named("Ada");
  // The stray spaces and line breaks around these values show that the briefing trims them.
  full.description = "  reviews code ";
  full.instructions = "\nBe brief.\n";
  struct Case {
    const char* name;
    Bot bot;
    std::string memory;
    std::optional<GroupContext> group;
    std::vector<std::string> present, absent;
  };
  // The expected pieces include the blank lines around them, so a section that runs into its
  // neighbour fails. In the last case the group wording must follow "each starts fresh. "
  // directly, which proves that blank rules and an unreadable memory leave nothing between them.
  const Case cases[] = {
      {"description, instructions and memory",
       full,
       " likes tea ",
       std::nullopt,
       {" What you are for: reviews code\n\nYour instructions:\nBe brief.\n\n",
        "What you remember from earlier conversations:\n<memory>\nlikes tea\n</memory>", kAlone},
       {"<group-rules>", "<group-memory>", kInGroup}},
      {"a group with rules and memory",
       named("Ada"),
       "",
       GroupContext{" take turns ", std::string("we ship friday")},
       {"The rules of this group chat, for every bot in it:\n<group-rules>\ntake turns\n</group-rules>\n\n",
        "\n\nWhat this group chat remembers:\n<group-memory>\nwe ship friday\n</group-memory>\n\n" + kInGroup},
       {"What you are for", "Your instructions", "<memory>", kAlone}},
      {"a group without rules or readable memory",
       named("Ada"),
       "",
       GroupContext{"  ", std::nullopt},
       {"each starts fresh. " + kInGroup},
       {"<group-rules>", "<group-memory>", kAlone}},
  };
  for (const auto& c : cases) {
    // Names the case in failure output, because the start and end checks are the same for all of
    // them.
    SCOPED_TRACE(c.name);
    const std::string text = bot_briefing(c.bot, c.memory, c.group, "/h/bots/b1/transcripts");
    EXPECT_TRUE(text.starts_with("<mirvane-bot>\nYou are \"Ada\", a bot the user made in Mirvane.")) << text;
    EXPECT_TRUE(text.ends_with(kTail)) << text;
    for (const auto& p : c.present) EXPECT_NE(text.find(p), std::string::npos) << p;
    for (const auto& a : c.absent) EXPECT_EQ(text.find(a), std::string::npos) << a;
  }
}

TEST(BotBriefing, LongMemoriesKeepTheirLastCharacters) {
  EXPECT_EQ(memory_excerpt("  short  "), "short");
  // Exactly at the limit the text comes back whole, without an ellipsis.
  const std::string exact(12000, 'x');
  EXPECT_EQ(memory_excerpt(exact), exact);
  // Characters, not bytes: 12001 two-byte characters lose the first one.
  std::string wide;
  // The first character differs from the rest, so the result shows which end was cut. The text is
  // 24002 bytes long, and a limit counted in bytes would keep only about half of what is expected.
  for (int i = 0; i < 12001; ++i) wide += i == 0 ? "\u00e9" : "\u00fc";
  std::string kept;
  for (int i = 0; i < 12000; ++i) kept += "\u00fc";
  EXPECT_EQ(memory_excerpt(wide), "\u2026" + kept);
}

}  // namespace
}  // namespace mirvane::core
