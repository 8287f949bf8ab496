/*
 * Checks the replies and error texts of fs.read by writing real files into a temporary folder and
 * reading them back. Most tests turn JSON text into params and call the blocking form on the
 * test's own thread; one goes through the awaitable form, and the last calls the UTF-8 describer
 * directly. Text windows are compared with fixed tables or with a plain in-memory model of lines,
 * Base64 replies are decoded first. Line marks outlive a single read within the process, so tests
 * that rewrite one path also check that old marks do no harm.
 */
#include "zorbel/machine/file_read.h"

#include "base/base64.h"
#include "run_async.h"
#include "zorbel/base_names.h"
#include "zorbel/machine/file_tools_test_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zorbel {
namespace {

namespace fs = std::filesystem;
using testing::FileToolsTest;

class FileReadTest : public FileToolsTest {
 protected:
  // Asks for a utf8 read. `extra` is pasted in as raw JSON right after the encoding, so it must be
  // empty or begin with a comma.
  mirvane::base::Result<codec::Value> text(const fs::path& p, const std::string& extra = "") {
    return fs_read_blocking(params("{\"path\":" + q(p) + ",\"encoding\":\"utf8\"" + extra + "}"));
  }
  // Gives success a text of its own, so that one string comparison covers both outcomes and a
  // failure prints the whole message, context included.
  static std::string err(const mirvane::base::Result<codec::Value>& r) {
    return r.ok() ? std::string("<ok>") : r.error().full();
  }
};

// One file and the reply expected for it. An empty `next` stands for the end of the file: a null
// next_offset and truncated false.
struct Window {
  const char* name;
  std::string file;
  std::string extra;  // more params after encoding
  std::string content;
  uint64_t lines;
  std::optional<uint64_t> next;
};

TEST_F(FileReadTest, TextWindowsFollowLineFeedsAndEndOfFile) {
  const std::string long_line(100'000, 'x');
  const Window cases[] = {
      {"empty file", "", "", "", 0, std::nullopt},
      {"end seen before the limit", "a\nb\n", ",\"limit\":2", "a\nb\n", 2, std::nullopt},
      {"limit stops before c", "a\nb\nc", ",\"limit\":2", "a\nb\n", 2, 3},
      {"continue at 3", "a\nb\nc", ",\"offset\":3", "c", 1, std::nullopt},
      {"no final line feed", "a\nb", "", "a\nb", 2, std::nullopt},
      {"offset past the end", "a\nb\n", ",\"offset\":9", "", 0, std::nullopt},
      {"first of two", "one\ntwo", ",\"limit\":1", "one\n", 1, 2},
      {"carriage returns kept", "a\r\nb\r\n", "", "a\r\nb\r\n", 2, std::nullopt},
      {"lone carriage return is no line end", "a\rb\nc", ",\"limit\":1", "a\rb\n", 1, 2},
      {"long line ends the window", "1\n2\n" + long_line + "\n4\n", "", "1\n2\n", 2, 3},
      {"long line before offset is skipped", long_line + "\nz\n", ",\"offset\":2", "z\n", 1,
       std::nullopt},
      {"bad bytes before offset are skipped", "\xff\xfe\nok\n", ",\"offset\":2", "ok\n", 1,
       std::nullopt},
      {"limit 10000 accepted", "a\n", ",\"limit\":10000", "a\n", 1, std::nullopt},
      {"array form", "a\nb\n", "", "a\nb\n", 2, std::nullopt},
  };
  // Every case rewrites the same path, so a line start remembered from one case must not move the
  // window of the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path p = work() / "f.txt";
    put(p, c.file);
    // The array form holds path, encoding, offset and limit in declaration order; the nulls leave
    // the last two at their defaults, 1 and 2000.
    auto r = std::string(c.name) == "array form"
                 ? fs_read_blocking(params("[" + q(p) + ",\"utf8\",null,null]"))
                 : text(p, c.extra);
    ASSERT_TRUE(r.ok()) << err(r);
    const codec::Value& v = *r;
    ASSERT_EQ(v.as_object().size(), 6u);
    EXPECT_EQ(v.as_object()[0].key, "content");
    EXPECT_EQ(v.find("content")->as_string(), c.content);
    // The size is that of the whole file, not of the returned window.
    EXPECT_EQ(v.find("size")->as_u64(), c.file.size());
    EXPECT_EQ(v.find("lines")->as_u64(), c.lines);
    if (c.next) {
      EXPECT_EQ(v.find("next_offset")->as_u64(), *c.next);
      EXPECT_TRUE(v.find("truncated")->as_bool());
    } else {
      EXPECT_TRUE(v.find("next_offset")->is_null());
      EXPECT_FALSE(v.find("truncated")->as_bool());
    }
  }
}

TEST_F(FileReadTest, TextLimitsAndLongLines) {
  fs::path p = work() / "f.txt";
  // Exactly 64 KiB with its line end comes back whole.
  std::string exact(65'535, 'y');
  // 65,535 letters and the line feed make 65,536 bytes, just the output limit. The reader refuses
  // a line only when its end lies past the limit, so this one still fits.
  exact += '\n';
  put(p, exact + "next\n");
  auto r = text(p);
  ASSERT_TRUE(r.ok()) << err(r);
  EXPECT_EQ(r->find("content")->as_string(), exact);
  EXPECT_EQ(r->find("next_offset")->as_u64(), 2u);

  put(p, "1\n2\n" + std::string(100'000, 'x') + "\n");
  EXPECT_EQ(err(text(p, ",\"offset\":3")), "line 3 exceeds the 64 KiB text output limit");
  // A line longer than the window with no line end at all (the end of file
  // reached while gathering it).
  put(p, std::string(70'000, 'q'));
  EXPECT_EQ(err(text(p)), "line 1 exceeds the 64 KiB text output limit");
}

// The lines of `text`, each with its line feed.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  for (size_t at = 0; at < text.size();) {
    // Without a further line feed, find gives npos and the minimum falls back to the last byte.
    // For "a\nb" with `at` 2 that is index 2, so `end` is 3 and the last line is "b".
    size_t end = std::min(text.find('\n', at), text.size() - 1) + 1;
    out.push_back(text.substr(at, end - at));
    at = end;
  }
  return out;
}

// What a window from line `offset` holds: at most `limit` whole lines
// within 64 KiB.
std::string window_of(const std::vector<std::string>& lines, size_t offset, size_t limit) {
  std::string out;
  for (size_t i = offset - 1; i < lines.size() && i < offset - 1 + limit; ++i) {
    // A line that does not fit whole ends the window, even if a shorter one follows. An overlong
    // first line would give an empty text here where the reader fails; the lines built below have
    // at most 3,001 bytes.
    if (out.size() + lines[i].size() > kTextOutputLimit) break;
    out += lines[i];
  }
  return out;
}

TEST_F(FileReadTest, PagedWindowsHoldTheFileAsItIsNow) {
  // Lines of many lengths, some across the 64 KiB reads and the output limit.
  std::string before;
  for (size_t i = 0; before.size() < 400'000; ++i)
    before += std::string(1 + (i * 7919) % 3000, static_cast<char>('a' + i % 26)) + "\n";
  // The same size, every line start but the first one byte further on.
  std::string after = "a" + before;
  after.erase(after.size() - 2, 1);
  ASSERT_EQ(after.size(), before.size());
  // Holds only if the last line has at least two letters. The erase then removed one of several,
  // and both texts have the same number of lines.
  ASSERT_EQ(before[before.size() - 2], before[before.size() - 3]);

  fs::path p = work() / "paged.txt";
  put(p, before);
  const auto lines = lines_of(before);
  std::string paged;
  // Follows next_offset as a caller would, until it is null. Each reply notes where the next line
  // starts, so later windows can begin at that mark instead of at byte 0.
  for (uint64_t offset = 1;;) {
    SCOPED_TRACE(offset);
    auto r = text(p, ",\"limit\":50,\"offset\":" + std::to_string(offset));
    ASSERT_TRUE(r.ok()) << err(r);
    ASSERT_EQ(r->find("content")->as_string(), window_of(lines, offset, 50));
    paged += r->find("content")->as_string();
    if (r->find("next_offset")->is_null()) break;
    offset = r->find("next_offset")->as_u64();
  }
  // The joined windows must give the file again, with no line lost or repeated where two windows
  // meet.
  EXPECT_EQ(paged, before);

  // Windows asked for out of order, before and after the file changed in place.
  for (const std::string* now : {&before, &after}) {
    put(p, *now);
    const auto now_lines = lines_of(*now);
    // Jumps between the end and the beginning, so that windows start both after and before the
    // lines already noted. From the last line, a limit of 3 yields just one line.
    for (size_t offset : {now_lines.size(), size_t{2}, size_t{77}, now_lines.size() - 1, size_t{1}, size_t{150}}) {
      SCOPED_TRACE(offset);
      auto r = text(p, ",\"limit\":3,\"offset\":" + std::to_string(offset));
      ASSERT_TRUE(r.ok()) << err(r);
      EXPECT_EQ(r->find("content")->as_string(), window_of(now_lines, offset, 3));
    }
  }
}

TEST_F(FileReadTest, ReturnedTextMustBeUtf8) {
  fs::path p = work() / "f.txt";
  put(p, "fine\nbad \xc3\x28 here\n");
  // "fine\n" is 5 bytes and "bad " 4, so the bad byte has index 9. 0xC3 needs a continuation byte
  // and 0x28 is none, which leaves a bad sequence of 1 byte.
  EXPECT_EQ(err(text(p)),
            "file is not UTF-8; use encoding base64: invalid utf-8 sequence of 1 bytes from index 9");
  put(p, "cut \xe2\x82");
  // 0xE2 begins a sequence of three bytes, but the text ends after two valid ones, hence
  // "incomplete" and not "invalid".
  EXPECT_EQ(err(text(p)),
            "file is not UTF-8; use encoding base64: incomplete utf-8 byte sequence from index 4");
  EXPECT_EQ(err(text(p, ",\"limit\":1,\"offset\":2")).substr(0, 6), "<ok>");
}

TEST_F(FileReadTest, ParameterErrorsInTheirOrder) {
  fs::path p = work() / "f.txt";
  put(p, "a\n");
  const std::string path = q(p);
  // Where a request has two faults, the row fixes which one is reported: "rel/x" with encoding
  // "nope" fails on the path, because the path is resolved before the encoding is looked at.
  const std::pair<std::string, std::string> cases[] = {
      {"{}", "fs.read params: missing field `path`"},
      {"{\"path\":" + path + ",\"offset\":1,\"offset\":2,\"encoding\":\"utf8\"}",
       "fs.read params: duplicate field `offset`"},
      {"{\"path\":\"rel/x\",\"encoding\":\"nope\"}", "path must be absolute or start with ~/: rel/x"},
      {"{\"path\":\"~\"}", "path must be absolute or start with ~/: ~"},
      {"{\"path\":\"~\\\\x\"}", "path must be absolute or start with ~/: ~\\x"},
      {"{\"path\":\"\"}", "path must be absolute or start with ~/: "},
      {"{\"path\":\"/a\\u0000b\"}", "invalid path"},
      {"{\"path\":" + path + ",\"encoding\":\"UTF8\"}", "encoding must be `base64` or `utf8`"},
      {"{\"path\":" + path + ",\"offset\":2}", "offset and limit require encoding `utf8`"},
      {"{\"path\":" + path + ",\"encoding\":\"base64\",\"limit\":2}",
       "offset and limit require encoding `utf8`"},
      {"{\"path\":" + path + ",\"encoding\":\"utf8\",\"offset\":0}",
       "offset is 1-based; limit must be 1..10000"},
      {"{\"path\":" + path + ",\"encoding\":\"utf8\",\"limit\":0}",
       "offset is 1-based; limit must be 1..10000"},
      {"{\"path\":" + path + ",\"encoding\":\"utf8\",\"limit\":10001}",
       "offset is 1-based; limit must be 1..10000"},
      {"{\"path\":\"/definitely/missing/file\",\"encoding\":\"utf8\"}", "No such file or directory"},
      // Both encodings give the system's text alone.
      {"{\"path\":\"/definitely/missing/file\"}", "No such file or directory"},
  };
  for (const auto& [json, want] : cases) {
    SCOPED_TRACE(json);
    EXPECT_EQ(err(fs_read_blocking(params(json))), want);
  }
  // Wrong types fail in the reader, under the method's context.
  for (const char* json : {"{\"path\":5}", "{\"path\":\"/x\",\"offset\":-1}",
                           "{\"path\":\"/x\",\"offset\":1.5}", "[\"/x\",null]"}) {
    SCOPED_TRACE(json);
    // Searching backwards from position 0 can match only at the very start, so this checks the
    // prefix and leaves the reader's own wording open.
    EXPECT_EQ(err(fs_read_blocking(params(json))).rfind("fs.read params: ", 0), 0u);
  }
}

TEST_F(FileReadTest, HomeRelativePaths) {
  // The fixture points HOME at this folder, which is what "~/" must resolve to.
  put(user() / "notes.txt", "hi\n");
  auto r = fs_read_blocking(params("{\"path\":\"~/notes.txt\",\"encoding\":\"utf8\"}"));
  ASSERT_TRUE(r.ok()) << err(r);
  EXPECT_EQ(r->find("content")->as_string(), "hi\n");
  // "~/" alone is the home folder itself: a folder, so not a file.
  EXPECT_EQ(err(fs_read_blocking(params("{\"path\":\"~/\",\"encoding\":\"utf8\"}"))),
            "not a file: " + user().string());
}

TEST_F(FileReadTest, Base64WholeFileAndSizeCap) {
  fs::path p = work() / "bin";
  std::string bytes;
  // All 256 byte values, so zero bytes and bytes that are not UTF-8 must survive the round trip.
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  put(p, bytes);
  auto r = fs_read_blocking(params("{\"path\":" + q(p) + "}"));
  ASSERT_TRUE(r.ok()) << err(r);
  EXPECT_EQ(r->as_object()[0].key, "content_base64");
  EXPECT_EQ(*mirvane::base::base64_decode(r->find("content_base64")->as_string()), bytes);
  EXPECT_EQ(r->find("size")->as_u64(), 256u);

  // A sparse file of exactly 100 MB is read; one byte more is refused by
  // its size before anything is read.
  fs::path big = work() / "sparse";
  {
    int fd = ::open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // Extending the file this way fills it with zeros without writing 100 MB.
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kFileSizeLimit)), 0);
    ::close(fd);
  }
  auto whole = fs_read_blocking(params("{\"path\":" + q(big) + ",\"encoding\":\"base64\"}"));
  ASSERT_TRUE(whole.ok()) << err(whole);
  EXPECT_EQ(whole->find("size")->as_u64(), kFileSizeLimit);
  // Base64 turns every 3 bytes, the last group padded, into 4 characters: 104,857,600 bytes make
  // 34,952,534 groups and 139,810,136 characters.
  EXPECT_EQ(whole->find("content_base64")->as_string().size(), (kFileSizeLimit + 2) / 3 * 4);
  ASSERT_EQ(::truncate(big.c_str(), static_cast<off_t>(kFileSizeLimit + 1)), 0);
  // The path in the message shows that the size check before opening refused the file; the check
  // after reading gives the same text without a path.
  EXPECT_EQ(err(fs_read_blocking(params("{\"path\":" + q(big) + "}"))),
            "file is larger than 100 MB: " + big.string());
  // Text reads have no size cap: a far offset streams past the zeros.
  auto far = text(big, ",\"offset\":2");
  ASSERT_TRUE(far.ok()) << err(far);
  EXPECT_EQ(far->find("lines")->as_u64(), 0u);
  EXPECT_EQ(far->find("size")->as_u64(), kFileSizeLimit + 1);
  EXPECT_EQ(err(text(big)), "line 1 exceeds the 64 KiB text output limit");
}

// A byte bound reads only the first bytes of a file, says whether more
// followed, and lifts the 100 MB refusal since no more than the bound is
// read.
TEST_F(FileReadTest, Base64ReadsStopAtTheirByteBound) {
  fs::path p = work() / "ten";
  put(p, "0123456789");
  struct Case {
    const char* extra;
    const char* content;
    bool truncated;
  };
  // The reader asks for one byte more than the bound to learn whether anything follows. With bound
  // 9 it gets 10 bytes, cuts to 9 and says truncated; with 10 it asks for 11, gets 10 and does
  // not. Bound 0 still reads one byte, so it reports truncated with empty content.
  const Case cases[] = {
      {",\"max_bytes\":4", "0123", true},
      {",\"max_bytes\":9", "012345678", true},
      {",\"max_bytes\":10", "0123456789", false},
      {",\"max_bytes\":11,\"encoding\":\"base64\"", "0123456789", false},
      {",\"max_bytes\":0", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extra);
    auto r = fs_read_blocking(params("{\"path\":" + q(p) + c.extra + "}"));
    ASSERT_TRUE(r.ok()) << err(r);
    EXPECT_EQ(*mirvane::base::base64_decode(r->find("content_base64")->as_string()), c.content);
    // With a bound, the size counts the returned bytes, not those of the file: 4 in the first row,
    // though the file has 10.
    EXPECT_EQ(r->find("size")->as_u64(), std::string_view(c.content).size());
    EXPECT_EQ(r->find("truncated")->as_bool(), c.truncated);
  }
  EXPECT_EQ(err(fs_read_blocking(params("{\"path\":" + q(p) + ",\"encoding\":\"utf8\",\"max_bytes\":4}"))),
            "max_bytes requires encoding `base64`");
  // This key is checked apart from the record's fields, so its message has no "fs.read params"
  // context.
  for (const char* bad : {"-1", "\"4\"", "1.5"})
    EXPECT_EQ(err(fs_read_blocking(params("{\"path\":" + q(p) + ",\"max_bytes\":" + bad + "}"))),
              "max_bytes must be a non-negative integer")
        << bad;

  fs::path big = work() / "sparse";
  {
    int fd = ::open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kFileSizeLimit + 1)), 0);
    ::close(fd);
  }
  // The file is one byte over the cap and would be refused without a bound. The bound skips that
  // refusal but cannot raise the cap, since the smaller of the two is used.
  auto head = fs_read_blocking(params("{\"path\":" + q(big) + ",\"max_bytes\":5}"));
  ASSERT_TRUE(head.ok()) << err(head);
  EXPECT_EQ(head->find("size")->as_u64(), 5u);
  EXPECT_TRUE(head->find("truncated")->as_bool());
}

