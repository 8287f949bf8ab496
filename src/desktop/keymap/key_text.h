// Key texts: one keystroke written as modifier words, each followed by "-",
// then the key name ("cmd-shift-t", "alt-shift-left", "ctrl--" for Ctrl
// with the minus key). "ctrl"/"control", "alt"/"option", "shift",
// "cmd"/"super"/"platform" and "fn" are the modifier words.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::desktop {

// A keystroke as the user pressed it: the key's name and the modifiers held.
struct Keystroke {
  std::string key;
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  bool platform = false;
  bool fn = false;
};

struct ParsedKeystroke {
  // "fn", "⌃", "⌥", "⇧" or "⌘" per modifier word, in text order.
  std::vector<std::string> symbols;
  std::string key;
};

// A key text split at its "-"s: the words before the key name, in text
// order and not yet checked, and the key name (a "-" that ends the text is
// the key: "ctrl--"). None when the key name is empty.
struct SplitKeystroke {
  std::vector<std::string_view> words;
  std::string_view key;
};
std::optional<SplitKeystroke> split_keystroke_text(std::string_view text);

// The modifiers as symbols and the key name; none when a word before a "-"
// is no modifier or the key name is empty.
std::optional<ParsedKeystroke> parse_keystroke_text(std::string_view text);

// The key text of a pressed keystroke, or none when it cannot be a
// shortcut: a modifier alone, or a key other than F0-F255 without Ctrl, Alt
// or the platform key.
std::optional<std::string> format_keystroke(const Keystroke& k);

// A row's default key in this platform's form: "cmd-" becomes "ctrl-"
// (Split pane right's "cmd-d" becomes "ctrl-alt-d"), and the terminal rows
// add "shift-" after "ctrl-" so the terminal keeps its control keys.
std::string platform_default_key(std::string_view id, std::string_view key);
// A key the user recorded, in this platform's form: "cmd" is the platform
// key the recorder saw held, so "cmd-" becomes "super-".
std::string platform_recorded_key(std::string_view key);

}  // namespace mirvane::desktop
