/*
 * Translates a named key with its modifiers into the escape sequence or control byte a terminal
 * program expects, and separately works out where a history key scrolls to. Named keys are looked
 * up in a table first, then come the keys with rules of their own, then ctrl and alt with a
 * character. Both functions are pure, so the caller supplies the cursor mode and the scroll
 * position.
 */
#include "desktop/terminal/terminal_keys.h"

#include <algorithm>
#include <array>

namespace mirvane::desktop {

namespace {

constexpr std::string_view kEsc = "\x1b";

// The modifier number of a CSI sequence: 1 means none held, shift with ctrl gives 1 + 1 + 4 = 6.
int modifier_param(KeyMods m) { return 1 + (m.shift ? 1 : 0) + (m.alt ? 2 : 0) + (m.ctrl ? 4 : 0); }

struct Named {
  std::string_view name;
  char final;   // of CSI 1 ; m <final>, or '~' for CSI n ~
  int number;   // for '~'
  bool cursor;  // SS3 in application cursor mode
  bool ss3;     // SS3 without modifiers (f1-f4)
};

constexpr std::array<Named, 20> kNamed = {{
    {"up", 'A', 0, true, false},       {"down", 'B', 0, true, false},    {"right", 'C', 0, true, false},
    {"left", 'D', 0, true, false},     {"home", 'H', 0, true, false},    {"end", 'F', 0, true, false},
    {"f1", 'P', 0, false, true},       {"f2", 'Q', 0, false, true},      {"f3", 'R', 0, false, true},
    {"f4", 'S', 0, false, true},       {"f5", '~', 15, false, false},    {"f6", '~', 17, false, false},
    {"f7", '~', 18, false, false},     {"f8", '~', 19, false, false},    {"f9", '~', 20, false, false},
    {"f10", '~', 21, false, false},    {"f11", '~', 23, false, false},   {"f12", '~', 24, false, false},
    {"insert", '~', 2, false, false},  {"delete", '~', 3, false, false},
}};

// Letters map to 1 to 26 in either case, so "c" and "C" both give 3. A result of 0 is a real NUL
// byte and differs from none, which means that ctrl makes nothing of this character.
std::optional<int> ctrl_code(char c) {
  if (c >= 'a' && c <= 'z') return c - 'a' + 1;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 1;
  switch (c) {
    case '2': case '@': return 0;
    case '3': case '[': return 27;
    case '4': case '\\': return 28;
    case '5': case ']': return 29;
    case '6': case '^': return 30;
    case '7': case '-': case '_': return 31;
    case '8': return 127;
    default: return std::nullopt;
  }
}

}  // namespace

std::optional<std::string> terminal_key_bytes(std::string_view name, KeyMods mods, bool app_cursor) {
  const int m = modifier_param(mods);
  auto csi = [](std::string_view body) { return std::string("\x1b[") + std::string(body); };
  for (const Named& k : kNamed) {
    if (k.name != name) continue;
    // With a modifier held, cursor keys and f1 to f4 take the CSI form even in application cursor
    // mode: f4 with alt is ESC [ 1 ; 3 S.
    if (m >= 2) {
      if (k.final == '~') return csi(std::to_string(k.number) + ";" + std::to_string(m) + "~");
      return csi("1;" + std::to_string(m) + k.final);
    }
    if (k.final == '~') return csi(std::to_string(k.number) + "~");
    if (k.ss3 || (k.cursor && app_cursor)) return std::string("\x1bO") + k.final;
    return csi(std::string(1, k.final));
  }
  if (name == "pageup" || name == "pagedown") {
    const char* n = name == "pageup" ? "5" : "6";
    return m >= 2 ? csi(std::string(n) + ";" + std::to_string(m) + "~") : csi(std::string(n) + "~");
  }
  if (name == "tab") return mods.shift ? csi("Z") : std::string("\t");
  if (name == "enter") return mods.alt ? std::string("\x1b\r") : std::string("\r");
  if (name == "escape") return std::string(kEsc);
  if (name == "backspace") {
    if (mods.ctrl) return std::string("\x08");
    return mods.alt ? std::string("\x1b\x7f") : std::string("\x7f");
  }
  // Has to come before the general ctrl branch, which refuses names longer than one character. Alt
  // adds no ESC here.
  if (name == "space" && mods.ctrl) return std::string(1, '\0');
  if (mods.ctrl) {
    if (name.size() != 1) return std::nullopt;
    auto code = ctrl_code(name[0]);
    if (!code) return std::nullopt;
    // Alt puts ESC in front of the control byte: ctrl and alt with "c" give ESC and 3.
    std::string out = mods.alt ? std::string(kEsc) : std::string();
    out += static_cast<char>(*code);
    return out;
  }
  if (mods.alt) {
    if (name.empty()) return std::nullopt;
    return std::string(kEsc) + (name == "space" ? std::string(" ") : std::string(name));
  }
  // A plain character gives no bytes, so that its text can arrive as typed or composed input
  // instead.
  return std::nullopt;
}

// The offset counts lines up from the newest output: 0 is the bottom and history the top.
std::optional<size_t> scrollback_key_offset(std::string_view name, KeyMods mods, size_t offset, size_t history,
                                            size_t screen_lines) {
  if (!mods.shift || mods.ctrl || mods.alt) return std::nullopt;
  if (name == "end") return size_t{0};
  if (name == "home") return history;
  // Stops at the oldest line: from 90 with 24 screen lines and 100 of history, 114 becomes 100.
  if (name == "pageup") return std::min(offset + screen_lines, history);
  // Compared before subtracting, because size_t would wrap below zero; 10 with a page of 24 gives
  // 0.
  if (name == "pagedown") return offset > screen_lines ? offset - screen_lines : 0;
  return std::nullopt;
}

}  // namespace mirvane::desktop
