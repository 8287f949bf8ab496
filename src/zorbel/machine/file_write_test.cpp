/*
 * Runs the write and edit handlers, and replace_file_contents directly, on real files in the
 * fixture's work folder. A typical test puts a file in place, makes one call, then compares the
 * reply or the full error text and reads the file back, because a refused call has to leave the
 * old bytes untouched. Many tests finish by looking for names containing ".zorbel-", which shows
 * that the temporary file was renamed or removed. Nearly all calls go through the blocking
 * handlers without a guard; one test goes through the awaitable ones.
 */
#include "zorbel/machine/file_write.h"

#include "base/base64.h"
#include "run_async.h"
#include "zorbel/base_names.h"
#include "zorbel/machine/file_read.h"
#include "zorbel/machine/file_tools_test_support.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zorbel {
namespace {

namespace fs = std::filesystem;
using testing::FileToolsTest;

class FileWriteTest : public FileToolsTest {
 protected:
  // Success becomes "<ok>", so a call that unexpectedly succeeds fails the text comparison with a
  // readable value. full() includes the added contexts, which the expected strings below rely on.
  static std::string err(const mirvane::base::Result<codec::Value>& r) {
    return r.ok() ? std::string("<ok>") : r.error().full();
  }
  static std::string err(const mirvane::base::Status& s) {
    return s.ok() ? std::string("<ok>") : s.error().full();
  }
  // `rest` is pasted unescaped after the path, so it is either empty or starts with a comma. That
  // lets a case leave out a field, give both or send null.
  auto write(const fs::path& p, const std::string& rest) {
    return fs_write_blocking(params("{\"path\":" + q(p) + rest + "}"));
  }
  // Builds the value directly instead of parsing JSON text, so old_text and new_text need no
  // escaping for line breaks or raw bytes.
  auto edit(const fs::path& p, const std::string& old_text, const std::string& new_text) {
    codec::Value v = codec::Value::object();
    v.set("path", p.string());
    v.set("old_text", old_text);
    v.set("new_text", new_text);
    return fs_edit_blocking(v);
  }
  // Names in `dir` that are not `keep`: leftovers of a replacement.
  static std::vector<std::string> leftovers(const fs::path& dir) {
    // Looks at direct entries only, which is enough because the temporary file is created in the
    // target's own folder.
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().filename().string().find(".zorbel-") != std::string::npos)
        out.push_back(e.path().filename().string());
    return out;
  }
};

