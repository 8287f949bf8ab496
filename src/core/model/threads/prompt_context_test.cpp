/*
 * Checks the prompt reader alone on hand-written prompts, then together with the writer as a round
 * trip. The first table is mostly about refusals: blocks out of order or unclosed, and notes with
 * a broken list, must stay in the text.
 */
#include "core/model/threads/prompt_context.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

using Paths = std::vector<std::filesystem::path>;

TEST(PromptContext, UserMessageFromPrompt) {
  const std::string note1(kNoteOneImage), note3(kNoteOneFile), note4(kNoteFiles);
  // In the "look" case three newlines stand before the note: the last two form the separator, so
  // the text keeps its spaces and one newline. A path may hold a newline, since just "\n- "
  // separates entries. With a note repeated, the split is at the first one and the second becomes
  // part of a path.
  struct Case { std::string prompt, text; Paths images; } cases[] = {
      {"just words", "just words", {}},
      {"<mirvane-devices>d</mirvane-devices>\n\n<mirvane-tasks>t</mirvane-tasks>\n\nhi", "hi", {}},
      {"<mirvane-devices>d</mirvane-devices>\n\nContext handoff: x\n<transcript>\nY\n</transcript>\n\nhi",
       "hi", {}},
      // No closing text: nothing stripped, later blocks not recognised.
      {"<mirvane-devices>d\n<mirvane-tasks>t</mirvane-tasks>\n\nhi\n\n" + note1 + "\n- a.png",
       "<mirvane-devices>d\n<mirvane-tasks>t</mirvane-tasks>\n\nhi", {"a.png"}},
      // A devices block behind a tasks block stays.
      {"<mirvane-tasks>t</mirvane-tasks>\n\n<mirvane-devices>d</mirvane-devices>\n\nhi",
       "<mirvane-devices>d</mirvane-devices>\n\nhi", {}},
      {"<mirvane-peers>p</mirvane-peers>", "<mirvane-peers>p</mirvane-peers>", {}},
      {"<mirvane-connectors>c</mirvane-connectors>\n\nhi", "hi", {}},
      {note1 + "\n- /tmp/x.png", "", {"/tmp/x.png"}},
      {"look  \n\n\n" + note4 + "\n- a b.txt\n- c\nd.txt", "look  \n", {"a b.txt", "c\nd.txt"}},
      {"hi\n\n" + note3 + "\n- ", "hi\n\n" + note3 + "\n- ", {}},
      {"hi\n\n" + note4 + "\n- a\n- ", "hi\n\n" + note4 + "\n- a\n- ", {}},
      {"hi\n\n" + note3 + "\n- a\n\n" + note3 + "\n- b", "hi", {"a\n\n" + note3, "b"}},
      // A first note with a bad list: the later notes are still tried.
      {"hi\n\n" + note1 + "x\n\n" + note3 + "\n- f", "hi\n\n" + note1 + "x", {"f"}},
  };
  for (const auto& c : cases) {
    auto m = user_message_from_prompt(c.prompt);
    EXPECT_EQ(m.text, c.text) << c.prompt;
    EXPECT_EQ(m.images, c.images) << c.prompt;
    EXPECT_FALSE(m.fresh);
    EXPECT_FALSE(m.at || m.task || m.im_source);
  }
}

TEST(PromptContext, PromptTextRoundTrip) {
  // The upper-case "a.PNG" still counts as an image, and one text file among images selects the
  // general files note.
  struct Case { std::string text; Paths images; std::string_view note; } cases[] = {
      {"see", {"a.PNG"}, kNoteOneImage},
      {"see", {"a.png", "b.webp"}, kNoteImages},
      {"", {"a.txt"}, kNoteOneFile},
      {"x", {"a.png", "b.txt"}, kNoteFiles},
  };
  for (const auto& c : cases) {
    UserMessage m = UserMessage::from_text(c.text);
    m.images = c.images;
    auto prompt = user_item_prompt_text(m);
    EXPECT_NE(prompt.find(c.note), std::string::npos);
    // The note opens the prompt exactly when there is no text before it.
    EXPECT_EQ(prompt.starts_with(c.note), c.text.empty());
    // The added block shows that stripping and splitting work together on one prompt.
    auto back = user_message_from_prompt("<mirvane-tasks>t</mirvane-tasks>\n\n" + prompt);
    EXPECT_EQ(back.text, c.text);
    EXPECT_EQ(back.images, c.images);
  }
  EXPECT_EQ(user_item_prompt_text(UserMessage::from_text("plain")), "plain");
}

}  // namespace
}  // namespace mirvane::core
