// Cutting the threads' transcripts out of a snapshot reply's text: what is
// cut, what stays, and the replies left for the whole reading.
#include "desktop/mirror/reply_items.h"

#include "base/codec/parse.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace mirvane::desktop {
namespace {

namespace codec = base::codec;

// Each case gives the exact text expected back, white space included, since the cut copies
// everything outside the `items` values byte for byte.
TEST(ReplyItems, CutsEachThreadsItemsAndLeavesTheRestAsItWas) {
  struct Case {
    const char* name;
    std::string reply;
    std::string rest;
    std::vector<std::string> items;
  };
  // An empty `items` is cut too: the first case yields two texts, the second "[]", so that
  // positions in the list match those in `threads`. An `items` key outside the threads stays in
  // the rest.
  const std::vector<Case> cases = {
      {"two threads",
       R"({"name":"box","threads":[{"id":1,"items":[{"Assistant":"a"}],"updated_at":1},)"
       R"({"id":2,"items":[],"title":"t"}],"order":[1,2]})",
       R"({"name":"box","threads":[{"id":1,"items":[],"updated_at":1},{"id":2,"items":[],"title":"t"}],"order":[1,2]})",
       {R"([{"Assistant":"a"}])", "[]"}},
      {"brackets, quotes and escapes inside strings",
       R"({"threads":[{"title":"a \"]}\" b\\","items":[{"User":{"text":"[{\"x\\\\\"}"}}, {"Error":"}"}]}]})",
       R"({"threads":[{"title":"a \"]}\" b\\","items":[]}]})",
       {R"([{"User":{"text":"[{\"x\\\\\"}"}}, {"Error":"}"}])"}},
      {"white space around everything",
       " {\n \"threads\" : [ { \"items\" : [ 1 , 2 ] } ] , \"items\" : [3] }\n",
       " {\n \"threads\" : [ { \"items\" : [] } ] , \"items\" : [3] }\n",
       {"[ 1 , 2 ]"}},
      {"items named only outside threads", R"({"items":[1],"threads":[],"x":{"items":[2]}})",
       R"({"items":[1],"threads":[],"x":{"items":[2]}})", {}},
      {"no threads at all", R"({"name":"box"})", R"({"name":"box"})", {}},
  };
  for (const auto& c : cases) {
    auto cut = cut_thread_items(c.reply);
    // Stops the test here, as the lines below dereference the result.
    ASSERT_TRUE(cut) << c.name;
    EXPECT_EQ(cut->rest, c.rest) << c.name;
    EXPECT_EQ(cut->items, c.items) << c.name;
    // The rest and the cut texts must also parse on their own, which comparing strings alone would
    // not show.
    EXPECT_TRUE(codec::parse(cut->rest).ok()) << c.name;
    for (const auto& items : cut->items) EXPECT_TRUE(codec::parse(items).ok()) << c.name;
  }
}

TEST(ReplyItems, LeavesToTheWholeReadingWhatItCannotCutSafely) {
  // The scan counts both kinds of bracket alike: in "[1,2}" the brace ends the value, and the case
  // yields none only because the text then stops before the thread and the array are closed. The
  // repeated `threads` key is refused even though its first array is empty.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"null", "null"},
      {"the array form", R"(["box","run",1])"},
      {"a thread in the array form", R"({"threads":[[1,"t"]]})"},
      {"a thread without items", R"({"threads":[{"id":1}]})"},
      {"items given twice", R"({"threads":[{"items":[],"items":[1]}]})"},
      {"threads given twice", R"({"threads":[],"threads":[{"items":[]}]})"},
      {"a string that does not end", R"({"threads":[{"items":["a]}]})"},
      {"an array that does not close", R"({"threads":[{"items":[1,2})"},
      {"trailing characters", R"({"threads":[]} x)"},
      {"empty", ""},
  };
  for (const auto& [name, reply] : cases) EXPECT_FALSE(cut_thread_items(reply)) << name;
}

TEST(ReplyItems, ArrayElementsAreTheirTexts) {
  // The bracket and comma inside the first string and the escaped quote in the second must not end
  // an element. The elements are views into the argument, which is a literal here and so outlives
  // the call.
  auto elements = json_array_elements(R"([ {"a":"],"} , "x\"" ,3,[[]] ])");
  ASSERT_TRUE(elements);
  EXPECT_EQ(*elements, (std::vector<std::string_view>{R"({"a":"],"})", R"("x\"")", "3", "[[]]"}));
  EXPECT_EQ(json_array_elements("[]")->size(), 0u);
  // "[1 2]" fails because a comma or the closing bracket must follow an element, and "[1],"
  // because only white space may follow the array.
  for (const char* bad : {"{}", "[1,", "[1 2]", "[1],", ""}) EXPECT_FALSE(json_array_elements(bad)) << bad;
}

}  // namespace
}  // namespace mirvane::desktop