TEST_F(FileWriteTest, WriteCreatesFoldersAndReportsSize) {
  fs::path p = work() / "a" / "b" / "c.txt";
  // The JSON parser turns the escape into the two bytes C3 A9, so five characters make 1 + 2 + 1 +
  // 1 + 1 = 6 bytes. The reply counts bytes, not characters.
  auto r = write(p, ",\"content\":\"h\\u00e9llo\"");
  ASSERT_TRUE(r.ok()) << err(r);
  EXPECT_EQ(r->find("size")->as_u64(), 6u);
  EXPECT_EQ(get(p), "h\xc3\xa9llo");
  r = write(p, ",\"content\":\"\"");
  ASSERT_TRUE(r.ok()) << err(r);
  EXPECT_EQ(r->find("size")->as_u64(), 0u);
  EXPECT_EQ(get(p), "");
  // The length is given because the data begins with a NUL, where a plain C string would end.
  std::string bin("\x00\x01\xff", 3);
  // A null content counts as absent, so this still provides exactly one of the two fields.
  r = write(p, ",\"content_base64\":\"" + mirvane::base::base64_encode(bin) + "\",\"content\":null");
  ASSERT_TRUE(r.ok()) << err(r);
  EXPECT_EQ(get(p), bin);
  // The array form, in declaration order.
  r = fs_write_blocking(params("[" + q(p) + ",null,\"arr\"]"));
  ASSERT_TRUE(r.ok()) << err(r);
  EXPECT_EQ(get(p), "arr");
  EXPECT_TRUE(leftovers(p.parent_path()).empty());
  // A new file gets the usual mode, less the umask.
  mode_t mask = ::umask(022);
  ::umask(mask);
  fs::path fresh = work() / "fresh";
  ASSERT_TRUE(write(fresh, ",\"content\":\"x\"").ok());
  struct stat st {};
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  // With a umask of 022 this expects 0644. The 0600 start is used only when a target already
  // exists.
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

// The replacement is written beside the file under "." + its name +
// ".zorbel-" + 32 lowercase hexadecimal digits, then renamed over it.
TEST_F(FileWriteTest, ReplacementIsWrittenUnderAHiddenRandomName) {
  fs::path p = work() / "named.txt";
  put(p, "old");
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  // The watch must be in place before the write. It asks for creations only, so the final rename,
  // which inotify reports as a move, adds no event.
  ASSERT_GE(::inotify_add_watch(watch, work().c_str(), IN_CREATE), 0);
  ASSERT_TRUE(write(p, ",\"content\":\"new\"").ok());
  std::vector<std::string> created;
  // The buffer is read through inotify_event pointers, so it needs that type's alignment.
  alignas(struct inotify_event) char buf[4096];
  // The descriptor is non-blocking: once the queue is drained read returns -1 and the loop ends
  // instead of hanging.
  for (ssize_t n; (n = ::read(watch, buf, sizeof buf)) > 0;)
    for (char* at = buf; at < buf + n;) {
      const auto* ev = reinterpret_cast<const struct inotify_event*>(at);
      if (ev->len > 0) created.emplace_back(ev->name);
      // Records vary in length: `len` counts the name with its NUL padding, so the next header
      // starts after both parts.
      at += sizeof(struct inotify_event) + ev->len;
    }
  ::close(watch);
  // One creation means the target was not created anew under its own name; only the temporary file
  // was.
  ASSERT_EQ(created.size(), 1u);
  const std::string prefix = ".named.txt.zorbel-";
  ASSERT_TRUE(created[0].starts_with(prefix)) << created[0];
  const std::string digits = created[0].substr(prefix.size());
  EXPECT_EQ(digits.size(), 32u) << created[0];
  EXPECT_EQ(digits.find_first_not_of("0123456789abcdef"), std::string::npos) << created[0];
  EXPECT_EQ(get(p), "new");
}

TEST_F(FileWriteTest, WriteRefusalsChangeNothing) {
  fs::path p = work() / "keep.txt";
  put(p, "original");
  // Each pair is the tail of the params and the start of the expected error: both fields, neither,
  // missing padding, and a character outside the alphabet.
  const std::pair<std::string, std::string> cases[] = {
      {",\"content\":\"a\",\"content_base64\":\"\"", "provide exactly one of content or content_base64"},
      {"", "provide exactly one of content or content_base64"},
      {",\"content_base64\":\"YQ\"", "content_base64 is not base64: "},
      {",\"content_base64\":\"Y@==\"", "content_base64 is not base64: "},
  };
  for (const auto& [rest, want] : cases) {
    SCOPED_TRACE(rest);
    // Compares only the length of `want`, since the Base64 errors go on with the decoder's reason.
    EXPECT_EQ(err(write(p, rest)).substr(0, want.size()), want);
    EXPECT_EQ(get(p), "original");
  }
  EXPECT_EQ(err(fs_write_blocking(params("{\"content\":\"x\"}"))),
            "fs.write params: missing field `path`");
  EXPECT_EQ(err(fs_write_blocking(params("{\"path\":\"x\",\"content\":\"x\"}"))),
            "path must be absolute or start with ~/: x");
  // A folder in the way: the rename fails and nothing is left behind.
  fs::create_directories(work() / "dir" / "inner");
  // A regular file cannot be renamed over a folder, so this fails after the temporary file has
  // been fully written and exercises the unlinkat cleanup.
  auto r = write(work() / "dir", ",\"content\":\"x\"");
  EXPECT_EQ(err(r).rfind("write " + (work() / "dir").string() + ": ", 0), 0u) << err(r);
  EXPECT_TRUE(leftovers(work()).empty());
  // "/" has no relative part, so it is refused before any folder is opened.
  EXPECT_EQ(err(replace_file_contents("/", "x")), "path has no parent directory");
  // A file where a folder should be created.
  r = write(p / "below", ",\"content\":\"x\"");
  EXPECT_EQ(err(r).rfind("create " + p.string() + ": ", 0), 0u) << err(r);
}

TEST_F(FileWriteTest, ReplacementKeepsModeAndOwner) {
  fs::path p = work() / "script.sh";
  put(p, "old");
  ASSERT_EQ(::chmod(p.c_str(), 0750), 0);
  // Giving a file away needs root, so ownership is checked only then. The ids differ from root's
  // 0, so keeping them takes the fchown of the temporary file.
  bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(p.c_str(), 4321, 8765), 0);
  }
  ASSERT_TRUE(write(p, ",\"content\":\"new\"").ok());
  ASSERT_TRUE(edit(p, "new", "newer").ok());
  struct stat st {};
  // lstat does not follow links, so a link left at the path would fail the regular file check.
  ASSERT_EQ(::lstat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  if (root) {
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 8765u);
  }
  EXPECT_EQ(get(p), "newer");
  EXPECT_TRUE(leftovers(work()).empty());
}

