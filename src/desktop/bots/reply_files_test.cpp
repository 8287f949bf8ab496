/*
 * Runs the bubble scan on real files in a temporary folder and compares the text and cards that
 * come out, then checks time windows and path comparison on plain numbers and paths. Folder writes
 * the files with times set around kAt and hands out contexts whose lookup probes the disk on first
 * use. The run helper sends a list of bubbles through one context in order, so a card found in one
 * bubble is already listed when the next is scanned. The result is an Outcome, which the table of
 * cases compares as a whole.
 */
#include "desktop/bots/reply_files.h"

#include <gtest/gtest.h>

#include <QImage>

#include <sys/time.h>
#include <unistd.h>

#include <fstream>
#include <map>

namespace mirvane::desktop {
namespace {

namespace fs = std::filesystem;

// A fixed reply time in seconds, so the windows and the file times set from it never depend on the
// clock.
constexpr uint64_t kAt = 1'700'000'000;

// Sets access and modification time alike. A failed ASSERT leaves only this helper, so the test
// itself goes on with the file's real time.
void set_mtime(const fs::path& p, uint64_t secs) {
  timeval times[2] = {{static_cast<time_t>(secs), 0}, {static_cast<time_t>(secs), 0}};
  ASSERT_EQ(::utimes(p.c_str(), times), 0) << p;
}

// A conversation folder with files the turn wrote (at `kAt`) and older
// ones, the facts read from the disk on demand.
struct Folder {
  // The process id keeps parallel test processes apart, but tests of one process share the folder
  // name. Two Folder objects must therefore not be alive at once, since each constructor and
  // destructor wipes the folder.
  Folder() {
    dir = fs::temp_directory_path() / ("mirvane-reply-files-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "home");
    // A real 6 by 4 picture, so the PNG header yields a size. The fake.png below has the ending
    // but no such header, which tells a check of the content from a check of the name.
    QImage image(6, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    // EXPECT rather than ASSERT, because ASSERT returns from the function and cannot be used in a
    // constructor.
    for (const char* name : {"chart.png", "old.png"}) EXPECT_TRUE(image.save(QString::fromStdString((dir / name).string()), "PNG"));
    for (const char* name : {"report.pdf", "note.svg", "old.pdf"}) std::ofstream(dir / name) << "x";
    std::ofstream(dir / "fake.png") << "not an image";
    // Times come after all writing, as a later write would reset them. Without a duration the
    // window runs from kAt - 61 to kAt + 2, so kAt - 1 lies inside and kAt - 1000 outside.
    for (const char* name : {"chart.png", "report.pdf", "note.svg", "fake.png"}) set_mtime(dir / name, kAt - 1);
    for (const char* name : {"old.png", "old.pdf"}) set_mtime(dir / name, kAt - 1000);
  }
  ~Folder() { fs::remove_all(dir); }

  // The context's lookup captures this Folder, so it must not be used after the Folder is gone.
  ReplyScanContext context(bool may_write = true, bool remote = false) {
    ReplyScanContext c;
    c.base_folder = dir;
    c.home = dir / "home";
    c.app_home = dir / "home" / ".mirvane";
    c.remote = remote;
    c.window = finished_reply_window(kAt, std::nullopt, may_write);
    c.facts = [this](const fs::path& p) -> const FileFact* {
      // Each path is probed once and then answered from the map. Map nodes do not move on
      // insertion, so pointers handed out earlier stay valid while more facts are added.
      auto it = facts.find(p);
      if (it == facts.end()) it = facts.emplace(p, probe_file_fact(p)).first;
      return &it->second;
    };
    return c;
  }

  fs::path dir;
  std::map<fs::path, FileFact> facts;
};

// File names alone are kept from the card paths, so expectations do not depend on the temporary
// folder.
struct Outcome {
  bool shown = true;
  std::string text;
  std::vector<std::string> images;     // file names
  std::vector<std::string> documents;  // file names
  bool operator==(const Outcome&) const = default;
};

// GoogleTest prints a failed comparison through this operator; without it the values would show as
// raw bytes.
std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  os << (o.shown ? "shown " : "dropped ") << '"' << o.text << "\" images:";
  for (const auto& i : o.images) os << ' ' << i;
  os << " documents:";
  for (const auto& d : o.documents) os << ' ' << d;
  return os;
}

// Takes the context by value, so the lists it collects are the run's own and start as the caller
// left them.
Outcome run(ReplyScanContext ctx, const std::vector<std::string>& bubbles) {
  Outcome o;
  // The default is true for the expected values, so it is cleared here and set again by the first
  // bubble that survives.
  o.shown = false;
  for (std::string b : bubbles) {
    if (!filter_reply_bubble(ctx, b)) continue;
    o.shown = true;
    // Spaces around a removed image stay in the bubbles: "Here " and " again" join to "Here |
    // again".
    o.text += (o.text.empty() ? "" : "|") + b;
  }
  for (const auto& p : ctx.images) o.images.push_back(p.filename().string());
  for (const auto& p : ctx.documents) o.documents.push_back(p.filename().string());
  return o;
}

TEST(ReplyFiles, BubblesGainCardsAndLoseWhatNamedThem) {
  Folder f;
  using S = std::vector<std::string>;
  struct Case {
    const char* what;
    S bubbles;
    Outcome want;
    // Last and defaulted, so only the read-only case has to spell it out.
    bool may_write = true;
  };
  // Built after the Folder because some cases put its absolute path into their bubbles.
  const Case cases[] = {
      {"pass marker in backticks", {"`[PASS]`"}, {false, "", {}, {}}},
      {"pass marker in bold, mixed case", {"**[Pass]**"}, {false, "", {}, {}}},
      {"words after the marker", {"[PASS] but one more thing"}, {true, "[PASS] but one more thing", {}, {}}},
      {"an image the turn wrote", {"![chart](chart.png)"}, {false, "", {"chart.png"}, {}}},
      {"the same image twice, in two bubbles",
       {"Here ![a](chart.png)", "![b](./chart.png) again"},
       {true, "Here | again", {"chart.png"}, {}}},
      {"an absolute path and a file address", {"![a](" + f.dir.string() + "/chart.png)", "![b](file://" + f.dir.string() + "/chart.png)"}, {false, "", {"chart.png"}, {}}},
      {"an older local image becomes a link", {"![Old chart](old.png)"}, {true, "[Old chart](old.png)", {}, {}}},
      {"without alt text the link is named by the file", {"![](old.png)"}, {true, "[old.png](old.png)", {}, {}}},
      {"a file that is no image is no card", {"![f](fake.png)"}, {true, "[f](fake.png)", {}, {}}},
      {"a web image stays", {"![w](https://example.com/w.png)"}, {true, "![w](https://example.com/w.png)", {}, {}}},
      {"an image that does not resolve becomes its alt text", {"See ![gone](missing.png)"}, {true, "See gone", {}, {}}},
      {"no alt text, nothing else: dropped", {"![](missing.png)"}, {false, "", {}, {}}},
      {"a written PDF", {"The [report](report.pdf) is ready"}, {true, "The [report](report.pdf) is ready", {}, {"report.pdf"}}},
      {"a place in the file", {"[p2](report.pdf#page=2) [l3](report.pdf:3)"}, {true, "[p2](report.pdf#page=2) [l3](report.pdf:3)", {}, {}}},
      {"an older document", {"[old](old.pdf)"}, {true, "[old](old.pdf)", {}, {}}},
      {"a linked SVG is a document", {"[svg](note.svg)"}, {true, "[svg](note.svg)", {}, {"note.svg"}}},
      {"an embedded SVG becomes a link", {"![svg](note.svg)"}, {true, "[svg](note.svg)", {}, {}}},
      {"a read-only turn takes nothing",
       {"[report](report.pdf) ![c](chart.png)"},
       {true, "[report](report.pdf) [c](chart.png)", {}, {}},
       false},
      {"a bare comment", {"<!-- note to self -->"}, {false, "", {}, {}}},
      {"a comment with text", {"<!-- c --> Done"}, {true, "<!-- c --> Done", {}, {}}},
      {"code spans and bare paths", {"`[r](report.pdf)` and report.pdf"}, {true, "`[r](report.pdf)` and report.pdf", {}, {}}},
      {"a reference-style link", {"[r][1]\n\n[1]: report.pdf"}, {true, "[r][1]\n\n[1]: report.pdf", {}, {}}},
      {"a link inside a table cell", {"| a |\n|---|\n| [r](report.pdf) |"}, {true, "| a |\n|---|\n| [r](report.pdf) |", {}, {"report.pdf"}}},
  };
  for (const Case& c : cases) {
    // A fresh context for each case keeps cards of one case from counting as already listed in the
    // next; only the probed facts are shared.
    EXPECT_EQ(run(f.context(c.may_write), c.bubbles), c.want) << c.what;
  }
}

TEST(ReplyFiles, RemoteChatsTakeOnlyThreadFilesAndNeverDocuments) {
  Folder f;
  // The same files would give two cards in a local chat. Here the image shrinks to its alt text,
  // not to a link, and the document keeps its link without a card.
  EXPECT_EQ(run(f.context(true, true), {"![c](chart.png) [r](report.pdf)"}),
            (Outcome{true, "c [r](report.pdf)", {}, {}}));
  // Nothing creates this file during the test, so its card cannot depend on a fact from the local
  // disk. Naming it twice still gives one card.
  const std::string thread_file = "/home/u/.mirvane/threads/12/files/plot.png";
  EXPECT_EQ(run(f.context(true, true), {"![p](" + thread_file + ")", "![again](" + thread_file + ")"}),
            (Outcome{false, "", {"plot.png"}, {}}));
}

TEST(ReplyFiles, FactsNotYetKnownAreReportedAndTakeNothing) {
  Folder f;
  ReplyScanContext ctx = f.context();
  // A null fact means not known yet, which differs from a fact saying that the file is absent.
  ctx.facts = [](const fs::path&) -> const FileFact* { return nullptr; };
  std::string bubble = "![chart](chart.png) and [r](report.pdf)";
  filter_reply_bubble(ctx, bubble);
  EXPECT_TRUE(ctx.images.empty());
  EXPECT_TRUE(ctx.documents.empty());
  std::vector<std::string> missing;
  for (const auto& p : ctx.missing) missing.push_back(p.filename().string());
  // Both paths are reported from a single scan, in the order the bubble names them, so one round
  // of probing can cover them.
  EXPECT_EQ(missing, (std::vector<std::string>{"chart.png", "report.pdf"}));
  // A bubble with nothing to look up needs no facts.
  ReplyScanContext plain = f.context();
  std::string text = "plain words";
  EXPECT_TRUE(filter_reply_bubble(plain, text));
  EXPECT_TRUE(plain.missing.empty());
}

TEST(ReplyFiles, WindowsAndPathComparison) {
  const ReplyWindow none = finished_reply_window(1000, std::nullopt, true);
  // 1000 - 61 = 939 and 1000 + 2 = 1002.
  EXPECT_EQ(std::make_pair(none.from, none.to), std::make_pair(uint64_t{939}, uint64_t{1002}));
  const ReplyWindow quick = finished_reply_window(1000, 1500, true);
  // 1500 ms round up to 2 seconds, plus 1 makes 3, so the window starts at 997.
  EXPECT_EQ(std::make_pair(quick.from, quick.to), std::make_pair(uint64_t{997}, uint64_t{1002}));
  // Both ends stop at the limits of the type: 10 - 61 gives 0 instead of wrapping, and the largest
  // time stays the largest.
  EXPECT_EQ(finished_reply_window(10, std::nullopt, true).from, 0u);
  EXPECT_EQ(finished_reply_window(~uint64_t{0}, std::nullopt, true).to, ~uint64_t{0});
  const ReplyWindow live = live_reply_window(5000, true);
  // Both ends are inclusive: 5000 - 300 = 4700 and 5000 + 5 = 5005.
  EXPECT_TRUE(live.contains(4700));
  EXPECT_TRUE(live.contains(5005));
  EXPECT_FALSE(live.contains(5006));
  EXPECT_FALSE(live_reply_window(std::nullopt, true).known);
  // The time is inside the window, but a turn that may not write contains no time at all.
  EXPECT_FALSE(finished_reply_window(1000, std::nullopt, false).contains(1000));

  // No lookup is set, so these comparisons must get by on path components alone.
  ReplyScanContext ctx;
  const std::vector<fs::path> list = {"/a/./b//c.png", "rel\\d.png"};
  EXPECT_TRUE(file_refs_contains(ctx, list, "/a/b/c.png", true));
  EXPECT_TRUE(file_refs_contains(ctx, list, "rel/d.png", true));
  // Letter case counts, and so does the leading root in the next check.
  EXPECT_FALSE(file_refs_contains(ctx, list, "/A/b/c.png", true));
  EXPECT_FALSE(file_refs_contains(ctx, list, "a/b/c.png", true));
}

}  // namespace
}  // namespace mirvane::desktop
