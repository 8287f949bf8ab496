// Command-line option reading: a command declares its options in a table
// (a grammar) and reads its words left to right. Every program and command
// reads its options through here; what a value means, and the words of an
// error, stay with the command.
//
// A word is, in this order: "--" (when the grammar says it ends the
// options: every later word is a positional); a declared spelling ("-d",
// "--device"), taking the next word as its value whatever that word is
// when the option takes one; "<spelling>=<value>" for an option that
// accepts it; a word the grammar's is_option_word calls an option, which
// is then an unknown option (an error, a positional or skipped, as the
// grammar says); else a positional. Options may be repeated: each one
// typed is one item, in the order typed.
//
// Pure functions of their input; no allocation outlives a call but the
// items returned. Not thread-bound.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#include <type_traits>

namespace mirvane::base {

struct DeclaredOption {
  int id = 0;  // what the command matches items on; several options may share one
  std::vector<std::string_view> names;  // every spelling, dashes included
  bool takes_value = false;
  // "--name=value" is read as the option with that value (a flag that
  // accepts it gets the value for the command to judge).
  bool inline_value = false;
  // The name errors report; the spelling typed when empty.
  std::string_view canonical = {};
  // Reading ends after this option (a help request).
  bool stops = false;
};

// What an unknown option-like word is.
enum class UnknownOption { error, positional, skip };

// "-h" or "--help", the help request every command knows.
bool is_help_option(std::string_view word);

// Dashed words: non-empty and starting with '-'.
bool dashed_word(std::string_view word);
// Words starting with "--".
bool double_dashed_word(std::string_view word);

struct OptionGrammar {
  std::span<const DeclaredOption> options;
  bool double_dash_ends = true;        // "--": every later word a positional
  bool first_positional_ends = false;  // the first positional and all after it are positionals
  UnknownOption unknown = UnknownOption::error;
  // A valued option last on the line: dropped (true) or an error (false).
  bool missing_value_skipped = false;
  bool (*is_option_word)(std::string_view) = dashed_word;
};
static_assert(std::is_trivially_destructible_v<OptionGrammar>);  // held in statics: no destructor runs at exit

struct OptionItem {
  enum class Kind {
    option,          // a declared option; `value` set when it takes one or was given "=value"
    positional,      // `word`
    unknown_option,  // an error: `word` is the word typed
    missing_value,   // an error: `name` needs a value and the line ended
  };
  Kind kind = Kind::positional;
  int id = 0;                                // option, missing_value: the declared option's id
  std::string word;                          // the word as typed (without "=value")
  std::string name;                          // option, missing_value: the canonical name or the spelling typed
  std::optional<std::string> value;          // option: its value
  const DeclaredOption* declared = nullptr;  // option, missing_value; borrowed from the grammar's table

  bool is_error() const { return kind == Kind::unknown_option || kind == Kind::missing_value; }
};

// Reads `words` from index `from`. `words` and `grammar` (with its table)
// must outlive the reader.
class OptionReader {
 public:
  OptionReader(const std::vector<std::string>& words, const OptionGrammar& grammar, size_t from = 0);

  // The next item; nothing after the last word, after an error item and
  // after a stopping option.
  std::optional<OptionItem> next();

 private:
  const DeclaredOption* find(std::string_view spelling) const;

  const std::vector<std::string>& words_;
  const OptionGrammar& grammar_;
  size_t at_;
  bool only_positionals_ = false;
  bool done_ = false;
};

// Every item of a line at once: the options and positionals in order, and
// the error that ended the reading, if one did.
struct ParsedOptions {
  std::vector<OptionItem> options;
  std::vector<std::string> positionals;
  std::optional<OptionItem> error;
  bool stopped = false;  // a stopping option was read (it is the last of `options`)

  bool has(int id) const;
  // The value of the last option with `id`; nothing when none was given.
  std::optional<std::string> last(int id) const;
  // The values of every option with `id`, in order.
  std::vector<std::string> all(int id) const;
};

ParsedOptions parse_options(const std::vector<std::string>& words, const OptionGrammar& grammar,
                            size_t from = 0);

}  // namespace mirvane::base