TEST_F(FileWriteTest, LinksWriteReplacesTheLinkEditFollowsIt) {
  fs::path target = work() / "target.txt";
  fs::path link = work() / "link.txt";
  put(target, "abc");
  fs::create_symlink(target, link);
  // Edit resolves the path with fs::canonical first, so the rename lands on target.txt. Write
  // passes the link's own path on, so the rename replaces the link.
  ASSERT_TRUE(edit(link, "b", "").ok());
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(get(target), "ac");
  ASSERT_TRUE(write(link, ",\"content\":\"plain\"").ok());
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_EQ(get(link), "plain");
  EXPECT_EQ(get(target), "ac");
}

TEST_F(FileWriteTest, EditFindsExactlyOneOccurrence) {
  fs::path p = work() / "e.txt";
  struct Case {
    // An empty want_error means the edit must succeed; want_file is the content expected after
    // either outcome.
    std::string file, old_text, new_text, want_error, want_file;
  };
  // The second search starts one character after the first match, not after its end, so overlaps
  // count: in "aaa", "aa" matches at 0 and again at 1. With two-byte characters the step is 2
  // bytes, and the second match is at 2. Line endings are compared as they are. The 0xff byte sits
  // at index 4, after "bad ", and is reported before old_text is searched for.
  const Case cases[] = {
      {"abc", "b", "", "", "ac"},
      {"whole", "whole", "new", "", "new"},
      {"aaa", "aa", "x", "old_text matches more than once; provide more context", "aaa"},
      {"a-b a-b", "a-b", "x", "old_text matches more than once; provide more context", "a-b a-b"},
      {"\xc3\xa9\xc3\xa9\xc3\xa9", "\xc3\xa9\xc3\xa9", "x",
       "old_text matches more than once; provide more context", "\xc3\xa9\xc3\xa9\xc3\xa9"},
      {"abc", "B", "x", "old_text was not found; read the file again", "abc"},
      {"line\r\nnext", "line\nnext", "x", "old_text was not found; read the file again",
       "line\r\nnext"},
      {"bad \xff byte", "bad", "x", "file is not UTF-8: invalid utf-8 sequence of 1 bytes from index 4",
       "bad \xff byte"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file + " / " + c.old_text);
    put(p, c.file);
    auto r = edit(p, c.old_text, c.new_text);
    if (c.want_error.empty()) {
      ASSERT_TRUE(r.ok()) << err(r);
      // The reply holds size and replacements and nothing else.
      ASSERT_EQ(r->as_object().size(), 2u);
      EXPECT_EQ(r->find("size")->as_u64(), c.want_file.size());
      EXPECT_EQ(r->find("replacements")->as_u64(), 1u);
    } else {
      EXPECT_EQ(err(r), c.want_error);
    }
    EXPECT_EQ(get(p), c.want_file);
  }
  // The empty old_text is reported although the path is relative too, because it is checked before
  // the path is resolved.
  EXPECT_EQ(err(edit("relative", "", "x")), "old_text must not be empty");
  // Edit never creates a file: fs::canonical already fails on a missing one.
  EXPECT_EQ(err(edit(work() / "missing", "a", "b")), "No such file or directory");
  EXPECT_FALSE(fs::exists(work() / "missing"));
  EXPECT_EQ(err(edit(work(), "a", "b")), "not a file: " + work().string());
  EXPECT_TRUE(leftovers(work()).empty());
}

