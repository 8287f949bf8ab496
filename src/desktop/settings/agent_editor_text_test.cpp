/*
 * Checks the editor's text rules through tables and literal inputs: parsing with line numbers in
 * its errors, writing back, stripping values for a copy, and rewording a device's error. No window
 * or service is needed.
 */
#include "desktop/settings/agent_editor_text.h"

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

TEST(AgentEditorText, EnvironmentLinesParseOrFailWithTheirLineNumber) {
  struct Case {
    const char* text;
    EnvEntries want;
    const char* error;
  };
  const Case cases[] = {
      {"export FOO=bar", {{"FOO", "bar"}}, nullptr},
      {"FOO='a b'", {{"FOO", "a b"}}, nullptr},
      {"FOO=\"x", {{"FOO", "\"x"}}, nullptr},
      {"TOKEN", {{"TOKEN", "${TOKEN}"}}, nullptr},
      {"export  FOO=1", {{"FOO", "1"}}, nullptr},
      {"B=2\r\nA=1\nB=3", {{"A", "1"}, {"B", "3"}}, nullptr},
      {"# note\n\n  K = v  ", {{"K", "v"}}, nullptr},
      {"", {}, nullptr},
      {"# c\n\n1ABC=x", {}, "Environment line 3: expected NAME=value."},
      {"MY-VAR=x", {}, "Environment line 1: expected NAME=value."},
      {"A=1\n=x", {}, "Environment line 2: expected NAME=value."},
      {"export  FOO", {}, "Environment line 1: expected NAME=value."},
  };
  for (const Case& c : cases) {
    auto r = parse_env_lines(c.text);
    if (c.error) {
      ASSERT_FALSE(r.ok()) << c.text;
      // Compares with the English wording, so the test relies on the message coming back
      // untranslated.
      EXPECT_EQ(r.error().message(), c.error) << c.text;
    } else {
      ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().message();
      EXPECT_EQ(*r, c.want) << c.text;
    }
  }
}

TEST(AgentEditorText, ArgumentsAndEnvironmentWriteBackAsLines) {
  EXPECT_EQ(split_arg_lines("  --a \n\n  b "), (std::vector<std::string>{"--a", "b"}));
  EXPECT_EQ(arg_lines_text({"--flag", "value"}), "--flag\nvalue");
  // A self-reference is the bare name; one naming another variable is not.
  EXPECT_EQ(env_lines_text({{"KEY", "1"}, {"TOKEN", "${TOKEN}"}, {"X", "${Y}"}}), "KEY=1\nTOKEN\nX=${Y}");
  // A round trip keeps the entries.
  const EnvEntries env = {{"A", "x y"}, {"PASS", "${PASS}"}};
  EXPECT_EQ(parse_env_lines(env_lines_text(env)).value(), env);
}

TEST(AgentEditorText, ACopysEnvironmentKeepsNamesWithoutValues) {
  // "=x" has no name and is dropped along with the comment and the blank line; the spaces around B
  // are trimmed.
  EXPECT_EQ(env_lines_without_values("MY_API_KEY=secret\n# a comment\n\nexport  B = 2\nTOKEN\n=x"),
            "# MY_API_KEY=\n# B=\n# TOKEN=");
  // Saved unchanged, the copy stores no variable.
  EXPECT_TRUE(parse_env_lines(env_lines_without_values("MY_API_KEY=secret")).value().empty());
}

TEST(AgentEditorText, AnOlderDevicesErrorAsksForAnUpdate) {
  const std::string plea = "Update Mirvane on that device to edit its agents.";
  EXPECT_EQ(agent_editor_error("unknown method"), plea);
  // The phrase is found in the middle of a message, not only at its start.
  EXPECT_EQ(agent_editor_error("calling laptop: unknown service 'mirvane' here"), plea);
  EXPECT_EQ(agent_editor_error("unknown method 'agents.config_get'"), plea);
  EXPECT_EQ(agent_editor_error("an executable is required"), "an executable is required");
  EXPECT_TRUE(new_agent_id().starts_with("agt_"));
  // Two calls in a row must give different ids.
  EXPECT_NE(new_agent_id(), new_agent_id());
}

}  // namespace
}  // namespace mirvane::desktop
