/*
 * Converts shortcut text to Qt key combinations, and combinations to the text shown to the user.
 * key_combination parses a shortcut into one combination, while key_press_combinations turns a key
 * event into the candidates to compare with it. Both sides must use the same form, so the event
 * side folds Backtab and the keypad's Enter into the keys that shortcut text can name.
 */
#include "desktop/actions/key_combination.h"

#include "desktop/keymap/key_text.h"

#include <array>
#include <charconv>
#include <utility>

namespace mirvane::desktop {

namespace {

constexpr std::array<std::pair<std::string_view, Qt::Key>, 15> kNamedKeys = {{
    {"tab", Qt::Key_Tab},
    {"enter", Qt::Key_Return},
    {"escape", Qt::Key_Escape},
    {"backspace", Qt::Key_Backspace},
    {"delete", Qt::Key_Delete},
    {"insert", Qt::Key_Insert},
    {"home", Qt::Key_Home},
    {"end", Qt::Key_End},
    {"pageup", Qt::Key_PageUp},
    {"pagedown", Qt::Key_PageDown},
    {"left", Qt::Key_Left},
    {"right", Qt::Key_Right},
    {"up", Qt::Key_Up},
    {"down", Qt::Key_Down},
    {"space", Qt::Key_Space},
}};

// US layout: the symbol Shift gives on a key, and the key.
constexpr std::array<std::pair<Qt::Key, Qt::Key>, 21> kShiftedSymbols = {{
    {Qt::Key_BraceRight, Qt::Key_BracketRight},
    {Qt::Key_BraceLeft, Qt::Key_BracketLeft},
    {Qt::Key_Plus, Qt::Key_Equal},
    {Qt::Key_Underscore, Qt::Key_Minus},
    {Qt::Key_AsciiTilde, Qt::Key_QuoteLeft},
    {Qt::Key_Less, Qt::Key_Comma},
    {Qt::Key_Greater, Qt::Key_Period},
    {Qt::Key_Question, Qt::Key_Slash},
    {Qt::Key_Colon, Qt::Key_Semicolon},
    {Qt::Key_QuoteDbl, Qt::Key_Apostrophe},
    {Qt::Key_Bar, Qt::Key_Backslash},
    {Qt::Key_Exclam, Qt::Key_1},
    {Qt::Key_At, Qt::Key_2},
    {Qt::Key_NumberSign, Qt::Key_3},
    {Qt::Key_Dollar, Qt::Key_4},
    {Qt::Key_Percent, Qt::Key_5},
    {Qt::Key_AsciiCircum, Qt::Key_6},
    {Qt::Key_Ampersand, Qt::Key_7},
    {Qt::Key_Asterisk, Qt::Key_8},
    {Qt::Key_ParenLeft, Qt::Key_9},
    {Qt::Key_ParenRight, Qt::Key_0},
}};

// Tries the named keys, then a single printable ASCII character, then the function keys. Qt's
// codes for printable ASCII equal the characters, with letters in upper case, so `a` becomes 0x41,
// which is Key_A. A lone `f` is the letter, because the one-character case returns first.
base::Result<Qt::Key> key_by_name(std::string_view name) {
  for (const auto& [n, key] : kNamedKeys)
    if (n == name) return key;
  if (name.size() == 1 && name[0] > ' ' && name[0] < 0x7f) {
    char c = name[0];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return static_cast<Qt::Key>(c);
  }
  if (name.size() >= 2 && name[0] == 'f') {
    unsigned n = 0;
    auto [end, ec] = std::from_chars(name.data() + 1, name.data() + name.size(), n);
    // The number must fill the rest of the name and lie within Qt's F1 to F35: `f12` gives Key_F1
    // + 11, while `f1x`, `f0` and `f36` end in the error below.
    if (ec == std::errc() && end == name.data() + name.size() && n >= 1 && n <= 35)
      return static_cast<Qt::Key>(Qt::Key_F1 + static_cast<int>(n) - 1);
  }
  return base::make_error("unknown key `{}`", name);
}

}  // namespace

base::Result<QKeyCombination> key_combination(std::string_view text) {
  auto split = split_keystroke_text(text);
  if (!split) return base::make_error("no key in `{}`", text);
  Qt::KeyboardModifiers mods;
  // Several words stand for the same modifier, and a repeated one changes nothing since the bits
  // are or-ed together. An unknown word fails the whole text rather than being ignored, which
  // would bind a different shortcut.
  for (auto word : split->words) {
    if (word == "ctrl" || word == "control" || word == "cmd" || word == "secondary")
      mods |= Qt::ControlModifier;
    else if (word == "alt" || word == "option")
      mods |= Qt::AltModifier;
    else if (word == "shift")
      mods |= Qt::ShiftModifier;
    else if (word == "super" || word == "platform")
      mods |= Qt::MetaModifier;
    else if (word == "fn")
      return base::make_error("the fn key cannot be part of a shortcut here");
    else
      return base::make_error("unknown modifier `{}`", word);
  }
  auto key = key_by_name(split->key);
  if (!key.ok()) return std::move(key).error();
  return QKeyCombination(mods, *key);
}

std::vector<QKeyCombination> key_press_combinations(int key, Qt::KeyboardModifiers modifiers) {
  // Other bits, such as Qt's keypad flag, never come out of key_combination and would keep an
  // event from matching.
  modifiers &= Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier;
  // Qt reports Shift+Tab as Key_Backtab, while the text form gives Key_Tab with Shift.
  if (key == Qt::Key_Backtab) return {QKeyCombination(modifiers | Qt::ShiftModifier, Qt::Key_Tab)};
  if (key == Qt::Key_Enter) key = Qt::Key_Return;
  const auto k = static_cast<Qt::Key>(key);
  std::vector<QKeyCombination> out{QKeyCombination(modifiers, k)};
  // On a US layout Ctrl+Shift+[ arrives as Ctrl+Shift+{. The result is then Ctrl+Shift+[ first and
  // Ctrl+{ second, so a shortcut written either way can match. Letters are not in the table and
  // keep their single combination.
  if (modifiers & Qt::ShiftModifier)
    for (const auto& [shifted, base] : kShiftedSymbols)
      if (shifted == k) {
        out.front() = QKeyCombination(modifiers, base);
        out.emplace_back(modifiers & ~Qt::ShiftModifier, k);
        break;
      }
  return out;
}

QString key_native_text(QKeyCombination combination) {
  return QKeySequence(combination).toString(QKeySequence::NativeText);
}

// Text that does not parse is shown unchanged instead of raising an error.
QString key_text_shown(std::string_view text) {
  auto combo = key_combination(text);
  if (!combo.ok()) return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  return key_native_text(*combo);
}

}  // namespace mirvane::desktop
