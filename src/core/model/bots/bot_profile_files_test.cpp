/*
 * Checks the profile texts by exact comparison, then the files themselves in temporary folders.
 * The file tests call the writers that take a folder, so they never touch the app home. Rewriting
 * is observed through contents and modification times.
 */
#include "core/model/bots/bot_profile_files.h"

#include "base/files.h"
#include "temp_home.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

TEST(BotProfileFiles, IdentityAndSoulTexts) {
  Bot bot;
  // The name has quotes to escape, and the description has a tab inside that must be kept as \t
  // while the white space around it goes.
  bot.name = "Ada \"the\" counter";
  bot.avatar = "mascot:bird:teal";
  bot.description = "  counts\tthings\n ";
  bot.instructions = "\n Be brief.\nAlways count twice.  \n";
  EXPECT_EQ(bot_identity_text(bot),
            "---\nname: \"Ada \\\"the\\\" counter\"\navatar: \"mascot:bird:teal\"\n"
            "description: \"counts\\tthings\"\n---\n");
  EXPECT_EQ(bot_soul_text(bot), "Be brief.\nAlways count twice.\n");
  bot.instructions = " \n\t";
  EXPECT_EQ(bot_soul_text(bot), "");
}

TEST(BotProfileFiles, WrittenIntoTheProfileFolderAndReplaced) {
  testing::TempDir dir;
  Bot bot;
  bot.name = "Ada";
  bot.instructions = "first";
  // The bot's folder does not exist yet, so this also shows that both it and the profile folder
  // inside are made.
  ASSERT_TRUE(write_bot_profile_files(bot, dir.path() / "bot_1").ok());
  EXPECT_EQ(base::read_file(dir.path() / "bot_1/profile/SOUL.md").value(), "first\n");
  EXPECT_EQ(base::read_file(dir.path() / "bot_1/profile/IDENTITY.md").value(),
            "---\nname: \"Ada\"\navatar: \"\"\ndescription: \"\"\n---\n");
  // Clearing the instructions must empty the file, not leave the old text for agents to read.
  bot.instructions = "";
  ASSERT_TRUE(write_bot_profile_files(bot, dir.path() / "bot_1").ok());
  EXPECT_EQ(base::read_file(dir.path() / "bot_1/profile/SOUL.md").value(), "");
  // A folder that cannot be made is an error, not a crash.
  ASSERT_TRUE(base::write_file_atomic(dir.path() / "file", "x").ok());
  // A regular file stands where the bot's folder should be, so the profile folder cannot be made
  // and the write inside it supplies the error.
  EXPECT_FALSE(write_bot_profile_files(bot, dir.path() / "file").ok());
}

TEST(BotProfileFiles, GroupIdentityAndRules) {
  Group g;
  g.id = "grp_1";
  g.name = "Team \"A\"";
  g.description = " plans\nthings ";
  g.rules = "\n Be kind. \n";
  // The second member is missing from the bot list passed below, which brings out the placeholder
  // name beside its kept id.
  g.bots = {"bot_a", "bot_gone"};
  Bot a;
  a.id = "bot_a";
  a.name = "Ada";
  EXPECT_EQ(group_identity_text(g, {a}),
            "---\nname: \"Team \\\"A\\\"\"\ndescription: \"plans\\nthings\"\nmembers:\n"
            "  - id: \"bot_a\"\n    name: \"Ada\"\n  - id: \"bot_gone\"\n    name: \"(removed bot)\"\n---\n");
  EXPECT_EQ(group_rules_text(g), "Be kind.\n");
  g.rules = " ";
  EXPECT_EQ(group_rules_text(g), "");
}

TEST(BotProfileFiles, UnchangedFilesAreNotRewritten) {
  testing::TempDir dir;
  Group g;
  g.id = "grp_1";
  g.name = "Team";
  ASSERT_TRUE(write_group_profile_files(g, {}, dir.path()).ok());
  const auto identity = dir.path() / "profile" / "IDENTITY.md";
  const auto rules = dir.path() / "profile" / "RULES.md";
  // Blank rules still produce a file, so both files exist and can be given an old time.
  EXPECT_EQ(base::read_file(rules).value(), "");
  // An old time on both: only the file whose text changes gets a new one.
  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
  // A full day back keeps an old time distinct from a new write, even where file times are coarse.
  std::filesystem::last_write_time(identity, old);
  std::filesystem::last_write_time(rules, old);
  // Rules appear only in RULES.md, so the identity text stays equal and its write is skipped.
  g.rules = "Be brief.";
  ASSERT_TRUE(write_group_profile_files(g, {}, dir.path()).ok());
  EXPECT_EQ(std::filesystem::last_write_time(identity), old);
  EXPECT_NE(std::filesystem::last_write_time(rules), old);
  EXPECT_EQ(base::read_file(rules).value(), "Be brief.\n");
}

}  // namespace
}  // namespace mirvane::core
