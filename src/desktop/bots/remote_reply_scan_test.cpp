/*
 * Tests the scan of a remote reply against a fake device that answers from a map and records each
 * query. A table of cases covers thread files, files judged by their time, references that do not
 * count and repeated names, comparing the images, the documents and what was asked. A second test
 * starts with files already shown and then runs without a look-up.
 */
#include "desktop/bots/remote_reply_scan.h"

#include <gtest/gtest.h>

#include <map>

namespace mirvane::desktop {
namespace {

namespace fs = std::filesystem;

// A device whose files have the given times; it records what it was asked.
struct FakeDevice {
  std::map<std::string, uint64_t> times;
  // One entry for each call, so a test can tell one joint query from several small ones.
  std::vector<std::vector<std::string>> asked;
  // The returned function captures `this`, so the device must outlive it. A path without an entry
  // in `times` yields an absent time, in its place in the answer.
  DeviceFileTimes lookup() {
    return [this](const std::vector<std::string>& paths) {
      asked.push_back(paths);
      std::vector<std::optional<uint64_t>> out;
      for (const auto& p : paths) {
        auto it = times.find(p);
        out.push_back(it == times.end() ? std::nullopt : std::optional<uint64_t>(it->second));
      }
      return out;
    };
  }
};

// The window runs from 1000 to 2000, against which the times in the tests are chosen.
ReplyWindow window(bool known, bool writes) {
  ReplyWindow w;
  w.known = known;
  w.from = 1000;
  w.to = 2000;
  w.turn_may_write = writes;
  return w;
}

const std::optional<fs::path> kFolder = fs::path("/far/proj");
const char* kThreadImage = "/home/u/.mirvane/threads/12/files/plot.png";

TEST(RemoteReplyScan, TakesThreadFilesAlwaysAndOtherFilesByTheirTimeOnTheDevice) {
  struct Case {
    const char* name;
    std::vector<std::string> bubbles;
    ReplyWindow window;
    std::vector<std::string> images;
    std::vector<std::string> documents;
    // What the device is asked, in one query (empty: not asked).
    std::vector<std::string> asked;
  };
  const std::string thread_image = std::string("![plot](") + kThreadImage + ")";
  const std::vector<Case> cases = {
      {"a thread file needs no time", {thread_image}, window(true, true), {kThreadImage}, {}, {}},
      {"a thread file also without a window", {thread_image}, window(false, false), {kThreadImage}, {}, {}},
      {"an image written in the window",
       {"![chart](chart.png) and ![old](old.png)"},
       window(true, true),
       {"/far/proj/chart.png"},
       {},
       {"/far/proj/chart.png", "/far/proj/old.png"}},
      {"a linked document and image written in the window",
       {"See [the report](out/report.pdf)", "[the chart](/far/proj/chart.png)"},
       window(true, true),
       {"/far/proj/chart.png"},
       {"/far/proj/out/report.pdf"},
       {"/far/proj/out/report.pdf", "/far/proj/chart.png"}},
      {"a link into a file, a web image and a file of unknown time",
       {"[part](out/report.pdf#intro) ![web](https://example.com/a.png) ![gone](gone.png)"},
       window(true, true),
       {},
       {},
       {"/far/proj/gone.png"}},
      {"a turn that wrote nothing asks for no times", {"![chart](chart.png)"}, window(true, false), {}, {}, {}},
      {"a reply of unknown time asks for no times", {"![chart](chart.png)"}, window(false, true), {}, {}, {}},
      {"one image named twice is one card, asked once",
       {"![a](chart.png)", "![b](./chart.png)"},
       window(true, true),
       {"/far/proj/chart.png"},
       {},
       {"/far/proj/chart.png"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeDevice device;
    // The chart at 1500 lies inside the window and the old image at 500 before it. The report at
    // 2000 sits exactly on the upper end and is expected to be taken, so the end belongs to the
    // window. "gone.png" has no entry and stays unknown.
    device.times = {{"/far/proj/chart.png", 1500}, {"/far/proj/old.png", 500}, {"/far/proj/out/report.pdf", 2000}};
    std::vector<fs::path> documents;
    const std::vector<fs::path> images = scan_remote_reply(c.bubbles, kFolder, c.window, {}, documents, device.lookup());
    std::vector<std::string> got_images, got_documents;
    for (const auto& p : images) got_images.push_back(p.string());
    for (const auto& p : documents) got_documents.push_back(p.string());
    EXPECT_EQ(got_images, c.images);
    EXPECT_EQ(got_documents, c.documents);
    // No call at all is expected here; a call with an empty list would fail the check too.
    if (c.asked.empty()) {
      EXPECT_TRUE(device.asked.empty());
    } else {
      ASSERT_EQ(device.asked.size(), 1u);
      EXPECT_EQ(device.asked.front(), c.asked);
    }
  }
}

TEST(RemoteReplyScan, LeavesOutFilesTheTurnAlreadyShows) {
  FakeDevice device;
  device.times = {{"/far/proj/chart.png", 1500}, {"/far/proj/out/report.pdf", 1500}};
  // The turn's tool showed the chart and wrote the report.
  const std::vector<fs::path> shown = {"/far/proj/chart.png"};
  // The doubled slash makes the text differ from the reference's path. The report must still be
  // recognised by its components, so it is neither asked about nor added again.
  std::vector<fs::path> documents = {"/far/proj//out/report.pdf"};
  const std::vector<fs::path> images = scan_remote_reply(
      {"![chart](chart.png) [report](out/report.pdf) [notes](notes.md)"}, kFolder, window(true, true), shown,
      documents, device.lookup());
  EXPECT_TRUE(images.empty());
  EXPECT_EQ(documents, std::vector<fs::path>{"/far/proj//out/report.pdf"});
  ASSERT_EQ(device.asked.size(), 1u);
  // The notes are the one path not yet shown, so they alone are asked about. The device knows no
  // time for them, which is why the documents stay as they were.
  EXPECT_EQ(device.asked.front(), std::vector<std::string>{"/far/proj/notes.md"});
  // Without a way to ask the device only thread files count.
  std::vector<fs::path> none;
  EXPECT_TRUE(scan_remote_reply({"![chart](chart.png)"}, kFolder, window(true, true), {}, none, nullptr).empty());
}

}  // namespace
}  // namespace mirvane::desktop
