#include "cli/cli_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mirvane::cli {
namespace {

using Words = std::vector<std::string>;

const base::DeclaredOption kDeclared[] = {{0, {"-d", "--device"}, true, false, "--device"}, {1, {"--json"}}};
const base::OptionGrammar kGrammar{kDeclared};

// The error a line of words ends in, said by the given texts.
std::string said(const Words& words, std::string_view unknown, std::string_view missing) {
  auto read = base::parse_options(words, kGrammar);
  if (!read.error) return "(none)";
  return option_error_text(*read.error, unknown, missing);
}

TEST(OptionErrorText, FillsTheTemplatesOwnPlaceholder) {
  struct Case {
    Words words;
    std::string_view unknown, missing;
    std::string want;
  };
  const Case cases[] = {
      {{"--bogus"}, "unknown option {word}", "{option} needs a value", "unknown option --bogus"},
      {{"--bogus=1"}, "unknown flag `{arg}`", "{option} needs a value", "unknown flag `--bogus=1`"},
      {{"-d"}, "unknown option {word}", "{option} needs a value", "--device needs a value"},
      {{"--json", "--device"}, "unknown option {word}", "{name} needs a value", "--device needs a value"},
      {{"-d"}, "unknown option {word}", "--device expects a value", "--device expects a value"},
      // A value holding another template's placeholder is taken as it is.
      {{"--{arg}"}, "unknown flag '{arg}'", "", "unknown flag '--{arg}'"},
      {{"--json", "a"}, "unknown option {word}", "{option} needs a value", "(none)"},
  };
  for (const auto& c : cases) EXPECT_EQ(said(c.words, c.unknown, c.missing), c.want) << c.words.front();

  base::OptionItem positional;
  EXPECT_EQ(option_error_text(positional, "unknown option {word}"), "");
}

TEST(FlagGiven, AnywhereFromTheGivenWord) {
  struct Case {
    Words words;
    size_t from;
    bool want;
  };
  const Case cases[] = {
      {{"status", "--json"}, 0, true},  {{"cli", "install", "--json"}, 2, true},
      {{"cli", "--json"}, 2, false},    {{"status", "--", "--json"}, 0, true},
      {{"status", "--json=1"}, 0, false}, {{"status", "-j", "json"}, 0, false},
  };
  for (const auto& c : cases) EXPECT_EQ(flag_given(c.words, c.from, "--json"), c.want) << c.words.back();
}

TEST(OptionWordUnlessNumber, NumbersAreNoOptions) {
  const std::pair<std::string_view, bool> cases[] = {
      {"-x", true},      {"--", true},   {"-", true},   {"--5", true}, {"-5", false},
      {"-.5e3", false},  {"-inf", false}, {"", false},  {"x", false},
  };
  for (const auto& [word, want] : cases) EXPECT_EQ(option_word_unless_number(word), want) << word;
}

}  // namespace
}  // namespace mirvane::cli
