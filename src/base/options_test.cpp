/*
 * Runs the reader over short word lists and compares what comes out with expected text. The tests
 * share one static table of declared options; read_all drains a reader and shown() turns each item
 * into a string, so a row of the case table needs only a name, words, a grammar and the wanted
 * strings. The last test goes through parse_options instead and checks the collected result by id.
 */
#include "base/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mirvane::base {
namespace {

using Words = std::vector<std::string>;

// Starts at 1, so no id equals the 0 of an item that is not an option. The wanted strings below
// spell these numbers out ("3=--thread:1"), so reordering the names breaks them.
enum Id { kDevice = 1, kJson, kThread, kHelp, kFlag };

// The entries differ in how they take values: --device only from the next word, --thread from
// either place, --json from neither, --watch only after '='. Grammars hold a span of this table,
// not a copy, so it must outlive them.
const DeclaredOption kDeclared[] = {
    {kDevice, {"-d", "--device"}, true, false, "--device"},
    {kJson, {"--json"}},
    {kThread, {"--thread"}, true, true},
    {kHelp, {"-h", "--help"}, false, false, {}, true},
    {kFlag, {"--watch"}, false, true},
};

// An item as one line of text: "device=--device:x" (id name: the name
// reported, then the value), "pos:w", "unknown:w", "missing:name".
std::string shown(const OptionItem& item) {
  switch (item.kind) {
    case OptionItem::Kind::positional:
      return "pos:" + item.word;
    case OptionItem::Kind::unknown_option:
      return "unknown:" + item.word;
    case OptionItem::Kind::missing_value:
      return "missing:" + item.name;
    case OptionItem::Kind::option:
      return std::to_string(item.id) + "=" + item.name + (item.value ? ":" + *item.value : "");
  }
  return {};
}

std::vector<std::string> read_all(const Words& words, const OptionGrammar& g, size_t from = 0) {
  std::vector<std::string> out;
  // The reader borrows words and g; temporaries passed by a caller live until the full call
  // expression ends, which is long enough.
  OptionReader reader(words, g, from);
  while (auto item = reader.next()) out.push_back(shown(*item));
  return out;
}

TEST(OptionReader, Forms) {
  struct Case {
    const char* name;
    Words words;
    OptionGrammar grammar;
    std::vector<std::string> want;
  };
  const OptionGrammar plain{kDeclared};
  OptionGrammar no_double_dash{kDeclared};
  no_double_dash.double_dash_ends = false;
  OptionGrammar stop_at_positional{kDeclared};
  stop_at_positional.first_positional_ends = true;
  OptionGrammar unknown_kept{kDeclared};
  unknown_kept.unknown = UnknownOption::positional;
  OptionGrammar unknown_skipped{kDeclared};
  unknown_skipped.unknown = UnknownOption::skip;
  unknown_skipped.missing_value_skipped = true;
  OptionGrammar long_only{kDeclared};
  long_only.is_option_word = double_dashed_word;

  // A row that ends in an error also shows that nothing is read after it: "--device=x" is unknown
  // because --device refuses an inline value, and the "a" behind it yields no item.
  const std::vector<Case> cases = {
      {"empty", {}, plain, {}},
      {"value takes the next word whatever it is", {"-d", "--json", "a"}, plain, {"1=--device:--json", "pos:a"}},
      {"spelling typed named by canonical", {"--device", "x"}, plain, {"1=--device:x"}},
      {"repeated options each an item",
       {"--json", "--thread", "1", "--json", "--thread", "2"},
       plain,
       {"2=--json", "3=--thread:1", "2=--json", "3=--thread:2"}},
      {"inline value where accepted", {"--thread=7", "--thread=", "--thread=a=b"}, plain,
       {"3=--thread:7", "3=--thread:", "3=--thread:a=b"}},
      {"inline value refused is an unknown word", {"--device=x", "a"}, plain, {"unknown:--device=x"}},
      {"flag accepting an inline value", {"--watch=false", "--watch"}, plain, {"5=--watch:false", "5=--watch"}},
      {"flag refusing one", {"--json=1"}, plain, {"unknown:--json=1"}},
      {"double dash ends the options", {"a", "--", "--json", "-d"}, plain, {"pos:a", "pos:--json", "pos:-d"}},
      {"double dash as a word", {"--", "--json"}, no_double_dash, {"unknown:--"}},
      {"missing value is an error and the end", {"a", "--device"}, plain, {"pos:a", "missing:--device"}},
      {"missing value skipped", {"--json", "--thread"}, unknown_skipped, {"2=--json"}},
      {"unknown option ends the reading", {"--bogus", "--json"}, plain, {"unknown:--bogus"}},
      {"unknown kept as positional", {"--bogus", "--json", "-"}, unknown_kept, {"pos:--bogus", "2=--json", "pos:-"}},
      {"unknown skipped", {"--bogus", "a", "--json"}, unknown_skipped, {"pos:a", "2=--json"}},
      {"only double-dashed words are options", {"-5", "--x"}, long_only, {"pos:-5", "unknown:--x"}},
      {"help stops the reading", {"--help", "--bogus"}, plain, {"4=--help"}},
      {"first positional ends the options", {"--json", "a", "--json", "-d"}, stop_at_positional,
       {"2=--json", "pos:a", "pos:--json", "pos:-d"}},
      {"empty word is a positional", {"", "--json"}, plain, {"pos:", "2=--json"}},
  };
  for (const auto& c : cases) EXPECT_EQ(read_all(c.words, c.grammar), c.want) << c.name;
}

TEST(OptionReader, StartsAtTheGivenWord) {
  // Index 2 starts past "--bogus", which would otherwise end the reading with an error.
  EXPECT_EQ(read_all({"--bogus", "run", "--json"}, OptionGrammar{kDeclared}, 2), std::vector<std::string>{"2=--json"});
}

TEST(ParseOptions, CollectsInOrderAndStopsAtTheFirstError) {
  // Both spellings of --device share an id, so last() gives "y" and all() gives both values.
  // "--bogus" ends the reading, so "c" is not among the positionals.
  auto p = parse_options({"a", "-d", "x", "b", "--device", "y", "--thread=3", "--bogus", "c"}, OptionGrammar{kDeclared});
  EXPECT_EQ(p.positionals, (Words{"a", "b"}));
  EXPECT_EQ(p.last(kDevice), "y");
  EXPECT_EQ(p.all(kDevice), (Words{"x", "y"}));
  EXPECT_EQ(p.last(kThread), "3");
  EXPECT_FALSE(p.has(kJson));
  EXPECT_FALSE(p.last(kJson));
  ASSERT_TRUE(p.error);
  EXPECT_EQ(p.error->kind, OptionItem::Kind::unknown_option);
  EXPECT_EQ(p.error->word, "--bogus");
  EXPECT_FALSE(p.stopped);

  // "-h" stops the reading before "--device", whose missing value would otherwise be an error.
  auto help = parse_options({"--json", "-h", "--device"}, OptionGrammar{kDeclared});
  EXPECT_TRUE(help.stopped);
  EXPECT_FALSE(help.error);
  EXPECT_TRUE(help.has(kHelp));
}

}  // namespace
}  // namespace mirvane::base
