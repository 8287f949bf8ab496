// The command-line errors the commands share, in the words each command
// has always used: base::OptionReader finds them, this says them.
#pragma once

#include "base/options.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::cli {

// The text of a reading error (an unknown option or a missing value),
// through the translation lookup: `unknown` is filled with the word typed,
// `missing` with the option's name; each holds one "{placeholder}" of any
// name. Empty for an item that is no error.
std::string option_error_text(const base::OptionItem& error, std::string_view unknown,
                              std::string_view missing = "{option} needs a value");

// Dashed words other than numbers ("-5", "-.5e3", which the automation
// commands take as positionals): their grammars' is_option_word.
bool option_word_unless_number(std::string_view word);

// The subcommand of a command line with subcommands, named by words[1]:
// one of `subs` (the options then start at words[2]); the help request;
// or, when words[1] is missing or an option, `fallback` (the options start
// at words[1]). Any other word is unknown, for the command's own error.
struct SubcommandChoice {
  std::string sub;
  size_t from = 1;
  bool help = false;
  std::optional<std::string> unknown;
};
SubcommandChoice choose_subcommand(const std::vector<std::string>& words, std::span<const std::string_view> subs,
                                   std::string_view fallback);

// Whether the flag `flag` stands anywhere in words[from...], every other
// word, "--" too, being the command's.
bool flag_given(const std::vector<std::string>& words, size_t from, std::string_view flag);

}  // namespace mirvane::cli
