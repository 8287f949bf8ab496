/*
 * Converts between key texts, symbols and pressed keystrokes, and rewrites "cmd-" for this
 * platform. The splitter underlies the parser and the recorded-key rewrite; the formatter runs its
 * own result through the parser, so it returns only text that parses. Defaults and recorded keys
 * take separate paths because "cmd" means Ctrl in the first and Super in the second.
 */
#include "desktop/keymap/key_text.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace mirvane::desktop {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kModifierWords = {{
    {"fn", "fn"},
    {"ctrl", "\u2303"},
    {"control", "\u2303"},
    {"alt", "\u2325"},
    {"option", "\u2325"},
    {"shift", "\u21e7"},
    {"cmd", "\u2318"},
    {"super", "\u2318"},
    {"platform", "\u2318"},
}};

constexpr std::array<std::string_view, 7> kModifierKeys = {"fn",      "alt",      "cmd",     "shift",
                                                           "control", "platform", "function"};

std::optional<std::string_view> modifier_symbol(std::string_view word) {
  for (const auto& [w, symbol] : kModifierWords)
    if (w == word) return symbol;
  return std::nullopt;
}

// "f" and a decimal 0-255, a "+" allowed after the "f".
bool is_function_key(std::string_view key) {
  // A lone "f" is the letter key, so at least one character must follow.
  if (key.size() < 2 || key[0] != 'f') return false;
  std::string_view digits = key.substr(1);
  if (digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return false;
  unsigned value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Checking the end rejects trailing text such as "f5x", and an overflowing number sets the error
  // code, so neither passes as a function key.
  return ec == std::errc() && end == digits.data() + digits.size() && value <= 255;
}

}  // namespace

// The returned words and key are views into the argument, so its characters must outlive the
// result.
std::optional<SplitKeystroke> split_keystroke_text(std::string_view text) {
  SplitKeystroke out;
  std::string_view rest = text;
  for (;;) {
    const size_t dash = rest.find('-');
    // A dash in last place belongs to the key: "ctrl--" gives the word "ctrl", then "-" remains
    // and is the key. By the same rule "ctrl-" has no words and the key "ctrl-".
    if (dash == std::string_view::npos || dash + 1 == rest.size()) {
      if (rest.empty()) return std::nullopt;
      out.key = rest;
      return out;
    }
    out.words.push_back(rest.substr(0, dash));
    rest.remove_prefix(dash + 1);
  }
}

std::optional<ParsedKeystroke> parse_keystroke_text(std::string_view text) {
  auto split = split_keystroke_text(text);
  if (!split) return std::nullopt;
  ParsedKeystroke out;
  for (auto word : split->words) {
    auto symbol = modifier_symbol(word);
    if (!symbol) return std::nullopt;
    out.symbols.emplace_back(*symbol);
  }
  out.key = std::string(split->key);
  return out;
}

std::optional<std::string> format_keystroke(const Keystroke& k) {
  if (k.key.empty()) return std::nullopt;
  if (std::find(kModifierKeys.begin(), kModifierKeys.end(), k.key) != kModifierKeys.end())
    return std::nullopt;
  if (!k.ctrl && !k.alt && !k.platform && !is_function_key(k.key)) return std::nullopt;
  std::string text;
  if (k.ctrl) text += "ctrl-";
  if (k.alt) text += "alt-";
  if (k.shift) text += "shift-";
  if (k.platform) text += "cmd-";
  text += k.key;
  // A key name with a dash inside would split differently when read back: Ctrl with "x-y" gives
  // the word "x", which is no modifier, so the result is none.
  if (!parse_keystroke_text(text)) return std::nullopt;
  return text;
}

std::string platform_default_key(std::string_view id, std::string_view key) {
  // Plain "ctrl-d" is end of input in a terminal, and "ctrl-shift-d" is what pane-split-down gets,
  // hence a key of its own.
  if (id == "pane-split-right" && key == "cmd-d") return "ctrl-alt-d";
  std::string out;
  for (size_t i = 0; i < key.size();) {
    if (key.compare(i, 4, "cmd-") == 0) {
      out += "ctrl-";
      i += 4;
    } else {
      out.push_back(key[i++]);
    }
  }
  if (id.starts_with("terminal-") && out.find("shift-") == std::string::npos) {
    const size_t ctrl = out.find("ctrl-");
    // The 5 skips "ctrl-", so "ctrl-c" becomes "ctrl-shift-c". A key that already has "shift-" is
    // left as it is.
    if (ctrl != std::string::npos) out.insert(ctrl + 5, "shift-");
  }
  return out;
}

std::string platform_recorded_key(std::string_view key) {
  auto split = split_keystroke_text(key);
  if (!split) return std::string(key);
  std::string out;
  for (auto word : split->words) {
    out += word == "cmd" ? std::string_view("super") : word;
    out += '-';
  }
  // The key name is appended untouched, so "cmd--" gives "super--".
  out += split->key;
  return out;
}

}  // namespace mirvane::desktop
