/*
 * Runs the line parsers, the table parser and the cell check over tables of input and expected
 * result. The line parsers share one signature, so one helper serves them all and a case only
 * lists the line with its id and name. The table cases compare whole records in order. Lines that
 * must be refused are listed beside the accepted ones, since the parsers report a misfit only by
 * giving no record.
 */
#include "zorbel/agents/model_list_parsers.h"

#include <gtest/gtest.h>

namespace zorbel {
namespace {

using LineParser = std::optional<ModelInfo> (*)(std::string_view);

// One input line; `want` left at nullopt means that the parser must refuse it.
struct LineCase {
  const char* line;
  std::optional<std::pair<std::string, std::string>> want;  // id, name
};

// Also requires an empty description, which the line formats never fill.
void check_lines(LineParser parse, std::initializer_list<LineCase> cases) {
  for (const auto& c : cases) {
    auto got = parse(c.line);
    if (!c.want) {
      // The message reads got->id only when the check fails, and then there is a record to read.
      EXPECT_FALSE(got) << '"' << c.line << "\" gave " << got->id;
      continue;
    }
    // A failed ASSERT leaves this helper at once, so the remaining cases of the table are not run.
    ASSERT_TRUE(got) << '"' << c.line << '"';
    EXPECT_EQ(got->id, c.want->first) << c.line;
    EXPECT_EQ(got->name, c.want->second) << c.line;
    EXPECT_EQ(got->description, "") << c.line;
  }
}

// A slash is required and white space anywhere refuses the line, be it a space, a tab or a
// no-break space. Further slashes stay part of the id.
TEST(ModelListParsers, OpencodeLines) {
  check_lines(parse_opencode_model_line,
              {
                  {"anthropic/claude-sonnet-4", {{"anthropic/claude-sonnet-4", "anthropic/claude-sonnet-4"}}},
                  {"openrouter/meta/llama-3:free", {{"openrouter/meta/llama-3:free", "openrouter/meta/llama-3:free"}}},
                  {"gpt-5", std::nullopt},
                  {"anthropic/claude sonnet", std::nullopt},
                  {"anthropic/claude\tsonnet", std::nullopt},
                  {"anthropic/claude\u00a0sonnet", std::nullopt},
                  {"Available models:", std::nullopt},
              });
}

// The marker must be "*" or "-" followed by a plain space. After it any Unicode white space
// separates words: U+3000 is skipped before the name and U+2003 ends it.
TEST(ModelListParsers, ZariLines) {
  check_lines(parse_zari_model_line,
              {
                  {"* zari-large (default)", {{"zari-large", "zari-large"}}},
                  {"- zari-large (default)", {{"zari-large", "zari-large"}}},
                  {"-   zari-mini", {{"zari-mini", "zari-mini"}}},
                  {"* \u3000zari-mini\u2003fast", {{"zari-mini", "zari-mini"}}},
                  {"zari-large", std::nullopt},
                  {"*zari-large", std::nullopt},
                  {"+ zari-large", std::nullopt},
                  {"* ", std::nullopt},
                  {"- \u00a0", std::nullopt},
              });
}

// Both sides are trimmed, so wider gaps around the dash do no harm. "gpt-5 -GPT-5" has no space
// after the dash and is refused, while the hyphens inside names do not split.
TEST(ModelListParsers, CursorLines) {
  check_lines(parse_cursor_model_line,
              {
                  {"gpt-5 - GPT-5", {{"gpt-5", "GPT-5"}}},
                  {"sonnet-4.5-thinking  -  Claude 4.5 Sonnet (Thinking)",
                   {{"sonnet-4.5-thinking", "Claude 4.5 Sonnet (Thinking)"}}},
                  {"auto - Auto - picks for you", {{"auto", "Auto - picks for you"}}},
                  {"Available models", std::nullopt},
                  {"gpt-5 -GPT-5", std::nullopt},
                  {"gpt 5 - GPT-5", std::nullopt},
                  {" - GPT-5", std::nullopt},
              });
}

// `name` is shown when a case fails; `want` holds the records in the order of their rows.
struct TableCase {
  const char* name;
  std::string text;
  std::vector<ModelInfo> want;
};

// Leaves efforts and is_default at their defaults. The comparison covers every field, so the
// parser must leave them alone too.
ModelInfo row(const char* provider, const char* model) {
  ModelInfo m;
  m.id = std::string(provider) + "/" + model;
  m.name = model;
  m.description = provider;
  return m;
}

// Each case is parsed afresh, so no header or repeated id carries over from one to the next.
TEST(ModelListParsers, ListModelsTables) {
  // The fifth and sixth cells mix "yes", "YES" and "False" because the flag words are matched
  // without regard to case.
  const std::string plain =
      "Provider   Model              Context  Max-Out  Thinking  Images\n"
      "\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500  \u2500\u2500\u2500\u2500\u2500\n"
      "anthropic  claude-sonnet-4-5  200K     64K      yes       yes\n"
      "openai     gpt-5              400K     128K     YES       no\n"
      "google     gemini-2.5-pro     1M       64K      no        False\n";
  // The escape cases end in the middle of a sequence on purpose. In "a ESC ESC[31m b" (written
  // without gaps) both escapes go and "ab" is left as the provider; the lone ESC after "no" goes
  // too, so the sixth cell is still a flag word.
  const TableCase cases[] = {
      {"six-cell rows under a header",
       plain,
       {row("anthropic", "claude-sonnet-4-5"), row("openai", "gpt-5"),
        row("google", "gemini-2.5-pro")}},
      {"colour escapes change nothing",
       "\x1b[1mProvider\x1b[0m   \x1b[1mModel\x1b[0m   Context  Max-Out  Thinking  Images\r\n"
       "\x1b[2m\u2500\u2500\u2500\u2500\x1b[0m\r\n"
       "\x1b[36manthropic\x1b[0m  \x1b[38;5;208mclaude-sonnet-4-5\x1b[m  200K  64K  yes  yes\r\n"
       "\x1b[32mopenai\x1b[39m     gpt-5  400K  128K  YES  no\n"
       "google  gemini-2.5-pro  1M  64K  no  False\x1b[0",
       {row("anthropic", "claude-sonnet-4-5"), row("openai", "gpt-5"),
        row("google", "gemini-2.5-pro")}},
      {"an ESC after an ESC starts a new sequence",
       "a\x1b\x1b[31mb  c  1  2  yes  no\x1b",
       {row("ab", "c")}},
      {"an ESC not followed by [ goes alone",
       "\x1bxai  grok-4  1  2  yes  no\n",
       {row("xai", "grok-4")}},
      {"six-cell rows need no header",
       "xai  grok-4  256K  32K  true  true\n",
       {row("xai", "grok-4")}},
      {"sixth cell must be a yes/no word too",
       "xai  grok-4  256K  32K  yes  maybe\n"
       "xai  grok-3  256K  32K  yes  no  extra\n",
       {row("xai", "grok-3")}},
      {"wide rows without yes/no are skipped even after a header",
       "provider model\n"
       "xai  grok-4  256K\n"
       "xai  grok-4  256K  32K  fast  yes\n"
       "xai  grok-4\n",
       {row("xai", "grok-4")}},
      {"two-cell rows only after a header",
       "xai  grok-4\n"
       "openai  gpt-5\n"
       "PROVIDER  MODEL  extra\n"
       "=== ---\n"
       "openai  gpt-5\n",
       {row("openai", "gpt-5")}},
      {"two-cell rows without a header",
       "xai  grok-4\nopenai  gpt-5\n",
       {}},
      {"a repeated pair counts once",
       "a  m  1  2  yes  yes\n"
       "b  m  1  2  yes  yes\n"
       "a  m  3  4  no  no\n",
       {row("a", "m"), row("b", "m")}},
      {"cells that are not identifiers",
       "provider model\n"
       "-openai  gpt-5\n"
       "openai  gpt-5.\n"
       "Note:  see\n"
       "xai  ---\n"
       "mistral  mistral-large\u00e9\n"
       "x@y  a+b_c/d:1\n",
       {row("x@y", "a+b_c/d:1")}},
      {"empty output", "", {}},
      {"white space only", " \n\t\r\n\u3000\n", {}},
  };
  // Vector equality also checks the order and that there is no extra row.
  for (const auto& c : cases) {
    EXPECT_EQ(parse_list_models_output(c.text), c.want) << c.name;
  }
}

TEST(ModelListParsers, IsModelToken) {
  struct {
    const char* cell;
    bool want;
  } cases[] = {
      {"gpt-5", true},         {"a", true},           {"9", true},
      {"org/model:tag", true}, {"x@y_z+1", true},     {"", false},
      {"-gpt", false},         {"gpt.", false},       {"Context:", false},
      {"---", false},          {"._:", false},        {"@/", false},
      {"g\u00e9", false},      {"a b", false},        {"(beta)", false},
  };
  // The quotes in the message make an empty cell visible.
  for (const auto& c : cases) EXPECT_EQ(is_model_token(c.cell), c.want) << '"' << c.cell << '"';
}

}  // namespace
}  // namespace zorbel
