#include "core/model/terminal_model/terminal_screen.h"

#include <gtest/gtest.h>

#include <string>

namespace mirvane::core {
namespace {

TEST(TerminalScreen, TextFollowsTheScreen) {
  struct Case {
    const char* name;
    std::string output;
    size_t lines;
    std::string text;
  };
  const Case cases[] = {
      {"plain lines", "one\r\ntwo  \r\nthree", 80, "one\ntwo\nthree"},
      {"colours do not show", "\x1b[31mred\x1b[0m \x1b[1;44mblue\x1b[0m", 80, "red blue"},
      {"wrap at the width", std::string(25, 'x') + "\r\nnext", 80, std::string(10, 'x') + "\n" +
                                                                 std::string(10, 'x') + "\nxxxxx\nnext"},
      {"wide characters", "漢字 ok", 80, "漢字 ok"},
      {"cursor moves overwrite", "aaaa\r\nbbbb\x1b[1;2Hx\x1b[2;4Hy", 80, "axaa\nbbby"},
      {"clear keeps the history out of the screen", "1\r\n2\r\n\x1b[H\x1b[2Jtop", 80, "top"},
      {"last lines reach into the history", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7", 3, "5\n6\n7"},
      {"history before the screen", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7", 80, "1\n2\n3\n4\n5\n6\n7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalScreen s(10, 4);
    s.feed(c.output);
    EXPECT_EQ(s.text(c.lines), c.text);
  }
}

TEST(TerminalScreen, ChunkingDoesNotMatter) {
  const std::string out = "\x1b]2;a title\x07\x1b[?2004h\x1b[32mgreen 漢字\x1b[0m\r\nline\x1b[?1h";
  TerminalScreen whole(20, 5), split(20, 5);
  whole.feed(out);
  for (char c : out) split.feed(std::string_view(&c, 1));
  EXPECT_EQ(whole.text(80), split.text(80));
  EXPECT_EQ(whole.replay(), split.replay());
  EXPECT_EQ(split.title(), "a title");
  EXPECT_TRUE(split.take_title_changed());
  EXPECT_FALSE(split.take_title_changed());
}

// The replay fed into a fresh screen of the same size redraws the same
// text, the same colours and the same modes.
TEST(TerminalScreen, ReplayRedrawsTheState) {
  const std::string outputs[] = {
      "a\r\nb\r\n\x1b[31;1mred bold\x1b[0m\r\n\x1b[48;5;200mbg\x1b[0m\r\n\x1b[38;2;1;2;3mrgb\x1b[0m",
      "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\x1b[2;3H",
      std::string(30, 'w') + "漢字かな",
      "main\x1b[?1049h\x1b[Halternate\x1b[?25l",
      "\x1b[?1000h\x1b[?1006h\x1b[?2004h\x1b[?1hmodes",
  };
  for (const auto& out : outputs) {
    SCOPED_TRACE(out);
    TerminalScreen s(12, 5);
    s.feed(out);
    TerminalScreen again(12, 5);
    const std::string replay = s.replay();
    EXPECT_EQ(replay.rfind("\x1b" "c", 0), 0u);
    again.feed(replay);
    EXPECT_EQ(again.text(5), s.text(5));
    EXPECT_EQ(again.alternate_screen(), s.alternate_screen());
    // A replay of the replayed screen is the same bytes: nothing was lost.
    EXPECT_EQ(again.replay(), replay);
  }
}

// A viewer that attaches while a full-screen program runs gets the main
// screen and its history under the alternate screen: when the program
// ends it shows what was there before, as the terminal that saw it all.
TEST(TerminalScreen, TheAlternateScreenReplaysOverTheMainScreen) {
  struct Case {
    const char* name;
    std::string before, during, after;
  };
  const Case cases[] = {
      {"less", "h1\r\nh2\r\nh3\r\nh4\r\n$ less f", "\x1b[?1049h\x1b[Hless\x1b[2;3H", "\x1b[?1049l\r\n$ "},
      {"vim in colour", "\x1b[32mgreen\x1b[0m\r\n$ vim", "\x1b[?1049h\x1b[?1h\x1b[H~\r\n~", "\x1b[?1049l\x1b[?1l\r\n$ "},
      {"two switches in one chunk", "one\r\ntwo", "\x1b[?1049hx\x1b[?1049lthree\x1b[?1049h\x1b[Hy", "\x1b[?1049l!"},
      {"the switch without the cursor", "p1\r\np2\r\np3", "\x1b[?1047h\x1b[Halt", "\x1b[?1047lend"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalScreen seen(10, 3);
    seen.feed(c.before + c.during);
    ASSERT_TRUE(seen.alternate_screen());
    TerminalScreen attached(10, 3);
    attached.feed(seen.replay());
    EXPECT_TRUE(attached.alternate_screen());
    EXPECT_EQ(attached.text(80), seen.text(80));
    EXPECT_EQ(attached.replay(), seen.replay());
    seen.feed(c.after);
    attached.feed(c.after);
    EXPECT_FALSE(attached.alternate_screen());
    EXPECT_EQ(attached.text(80), seen.text(80));
    EXPECT_EQ(attached.replay(), seen.replay());
  }
  // In any chunking.
  TerminalScreen whole(10, 3), split(10, 3);
  const std::string out = std::string(cases[0].before) + cases[0].during;
  whole.feed(out);
  for (char ch : out) split.feed(std::string_view(&ch, 1));
  EXPECT_EQ(split.replay(), whole.replay());
}

TEST(TerminalScreen, HistoryIsBounded) {
  TerminalScreen s(10, 2);
  std::string out;
  for (int i = 0; i < 12000; ++i) out += std::to_string(i) + "\r\n";
  s.feed(out);
  const std::string all = s.text(20000);
  EXPECT_EQ(all.substr(0, all.find('\n')), std::to_string(12000 - 1 - TerminalScreen::kHistoryLines));
  // The replay carries at most 2,000 history lines.
  const std::string replay = s.replay();
  size_t breaks = 0;
  for (size_t at = 0; (at = replay.find("\r\n", at)) != std::string::npos; at += 2) ++breaks;
  EXPECT_EQ(breaks, TerminalScreen::kReplayHistoryLines + 1);
}

TEST(TerminalScreen, AnswersQueries) {
  TerminalScreen s(10, 3);
  s.feed("ab\x1b[6n");
  EXPECT_EQ(s.take_answers(), "\x1b[1;3R");
  EXPECT_EQ(s.take_answers(), "");
}

}  // namespace
}  // namespace mirvane::core
