/*
 * Checks the helpers for files on a remote device, from parsing links and stat replies to the
 * limits of a turn's time window. The path and window tests work on literal values alone. One
 * probe test runs the real "fs.stat" handler against a temporary folder through a local call that
 * records what was asked, and another uses a call that fails on purpose. Between them they fix
 * which outcomes leave one path without a time and which end the probe.
 */
#include "desktop/conversation/remote_files.h"

#include "base/codec/codec.h"
#include "base/files.h"
#include "core/links/fs_ops/fs_ops.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace mirvane::desktop {
namespace {

using Times = std::vector<std::optional<uint64_t>>;

// Milliseconds are cut, not rounded: 1700000000999 still gives 1700000000. A time of 0 is a real
// answer and must stay distinct from none, which folders, null or negative times, missing files
// and replies that are not objects give.
TEST(RemoteFiles, MtimesOfStatReplies) {
  struct Case {
    const char* reply;
    std::optional<uint64_t> seconds;
  };
  for (const Case& c : std::vector<Case>{
           {R"({"exists":true,"is_file":true,"modified_ms":1700000000999})", 1700000000},
           {R"({"exists":true,"is_file":true,"modified_ms":0})", 0},
           {R"({"exists":true,"is_file":false,"is_dir":true,"modified_ms":1700000000000})", std::nullopt},
           {R"({"exists":true,"is_file":true,"modified_ms":null})", std::nullopt},
           {R"({"exists":true,"is_file":true,"modified_ms":-5})", std::nullopt},
           {R"({"exists":false})", std::nullopt},
           {R"([])", std::nullopt},
       })
    EXPECT_EQ(file_mtime_of_stat_reply(base::codec::parse(c.reply).value()), c.seconds) << c.reply;
}

// Each refused path breaks one rule: a thread name that is not digits, a home folder with another
// name, or no folders above "files".
TEST(RemoteFiles, ThreadFilePaths) {
  EXPECT_TRUE(is_thread_file_path("/home/u/.mirvane/threads/42/files/report.pdf", true, {}));
  EXPECT_TRUE(is_thread_file_path("/srv/x/.mirvane-dev/threads/7/files/a.png", true, {}));
  EXPECT_FALSE(is_thread_file_path("/home/u/.mirvane/threads/abc/files/report.pdf", true, {}));
  EXPECT_FALSE(is_thread_file_path("/home/u/other/threads/42/files/report.pdf", true, {}));
  EXPECT_FALSE(is_thread_file_path("files/report.pdf", true, {}));
  // This computer's own app home, wherever it is.
  EXPECT_TRUE(is_thread_file_path("/srv/x/custom/threads/7/files/a.png", false, "/srv/x/custom"));
  // The same path as above, but with `any_home` set the given app home is not looked at, and
  // "custom" is not an accepted home name.
  EXPECT_FALSE(is_thread_file_path("/srv/x/custom/threads/7/files/a.png", true, "/srv/x/custom"));
}

// The first three links point into the file and the site is a web address, so none of them counts;
// "main.rs" has no fitting extension and "~/a.md" no home. The image is kept despite its fragment.
// "/w/report.md" and "report.md" resolve to one path, which is listed once, where it was first
// met.
TEST(RemoteFiles, ReplyReferences) {
  std::vector<std::filesystem::path> refs;
  collect_remote_file_refs("[see](report.md#intro) [see](report.md:12) [see](report.md:12:3) [site](https://x.io/a.md) "
                           "[code](main.rs) ![shot](shot.png#top) [again](/w/report.md) [see](report.md) "
                           "[home](~/a.md) [f](file:///w/b%20c.pdf)",
                           std::filesystem::path("/w"), refs);
  EXPECT_EQ(refs, (std::vector<std::filesystem::path>{"/w/shot.png", "/w/report.md", "/w/b c.pdf"}));
  // A relative link without a folder cannot be resolved, so nothing is added.
  std::vector<std::filesystem::path> none;
  collect_remote_file_refs("[see](report.md)", std::nullopt, none);
  EXPECT_TRUE(none.empty());
}

TEST(RemoteFiles, TurnWindows) {
  core::TurnEnd end;
  end.at = 1000;
  end.ms = 2500;
  core::ToolItem write;
  write.title = "Write";
  write.detail = "a.md";
  write.status = core::ToolStatus::Done;
  std::vector<core::ChatItem> items = {core::ChatItem(core::UserMessage{}), core::ChatItem(write), core::ChatItem(end)};
  TranscriptTurn turn;
  turn.user_message = 0;
  // The end item is listed among the work items too; it is no tool item, so the write alone sets
  // `changes_files`.
  turn.work_items = {1, 2};
  turn.end_item = 2;
  TurnWindow w = turn_window(items, turn, false, std::nullopt);
  EXPECT_TRUE(w.present && w.changes_files);
  EXPECT_EQ(w.start, 996u);  // 1000 − (3 + 1)
  EXPECT_EQ(w.end, 1002u);
  // Both ends belong to the window, and one second beyond either is outside.
  EXPECT_TRUE(w.contains(996) && w.contains(1002));
  EXPECT_FALSE(w.contains(995) || w.contains(1003));
  // With the duration gone the fallback of 61 seconds applies: 1000 - 61 = 939.
  items[2].get<core::TurnEnd>()->ms.reset();
  EXPECT_EQ(turn_window(items, turn, false, std::nullopt).start, 939u);
  // Running: around now; without a clock, none.
  turn.end_item.reset();
  // 10 - 300 would fall below zero and stops at 0, while the end is 10 + 5 = 15.
  EXPECT_EQ(turn_window(items, turn, true, 10).start, 0u);
  EXPECT_EQ(turn_window(items, turn, true, 10).end, 15u);
  EXPECT_FALSE(turn_window(items, turn, true, std::nullopt).present);
  EXPECT_FALSE(turn_window(items, turn, false, 10).present);
}

// This computer as the device: its service's "fs.stat" as a paired
// device's request runs it, one path at a time, any name a name.
TEST(RemoteFiles, ProbeAsksTheServiceForEachPath) {
  QTemporaryDir dir;
  const std::filesystem::path root = dir.path().toStdString();
  // Quotes, a dollar sign, parentheses and a line break in the name show that the path travels as
  // plain data.
  const std::filesystem::path odd = root / "it's \"a\" $(x)\n.md";
  ASSERT_TRUE(base::write_file_atomic(odd, "x").ok());
  ASSERT_TRUE(base::write_file_atomic(root / "plain.md", "y").ok());
  std::filesystem::create_symlink(root / "plain.md", root / "link.md");
  struct stat st {};
  ASSERT_EQ(::stat(odd.c_str(), &st), 0);
  std::vector<std::string> asked;
  // Notes device, method and path before handing the request on, so the test can check both the
  // order and the number of calls.
  const DeviceFilesCall local = [&](const std::string& device, std::string method, base::codec::Value params) {
    asked.push_back(device + " " + method + " " + params.find("path")->as_string());
    return core::fs_ops_dispatch(method, params, core::FsCaller::guarded);
  };
  // The folder and the missing file stand between good paths on purpose: the times after them
  // prove that such replies do not end the probe.
  const std::vector<std::string> paths{odd.string(), root.string(), (root / "gone.md").string(),
                                       (root / "plain.md").string(), (root / "link.md").string()};
  const Times times = probe_file_mtimes(local, "laptop", paths);
  ASSERT_EQ(times.size(), 5u);
  EXPECT_EQ(times[0], static_cast<uint64_t>(st.st_mtime));
  EXPECT_EQ(times[1], std::nullopt);  // a folder
  EXPECT_EQ(times[2], std::nullopt);
  EXPECT_TRUE(times[3].has_value());
  EXPECT_EQ(times[4], times[3]);  // a link: where it leads
  ASSERT_EQ(asked.size(), 5u);
  EXPECT_EQ(asked[0], "laptop fs.stat " + odd.string());
  asked.clear();
  // An empty list gives an empty result without a single call.
  EXPECT_TRUE(probe_file_mtimes(local, "laptop", {}).empty());
  EXPECT_TRUE(asked.empty());
}

// The first failed call ends the probe: the device is out of reach.
TEST(RemoteFiles, AFailedCallLeavesTheRestWithoutTimes) {
  // The first call answers with 42000 ms, which is 42 seconds, and the second fails. The count of
  // 2 proves that the third path was never asked for.
  int calls = 0;
  const DeviceFilesCall broken = [&](const std::string&, std::string, base::codec::Value) -> base::Result<base::codec::Value> {
    if (++calls == 1) return base::codec::parse(R"({"exists":true,"is_file":true,"modified_ms":42000})").value();
    return base::Error("unreachable");
  };
  EXPECT_EQ(probe_file_mtimes(broken, "pc", {"/a.md", "/b.md", "/c.md"}), (Times{42, std::nullopt, std::nullopt}));
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace mirvane::desktop
