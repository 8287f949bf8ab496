/*
 * Feeds small choice cards through normalize_choice_card and compares the options, flags and
 * questions that remain. The first test is a table of option lists, each wrapped in the same card;
 * the second covers the dropping of questions and whole cards.
 */
#include "core/model/ui_cards/choice_normalize.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

// An option can be a bare string or a record with key, text and flag; these two helpers build one
// of each kind.
ChoiceUiOption plain(std::string s) { return ChoiceUiOption{std::move(s)}; }
ChoiceUiOption detailed(std::string key, std::string text, bool rec = false) {
  return ChoiceUiOption{ChoiceUiDetailed{std::move(key), std::move(text), rec}};
}

TEST(ChoiceNormalize, OptionsGetKeysTextsAndMarks) {
  using O = NormalizedChoiceOption;
  struct Row {
    std::vector<ChoiceUiOption> options;
    std::vector<O> want;
  };
  // Markers are spelled as UTF-8 bytes. A literal is split before the letter A because A is a hex
  // digit and would otherwise be read as part of the escape before it.
  const Row rows[] = {
      {{plain("Yes"), plain("No")}, {{"1", "Yes", false}, {"2", "No", false}}},
      // a blank option still counts for the positions
      {{plain(" "), plain(" b "), plain("c")}, {{"2", "b", false}, {"3", "c", false}}},
      {{detailed("", "Use PostgreSQL (Recommended)"), detailed("  ", "x", true)},
       {{"1", "Use PostgreSQL", true}, {"2", "x", true}}},
      {{detailed(" k ", "\xef\xbc\x88\xe6\x8e\xa8\xe8\x8d\x90\xef\xbc\x89\xe6\x96\xb9\xe6\xa1\x88" "A"),
        detailed("", "(RECOMMENDED) first")},
       {{"k", "\xe6\x96\xb9\xe6\xa1\x88" "A", true}, {"2", "first", true}}},
      // a text that is only a marker keeps it and is not recommended
      {{plain("(recommended)"), plain("(\xe6\x8e\xa8\xe8\x8d\x90) b"), plain("c \xef\xbc\x88recommended\xef\xbc\x89")},
       {{"1", "(recommended)", false}, {"2", "b", true}, {"3", "c", true}}},
      // the prefix wins over the suffix
      {{plain("(recommended) a (recommended)"), plain("z")},
       {{"1", "a (recommended)", true}, {"2", "z", false}}},
  };
  for (const Row& r : rows) {
    // Title and prompt carry spaces in every row, so trimming them is checked along with the
    // options. Each row needs two usable options, or no card would come back.
    ChoiceUiCard card{" T ", {ChoiceUiQuestion{" P ", r.options, true}}};
    auto n = normalize_choice_card(card);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->title, "T");
    EXPECT_EQ(n->footer, "");
    ASSERT_EQ(n->questions.size(), 1u);
    EXPECT_EQ(n->questions[0].prompt, "P");
    EXPECT_TRUE(n->questions[0].multi_select);
    EXPECT_EQ(n->questions[0].options, r.want);
  }
}

TEST(ChoiceNormalize, QuestionsWithoutTwoOptionsAreDropped) {
  // The first question keeps only "a", as its other option is blank, and is dropped. The second
  // has no prompt but two options, which is enough to stay.
  ChoiceUiCard card{"", {ChoiceUiQuestion{"one", {plain("a"), plain(" ")}, false},
                         ChoiceUiQuestion{"", {plain("a"), detailed("", "b")}, false}}};
  auto n = normalize_choice_card(card);
  ASSERT_TRUE(n);
  ASSERT_EQ(n->questions.size(), 1u);
  EXPECT_EQ(n->questions[0].prompt, "");
  // With its only question dropped, the card itself yields nothing, just like a card without
  // questions.
  EXPECT_FALSE(normalize_choice_card(ChoiceUiCard{"t", {card.questions[0]}}));
  EXPECT_FALSE(normalize_choice_card(ChoiceUiCard{"t", {}}));
}

}  // namespace
}  // namespace mirvane::core
