/*
 * Checks the two key functions against fixed tables. The first covers control characters, modifier
 * numbers, both cursor modes and keys that must give nothing; the second covers how shifted
 * history keys clamp at both ends and which combinations are refused.
 */
#include "desktop/terminal/terminal_keys.h"

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

TEST(TerminalKeys, TheKeyTable) {
  struct Case {
    const char* name;
    KeyMods mods;
    bool app_cursor;
    std::optional<std::string> bytes;
  };
  // The fields are shift, ctrl, alt in that order.
  const KeyMods none{}, shift{true, false, false}, ctrl{false, true, false}, alt{false, false, true},
      ctrl_alt{false, true, true}, ctrl_shift{true, true, false};
  const Case cases[] = {
      {"c", ctrl, false, "\x03"},
      {"C", ctrl, false, "\x03"},
      {"c", ctrl_alt, false, "\x1b\x03"},
      {"x", alt, false, "\x1bx"},
      {"space", alt, false, "\x1b "},
      {"[", ctrl, false, "\x1b"},
      {"space", ctrl, false, std::string(1, '\0')},
      {"space", ctrl_alt, false, std::string(1, '\0')},
      {"2", ctrl, false, std::string(1, '\0')},
      {"8", ctrl, false, "\x7f"},
      {"_", ctrl, false, "\x1f"},
      {"9", ctrl, false, std::nullopt},
      {"up", shift, false, "\x1b[1;2A"},
      {"right", ctrl, false, "\x1b[1;5C"},
      {"f5", ctrl_shift, false, "\x1b[15;6~"},
      {"up", none, true, "\x1bOA"},
      {"up", none, false, "\x1b[A"},
      {"home", none, true, "\x1bOH"},
      {"end", none, false, "\x1b[F"},
      {"f1", none, false, "\x1bOP"},
      {"f4", alt, false, "\x1b[1;3S"},
      {"f12", none, false, "\x1b[24~"},
      {"delete", none, false, "\x1b[3~"},
      {"pageup", shift, false, "\x1b[5;2~"},
      {"pagedown", none, false, "\x1b[6~"},
      {"tab", none, false, "\t"},
      {"tab", shift, false, "\x1b[Z"},
      {"enter", alt, false, "\x1b\r"},
      {"enter", none, false, "\r"},
      {"escape", none, false, "\x1b"},
      {"backspace", none, false, "\x7f"},
      {"backspace", ctrl, false, "\x08"},
      {"backspace", alt, false, "\x1b\x7f"},
      {"a", none, false, std::nullopt},  // plain text comes through the input method
      {"a", shift, false, std::nullopt},
  };
  for (const auto& c : cases) {
    // Names the key in a failure message, since all rows share one assertion.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(terminal_key_bytes(c.name, c.mods, c.app_cursor), c.bytes);
  }
}

TEST(TerminalKeys, ShiftScrollsTheHistory) {
  const KeyMods shift{true, false, false};
  EXPECT_EQ(scrollback_key_offset("pageup", shift, 0, 100, 24), 24u);
  // 90 + 24 would pass the 100 lines of history, so the top is returned.
  EXPECT_EQ(scrollback_key_offset("pageup", shift, 90, 100, 24), 100u);
  EXPECT_EQ(scrollback_key_offset("pagedown", shift, 10, 100, 24), 0u);
  EXPECT_EQ(scrollback_key_offset("home", shift, 5, 100, 24), 100u);
  EXPECT_EQ(scrollback_key_offset("end", shift, 5, 100, 24), 0u);
  // Shift with an arrow is not a history key and stays available to the program.
  EXPECT_EQ(scrollback_key_offset("up", shift, 5, 100, 24), std::nullopt);
  // Ctrl along with shift turns the scrolling off.
  EXPECT_EQ(scrollback_key_offset("pageup", KeyMods{true, true, false}, 0, 100, 24), std::nullopt);
}

}  // namespace
}  // namespace mirvane::desktop
