/*
 * Checks which fields make a call expandable, where its file comes from, and that a cut output
 * starts on a whole character. One item is changed step by step in places, so the order of the
 * lines matters.
 */
#include "desktop/conversation/tool_facts.h"

#include "desktop/conversation/conversation_testing.h"

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

// Makes a finished call and copies it out within the one expression, so the pointer from `get` is
// not used after the helper's result is gone.
core::ToolItem tool_of(std::string title, std::optional<std::string> detail = std::nullopt) {
  return *testing::tool(std::move(title), core::ToolStatus::Done, std::move(detail)).get<core::ToolItem>();
}

TEST(ToolFactsTest, ExpandableAndFileFollowTheItem) {
  const std::filesystem::path root = "/w/p";
  core::ToolItem t = tool_of("git status");
  EXPECT_FALSE(tool_facts(t, root).expandable);
  t.output = "  \n ";
  EXPECT_FALSE(tool_facts(t, root).expandable);
  t.output = "M a.cpp";
  EXPECT_TRUE(tool_facts(t, root).expandable);
  EXPECT_FALSE(tool_facts(t, root).code);
  EXPECT_FALSE(tool_facts(t, root).file);

  // A title of several lines is enough to open the row, with neither code nor output set.
  const core::ToolItem script = tool_of("python3 <<EOF\nprint(1)\nEOF");
  // Stops the test here if there is no code, since the next line dereferences it.
  ASSERT_TRUE(tool_facts(script, root).code);
  EXPECT_EQ(*tool_facts(script, root).code, script.title);
  EXPECT_TRUE(tool_facts(script, root).expandable);

  core::ToolItem read = tool_of("Read", "src/main.cpp");
  EXPECT_EQ(tool_facts(read, root).file, std::filesystem::path("/w/p/src/main.cpp"));
  EXPECT_EQ(tool_facts(read, std::nullopt).file, std::filesystem::path("src/main.cpp"));
  // The item's own path now wins over the detail "src/main.cpp", and being absolute it is not
  // joined onto the root.
  read.path = "/elsewhere/x.txt";
  EXPECT_EQ(tool_facts(read, root).file, std::filesystem::path("/elsewhere/x.txt"));
  EXPECT_FALSE(tool_facts(tool_of("Search", "main"), root).file);

  core::ToolItem images = tool_of("Screenshot");
  images.images = {"/tmp/a.png"};
  EXPECT_TRUE(tool_facts(images, root).expandable);
}

TEST(ToolFactsTest, OutputTailStartsOnACharacter) {
  EXPECT_EQ(output_tail("short", 10), "short");
  EXPECT_EQ(output_tail("abcdef", 3), "def");
  // "é" is two bytes; a cut inside it moves to the next character.
  EXPECT_EQ(output_tail("xé1", 2), "1");
  // The last three of the four bytes begin exactly on "é", so nothing more is dropped.
  EXPECT_EQ(output_tail("xé1", 3), "é1");
}

}  // namespace
}  // namespace mirvane::desktop
