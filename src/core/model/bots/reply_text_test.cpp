// The markers of a bot's reply: memory blocks, the new-topic marker, code
// fences and the cutting of a reply into chat bubbles.
#include "core/model/bots/reply_text.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

using Notes = std::vector<std::string>;

// Each row compares the remaining text and both note lists at once, so a note filed under the
// wrong scope fails as clearly as a wrong text. The rows without a complete opening tag keep their
// trailing spaces; the others show the end trimmed.
TEST(ReplyText, MemoryBlocks) {
  struct Case {
    const char* name;
    std::string in;
    MemoryBlocks want;
  };
  const std::vector<Case> cases = {
      {"no tag, byte for byte", "Hello  \n", {"Hello  \n", {}, {}}},
      {"block at the end", "Done.\n\n<remember> likes tea </remember>\n", {"Done.", {"likes tea"}, {}}},
      {"scoped then plain", "<remember scope=\"me\">a</remember><remember>b</remember>", {"", {"b"}, {"a"}}},
      {"blank block", "Hi <remember>  </remember>", {"Hi", {}, {}}},
      {"unclosed tag cuts", "Hi there <remember>never closed", {"Hi there", {}, {}}},
      {"mid-sentence keeps both spaces", "a <remember>x</remember> b  ", {"a  b", {"x"}, {}}},
      {"no nesting", "<remember>one <remember>two</remember> three</remember>",
       {" three</remember>", {"one <remember>two"}, {}}},
      {"two of each in order",
       "<remember>s1</remember>t<remember scope=\"me\">m1</remember><remember>s2</remember>"
       "<remember scope=\"me\">m2</remember>",
       {"t", {"s1", "s2"}, {"m1", "m2"}}},
      {"closing tag alone is text", "x </remember>  ", {"x </remember>  ", {}, {}}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_memory_blocks(c.in), c.want) << c.name;

  // The scoped block comes first in the input but last in the result, which fixes the order of the
  // merged list.
  auto notes = reply_memory_notes("<remember scope=\"me\">me</remember><remember>shared</remember>");
  EXPECT_EQ(notes.text, "");
  EXPECT_EQ(notes.notes, (Notes{"shared", "me"}));
}

// Covers markers at the end, at the start and between words. The last row keeps its two trailing
// spaces, because trimming happens only when a marker was removed.
TEST(ReplyText, NewTopicTag) {
  struct Case {
    std::string in, text;
    bool found;
  };
  const std::vector<Case> cases = {
      {"Sure, let's start over.\n\n<new-topic/>\n", "Sure, let's start over.", true},
      {"<new-topic/>A<new-topic/>B", "AB", true},
      {"nothing here  ", "nothing here  ", false},
  };
  for (const auto& c : cases) {
    auto r = strip_new_topic_tag(c.in);
    EXPECT_EQ(r.text, c.text) << c.in;
    EXPECT_EQ(r.found, c.found) << c.in;
  }
}

TEST(ReplyText, CodeFences) {
  EXPECT_EQ(code_fence_open("```cpp"), (CodeFence{'`', 3}));
  // The whole run is recorded, so this fence would need at least four tildes to close.
  EXPECT_EQ(code_fence_open("~~~~"), (CodeFence{'~', 4}));
  EXPECT_EQ(code_fence_open("``"), std::nullopt);
  // The run must begin the line; backticks after other text open nothing.
  EXPECT_EQ(code_fence_open("x```"), std::nullopt);
  // A longer run of the same character closes the fence.
  EXPECT_TRUE(code_fence_close("````", CodeFence{'`', 3}));
  EXPECT_TRUE(code_fence_close("```  ", CodeFence{'`', 3}));
  EXPECT_FALSE(code_fence_close("``", CodeFence{'`', 3}));
  // Text after the run means the line does not close the block, although the same line could open
  // one.
  EXPECT_FALSE(code_fence_close("```js", CodeFence{'`', 3}));
  // The other fence character does not close it, whatever its length.
  EXPECT_FALSE(code_fence_close("~~~", CodeFence{'`', 3}));
}

// Runs both readers on the same input, since they treat a marker inside code differently: the
// splitter ignores it, while the plain text loses it when no other marker cuts the reply.
TEST(ReplyText, MarkedBubbles) {
  struct Case {
    const char* name;
    std::string in;
    // nullopt means no marker outside code; an empty list means there were markers but no text
    // between them.
    std::optional<Notes> marked;
    std::string plain;
  };
  const std::vector<Case> cases = {
      {"no marker", "one\n\ntwo", std::nullopt, "one\n\ntwo"},
      {"own line", "First.\n<bubble/>\nSecond.", Notes{"First.", "Second."}, "First.\n\nSecond."},
      {"mid line", "First. <bubble/> Second.", Notes{"First.", "Second."}, "First.\n\nSecond."},
      {"crlf lines", "a\r\n<bubble/>\r\nb\r\n", Notes{"a", "b"}, "a\n\nb"},
      {"only markers", "<bubble/>", Notes{}, ""},
      {"inside code only", "```\na <bubble/> b\n```", std::nullopt, "```\na  b\n```"},
      {"code kept whole", "x\n<bubble/>\n```\n<bubble/>\n```\n", Notes{"x", "```\n<bubble/>\n```"},
       "x\n\n```\n<bubble/>\n```"},
      {"empty pieces dropped", "a<bubble/><bubble/>b", Notes{"a", "b"}, "a\n\nb"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(split_marked_bubbles(c.in), c.marked) << c.name;
    EXPECT_EQ(bot_split_bubbles(c.in), c.plain) << c.name;
  }
}

// The rows follow the order of decisions in bot_reply_bubbles: blank text, own markers, breaks,
// then grouping. A marker that sits only in code must fall through to the paragraph rules and stay
// in its bubble.
TEST(ReplyText, ReplyBubbles) {
  // The length is chosen for the last row: six of these total 600 characters, so the target is
  // 150. One paragraph is below it and two joined ones are above, which pairs them into three
  // bubbles.
  const std::string p(100, 'p');
  struct Case {
    const char* name;
    std::string in;
    Notes want;
  };
  const std::vector<Case> cases = {
      {"blank", "  \n ", {}},
      {"only a marker", "<bubble/>", {}},
      {"one paragraph", "Hello there.\nSecond line.", {"Hello there.\nSecond line."}},
      {"three paragraphs", "One.\n\nTwo.\n\nThree.", {"One.", "Two.", "Three."}},
      {"marker in code falls back", "A\n\n```\n<bubble/>\n```", {"A", "```\n<bubble/>\n```"}},
      {"blank line in code", "```\na\n\nb\n```\n\nafter", {"```\na\n\nb\n```", "after"}},
      {"breaks decide", "A\n\n---\n\nB\n\nC", {"A", "B\n\nC"}},
      {"break first ignored", "---\nA\n\nB", {"A", "B"}},
      {"only breaks", "---\n* * *\n___", {}},
      {"two hyphens are text", "A\n--\nB", {"A\n--\nB"}},
      {"colon takes list", "Steps:\n\n1. one\n2. two\n\nDone.", {"Steps:\n\n1. one\n2. two", "Done."}},
      {"full-width colon takes bullets", "\u6b65\u9aa4\uff1a\n\n- a", {"\u6b65\u9aa4\uff1a\n\n- a"}},
      {"heading takes paragraph", "## Title\n\nBody text.\n\nMore.", {"## Title\n\nBody text.", "More."}},
      {"colon before prose", "Note:\n\nplain words", {"Note:", "plain words"}},
      {"six even paragraphs", p + "\n\n" + p + "\n\n" + p + "\n\n" + p + "\n\n" + p + "\n\n" + p,
       {p + "\n\n" + p, p + "\n\n" + p, p + "\n\n" + p}},
  };
  // The case name is printed on failure, and the loop goes on to the remaining rows.
  for (const auto& c : cases) EXPECT_EQ(bot_reply_bubbles(c.in), c.want) << c.name;
}

}  // namespace
}  // namespace mirvane::core
