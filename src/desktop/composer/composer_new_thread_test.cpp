/*
 * Checks the thread composer_new_thread returns: a table of prompts for its title, then single
 * calls for a non-default agent, for fresh ids and for another device.
 */
#include "desktop/composer/composer_new_thread.h"

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

TEST(ComposerNewThread, TitleAgentAndDefaults) {
  core::Prefs prefs;
  prefs.agent = "claude";
  prefs.model = "opus";
  prefs.effort = "high";
  prefs.access = core::AccessLevel::ask;
  const std::string long_line(200, 'a');
  // In the scalar case replace(0, 0, ...) puts "é" in front of 70 x's without removing any. The
  // expected title is "é" and 59 x's: 60 scalars but 61 bytes in UTF-8, so a cut by bytes would
  // come out one x short.
  struct Case {
    const char* name;
    std::string text;
    std::string title;
  } cases[] = {
      {"first line", "  fix the build\r\nthen test", "fix the build"},
      {"cut to 60 scalars", long_line + "\nrest", std::string(60, 'a')},
      {"cut counts scalars, not bytes", std::string(70, 'x').replace(0, 0, "\u00e9"),
       "\u00e9" + std::string(59, 'x')},
      {"attachments only", " \n\t", "Image"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The agent equals prefs.agent, which is why "opus" and "high" are expected below.
    core::Thread t = composer_new_thread(prefs, "claude", c.text, "/work/p", std::string("ws1"));
    EXPECT_EQ(t.title, c.title);
    EXPECT_EQ(t.agent, "claude");
    EXPECT_EQ(t.access, core::AccessLevel::ask);
    EXPECT_EQ(t.project, std::filesystem::path("/work/p"));
    EXPECT_EQ(t.workspace, "ws1");
    EXPECT_EQ(t.model, "opus");
    EXPECT_EQ(t.effort, "high");
    EXPECT_TRUE(t.creation_key);
    EXPECT_NE(t.id, 0u);
  }
  // Another agent does not take the default agent's model.
  core::Thread other = composer_new_thread(prefs, "codex", "hi", std::nullopt, std::nullopt);
  EXPECT_FALSE(other.model);
  EXPECT_FALSE(other.effort);
  EXPECT_FALSE(other.project);
  // Equal arguments must still give two threads with different ids.
  EXPECT_NE(other.id, composer_new_thread(prefs, "codex", "hi", std::nullopt, std::nullopt).id);
  EXPECT_FALSE(other.machine);
  // A chat on another device names it.
  core::Thread there =
      composer_new_thread(prefs, "claude", "hi", "/srv/b", std::string("wb"), NewChatDevice{"ssh:b", "b box"});
  EXPECT_EQ(there.machine, "ssh:b");
  EXPECT_EQ(there.machine_name, "b box");
  EXPECT_EQ(there.project, std::filesystem::path("/srv/b"));
}

}  // namespace
}  // namespace mirvane::desktop
