/*
 * Checks the detector on whole texts and the option parser on single lines. Results are flattened
 * into short strings, so that each table row pairs an input with one readable expectation covering
 * every part of the result. The first table goes through `detect_choice_question` and shows how
 * lists, questions, fences and surrounding text work together; the second calls
 * `parse_choice_option_line` directly and pins down which markers count.
 */
#include "core/model/turn_cards/choice_detect.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

// "prompt|multi|key=text*|key=text" per question ("*" marks a recommended
// option), questions joined by " // ", then " [title] [footer]".
std::string shape(std::string_view text) {
  const auto card = detect_choice_question(text);
  // Cannot be confused with a found card, whose shape always contains "|" and the two bracketed
  // parts.
  if (!card) return "none";
  std::string out;
  for (const auto& q : card->questions) {
    // Works as a test for the first question because even one with an empty prompt has already
    // added "|single" or "|multi".
    if (!out.empty()) out += " // ";
    out += q.prompt + (q.multi_select ? "|multi" : "|single");
    for (const auto& o : q.options) out += "|" + o.key + "=" + o.text + (o.recommended ? "*" : "");
  }
  return out + " [" + card->title + "] [" + card->footer + "]";
}

TEST(ChoiceDetect, FindsQuestionsInText) {
  struct Row {
    std::string text;
    std::string want;
  };
  // A list with no sign of a question gives "none", as "Options:" does, while "Pick one:" passes
  // through its cue. In the sub-item row, the indented "1." cuts the first list to one option and
  // then starts a list with "2. B"; the nearest line above that is "1. A", which asks nothing, so
  // it is rejected too. A rule under "Which?" hides the question, yet a recommended option still
  // gets the list accepted, with an empty prompt and "Which?" left in the title.
  const Row rows[] = {
      {"Which database should we use?\n1. Postgres\n2. SQLite",
       "Which database should we use?|single|1=Postgres|2=SQLite [] []"},
      {"Which one?\r\n1. A\r\n2. B\r\n", "Which one?|single|1=A|2=B [] []"},
      {"1. Only one line", "none"},
      {"Which one?\n```\n1. A\n2. B\n```", "none"},
      {"Which one?\n~~~\n1. A\n2. B", "none"},
      {"Options:\n1. A\n2. B", "none"},
      {"Pick one:\n1. A\n2. B", "Pick one:|single|1=A|2=B [] []"},
      {"\xE8\xAF\xB7\xE9\x80\x89\xE6\x8B\xA9\xEF\xBC\x9A\nA\xE3\x80\x81\xE8\x8B\xB9\xE6\x9E\x9C\n"
       "B\xE3\x80\x81\xE9\xA6\x99\xE8\x95\x89",
       "\xE8\xAF\xB7\xE9\x80\x89\xE6\x8B\xA9\xEF\xBC\x9A|single|A=\xE8\x8B\xB9\xE6\x9E\x9C|"
       "B=\xE9\xA6\x99\xE8\x95\x89 [] []"},
      {"[1] Keep\n[2] Drop", "|single|1=Keep|2=Drop [] []"},
      {"1. Keep (Recommended)\n2. Drop", "|single|1=Keep*|2=Drop [] []"},
      {"Which?\n1. Keep \xE2\xAD\x90\n2. Drop", "Which?|single|1=Keep \xE2\xAD\x90|2=Drop [] []"},
      {"Which?\n1. \xE2\xAD\x90 Keep\n2. Drop", "Which?|single|1=Keep*|2=Drop [] []"},
      {"Which?\n\xE2\xAD\x90 1. Keep\n2. Drop", "none"},
      {"Which?\n1. A\n2. B\n4. D", "Which?|single|1=A|2=B [] [4. D]"},
      {"Which?\n2. B\n3. C", "none"},
      {"Which?\n1. A\nA. B", "none"},
      {"Which one?\n1. A\n\n2. B", "Which one?|single|1=A|2=B [] []"},
      {"Which?\n1. A\n   more detail\n2. B", "Which?|single|1=A more detail|2=B [] []"},
      {"Which?\n1. A\n   1. sub-item\n2. B", "none"},
      {"Which?\n1. A\n   2. B", "Which?|single|1=A|2=B [] []"},
      {"Which one?\n1. A\n2. B\n\nThanks!", "Which one?|single|1=A|2=B [] [Thanks!]"},
      {"Intro\n\nQ1?\n1. a\n2. b\n\nQ2?\n1. c\n2. d\n\nBye",
       "Q1?|single|1=a|2=b // Q2?|single|1=c|2=d [Intro] [Bye]"},
      {"Q1?\n1. a\n2. b\nSome prose.\nQ2?\n1. c\n2. d",
       "Q2?|single|1=c|2=d [Q1?\n1. a\n2. b\nSome prose.] []"},
      {"### Which approach?\n1. a\n2. b", "Which approach?|single|1=a|2=b [] []"},
      {"**Which approach?**\n1. a\n2. b", "Which approach?|single|1=a|2=b [] []"},
      {"> Which approach?\n1. a\n2. b", "Which approach?|single|1=a|2=b [] []"},
      {"Which?\n---\n1. a\n2. b", "none"},
      {"Which?\n---\n1. a (recommended)\n2. b", "|single|1=a*|2=b [Which?\n---] []"},
      {"| a | b |\n1. a\n2. b", "none"},
      {"Select all that apply:\n1. a\n2. b", "Select all that apply:|multi|1=a|2=b [] []"},
      {"Which?\n**1.** Fast\n**2.** Slow", "Which?|single|1=Fast|2=Slow [] []"},
      {"Which?\n- A) x\n- B) y", "Which?|single|A=x|B=y [] []"},
      // The marker series stops at eight.
      {"Which?\n1. a\n2. b\n3. c\n4. d\n5. e\n6. f\n7. g\n8. h\n9. i",
       "Which?|single|1=a|2=b|3=c|4=d|5=e|6=f|7=g|8=h [] [9. i]"},
  };
  // EXPECT lets the remaining rows run after a failure, and the input is printed to tell the rows
  // apart.
  for (const Row& r : rows) EXPECT_EQ(shape(r.text), r.want) << r.text;
}

