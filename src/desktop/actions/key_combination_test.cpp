/*
 * Tables of key texts and presses check the translation to and from Qt key combinations. One group
 * turns texts into combinations and compares modifiers and key, or the exact error. Another turns
 * a simulated press into its list of combinations and looks for the written texts in it. The rest
 * compare the wording shown to the person. Nothing here needs an application object or a widget,
 * since no test sends an event.
 */
#include "desktop/actions/key_combination.h"

#include "desktop/keymap/keymap.h"

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

constexpr auto Ctrl = Qt::ControlModifier;
constexpr auto Shift = Qt::ShiftModifier;
constexpr auto Alt = Qt::AltModifier;
constexpr auto Meta = Qt::MetaModifier;

// The last dash of "ctrl--" is the key itself, so the row expects Ctrl with the minus key and not
// an empty key name. "enter" gives Key_Return, while the keypad's Key_Enter is covered by the
// press test below.
TEST(KeyCombination, TextsQtExpresses) {
  struct Case {
    const char* text;
    Qt::KeyboardModifiers mods;
    Qt::Key key;
  } cases[] = {
      {"ctrl-t", Ctrl, Qt::Key_T},
      {"cmd-t", Ctrl, Qt::Key_T},
      {"secondary-3", Ctrl, Qt::Key_3},
      {"super-t", Meta, Qt::Key_T},
      {"platform-shift-k", Meta | Shift, Qt::Key_K},
      {"control-option-d", Ctrl | Alt, Qt::Key_D},
      {"ctrl-shift-]", Ctrl | Shift, Qt::Key_BracketRight},
      {"ctrl-shift-[", Ctrl | Shift, Qt::Key_BracketLeft},
      {"ctrl-shift-=", Ctrl | Shift, Qt::Key_Equal},
      {"ctrl--", Ctrl, Qt::Key_Minus},
      {"ctrl-`", Ctrl, Qt::Key_QuoteLeft},
      {"ctrl-,", Ctrl, Qt::Key_Comma},
      {"ctrl-shift-tab", Ctrl | Shift, Qt::Key_Tab},
      {"ctrl-shift-enter", Ctrl | Shift, Qt::Key_Return},
      {"alt-shift-left", Alt | Shift, Qt::Key_Left},
      {"ctrl-alt-right", Ctrl | Alt, Qt::Key_Right},
      {"f5", {}, Qt::Key_F5},
      {"shift-f12", Shift, Qt::Key_F12},
      {"tab", {}, Qt::Key_Tab},
      {"escape", {}, Qt::Key_Escape},
      {"pagedown", {}, Qt::Key_PageDown},
  };
  for (const auto& c : cases) {
    auto combo = key_combination(c.text);
    // ASSERT ends the test here on a refused text, because the next line dereferences the result.
    ASSERT_TRUE(combo.ok()) << c.text << ": " << combo.error().full();
    EXPECT_EQ(*combo, QKeyCombination(c.mods, c.key)) << c.text;
  }
}

