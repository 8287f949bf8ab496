/*
 * Checks the split of tool titles, the finished one-line texts and the turn-status texts through
 * tables of inputs and expected strings. Expected texts are the English source strings, so the
 * tests rely on translation giving those back. Failure messages print the title to identify the
 * table row.
 */
#include "desktop/conversation/tool_text.h"

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

using Opt = std::optional<std::string_view>;

TEST(SplitToolTitle, NormalisesTheShapesAgentsReport) {
  struct Case {
    std::string_view title;
    Opt detail;
    std::string_view label;
    Opt want_detail;
  };
  // The double space and trailing blank in "File  notes.md " are trimmed away, and the image test
  // ignores the case of ".PNG". "File a.png" with a detail keeps its title as the label, since a
  // given detail stops the interpretation. An empty or multi-line rest leaves the title whole,
  // with no detail.
  const Case cases[] = {
      {"File src/logo.PNG", std::nullopt, "View image", "src/logo.PNG"},
      {"File  notes.md ", std::nullopt, "Read", "notes.md"},
      {"File a.png", "x", "File a.png", "x"},
      {"File ", std::nullopt, "File ", std::nullopt},
      {"File a\nb", std::nullopt, "File a\nb", std::nullopt},
      {"git status", std::nullopt, "Run", "git status"},
      {"Think hard", std::nullopt, "Think hard", std::nullopt},
  };
  for (const Case& c : cases) {
    const ToolTitleSplit s = split_tool_title(c.title, c.detail);
    EXPECT_EQ(s.label, c.label) << c.title;
    // Compares optionals, so a missing detail and an empty one would count as different.
    EXPECT_EQ(s.detail, c.want_detail) << c.title;
  }
}

TEST(ToolItemText, VerbsFollowProgressAndPathsShortenUnderTheRoot) {
  struct Case {
    std::string_view title;
    Opt detail;
    bool finished;
    std::optional<std::filesystem::path> root;
    std::string_view icon;
    std::string_view text;
  };
  // Used with a path below it, with /home/u/project, which merely shares its leading characters,
  // and with the folder itself. Only the first is shortened.
  const std::filesystem::path root = "/home/u/proj";
  // The rows also mark the edges of the label lookup: "Ed" is too short, "Run something long" too
  // long and "read" has the wrong case, so the three get the wrench. "Web" splits into fetching
  // and searching by its detail, and its empty detail selects the label without a placeholder. The
  // two .JPG rows differ just in the folder, which decides between the bare name and the full
  // path.
  const Case cases[] = {
      {"Run", "npm test\nsecond line", true, std::nullopt, "icons/square-terminal.svg",
       "Ran npm test"},
      {"Run", "npm test", false, std::nullopt, "icons/square-terminal.svg", "Running npm test"},
      {"Read", "/home/u/proj/src/a.cpp", true, root, "icons/file-text.svg", "Read src/a.cpp"},
      {"Read", "/home/u/project/a.cpp", true, root, "icons/file-text.svg",
       "Read /home/u/project/a.cpp"},
      {"Read", "/home/u/proj", false, root, "icons/file-text.svg", "Reading /home/u/proj"},
      {"Web", "https://x.org", false, std::nullopt, "icons/globe.svg", "Fetching https://x.org"},
      {"Web", "cats", false, std::nullopt, "icons/globe.svg", "Searching the web for cats"},
      {"Web", "", true, std::nullopt, "icons/globe.svg", "Searched the web for"},
      {"File /h/.mirvane/images/a.JPG", std::nullopt, false, std::nullopt, "icons/image.svg",
       "Viewing a.JPG"},
      {"File /h/pics/a.JPG", std::nullopt, false, std::nullopt, "icons/image.svg",
       "Viewing /h/pics/a.JPG"},
      {"Generate image", std::nullopt, true, std::nullopt, "icons/image.svg", "Generated image"},
      {"Generate image", std::nullopt, false, std::nullopt, "icons/image.svg", "Generating image"},
      {"Update todos", std::nullopt, false, std::nullopt, "icons/list-todo.svg", "Updated todos"},
      {"Browser", "click <a>", true, std::nullopt, "icons/globe.svg", "click <a>"},
      {"Computer", std::nullopt, true, std::nullopt, "icons/monitor.svg", "Used the computer"},
      {"read", "a.txt", true, std::nullopt, "icons/wrench.svg", "read a.txt"},
      {"Run something long", "x", true, std::nullopt, "icons/wrench.svg", "Run something long x"},
      {"Ed", "x", true, std::nullopt, "icons/wrench.svg", "Ed x"},
      {"File a.png", "detail", true, std::nullopt, "icons/wrench.svg", "File a.png detail"},
      {"Multi\nline title", std::nullopt, true, std::nullopt, "icons/wrench.svg", "Multi"},
      // A command or path shows its bidirectional controls as escapes.
      {"Run", "cat ~/.bashrc #\u202E;ls", true, std::nullopt, "icons/square-terminal.svg",
       "Ran cat ~/.bashrc #\\u202e;ls"},
      {"Read", "/home/u/proj/a\u2067b\u2069.md", true, root, "icons/file-text.svg", "Read a\\u2067b\\u2069.md"},
  };
  for (const Case& c : cases) {
    const ToolItemText t = tool_item_text(c.title, c.detail, c.finished, c.root);
    EXPECT_EQ(t.icon, c.icon) << c.title;
    EXPECT_EQ(t.text, c.text) << c.title;
  }
}

// The markup case must come back unchanged: this function neither strips nor escapes it.
TEST(TurnStatusText, OnlyTheTwoFixedTextsAreLookedUp) {
  EXPECT_EQ(turn_status_text("Interrupted"), "Interrupted");
  EXPECT_EQ(turn_status_text(""), "");
  EXPECT_EQ(turn_status_text("boom <b>x</b>"), "boom <b>x</b>");
}

}  // namespace
}  // namespace mirvane::desktop
