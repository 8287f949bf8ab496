/*
 * Runs each naming function over a table of inputs and expected labels. The tables concentrate on
 * the borders between the rules, such as near matches, empty texts and characters outside ASCII.
 */
#include "desktop/composer/model_names.h"

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

// "High" and "XHIGH" are not known values, but their first letter is already upper case, so they
// come back unchanged.
TEST(ModelNames, EffortLabels) {
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, "Auto"}, {"minimal", "Minimal"}, {"low", "Low"},     {"medium", "Medium"},
      {"high", "High"},       {"xhigh", "Extra High"}, {"max", "Max"},     {"", ""},
      {"ultra", "Ultra"},     {"High", "High"},       {"XHIGH", "XHIGH"}, {"\u00dfig", "SSig"},
      {"\u00e9lan", "\u00c9lan"},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in.value_or("(none)"));
    EXPECT_EQ(effort_label(in), out);
  }
}

// A parenthesis in the name, or a description that starts otherwise, turns the claude rule off;
// other agents ignore the description. "Spaced" keeps its inner space because white space is
// trimmed before the zero width spaces go.
TEST(ModelNames, ModelDisplayNames) {
  struct Case {
    const char* agent;
    const char* name;
    const char* id;
    const char* description;
    std::string out;
  } cases[] = {
      {"claude", "Alpha", "a", "Alpha 2 \u00b7 fast and light", "Claude Alpha 2"},
      {"claude", "Alpha (new)", "a", "Alpha 2 \u00b7 fast and light", "Alpha (new)"},
      {"claude", "Beta", "b", "Other \u00b7 x", "Beta"},
      {"codex", "Alpha", "a", "Alpha 2 \u00b7 fast", "Alpha"},
      {"codex", "", "gpt-x", "", "gpt-x"},
      {"codex", "  Spaced \u200b\u200b", "s", "", "Spaced "},
      {"codex", "  Tail\u200b\u200b", "s", "", "Tail"},
      {"codex", "Tail \u200b", "s", "", "Tail "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(model_display_name(c.agent, c.name, c.id, c.description), c.out);
  }
}

// "Claude " passes as a model that starts with the name and a space, so it is returned with that
// space. "C" is shorter than "Cl", so no prefix is compared and the two are joined.
TEST(ModelNames, AgentModelLabels) {
  struct Case {
    const char* agent;
    const char* model;
    const char* out;
  } cases[] = {
      {"Codex", "", "Codex"},
      {"Codex", "cODEX", "Codex"},
      {"Claude", "claude Opus 4", "claude Opus 4"},
      {"Claude", "Claude", "Claude"},
      {"Claude", "Claude-Opus", "Claude \u00b7 Claude-Opus"},
      {"Claude", "Claude ", "Claude "},
      {"Gemini", "2.5 Pro", "Gemini \u00b7 2.5 Pro"},
      {"Cl", "C", "Cl \u00b7 C"},
      // Only ASCII letters fold: "\u00c9" and "\u00e9" stay different.
      {"\u00c9mile", "\u00e9mile x", "\u00c9mile \u00b7 \u00e9mile x"},
  };
  for (const auto& c : cases) EXPECT_EQ(agent_model_label(c.agent, c.model), c.out) << c.agent << " / " << c.model;
}

}  // namespace
}  // namespace mirvane::desktop
