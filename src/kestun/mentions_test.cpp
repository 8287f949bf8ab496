/*
 * Checks who counts as addressed, using tables of short texts against a fixed set of people. The
 * "@" search and the bare-name search have separate tables because their boundary rules differ,
 * and the expected ids are compared as lists, so their order is tested too.
 */
#include "kestun/mentions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestun {
namespace {

using Ids = std::vector<std::string>;

// Takes pairs of id and name.
std::vector<Participant> people(std::initializer_list<std::pair<const char*, const char*>> list) {
  std::vector<Participant> out;
  for (auto [id, name] : list) out.push_back(Participant{.id = id, .name = name});
  return out;
}

TEST(KestunMentions, AtMentionTable) {
  // Several names overlap: "Ann" begins "Ann Lee" and "ann-bot", which tests that the longest one
  // wins. The person with an empty name must not be found, not even by a lone "@".
  const auto ps = people({{"ann", "Ann"},
                          {"annlee", "Ann Lee"},
                          {"bob", "Bob"},
                          {"alice", "alice"},
                          {"annbot", "ann-bot"},
                          {"empty", ""},
                          {"zh", "小明"}});
  // `all` is independent of the ids: "@all and @bob" sets it and still lists Bob. "@小明的" finds
  // nobody, because the character after the name counts as a letter.
  struct Case {
    const char* text;
    Ids ids;
    bool all;
  } cases[] = {
      {"Thanks @Ann!", {"ann"}, false},
      {"x@ann", {}, false},
      {"x.@ann", {}, false},
      {"_@ann", {}, false},
      {"(@ann)", {"ann"}, false},
      {"@ann-bot please", {"annbot"}, false},
      {"@ann_x", {}, false},
      {"@Ann Lee please", {"annlee"}, false},
      {"@Ann and @Ann Lee", {"ann", "annlee"}, false},
      {"@BOB then @alice then @bob", {"bob", "alice"}, false},
      {"@小明 看一下", {"zh"}, false},
      {"@小明的", {}, false},
      {"@", {}, false},
      {"", {}, false},
      {"@all", {}, true},
      {"@ALL.", {}, true},
      {"hi @Everyone please", {}, true},
      {"@allison", {}, false},
      {"x@all", {}, false},
      {"@所有人 开会", {}, true},
      {"@全员", {}, false},
      {"@all-hands", {}, false},
      {"@all and @bob", {"bob"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Mentions m = parse_mentions(c.text, ps);
    EXPECT_EQ(m.agent_ids, c.ids);
    EXPECT_EQ(m.all, c.all);
  }
  // Nobody to mention: `all` still follows the keywords.
  EXPECT_EQ(parse_mentions("@all @ann", {}), (Mentions{{}, true}));
}

// The function does not change letter case itself, so "@ALL" fails here although parse_mentions,
// which lowers the text first, accepts it.
TEST(KestunMentions, MentionsAllExpectsLowerCasedText) {
  EXPECT_TRUE(mentions_all("@all"));
  EXPECT_TRUE(mentions_all("x@all @everyone"));  // the second one counts
  EXPECT_FALSE(mentions_all("@ALL"));
  EXPECT_FALSE(mentions_all("@allx @everyone_"));
}

TEST(KestunMentions, BareNameTable) {
  // "X" is below the two-character minimum, and "  Bo  " is searched without its spaces, so "bo
  // and ANN" finds it.
  const auto ps = people({{"ann", "Ann"},
                          {"annlee", "Ann Lee"},
                          {"x", "X"},
                          {"zh", "小明"},
                          {"spaced", "  Bo  "},
                          {"empty", ""}});
  // Unlike after an "@", "小明" is found with other characters directly around it, as in "请小明看看",
  // since its ends are not ASCII word characters.
  struct Case {
    const char* text;
    Ids ids;
  } cases[] = {
      {"ask ann.", {"ann"}},
      {"(ann)", {"ann"}},
      {"joann", {}},
      {"ann_x", {}},
      {"ann-x", {}},
      {"x.ann", {"ann"}},
      {"ask Ann Lee and ann", {"annlee", "ann"}},
      {"请小明看看", {"zh"}},
      {"x marks the spot", {}},
      {"bo and ANN", {"spaced", "ann"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(find_name_mentions(c.text, ps), c.ids);
  }
  EXPECT_TRUE(find_name_mentions("ann", {}).empty());
}

}  // namespace
}  // namespace kestun
