#include "core/model/terminal_model/terminal_screen.h"

#include "platform/process.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

#include <string>
#include <vector>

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
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    std::string answer;
  };
  const Case cases[] = {
      {"cursor position", {"ab\x1b[6n"}, "\x1b[1;3R"},
      {"size in cells", {"\x1b[18t"}, "\x1b[8;3;10t"},
      {"size in pixels", {"\x1b[14t"}, "\x1b[4;48;80t"},
      {"both, split", {"\x1b[1", "8t\x1b[14t"}, "\x1b[8;3;10t\x1b[4;48;80t"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalScreen s(10, 3);
    for (const auto& chunk : c.chunks) s.feed(chunk);
    EXPECT_EQ(s.take_answers(), c.answer);
    EXPECT_EQ(s.take_answers(), "");
  }
  TerminalScreen s(10, 3);
  s.set_cell_pixels(9, 20);
  s.resize(12, 4);
  s.feed("\x1b[14t\x1b[18t");
  EXPECT_EQ(s.take_answers(), "\x1b[4;80;108t\x1b[8;4;12t");
}

// With nobody to show the terminal, colour queries get the program's own
// colours or the standard ones, a clipboard read the empty clipboard.
TEST(TerminalScreen, AnswersWithoutAView) {
  TerminalScreen s(10, 3);
  s.feed("\x1b]10;?\x07\x1b]11;?\x1b\\\x1b]4;2;?\x07\x1b]52;c;?\x07\x1b]52;c;aGk=\x07");
  EXPECT_EQ(answers_without_view(s, s.take_events()),
            "\x1b]10;rgb:e5e5/e5e5/e5e5\x07\x1b]11;rgb:0000/0000/0000\x1b\\\x1b]4;2;rgb:0000/cdcd/0000\x07"
            "\x1b]52;c;\x07");
  s.feed("\x1b]4;2;#102030\x07\x1b]11;rgb:ff/80/00\x07\x1b]4;2;?\x07\x1b]11;?\x07");
  EXPECT_EQ(answers_without_view(s, s.take_events()),
            "\x1b]4;2;rgb:1010/2020/3030\x07\x1b]11;rgb:ffff/8080/0000\x07");
}

