#include "desktop/conversation/remote_files.h"

#include "base/files.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace mirvane::desktop {
namespace {

using Times = std::vector<std::optional<uint64_t>>;

TEST(RemoteFiles, MtimeLines) {
  EXPECT_EQ(parse_mtime_lines("1700000000\n\n+42\nabc", 5), (Times{1700000000, std::nullopt, 42, std::nullopt, std::nullopt}));
  EXPECT_EQ(parse_mtime_lines(" 7 \r\n-1\n+\n18446744073709551616\n18446744073709551615\nextra", 5),
            (Times{7, std::nullopt, std::nullopt, std::nullopt, 18446744073709551615ull}));
  EXPECT_EQ(parse_mtime_lines("", 2), (Times{std::nullopt, std::nullopt}));
}

TEST(RemoteFiles, ThreadFilePaths) {
  EXPECT_TRUE(is_thread_file_path("/home/u/.mirvane/threads/42/files/report.pdf", true, {}));
  EXPECT_TRUE(is_thread_file_path("/srv/x/.mirvane-dev/threads/7/files/a.png", true, {}));
  EXPECT_FALSE(is_thread_file_path("/home/u/.mirvane/threads/abc/files/report.pdf", true, {}));
  EXPECT_FALSE(is_thread_file_path("/home/u/other/threads/42/files/report.pdf", true, {}));
  EXPECT_FALSE(is_thread_file_path("files/report.pdf", true, {}));
  // This computer's own app home, wherever it is.
  EXPECT_TRUE(is_thread_file_path("/srv/x/custom/threads/7/files/a.png", false, "/srv/x/custom"));
  EXPECT_FALSE(is_thread_file_path("/srv/x/custom/threads/7/files/a.png", true, "/srv/x/custom"));
}

TEST(RemoteFiles, ReplyReferences) {
  std::vector<std::filesystem::path> refs;
  collect_remote_file_refs("[see](report.md#intro) [see](report.md:12) [see](report.md:12:3) [site](https://x.io/a.md) "
                           "[code](main.rs) ![shot](shot.png#top) [again](/w/report.md) [see](report.md) "
                           "[home](~/a.md) [f](file:///w/b%20c.pdf)",
                           std::filesystem::path("/w"), refs);
  EXPECT_EQ(refs, (std::vector<std::filesystem::path>{"/w/shot.png", "/w/report.md", "/w/b c.pdf"}));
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
  turn.work_items = {1, 2};
  turn.end_item = 2;
  TurnWindow w = turn_window(items, turn, false, std::nullopt);
  EXPECT_TRUE(w.present && w.changes_files);
  EXPECT_EQ(w.start, 996u);  // 1000 − (3 + 1)
  EXPECT_EQ(w.end, 1002u);
  EXPECT_TRUE(w.contains(996) && w.contains(1002));
  EXPECT_FALSE(w.contains(995) || w.contains(1003));
  items[2].get<core::TurnEnd>()->ms.reset();
  EXPECT_EQ(turn_window(items, turn, false, std::nullopt).start, 939u);
  // Running: around now; without a clock, none.
  turn.end_item.reset();
  EXPECT_EQ(turn_window(items, turn, true, 10).start, 0u);
  EXPECT_EQ(turn_window(items, turn, true, 10).end, 15u);
  EXPECT_FALSE(turn_window(items, turn, true, std::nullopt).present);
  EXPECT_FALSE(turn_window(items, turn, false, 10).present);
}

// This computer as the device: the probe's sh script runs for real.
TEST(RemoteFiles, ProbeRunsTheShellScriptWithPathsAsArguments) {
  QTemporaryDir dir;
  const std::filesystem::path root = dir.path().toStdString();
  const std::filesystem::path odd = root / "it's \"a\" $(x).md";
  ASSERT_TRUE(base::write_file_atomic(odd, "x").ok());
  ASSERT_TRUE(base::write_file_atomic(root / "plain.md", "y").ok());
  struct stat st {};
  ASSERT_EQ(::stat(odd.c_str(), &st), 0);
  std::vector<std::filesystem::path> cwds;
  const DeviceExec local = [&](const std::string&, const std::filesystem::path& cwd, const std::vector<std::string>& argv) {
    cwds.push_back(cwd);
    return core::device_exec_command(std::nullopt, cwd, argv, {});
  };
  const Times times = probe_file_mtimes(local, "laptop", {odd.string(), root.string(), (root / "gone.md").string(),
                                                          (root / "plain.md").string()});
  ASSERT_EQ(times.size(), 4u);
  EXPECT_EQ(times[0], static_cast<uint64_t>(st.st_mtime));
  EXPECT_EQ(times[1], std::nullopt);  // a folder
  EXPECT_EQ(times[2], std::nullopt);
  EXPECT_TRUE(times[3].has_value());
  EXPECT_EQ(cwds, std::vector<std::filesystem::path>{root});
  EXPECT_TRUE(probe_file_mtimes(local, "laptop", {}).empty());
}

TEST(RemoteFiles, ADeviceWithoutShAnswersThroughPowerShell) {
  std::vector<std::vector<std::string>> runs;
  const DeviceExec windows = [&](const std::string&, const std::filesystem::path& cwd,
                                 const std::vector<std::string>& argv) -> base::Result<core::ExecOutput> {
    runs.push_back(argv);
    EXPECT_EQ(cwd, "/");
    if (argv[0] == "sh") return base::Error("sh: not found");
    core::ExecOutput out;
    out.exit_code = 0;
    out.stdout_text = "1700000000\r\n\r\n";
    return out;
  };
  EXPECT_EQ(probe_file_mtimes(windows, "pc", {"/a.md", "/b.md"}), (Times{1700000000, std::nullopt}));
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[1][0], "powershell");
  EXPECT_EQ(runs[1][4], "/a.md");
  EXPECT_EQ(runs[0][3], "_");
  // Both failing: a time for no path.
  const DeviceExec broken = [](const std::string&, const std::filesystem::path&, const std::vector<std::string>&)
      -> base::Result<core::ExecOutput> { return base::Error("unreachable"); };
  EXPECT_EQ(probe_file_mtimes(broken, "pc", {"/a.md"}), (Times{std::nullopt}));
}

}  // namespace
}  // namespace mirvane::desktop
