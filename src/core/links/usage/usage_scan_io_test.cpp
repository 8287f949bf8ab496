/*
 * Pins down how usage logs are found and read: timestamps and counts out of parsed JSON, lines and
 * whole files under a size cap, file stems, and the walk that collects session files. Most tests
 * run a table of inputs against the wanted result, with a trace naming the row that failed.
 * Readers get real temporary files, written and then rewound, so block borders and file ends
 * behave as in use. The walk runs over a directory tree built for it, links included.
 */
#include "core/links/usage/usage_scan_io.h"

#include "base/codec/codec.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <fstream>
#include <utility>

namespace mirvane::core {
namespace {

namespace codec = base::codec;
namespace fs = std::filesystem;

// Integers up to 10000000000 are seconds and larger ones milliseconds, divided by 1000 with the
// rest dropped: 10000000000 stays as it is, 10000000001 becomes 10000000. Text must carry a zone,
// and its offset is taken out: +02:00 lowers the result by 7200, -03:30 raises it by 12600. A
// number written with a fraction gives none, even 5.0, and so does one above the int64_t range.
TEST(UsageTimestamp, Forms) {
  const int64_t midnight_2025 = 1735689600;
  struct Case {
    const char* json;
    std::optional<int64_t> want;
  } cases[] = {
      {R"("2025-01-01T00:00:00Z")", midnight_2025},
      {R"("2025-01-01t00:00:00.999z")", midnight_2025},
      {R"(1735689600000)", midnight_2025},
      {R"(1735689600123)", midnight_2025},
      {R"(1735689600)", midnight_2025},
      {R"(10000000000)", 10000000000},
      {R"(10000000001)", 10000000},
      {R"(-5)", -5},
      {R"("2025-01-01 00:00:00+02:00")", midnight_2025 - 7200},
      {R"("2025-01-01T00:00:00-03:30")", midnight_2025 + 12600},
      {R"("2025-01-01T00:00:00")", std::nullopt},
      {R"("2025-01-01")", std::nullopt},
      {R"("2025-02-30T00:00:00Z")", std::nullopt},
      {R"("yesterday")", std::nullopt},
      {R"(1735689600.5)", std::nullopt},
      {R"(5.0)", std::nullopt},
      {R"(9223372036854775808)", std::nullopt},
      {R"(18446744073709551615)", std::nullopt},
      {R"(9223372036854775807)", 9223372036854775},
      {R"(null)", std::nullopt},
      {R"(true)", std::nullopt},
      {R"([1735689600])", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto v = codec::parse(c.json);
    // ASSERT, not EXPECT: the next line dereferences the parsed value, which exists only after a
    // good parse.
    ASSERT_TRUE(v.ok());
    EXPECT_EQ(read_usage_timestamp(&*v), c.want);
  }
  EXPECT_EQ(read_usage_timestamp(nullptr), std::nullopt);
}

// The written form decides, not the value: 5.0 and 1e3 are whole numbers and still count as 0. The
// largest uint64_t comes through unchanged, so the count never passes through a signed or floating
// type that would bend it.
TEST(UsageCount, OnlyNonNegativeIntegersCount) {
  struct Case {
    const char* json;
    uint64_t want;
  } cases[] = {
      {"0", 0},      {"42", 42},       {"18446744073709551615", 18446744073709551615ull},
      {"-1", 0},     {"1.5", 0},       {"5.0", 0},
      {"1e3", 0},    {R"("12")", 0},   {"null", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto v = codec::parse(c.json);
    ASSERT_TRUE(v.ok());
    EXPECT_EQ(usage_count(&*v), c.want);
  }
  EXPECT_EQ(usage_count(nullptr), 0u);
}

// The lines `reader` gives, and how it stopped.
std::pair<std::vector<std::string>, JsonlLineReader::Step> read_all(const std::string& bytes,
                                                                    size_t max_line) {
  std::FILE* f = std::tmpfile();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  // A stream that was just written must be repositioned before it is read; this also takes the
  // reader back to the first byte.
  std::rewind(f);
  JsonlLineReader reader(f, max_line);
  std::vector<std::string> lines;
  std::string line;
  // Declared outside the loop because the step that ends it, End or Error, is half of the result.
  JsonlLineReader::Step step;
  while ((step = reader.next(line)) == JsonlLineReader::Step::Line) lines.push_back(line);
  // The stream stays this function's to close, after the reader's last call.
  std::fclose(f);
  return {lines, step};
}

TEST(JsonlLineReader, LinesEndingsCapsAndBadText) {
  using Step = JsonlLineReader::Step;
  // With 8192-byte blocks, 20000 bytes reach into a third one. The same text serves twice: whole
  // under a cap of 100000, skipped under a cap of 10000.
  const std::string big(20000, 'x');  // crosses several 8 KiB blocks
  struct Case {
    const char* name;
    std::string bytes;
    size_t max_line;
    std::vector<std::string> want;
    Step end;
  } cases[] = {
      {"plain", "a\nb\n", 100, {"a", "b"}, Step::End},
      {"crlf and a last line without ending", "a\r\nb", 100, {"a", "b"}, Step::End},
      {"empty lines are lines", "\n\na\n", 100, {"", "", "a"}, Step::End},
      {"a long line across blocks", big + "\nz\n", 100000, {big, "z"}, Step::End},
      {"an overlong line is passed over", "a\n" + big + "\nz\n", 10000, {"a", "z"}, Step::End},
      {"an overlong last line", "a\n" + big, 10000, {"a"}, Step::End},
      {"not UTF-8 ends the file", "a\n\xff\xfe\nz\n", 100, {"a"}, Step::Error},
      {"a truncated character ends the file", "a\n\xe2\x82\nz\n", 100, {"a"}, Step::Error},
      {"UTF-8 text", "\xe2\x82\xac\n", 100, {"\xe2\x82\xac"}, Step::End},
      {"empty file", "", 100, {}, Step::End},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [lines, end] = read_all(c.bytes, c.max_line);
    EXPECT_EQ(lines, c.want);
    EXPECT_EQ(end, c.end);
  }
}

// Uses the reader's default cap. The middle line is 65 blocks of 1048576 bytes, 1 MiB over the 64
// MiB of the name; it must vanish without ending the read, so that "last" still arrives.
TEST(JsonlLineReader, ALineOverSixtyFourMebibytesIsPassedOver) {
  std::FILE* f = std::tmpfile();
  std::fputs("first\n", f);
  const std::string block(1 << 20, 'x');
  for (int i = 0; i < 65; ++i) std::fwrite(block.data(), 1, block.size(), f);
  std::fputs("\nlast\n", f);
  std::rewind(f);
  JsonlLineReader reader(f);
  std::vector<std::string> lines;
  std::string line;
  while (reader.next(line) == JsonlLineReader::Step::Line) lines.push_back(line);
  std::fclose(f);
  EXPECT_EQ(lines, (std::vector<std::string>{"first", "last"}));
}

// The cap is inclusive: 100000 bytes under a cap of 100000 come back whole. One byte too many
// gives none, not a shortened text.
TEST(ReadWholeCapped, UpToTheCap) {
  for (size_t size : {size_t{0}, size_t{10}, size_t{100000}}) {
    std::FILE* f = std::tmpfile();
    const std::string text(size, 'a');
    std::fwrite(text.data(), 1, text.size(), f);
    std::rewind(f);
    EXPECT_EQ(read_whole_capped(f, 100000), text);
    std::rewind(f);
    // For an empty file size - 1 would wrap round to the largest size_t and test no cap at all.
    if (size > 0) {
      EXPECT_EQ(read_whole_capped(f, size - 1), std::nullopt);
    }
    std::fclose(f);
  }
}

// Only the last dot cuts, so x.tar.jsonl keeps x.tar, and a name whose only dot comes first stays
// whole. The byte 0xff is replaced by U+FFFD, which leaves the stem valid UTF-8.
TEST(UsageFileStem, BeforeTheLastDot) {
  struct Case {
    const char* path;
    const char* want;
  } cases[] = {
      {"/a/rollout-1.jsonl", "rollout-1"},
      {"/a/x.tar.jsonl", "x.tar"},
      {"/a/.jsonl", ".jsonl"},
      {"/a/plain", "plain"},
      {"/a/bad\xff.jsonl", "bad\xef\xbf\xbd"},
  };
  for (const auto& c : cases) EXPECT_EQ(usage_file_stem(c.path), c.want) << c.path;
}

// Creates the file and its parent directories; a negative time leaves the write time at the moment
// of creation.
void touch(const fs::path& p, int64_t unix_seconds = -1) {
  fs::create_directories(p.parent_path());
  // The temporary stream closes at the end of this statement, so no late flush can overwrite the
  // time set below.
  std::ofstream(p) << "{}\n";
  if (unix_seconds >= 0) {
    auto sys = std::chrono::system_clock::time_point(std::chrono::seconds(unix_seconds));
    fs::last_write_time(p, std::chrono::file_clock::from_sys(sys));
  }
}

TEST(CollectSessionFiles, DepthLinksExtensionsAndAge) {
  mirvane::testing::TempDir dir;
  const fs::path root = dir.path() / "sessions";
  touch(root / "top.jsonl");
  touch(root / "a" / "b" / "deep.jsonl");
  touch(root / "a" / "b" / "c" / "deeper.jsonl");
  touch(root / "a" / "old.jsonl", 1000);
  touch(root / "a" / "other.json");
  touch(root / "a" / "upper.JSONL");
  touch(root / "a" / ".jsonl");
  touch(dir.path() / "outside" / "secret.jsonl");
  // The links lead to a matching file outside the root and back to the root itself. Following them
  // would leave the tree or list files twice.
  fs::create_directory_symlink(dir.path() / "outside", root / "linked-dir");
  fs::create_symlink(dir.path() / "outside" / "secret.jsonl", root / "linked.jsonl");
  fs::create_directory_symlink(root, root / "a" / "loop");

  auto names = [&](int depth, int64_t since) {
    std::vector<fs::path> out;
    collect_session_files(root, "jsonl", since, out, depth);
    std::vector<std::string> rel;
    // relative() resolves links, so a followed linked.jsonl would show up as
    // ../outside/secret.jsonl and still break the comparison.
    for (const auto& p : out) rel.push_back(fs::relative(p, root).generic_string());
    // Directory iteration has no fixed order.
    std::sort(rel.begin(), rel.end());
    return rel;
  };
  using V = std::vector<std::string>;
  // Depth counts directory levels: 0 lists nothing, 1 the root's own files, and 3 reaches a/b but
  // not a/b/c.
  EXPECT_EQ(names(0, 0), V{});
  EXPECT_EQ(names(1, 0), V{"top.jsonl"});
  EXPECT_EQ(names(3, 0), (V{"a/b/deep.jsonl", "a/old.jsonl", "top.jsonl"}));
  EXPECT_EQ(names(4, 0), (V{"a/b/c/deeper.jsonl", "a/b/deep.jsonl", "a/old.jsonl", "top.jsonl"}));
  // The cut at 2000 drops old.jsonl, whose write time is 1000.
  EXPECT_EQ(names(4, 2000), (V{"a/b/c/deeper.jsonl", "a/b/deep.jsonl", "top.jsonl"}));

  std::vector<fs::path> none;
  // A missing root and a root that is a file both add nothing and do not throw.
  collect_session_files(dir.path() / "missing", "jsonl", 0, none, 6);
  collect_session_files(root / "top.jsonl", "jsonl", 0, none, 6);
  EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace mirvane::core
