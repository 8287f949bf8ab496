/*
 * Checks both directions of a choice answer through the public functions: picks written as message
 * text, an option looked up by its key, and typed text read back as picks. The first three tests
 * are tables run row by row against small cards built from two shared questions, and the last one
 * feeds written text straight back into the reader. Picks are positions from 0 while the keys
 * shown to the user start at "1" or "A", so key "2" is pick 1 throughout.
 */
#include "core/model/turn_cards/choice_answer.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

using Picks = std::vector<std::uint64_t>;

// Takes key and text pairs in display order; the order matters because expected picks are
// positions in this list. No option is marked as recommended.
NormalizedChoiceQuestion question(std::vector<std::pair<std::string, std::string>> options) {
  NormalizedChoiceQuestion q;
  for (auto& [key, text] : options) q.options.push_back({key, text, false});
  return q;
}

NormalizedChoiceCard card(std::vector<NormalizedChoiceQuestion> questions) {
  NormalizedChoiceCard c;
  c.questions = std::move(questions);
  return c;
}

const NormalizedChoiceQuestion kColours = question({{"1", "Red"}, {"2", "Blue"}, {"3", "Green"}});
// The keys differ in case on purpose: "B" must find "b", and a typed "A" must find the first
// option.
const NormalizedChoiceQuestion kSizes = question({{"A", "Small"}, {"b", "Big"}});

// Leaving out `other` gives the empty string, which stands for no typed answer.
ChoiceAnswer answer(Picks picks, std::string other = {}) {
  ChoiceAnswer a;
  a.selected = std::move(picks);
  a.other = std::move(other);
  return a;
}

TEST(ChoiceAnswer, TextOfPicks) {
  const auto one = card({kColours});
  const auto two = card({kColours, kSizes});
  const auto three = card({kColours, kSizes, kSizes});
  struct Row {
    // Points at a card local to the test, so the cards must be declared before the table and
    // outlive it.
    const NormalizedChoiceCard* card;
    std::vector<ChoiceAnswer> answers;
    std::optional<std::string> want;
  };
  // Position 7 does not exist in a three-option question and is skipped, so {7, 1} writes just
  // "[2] Blue" and {7} alone counts as unanswered. A typed answer is trimmed first, and one of
  // blanks alone, U+3000 included, is no answer. Too few answers give nothing, while a fourth
  // answer for a three-question card is ignored.
  const Row rows[] = {
      {&one, {answer({0, 2})}, "[1] Red；[3] Green"},
      {&one, {answer({0, 2}, "  teal ")}, "[1] Red；[3] Green；teal"},
      {&one, {answer({}, " \u3000")}, std::nullopt},
      {&one, {answer({}, "x")}, "x"},
      {&one, {answer({7, 1})}, "[2] Blue"},
      {&one, {answer({7})}, std::nullopt},
      {&one, {}, std::nullopt},
      {&two, {answer({1}), answer({0})}, "1. [2] Blue\n2. [A] Small"},
      {&two, {answer({1}), answer({})}, std::nullopt},
      {&three, {answer({1}), answer({0})}, std::nullopt},
      {&three, {answer({1}), answer({0}), answer({1}), answer({})},
       "1. [2] Blue\n2. [A] Small\n3. [b] Big"},
  };
  for (const Row& r : rows) EXPECT_EQ(choice_answer_text(*r.card, r.answers), r.want);
  EXPECT_EQ(choice_answer_text(card({}), {answer({0})}), std::nullopt);
}

TEST(ChoiceAnswer, FindsOptionsByKeyOnly) {
  // The second key is a capital E with an acute accent. Its small form must not match, since case
  // is ignored for A-Z and a-z alone.
  const auto accented = question({{"a", "x"}, {"\xC3\x89", "y"}});
  struct Row {
    const NormalizedChoiceQuestion* q;
    std::string text;
    std::optional<size_t> want;
  };
  const Row rows[] = {
      {&kColours, "2.", 1},         {&kColours, "(2)", 1},
      {&kColours, " 2\xEF\xBC\x9A", 1}, {&kColours, "[2]", 1},
      {&kColours, "\xE3\x80\x81" "3", 2}, {&kColours, "Blue", std::nullopt},
      {&kColours, " ([ ]) ", std::nullopt}, {&kColours, "", std::nullopt},
      {&kColours, "22", std::nullopt}, {&kSizes, "B", 1},
      {&accented, "A", 0},          {&accented, "\xC3\xA9", std::nullopt},
  };
  for (const Row& r : rows) EXPECT_EQ(find_choice_option(r.q->options, r.text), r.want) << r.text;
  EXPECT_EQ(find_choice_option({}, "1"), std::nullopt);
}

TEST(ChoiceAnswer, ReadsTypedAnswers) {
  const auto one = card({kColours});
  const auto two = card({kColours, kSizes});
  using Answers = std::vector<Picks>;
  struct Row {
    const NormalizedChoiceCard* card;
    std::string text;
    std::optional<Answers> want;
  };
  // Picks keep the typed order and drop repeats: "3，1，3" gives positions 2, 0. With two questions,
  // "2 A" on a single line is shared out one pick each, but three lines for two questions give
  // nothing.
  const Row rows[] = {
      {&one, "2", Answers{{1}}},
      {&one, "1, 3", Answers{{0, 2}}},
      {&one, "3\xEF\xBC\x8C" "1\xEF\xBC\x8C" "3", Answers{{2, 0}}},
      {&one, "[1] Red\xEF\xBC\x9B[3] Green", Answers{{0, 2}}},
      {&one, "[x] 3", std::nullopt},
      {&one, "Blue", std::nullopt},
      {&one, " \n\t", std::nullopt},
      {&two, "1. [2] Blue\n2) A", Answers{{1}, {0}}},
      {&two, "2 A", Answers{{1}, {0}}},
      {&two, "1. Blue\n2. A", std::nullopt},
      {&two, "1\nA\n2", std::nullopt},
      {&two, "1. [1] Red\xEF\xBC\x9B[2] Blue; [1] Red\n\n2. b", Answers{{0, 1}, {1}}},
      // A line must carry its own number; a wrong one stays part of the answer.
      {&two, "2. 1\n1. A", std::nullopt},
  };
  for (const Row& r : rows) {
    const auto got = parse_choice_answer(*r.card, r.text);
    // Must come before the dereferences below. A failed ASSERT leaves the whole test, so later
    // rows do not run.
    ASSERT_EQ(got.has_value(), r.want.has_value()) << r.text;
    if (!got) continue;
    ASSERT_EQ(got->size(), r.want->size()) << r.text;
    for (size_t i = 0; i < got->size(); ++i) {
      EXPECT_EQ((*got)[i].selected, (*r.want)[i]) << r.text;
      EXPECT_TRUE((*got)[i].other.empty());
    }
  }
}

TEST(ChoiceAnswer, PicksSurviveTheRoundTrip) {
  const auto two = card({kColours, kSizes});
  // Picks out of display order, {2, 0}, show that the written order is read back rather than
  // sorted.
  const std::vector<ChoiceAnswer> picks = {answer({2, 0}), answer({1})};
  const auto text = choice_answer_text(two, picks);
  ASSERT_TRUE(text);
  EXPECT_EQ(parse_choice_answer(two, *text), picks);
  // A typed part names nothing; a question answered by it alone fails.
  const auto typed = choice_answer_text(two, {answer({1}, "later"), answer({}, "none")});
  ASSERT_TRUE(typed);
  EXPECT_EQ(parse_choice_answer(two, *typed), std::nullopt);
}

}  // namespace
}  // namespace mirvane::core