// Plain text in large pieces (the history filled without drawing every
// line) leaves the same screen, history and view as the same text a few
// bytes at a time, whatever came before it.
TEST(TerminalScreen, PlainTextInBulkEndsAsLineByLine) {
  auto lines = [](int n, int width_step) {
    std::string out;
    for (int i = 0; i < n; ++i) {
      out += "line " + std::to_string(i) + std::string(static_cast<size_t>((i * width_step) % 37), 'x');
      if (i % 7 == 0) out += "   ";  // trailing blanks
      if (i % 11 == 0) out += "\r\n";  // an empty line
      out += "\r\n";
    }
    return out;
  };
  struct Case {
    const char* name;
    std::string before, text;
    size_t offset = 0;
  };
  const Case cases[] = {
      {"short lines", "", lines(300, 1)},
      {"wrapping lines", "$ cat f\r\n", lines(300, 5) + std::string(24, 'w') + "\r\n" + std::string(48, 'v') + "\r\n" +
                                            lines(40, 3) + "tail"},
      {"a prompt mid-screen", "\x1b[H\x1b[2Jone\r\ntwo\r\n$ ", "cat\r\n" + lines(200, 2)},
      {"text below the cursor", "a\r\nb\r\nc\r\nd\r\ne\r\nf\x1b[2;1H", lines(200, 2)},
      {"a scroll region", "\x1b[2;5r", lines(200, 2)},
      {"the region reset", "\x1b[2;5r\x1b[r", lines(200, 2)},
      {"autowrap off", "\x1b[?7l", lines(200, 5)},
      {"a colour set", "\x1b[41m", lines(200, 2)},
      {"the line drawing set", "\x1b(0", lines(200, 2)},
      {"more than the history holds", "", lines(12000, 3)},
      {"scrolled back", lines(50, 1), lines(300, 4), 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalScreen whole(24, 6), pieces(24, 6);
    whole.feed(c.before);
    pieces.feed(c.before);
    whole.set_display_offset(c.offset);
    pieces.set_display_offset(c.offset);
    whole.feed(c.text);
    for (size_t at = 0; at < c.text.size(); at += 3) pieces.feed(std::string_view(c.text).substr(at, 3));
    EXPECT_EQ(whole.text(20000), pieces.text(20000));
    EXPECT_EQ(whole.history_size(), pieces.history_size());
    EXPECT_EQ(whole.replay(), pieces.replay());
    EXPECT_EQ(whole.display_offset(), pieces.display_offset());
    const ScreenSnapshot a = whole.snapshot(), b = pieces.snapshot();
    for (int r = 0; r < a.rows; ++r)
      for (int col = 0; col < a.cols; ++col) {
        EXPECT_EQ(a.at(r, col).text, b.at(r, col).text) << r << "," << col;
        EXPECT_EQ(a.at(r, col).look, b.at(r, col).look) << r << "," << col;
      }
    whole.feed("\x1b[6n");
    pieces.feed("\x1b[6n");
    EXPECT_EQ(whole.take_answers(), pieces.take_answers());
  }
}

// tmux on this machine, for what it makes of the same output.
class Tmux {
 public:
  Tmux() : socket_("screen-test-" + std::to_string(::getpid())) {
    run({"new-session", "-d", "-s", "w", "-x", "40", "-y", "5", "sleep 600"});
  }
  ~Tmux() { run({"kill-server"}); }
  // The cells `bytes` take in a fresh pane: where its cursor stands after
  // them; none when the pane never shows them.
  std::optional<int> columns(const std::string& bytes) {
    const std::string marker = "@" + std::to_string(++count_) + "@";
    std::string octal;
    for (unsigned char c : bytes) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      octal += buf;
    }
    run({"respawn-pane", "-k", "-t", "w", "printf '\\033[H\\033[2J" + octal + marker + "'; sleep 600"});
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
      if (run({"capture-pane", "-p", "-t", "w"}).find(marker) != std::string::npos) {
        const std::string x = run({"display-message", "-p", "-t", "w", "#{cursor_x}"});
        if (x.empty() || x[0] < '0' || x[0] > '9') return std::nullopt;
        return std::stoi(x) - static_cast<int>(marker.size());
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
  }

 private:
  std::string run(std::vector<std::string> args) {
    platform::ProcessSetup setup;
    setup.argv = {"tmux", "-L", socket_, "-f", "/dev/null"};
    setup.argv.insert(setup.argv.end(), args.begin(), args.end());
    auto r = platform::run_capture(setup, {}, std::chrono::seconds(60));
    return r.ok() ? r->out : std::string();
  }
  std::string socket_;
  int count_ = 0;
};

// A joined emoji sequence takes the cells tmux gives it, on the screen and
// in the history a view scrolls back to; other characters keep theirs.
TEST(TerminalScreen, GraphemeClustersTakeTheCellsTmuxGives) {
  const std::string cases[] = {
      "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7",  // family
      "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x92\xbb",                                   // technologist
      "a\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x94\xac\xe2\x80\x8d",                      // a, scientist, joiner
      "x\xe2\x80\x8dy",                                                                     // joiner between letters
      "e\xcc\x81\xe6\xbc\xa2",                                                               // a mark, a wide one
      "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd",                                                   // thumbs up, a tone
  };
  Tmux tmux;
  for (const auto& bytes : cases) {
    SCOPED_TRACE(bytes);
    const auto theirs = tmux.columns(bytes);
    ASSERT_TRUE(theirs.has_value());
    TerminalScreen s(40, 5);
    s.feed(bytes + "\x1b[6n");
    EXPECT_EQ(s.take_answers(), "\x1b[1;" + std::to_string(*theirs + 1) + "R");
    // Whole once scrolled into the history, in the same cells.
    TerminalScreen scrolled(40, 2);
    for (char ch : bytes) scrolled.feed(std::string_view(&ch, 1));
    scrolled.feed("|\r\nnext\r\nlast");
    EXPECT_EQ(scrolled.text(3), bytes + "|\nnext\nlast");
    ASSERT_TRUE(scrolled.set_display_offset(1));
    ASSERT_EQ(scrolled.history_size(), 1u);
    const ScreenSnapshot snap = scrolled.snapshot();
    int bar = -1;
    for (int c = 0; c < snap.cols; ++c)
      if (snap.at(0, c).text == U"|") bar = c;
    EXPECT_EQ(bar, *theirs);
    // A title keeps its characters.
    s.feed("\x1b]2;" + bytes + "\x07");
    EXPECT_EQ(s.title(), bytes);
  }
}

}  // namespace
}  // namespace mirvane::core