TEST_F(FileReadTest, OnlyRegularFiles) {
  fs::path fifo = work() / "fifo";
  // Opening a pipe for reading can wait until someone writes to it. The file type is checked
  // before the open, so the read fails at once.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const fs::path& p : {work(), fifo}) {
    SCOPED_TRACE(p.string());
    EXPECT_EQ(err(text(p)), "not a file: " + p.string());
    EXPECT_EQ(err(fs_read_blocking(params("{\"path\":" + q(p) + "}"))), "not a file: " + p.string());
  }
  // A link to a file is followed.
  put(work() / "target", "t\n");
  fs::create_symlink(work() / "target", work() / "link");
  auto r = text(work() / "link");
  ASSERT_TRUE(r.ok()) << err(r);
  EXPECT_EQ(r->find("content")->as_string(), "t\n");
}

TEST_F(FileReadTest, AsyncHandlerRunsOnThePool) {
  put(work() / "a", "x\ny\n");
  auto r = mirvane::testing::run_async(
      fs_read(params("{\"path\":" + q(work() / "a") + ",\"encoding\":\"utf8\",\"limit\":1}")));
  ASSERT_TRUE(r.ok()) << err(r);
  EXPECT_EQ(r->find("content")->as_string(), "x\n");
}

TEST(Utf8ErrorDescription, NamesTheFirstBadSequence) {
  EXPECT_EQ(utf8_error_description("plain ascii \xc3\xa9"), std::nullopt);
  // 0xFF can begin no sequence, so no valid beginning is found and the length is reported as 1.
  EXPECT_EQ(*utf8_error_description("ab\xff"), "invalid utf-8 sequence of 1 bytes from index 2");
  // 0xE2 0x82 is a valid beginning that "x" breaks off, so both bytes count as the bad sequence.
  EXPECT_EQ(*utf8_error_description("\xe2\x82x"), "invalid utf-8 sequence of 2 bytes from index 0");
  // After 0xED the second byte may be at most 0x9F, since higher ones would encode surrogates.
  // 0xA0 is therefore refused and only the first byte counts.
  EXPECT_EQ(*utf8_error_description("\xed\xa0\x80"), "invalid utf-8 sequence of 1 bytes from index 0");
  // 0xF0 calls for four bytes and the text ends after three good ones, starting at index 2.
  EXPECT_EQ(*utf8_error_description("ok\xf0\x9f\x98"), "incomplete utf-8 byte sequence from index 2");
}

}  // namespace
}  // namespace zorbel
