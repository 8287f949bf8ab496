/*
 * Checks the rules that decide what the editor shows for a file and what a save writes back:
 * language choice, content checks, text form conversion and the decoding of remote replies. The
 * inputs are built in memory, so no file or connection is needed. Table-driven cases print their
 * input on failure, which tells the broken row.
 */
#include "desktop/editor/file_content.h"

#include "base/base64.h"
#include "base/codec/codec.h"
#include "base/codec/value.h"
#include "desktop/editor/file_language.h"
#include "desktop/editor/remote_files.h"

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

// Whole names match in any case but extensions only in lower case, hence "make" for "Makefile" and
// "text" for "x.HPP". "verylongext" is over the 8-byte extension limit, and "dir/" has an empty
// file name.
TEST(FileLanguage, NamesAndExtensions) {
  const std::pair<const char*, const char*> cases[] = {
      {"/p/src/main.rs", "rust"},    {"/p/Makefile", "make"},     {"/p/GNUmakefile", "make"},
      {"/p/Cargo.lock", "toml"},     {"/home/u/.bashrc", "bash"}, {"a/b.tsx", "tsx"},
      {"x.HPP", "text"},             {"x.hpp", "cpp"},            {"notes", "text"},
      {"x.verylongext", "text"},     {"x.patch", "diff"},         {"x.svg", "html"},
      {"x.jsonc", "json"},           {"x.pyi", "python"},         {"dir/", "text"},
  };
  for (const auto& [path, language] : cases) EXPECT_EQ(language_for_file_name(path), language) << path;
}

TEST(FileContent, BinaryUtf8AndEmptyChecks) {
  // Index 8191 is the last byte probed and 8192 the first one past it, so the two strings pin both
  // sides of the limit.
  std::string at_8191(8192, 'a');
  at_8191[8191] = '\0';
  EXPECT_EQ(file_text_from_bytes(at_8191), FileContent::message("Binary file is not displayed"));
  std::string at_8192(9000, 'a');
  at_8192[8192] = '\0';
  EXPECT_TRUE(file_text_from_bytes(at_8192).is_text());
  EXPECT_EQ(file_text_from_bytes(""), FileContent::text(""));
  // 0xC3 opens a two-byte sequence that the end of the input cuts off.
  EXPECT_EQ(file_text_from_bytes("caf\xC3"), FileContent::message("File is not valid UTF-8"));
  EXPECT_EQ(file_text_from_bytes("\xED\xA0\x80"), FileContent::message("File is not valid UTF-8"));  // a surrogate
  EXPECT_EQ(file_text_from_bytes("h\xC3\xA9"), FileContent::text("h\xC3\xA9"));
}

TEST(FileContent, TooLargeTextRoundsDownToWholeMiB) {
  EXPECT_EQ(file_too_large_text(kMaxOpenBytes + 1), "File is too large to open (8 MB)");
  EXPECT_EQ(file_too_large_text(9'000'000), "File is too large to open (8 MB)");
  // (2^64 - 1) / 2^20 rounds down to 2^44 - 1, the number shown, so the largest size must not
  // overflow on the way.
  EXPECT_EQ(file_too_large_text(UINT64_MAX), "File is too large to open (17592186044415 MB)");
}

// The file holding only the mark gives an empty editor text, yet its form still lets a save
// restore the three bytes. In "\r\n" the line feed is at index 1, the lowest place where a "\r"
// can precede it.
TEST(FileContent, TextFormsRoundTrip) {
  struct Case {
    std::string file;
    TextForm form;
    std::string editor;
  };
  const Case cases[] = {
      {"a\nb\n", {false, false}, "a\nb\n"},
      {"a\r\nb\r\n", {false, true}, "a\nb\n"},
      {"\xEF\xBB\xBFx\r\ny", {true, true}, "x\ny"},
      {"\xEF\xBB\xBF", {true, false}, ""},
      {"no end", {false, false}, "no end"},
      {"\r\n", {false, true}, "\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_form_of(c.file), c.form) << c.file;
    EXPECT_EQ(editor_text_of(c.file), c.editor) << c.file;
    EXPECT_EQ(file_bytes_of(c.editor, c.form), c.file) << c.file;
  }
  // Mixed ends are written with the first one.
  const std::string mixed = "a\r\nb\nc";
  // The bare "\n" after b comes back as "\r\n", so mixed files do not round-trip byte for byte.
  EXPECT_EQ(file_bytes_of(editor_text_of(mixed), text_form_of(mixed)), "a\r\nb\r\nc");
}

// A size counts only beside "exists":true and as a non-negative number. Zero is a real size,
// distinct from none, and the largest 64-bit value must come through parsing exactly.
TEST(RemoteFiles, SizesOfStatReplies) {
  const std::pair<const char*, std::optional<uint64_t>> cases[] = {
      {R"({"exists":true,"is_file":true,"size":1234})", 1234},
      {R"({"exists":true,"size":18446744073709551615})", UINT64_MAX},
      {R"({"exists":true,"size":0})", 0},
      {R"({"exists":false})", std::nullopt},
      {R"({"exists":false,"size":5})", std::nullopt},
      {R"({"exists":true})", std::nullopt},
      {R"({"exists":true,"size":-5})", std::nullopt},
      {R"({"exists":true,"size":"12"})", std::nullopt},
      {R"({"size":12})", std::nullopt},
      {R"([])", std::nullopt},
  };
  for (const auto& [reply, size] : cases)
    EXPECT_EQ(size_of_stat_reply(base::codec::parse(reply).value()), size) << reply;
}

TEST(RemoteFiles, ReadReplies) {
  auto reply = [](base::codec::Value content) {
    base::codec::Value v = base::codec::Value::object();
    v.set("content_base64", std::move(content));
    return v;
  };
  EXPECT_EQ(content_of_read_reply(reply(base::codec::Value(base::base64_encode("hi\n")))), FileContent::text("hi\n"));
  // No member, or not a string: the empty text, an empty file.
  EXPECT_EQ(content_of_read_reply(base::codec::Value::object()), FileContent::text(""));
  EXPECT_EQ(content_of_read_reply(reply(base::codec::Value(uint64_t{7}))), FileContent::text(""));
  // Padding missing, or not canonical.
  EXPECT_FALSE(content_of_read_reply(reply(base::codec::Value("aGk"))).is_text());
  // Two bytes fill 16 of the 18 bits in three characters, and the spare two must be zero. "k"
  // stands for 36 (100100) and passes; "l" is 37 (100101) and does not.
  EXPECT_FALSE(content_of_read_reply(reply(base::codec::Value("aGl="))).is_text());
  // The explicit length keeps the zero byte; built from the literal alone, the string would end at
  // "a".
  EXPECT_EQ(content_of_read_reply(reply(base::codec::Value(base::base64_encode(std::string("a\0b", 3))))),
            FileContent::message("Binary file is not displayed"));
  // A file that grew past the limit after the probe.
  const std::string big(kMaxOpenBytes + 1, 'x');
  EXPECT_EQ(content_of_read_reply(reply(base::codec::Value(base::base64_encode(big)))),
            FileContent::message("File is too large to open (8 MB)"));
  // The limit is inclusive: exactly 8,388,608 decoded bytes still open.
  const std::string limit(kMaxOpenBytes, 'x');
  EXPECT_TRUE(content_of_read_reply(reply(base::codec::Value(base::base64_encode(limit)))).is_text());
}

}  // namespace
}  // namespace mirvane::desktop