// Every key list, hint and tooltip shows keys in this platform's words,
// as the search palette does: "Ctrl+Shift+T", never the Mac's glyphs.
TEST(KeyCombination, KeyTextsAreShownInThePlatformsWords) {
  // The order of the modifiers in the text does not matter: "shift-ctrl-t" comes out as
  // "Ctrl+Shift+T". The last two rows are texts that key_combination refuses, so they come back
  // unchanged.
  struct Case {
    const char* text;
    const char* shown;
  } cases[] = {
      {"ctrl-shift-t", "Ctrl+Shift+T"}, {"shift-ctrl-t", "Ctrl+Shift+T"}, {"cmd-o", "Ctrl+O"},
      {"alt-shift-left", "Alt+Shift+Left"}, {"ctrl--", "Ctrl+-"}, {"cmd-,", "Ctrl+,"},
      {"ctrl-`", "Ctrl+`"}, {"shift-enter", "Shift+Return"}, {"f5", "F5"},
      {"fn-f5", "fn-f5"}, {"meta-t", "meta-t"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(key_text_shown(c.text).toStdString(), c.shown) << c.text;
    for (const char* glyph : {"\u2318", "\u2303", "\u21e7", "\u2325"})
      EXPECT_FALSE(key_text_shown(c.text).contains(QString::fromUtf8(glyph))) << c.text;
  }
}

// "ctrl-k ctrl-s" shows that a text holds one press and not a sequence: between the dashes stands
// "k ctrl", which is read as a modifier and refused. "f0" and "f36" lie just outside the function
// keys F1 to F35 that Qt names.
TEST(KeyCombination, TextsQtCannotExpress) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"ctrl-nosuch", "unknown key `nosuch`"},
      {"meta-k", "unknown modifier `meta`"},
      {"fn-f5", "the fn key cannot be part of a shortcut here"},
      {"f0", "unknown key `f0`"},
      {"f36", "unknown key `f36`"},
      {"", "no key in ``"},
      {"ctrl-k ctrl-s", "unknown modifier `k ctrl`"},
  };
  for (const auto& c : cases) {
    auto combo = key_combination(c.text);
    ASSERT_FALSE(combo.ok()) << c.text;
    EXPECT_EQ(combo.error().full(), c.error) << c.text;
  }
}

// Without stored overrides the key map yields its default rows, so a default that Qt cannot
// express fails here with its id.
TEST(KeyCombination, EveryDefaultIsBindable) {
  for (const auto& b : Keymap(std::nullopt).bindings())
    EXPECT_TRUE(key_combination(b.keys).ok()) << b.id << " " << b.keys;
}

// A row lists combinations that must be among those of the press; further ones in the result do
// not fail it.
TEST(KeyCombination, PressesMatchWhatWasWritten) {
  // What Qt reports for a press, and the written key texts it must match.
  struct Case {
    int key;
    Qt::KeyboardModifiers mods;
    std::vector<const char*> matches;
  } cases[] = {
      {Qt::Key_BracketRight, Ctrl | Shift, {"ctrl-shift-]"}},
      // X11 reports the shifted symbol.
      {Qt::Key_BraceRight, Ctrl | Shift, {"ctrl-shift-]", "ctrl-}"}},
      {Qt::Key_Plus, Ctrl | Shift, {"ctrl-shift-=", "ctrl-+"}},
      {Qt::Key_Backtab, Ctrl | Shift, {"ctrl-shift-tab"}},
      {Qt::Key_Backtab, Shift, {"shift-tab"}},
      {Qt::Key_Enter, Ctrl | Shift | Qt::KeypadModifier, {"ctrl-shift-enter"}},
      {Qt::Key_T, Ctrl, {"ctrl-t", "cmd-t"}},
  };
  for (const auto& c : cases) {
    const auto combos = key_press_combinations(c.key, c.mods);
    // Each text listed must be one that key_combination accepts, as its result is dereferenced
    // right away.
    for (const char* text : c.matches)
      EXPECT_NE(std::find(combos.begin(), combos.end(), *key_combination(text)), combos.end()) << text;
  }
  // Shift is part of the press: ctrl-t is not ctrl-shift-t.
  const auto shifted = key_press_combinations(Qt::Key_T, Ctrl | Shift);
  // If plain Ctrl+T were in the list, pressing Ctrl+Shift+T would also set off bindings written as
  // "ctrl-t".
  EXPECT_EQ(std::find(shifted.begin(), shifted.end(), *key_combination("ctrl-t")), shifted.end());
}

TEST(KeyCombination, NativeText) {
  EXPECT_EQ(key_native_text(*key_combination("cmd-b")), "Ctrl+B");
  EXPECT_EQ(key_native_text(*key_combination("ctrl-shift-]")), "Ctrl+Shift+]");
  EXPECT_EQ(key_native_text(*key_combination("super-t")), "Meta+T");
}

}  // namespace
}  // namespace mirvane::desktop
