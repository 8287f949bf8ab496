/*
 * Feeds raw text and escape sequences to a TerminalScreen and checks what a view gets back:
 * snapshots, modes, selected text, events and colour overrides. The last test also checks the
 * reply strings sent to the program. Each test builds its own screens, small enough that a few
 * lines push text into the history, so no state passes between tests. Two helpers make the input
 * lines and turn a snapshot row into plain text.
 */
#include "core/model/terminal_model/terminal_screen.h"

#include <gtest/gtest.h>

#include <string>

namespace mirvane::core {
namespace {

// Skips the right halves of wide characters, shows any non-ASCII character as '?' and trims
// trailing blanks, so rows can be compared with short literals.
std::string row_of(const ScreenSnapshot& s, int row) {
  std::string out;
  for (int c = 0; c < s.cols; ++c) {
    const ScreenCell& cell = s.at(row, c);
    if (cell.width == 0) continue;
    out += cell.text.empty() ? ' ' : static_cast<char>(cell.text[0] < 128 ? cell.text[0] : '?');
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// There is no line break after the last line, as it would scroll the screen by one more row.
std::string numbered_lines(int n) {
  std::string out;
  for (int i = 1; i <= n; ++i) out += (i > 1 ? "\r\n" : "") + std::string("line") + std::to_string(i);
  return out;
}

TEST(TerminalScreenView, ScrolledBackTheSnapshotShowsTheHistoryWithItsColours) {
  TerminalScreen s(10, 3);
  s.feed("\x1b[31;1mred\x1b[0m\r\n" + numbered_lines(5));
  // Six lines on three rows: "red", "line1" and "line2" have moved into the history.
  ASSERT_EQ(s.history_size(), 3u);
  EXPECT_EQ(row_of(s.snapshot(), 0), "line3");
  EXPECT_TRUE(s.set_display_offset(99));  // clamped to the history
  const ScreenSnapshot top = s.snapshot();
  EXPECT_EQ(top.display_offset, 3u);
  EXPECT_EQ(row_of(top, 0), "red");
  EXPECT_EQ(top.at(0, 0).look.fg, (CellColor{CellColor::Kind::Indexed, 1}));
  EXPECT_TRUE(top.at(0, 0).look.bold);
  EXPECT_EQ(row_of(top, 2), "line2");
  EXPECT_FALSE(top.cursor_row.has_value());  // the cursor is below the view
  // New output keeps the scrolled-back view on the same lines.
  s.set_display_offset(1);
  // One more line scrolls off, so the offset has to grow from 1 to 2 to keep "line2" at the top.
  s.feed("\r\nmore");
  EXPECT_EQ(s.display_offset(), 2u);
  EXPECT_EQ(row_of(s.snapshot(), 0), "line2");
  // The alternate screen has no history to scroll.
  s.feed("\x1b[?1049h");
  EXPECT_EQ(s.history_size(), 0u);
  EXPECT_EQ(s.snapshot().display_offset, 0u);
}

TEST(TerminalScreenView, WideCharactersKeepTheirCellsInTheHistory) {
  TerminalScreen s(8, 2);
  // Three lines on two rows push the wide characters into the history, so the cells checked below
  // are rebuilt from the stored line. They start at columns 0, 2 and 3.
  s.feed("漢a字\r\nnext\r\nlast");
  s.set_display_offset(1);
  const ScreenSnapshot snap = s.snapshot();
  EXPECT_EQ(snap.at(0, 0).text, U"漢");
  EXPECT_EQ(snap.at(0, 0).width, 2);
  EXPECT_EQ(snap.at(0, 1).width, 0);
  EXPECT_EQ(snap.at(0, 2).text, U"a");
  EXPECT_EQ(snap.at(0, 3).text, U"字");
}

TEST(TerminalScreenView, SelectionsByKind) {
  // Each end is a row, a column and the half of the cell that was hit. In the first row "bar"
  // covers columns 4 to 6, the bracket is at 7 and "baz" covers 8 to 10.
  struct Case {
    const char* name;
    SelectionKind kind;
    int row0, col0;
    bool right0;
    int row1, col1;
    bool right1;
    std::string text;
  };
  // Screen: "foo bar(baz)" / "second line" / "x".
  const Case cases[] = {
      {"left half to right half", SelectionKind::Simple, 0, 4, false, 0, 6, true, "bar"},
      {"backwards", SelectionKind::Simple, 0, 6, true, 0, 4, false, "bar"},
      {"right half starts after", SelectionKind::Simple, 0, 3, true, 0, 5, true, "ba"},
      {"over two rows, trailing blanks trimmed", SelectionKind::Simple, 0, 8, false, 1, 5, true,
       "baz)\nsecond"},
      {"a word stops at brackets", SelectionKind::Word, 0, 9, false, 0, 9, false, "baz"},
      {"a word on a blank is the blank", SelectionKind::Word, 0, 3, false, 0, 3, false, ""},
      {"lines", SelectionKind::Line, 0, 5, false, 1, 0, false, "foo bar(baz)\nsecond line"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh screen for each case, so no selection is left over from the one before.
    TerminalScreen s(20, 4);
    s.feed("foo bar(baz)\r\nsecond line\r\nx");
    s.start_selection(c.row0, c.col0, c.right0, c.kind);
    s.extend_selection(c.row1, c.col1, c.right1);
    EXPECT_EQ(s.selection_text(), c.text);
  }
}

TEST(TerminalScreenView, AClickWithoutADragSelectsNothingAndSelectionsFollowScrolling) {
  TerminalScreen s(10, 2);
  s.feed("ab\r\ncd");
  s.start_selection(0, 1, false, SelectionKind::Simple);
  // Both ends are on the left half of the same cell, so nothing lies between them.
  s.extend_selection(0, 1, false);
  EXPECT_TRUE(s.selection_empty());
  s.start_selection(0, 0, false, SelectionKind::Simple);
  s.extend_selection(0, 1, true);
  s.feed("\r\nef\r\ngh");  // "ab" leaves the screen
  EXPECT_EQ(s.selection_text(), "ab");
  // The unscrolled view now starts at "ef"; the selection stayed with its line and didn't stick to
  // row 0.
  EXPECT_FALSE(s.snapshot().at(0, 0).selected);
  s.set_display_offset(2);
  EXPECT_TRUE(s.snapshot().at(0, 0).selected);
  EXPECT_TRUE(s.snapshot().at(0, 1).selected);
  EXPECT_FALSE(s.snapshot().at(0, 2).selected);
}

TEST(TerminalScreenView, ModesLibvtermKeepsToItself) {
  TerminalScreen s(10, 2);
  EXPECT_TRUE(s.modes().alternate_scroll);
  EXPECT_EQ(s.modes().encoding, MouseEncoding::Legacy);
  // Turns on drag reporting, UTF-8 mouse coordinates, bracketed paste and application cursor keys,
  // and turns off alternate scroll, which is on by default.
  s.feed("\x1b[?1002h\x1b[?1005h\x1b[?1007l\x1b[?2004h\x1b[?1h");
  TerminalModes m = s.modes();
  EXPECT_EQ(m.mouse, MouseMode::Drag);
  EXPECT_EQ(m.encoding, MouseEncoding::Utf8);
  EXPECT_FALSE(m.alternate_scroll);
  EXPECT_TRUE(m.bracketed_paste);
  EXPECT_TRUE(m.app_cursor);
  s.feed("\x1b[?1006h");
  // UTF-8 encoding was not switched off, so this also checks that SGR wins over it.
  EXPECT_EQ(s.modes().encoding, MouseEncoding::Sgr);
  // The replay carries them to a fresh screen.
  TerminalScreen again(10, 2);
  again.feed(s.replay());
  m = again.modes();
  EXPECT_EQ(m.mouse, MouseMode::Drag);
  EXPECT_EQ(m.encoding, MouseEncoding::Sgr);
  EXPECT_FALSE(m.alternate_scroll);
}

TEST(TerminalScreenView, ClipboardAndColourRequestsBecomeEvents) {
  TerminalScreen s(10, 2);
  s.feed("\x1b]52;c;aGVsbG8=\x07\x1b]52;p;?\x1b\\\x1b]4;1;?\x07\x1b]4;2;rgb:ff/80/00\x07\x1b]10;?\x07");
  const auto events = s.take_events();
  // Five commands but four events: setting colour 2 is stored as an override and not queued.
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].kind, ScreenEvent::Kind::ClipboardStore);
  EXPECT_EQ(events[0].text, "hello");
  EXPECT_EQ(events[1].kind, ScreenEvent::Kind::ClipboardLoad);
  EXPECT_EQ(events[1].text, "p");
  EXPECT_EQ(events[1].terminator, "\x1b\\");
  EXPECT_EQ(events[2].index, 1);
  // OSC 10 is the first entry after the 256 palette colours.
  EXPECT_EQ(events[3].index, 256);
  EXPECT_EQ(s.color_override(2), (std::array<uint8_t, 3>{255, 128, 0}));
  s.feed("\x1b]104;2\x07");
  EXPECT_FALSE(s.color_override(2).has_value());
  // Neither the reset nor the earlier take leaves an event behind.
  EXPECT_TRUE(s.take_events().empty());
  EXPECT_EQ(s.text(5), "");  // nothing of it reached the screen

  EXPECT_EQ(clipboard_reply("c", "", "\x07"), "\x1b]52;c;\x07");
  EXPECT_EQ(clipboard_reply("c", "hi", "\x1b\\"), "\x1b]52;c;aGk=\x1b\\");
  EXPECT_EQ(color_reply(1, {0xe0, 0x6c, 0x75}, "\x07"), "\x1b]4;1;rgb:e0e0/6c6c/7575\x07");
  // Index 257 goes out as OSC 11, without a palette index.
  EXPECT_EQ(color_reply(257, {0, 0, 255}, "\x07"), "\x1b]11;rgb:0000/0000/ffff\x07");
}

}  // namespace
}  // namespace mirvane::core