TEST_F(FileWriteTest, EditRefusesAFileChangedBeforeItsReplacement) {
  fs::path p = work() / "race.txt";
  put(p, "first");
  struct stat st {};
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  FileSnapshot seen = file_snapshot_of(st);
  // Another program replaces the file after it was read ...
  put(work() / "other", "theirs");
  // The rename puts another inode at the path, so the snapshot no longer matches; the size differs
  // as well, 5 bytes against 6.
  fs::rename(work() / "other", p);
  EXPECT_EQ(err(replace_file_contents(p, "ours", nullptr, &seen)),
            "the file changed since it was read; read the file again");
  EXPECT_EQ(get(p), "theirs");
  // ... or rewrites it in place.
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  seen = file_snapshot_of(st);
  {
    int fd = ::open(p.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    // Appending keeps the inode but grows the file from 6 to 7 bytes, so the mismatch does not
    // depend on how finely the file system records times.
    ASSERT_EQ(::write(fd, "!", 1), 1);
    ::close(fd);
  }
  EXPECT_EQ(err(replace_file_contents(p, "ours", nullptr, &seen)),
            "the file changed since it was read; read the file again");
  EXPECT_EQ(get(p), "theirs!");
  EXPECT_TRUE(leftovers(work()).empty());
  // Unchanged, the same snapshot lets the replacement through.
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  seen = file_snapshot_of(st);
  EXPECT_TRUE(replace_file_contents(p, "ours", nullptr, &seen).ok());
  EXPECT_EQ(get(p), "ours");
}

TEST_F(FileWriteTest, SizeCapAppliesToTheNewContents) {
  // A sparse file one byte under the cap, ending in "x": valid UTF-8 (NUL
  // bytes) that an edit cannot grow past 100 MB.
  fs::path p = work() / "big";
  {
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kFileSizeLimit - 1)), 0);
    // This byte lands at offset kFileSizeLimit - 1 and brings the file to exactly the limit, which
    // edit still reads because only a larger size is refused.
    ASSERT_EQ(::pwrite(fd, "x", 1, static_cast<off_t>(kFileSizeLimit - 1)), 1);
    ::close(fd);
  }
  // Replacing "x" with "yy" adds one byte, so the new contents are one over the limit and
  // replace_file_contents refuses them before making a temporary file.
  EXPECT_EQ(err(edit(p, "x", "yy")), "file is larger than 100 MB");
  EXPECT_EQ(fs::file_size(p), kFileSizeLimit);
  EXPECT_EQ(err(replace_file_contents(work() / "n", std::string(kFileSizeLimit + 1, 'a'))),
            "file is larger than 100 MB");
  EXPECT_FALSE(fs::exists(work() / "n"));
  EXPECT_TRUE(leftovers(work()).empty());
}

TEST_F(FileWriteTest, AsyncHandlers) {
  fs::path p = work() / "async.txt";
  // The write has to finish before the edit is started, since the edit searches for the text it
  // wrote.
  auto w = mirvane::testing::run_async(
      fs_write(params("{\"path\":" + q(p) + ",\"content\":\"one two\"}")));
  ASSERT_TRUE(w.ok()) << err(w);
  codec::Value e = codec::Value::object();
  e.set("path", p.string());
  e.set("old_text", "two");
  e.set("new_text", "three");
  auto r = mirvane::testing::run_async(fs_edit(e));
  ASSERT_TRUE(r.ok()) << err(r);
  EXPECT_EQ(get(p), "one three");
}

}  // namespace
}  // namespace zorbel

namespace zorbel {
namespace {

TEST_F(FileWriteTest, NamesThatAreNotUtf8) {
  // A link with a plain name to a file whose name is not UTF-8: the edit
  // replaces that file through a temporary named "file", and messages show
  // the name with U+FFFD.
  const std::filesystem::path odd = work() / "caf\xe9.txt";
  put(odd, "abc");
  std::filesystem::create_symlink(odd, work() / "link.txt");
  // The request carries only the link's plain name; the odd name first appears when fs::canonical
  // resolves the link.
  auto r = edit(work() / "link.txt", "b", "B");
  ASSERT_TRUE(r.ok()) << err(r);
  EXPECT_EQ(get(odd), "aBc");
  // The fallback name still contains ".zorbel-", so this check would find it.
  EXPECT_TRUE(leftovers(work()).empty());
  std::filesystem::create_directories(work() / "dir\xff");
  std::filesystem::create_symlink(work() / "dir\xff", work() / "to-dir");
  EXPECT_EQ(err(edit(work() / "to-dir", "a", "b")),
            "not a file: " + work().string() + "/dir\xef\xbf\xbd");
}

}  // namespace
}  // namespace zorbel
