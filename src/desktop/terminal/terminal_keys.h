// The bytes a key sends to the program in a terminal, by the key's
// lower-case name ("up", "f5", "a", …) and the modifiers held. Keys left
// unhandled go on to the key bindings and the text input.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mirvane::desktop {

struct KeyMods {
  bool shift = false, ctrl = false, alt = false;
};

// None: not the terminal's key.
std::optional<std::string> terminal_key_bytes(std::string_view name, KeyMods mods, bool app_cursor);

// Shift with "home", "end", "pageup" or "pagedown" on the primary screen:
// the new display offset; none for any other key.
std::optional<size_t> scrollback_key_offset(std::string_view name, KeyMods mods, size_t offset,
                                            size_t history, size_t screen_lines);

}  // namespace mirvane::desktop
