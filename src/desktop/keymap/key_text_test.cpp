/*
 * Checks the key-text functions with tables of cases, looping over each table and printing the
 * failing input. Parsing, formatting a pressed key, and the two platform rewrites each have a
 * test, and the last two show the same "cmd-" ending as Ctrl for a default and as Super for a
 * recorded key.
 */
#include "desktop/keymap/key_text.h"

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

// Modifier words match by exact case, so "Ctrl-t" fails, while "ctrl-" parses because its closing
// dash counts as part of the key name.
TEST(KeyText, Parse) {
  struct Case {
    const char* text;
    bool parses;
  } cases[] = {
      {"ctrl-shift-t", true},   {"shift-ctrl-t", true}, {"alt-shift-left", true}, {"ctrl--", true},
      {"cmd-option-f5", true},  {"fn-super-tab", true}, {"control-platform-`", true}, {"t", true},
      {"meta-t", false},        {"", false},            {"ctrl-", true},          {"Ctrl-t", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_keystroke_text(c.text).has_value(), c.parses) << c.text;
  // Symbols in text order, repeats kept.
  auto p = parse_keystroke_text("shift-ctrl-shift-k");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->symbols, (std::vector<std::string>{"\u21e7", "\u2303", "\u21e7"}));
  EXPECT_EQ(p->key, "k");
}

// The braces fill Keystroke in field order: key, ctrl, alt, shift, platform, fn. So "tab" with its
// second and last values true is Ctrl and Fn held, and Fn leaves no trace in the text.
TEST(KeyText, RecordedKeystrokes) {
  struct Case {
    Keystroke k;
    std::optional<std::string> want;
  } cases[] = {
      {{"t", true}, "ctrl-t"},
      {{"t", false, false, false, true}, "cmd-t"},
      {{"k", true, true, true}, "ctrl-alt-shift-k"},
      {{"a", false, false, true}, std::nullopt},
      {{"a"}, std::nullopt},
      {{"escape"}, std::nullopt},
      {{"control", true}, std::nullopt},
      {{"shift", false, false, true}, std::nullopt},
      {{"f5"}, "f5"},
      {{"f12", false, false, true}, "shift-f12"},
      {{"f+7"}, "f+7"},
      {{"f256"}, std::nullopt},
      {{"tab", true, false, false, false, true}, "ctrl-tab"},
      {{"", true}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(format_keystroke(c.k), c.want) << c.k.key;
}

// "terminal-clear" already holds Shift and gains no second one, and "ctrl-tab" has no "cmd-" to
// replace. The pane rows do not start with "terminal-", so no Shift is added to them.
TEST(KeyText, PlatformDefaults) {
  struct Case {
    const char* id;
    const char* key;
    const char* want;
  } cases[] = {
      {"new-tab", "cmd-t", "ctrl-t"},
      {"next-tab", "cmd-shift-]", "ctrl-shift-]"},
      {"next-tab", "ctrl-tab", "ctrl-tab"},
      {"pane-split-right", "cmd-d", "ctrl-alt-d"},
      {"pane-split-down", "cmd-shift-d", "ctrl-shift-d"},
      {"terminal-copy", "cmd-c", "ctrl-shift-c"},
      {"terminal-clear", "cmd-shift-k", "ctrl-shift-k"},
      {"pane-focus-left", "alt-shift-left", "alt-shift-left"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform_default_key(c.id, c.key), c.want) << c.id;
}

TEST(KeyText, RecordedKeysHoldThePlatformKeyTheRecorderSaw) {
  // "cmd" in a recorded key is Super here, never Ctrl.
  const std::pair<const char*, const char*> cases[] = {
      {"cmd-w", "super-w"}, {"shift-cmd-k", "shift-super-k"}, {"cmd--", "super--"},
      {"ctrl-t", "ctrl-t"}, {"f5", "f5"},
  };
  for (const auto& [recorded, here] : cases) EXPECT_EQ(platform_recorded_key(recorded), here) << recorded;
}

}  // namespace
}  // namespace mirvane::desktop