TEST(ChoiceDetect, OptionLines) {
  struct Row {
    std::string line;
    // The style is the enum's number: 0 and 1 for a bracketed digit and letter, 2 and 3 for a
    // plain digit and letter. Reordering `OptionMarkerStyle` would break these rows.
    std::string want;  // "key|text|ordinal|style|*" or "none"
  };
  // Near misses matter as much as hits here: small letters, a digit past 8, a link, and a marker
  // with nothing after it must all give "none". A bold marker word is removed at the start of the
  // text but kept at its end, where it does not set the recommended flag.
  const Row rows[] = {
      {"1. Keep", "1|Keep|1|2|"},
      {"  - 3) Keep", "3|Keep|3|2|"},
      {"\xE2\x80\xA2 H: Last", "H|Last|8|3|"},
      {"C\xEF\xBC\x9A" "Full colon", "C|Full colon|3|3|"},
      {"2\xE3\x80\x81" "Comma", "2|Comma|2|2|"},
      {"[2] Keep", "2|Keep|2|0|"},
      {"[B]: Keep", "B|Keep|2|1|"},
      {"[B](http://x) link", "none"},
      {"[B]", "none"},
      {"[B] .:", "none"},
      {"[10] x", "none"},
      {"[x] y", "none"},
      {"1: x", "none"},
      {"1.5", "none"},
      {"a. x", "none"},
      {"A- x", "none"},
      {"9. x", "none"},
      {"1. (Recommended)", "none"},
      {"**2.**Slow", "2|Slow|2|2|"},
      {"**A.x** y", "A|x y|1|3|"},
      {"**long marker** y", "none"},
      {"1. **Recommended**: Keep", "1|Keep|1|2|*"},
      {"1. Keep [\xE6\x8E\xA8\xE8\x8D\x90] (recommended)", "1|Keep|1|2|*"},
      {"1. Keep **recommended**", "1|Keep **recommended**|1|2|"},
      {"", "none"},
  };
  for (const Row& r : rows) {
    const auto o = parse_choice_option_line(r.line);
    const std::string got =
        o ? o->key + "|" + o->text + "|" + std::to_string(o->ordinal) + "|" +
                std::to_string(static_cast<int>(o->style)) + "|" + (o->recommended ? "*" : "")
          : "none";
    EXPECT_EQ(got, r.want) << r.line;
  }
}

}  // namespace
}  // namespace mirvane::core
