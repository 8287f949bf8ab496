#include "core/bots/bot_profile_files.h"

#include "base/files.h"
#include "temp_home.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

TEST(BotProfileFiles, IdentityAndSoulTexts) {
  Bot bot;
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
  ASSERT_TRUE(write_bot_profile_files(bot, dir.path() / "bot_1").ok());
  EXPECT_EQ(base::read_file(dir.path() / "bot_1/profile/SOUL.md").value(), "first\n");
  EXPECT_EQ(base::read_file(dir.path() / "bot_1/profile/IDENTITY.md").value(),
            "---\nname: \"Ada\"\navatar: \"\"\ndescription: \"\"\n---\n");
  bot.instructions = "";
  ASSERT_TRUE(write_bot_profile_files(bot, dir.path() / "bot_1").ok());
  EXPECT_EQ(base::read_file(dir.path() / "bot_1/profile/SOUL.md").value(), "");
  // A folder that cannot be made is an error, not a crash.
  ASSERT_TRUE(base::write_file_atomic(dir.path() / "file", "x").ok());
  EXPECT_FALSE(write_bot_profile_files(bot, dir.path() / "file").ok());
}

}  // namespace
}  // namespace mirvane::core
