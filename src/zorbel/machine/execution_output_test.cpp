// Output capture (UTF-8 across reads, the 16 MiB cap) and exec.read with
// its cursors, limits and bounded waits.
#include "base/codec/testing.h"
#include "zorbel/machine/execution_testing.h"

namespace zorbel {
namespace {

using testing::ExecFixture;
using testing::flag_of;
using testing::json;
using testing::text_of;

TEST(Utf8Stream, CharactersAcrossReadsAndBadBytes) {
  struct Case {
    std::vector<std::string> pieces;
    std::string want;
  } cases[] = {
      {{"ab\xE2\x82", "\xAC" "cd"}, "ab\xE2\x82\xAC" "cd"},      // split three-byte character
      {{"\xF0", "\x9F", "\x98", "\x80"}, "\xF0\x9F\x98\x80"},   // one byte per read
      {{"a\xFF" "b"}, "a\xEF\xBF\xBD" "b"},                      // stray byte
      {{"end\xE2\x82"}, "end\xEF\xBF\xBD"},                      // cut off at the end
      {{"\xE2\x82" "x"}, "\xEF\xBF\xBD" "x"},                    // bad continuation: one U+FFFD
      {{"\xED\xA0\x80"}, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate: byte by byte
      {{"\xC0\xAF"}, "\xEF\xBF\xBD\xEF\xBF\xBD"},                // overlong
  };
  for (const auto& c : cases) {
    Utf8Stream s;
    std::string out;
    for (const auto& p : c.pieces) out += s.push(p);
    out += s.finish();
    EXPECT_EQ(out, c.want);
  }
}

TEST(ExecReadParams, Decoding) {
  using mirvane::base::codec::testing::Case;
  using mirvane::base::codec::testing::From;
  ExecReadParams full{"e", 1, 2, 40, 9};
  ExecReadParams dflt{"e"};
  std::vector<Case<ExecReadParams>> cases = {
      {R"({"execution_id":"e","other":[1]})", dflt},
      {R"({"execution_id":"e","stdout_offset":1,"stderr_offset":2,"limit":40,"wait_ms":9})", full},
      {R"(["e",1,2,40,9])", full},
      {R"(["e",0,0,null])", dflt},
      {R"(["e",0,0])", std::nullopt, "invalid length 3, expected struct Params with 5 elements"},
      {R"({})", std::nullopt, "missing field `execution_id`"},
      {R"({"execution_id":5})", std::nullopt, "invalid type: integer `5`, expected a string"},
      {R"({"execution_id":"e","stdout_offset":-1})", std::nullopt, "invalid value: integer `-1`, expected u64"},
      {R"({"execution_id":"e","limit":4,"limit":5})", std::nullopt, "duplicate field `limit`"},
  };
  mirvane::base::codec::testing::check_table<ExecReadParams>(From::buffered, cases);
}

class ExecOutput : public ExecFixture {};

TEST_F(ExecOutput, WaitsForTheFirstOutputAndAnswersAtOnceWithoutWait) {
  // wait_ms 0 on a silent command: at once, empty, cursors unchanged.
  auto e2 = start(R"({"execution_id":"silent","argv":["sleep","1000"]})");
  ASSERT_TRUE(e2.ok());
  auto r = read(R"({"execution_id":"silent","stdout_offset":0})");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(mirvane::base::codec::to_json(*r).value(),
            R"({"execution_id":"silent","status":"running","stdout":"","stderr":"","stdout_offset":0,"stderr_offset":0,"has_more":false,"exit_code":null,"timed_out":false,"cancelled":false,"truncated":false,"error":null})");
  // A waiting read answers when output comes (or at once, when the
  // output came before it looked).
  auto slow = start(R"({"execution_id":"slow","command":"sleep 0.2; printf late; sleep 1000"})");
  ASSERT_TRUE(slow.ok());
  auto got = read(R"({"execution_id":"slow","wait_ms":100000})");
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(text_of(*got, "stdout"), "late");
  EXPECT_EQ(text_of(*got, "status"), "running");
  EXPECT_EQ(got->find("stdout_offset")->as_u64(), 4u);
  // From the end of the output, a waiting read answers when the run ends.
  ASSERT_TRUE(exec_cancel(*store_, json(R"({"execution_id":"slow"})"), std::nullopt).ok());
  auto end = read(R"({"execution_id":"slow","stdout_offset":4,"wait_ms":30000})");
  ASSERT_TRUE(end.ok());
  EXPECT_EQ(text_of(*end, "status"), "completed");
  EXPECT_TRUE(flag_of(*end, "cancelled"));
  EXPECT_FALSE(flag_of(*end, "has_more"));
  // Read to its end, a completed run answers at once whatever wait_ms says.
  auto again = read(R"({"execution_id":"slow","stdout_offset":4,"wait_ms":30000})");
  EXPECT_EQ(*again, *end);
}

TEST_F(ExecOutput, LimitsCursorsAndHasMore) {
  auto r = run(R"({"execution_id":"big","command":"head -c 100000 /dev/zero | tr '\\0' x; printf '\\303\\251' >&2"})");
  ASSERT_TRUE(r.ok()) << r.error().full();
  auto rd = read(R"({"execution_id":"big"})");
  ASSERT_TRUE(rd.ok());
  EXPECT_EQ(text_of(*rd, "stdout").size(), 65536u);
  EXPECT_EQ(rd->find("stdout_offset")->as_u64(), 65536u);
  EXPECT_EQ(text_of(*rd, "stderr"), "\xC3\xA9");
  EXPECT_TRUE(flag_of(*rd, "has_more"));
  rd = read(R"({"execution_id":"big","stdout_offset":65536,"stderr_offset":2,"limit":null})");
  EXPECT_EQ(text_of(*rd, "stdout").size(), 100000u - 65536u);
  EXPECT_FALSE(flag_of(*rd, "has_more"));
  for (auto limit : {"3", "0", "65537"})
    EXPECT_EQ(read(std::string(R"({"execution_id":"big","limit":)") + limit + "}").error().message(),
              "limit must be 4..65536 bytes per stream");
  // The limit check comes before the lookup.
  EXPECT_EQ(read(R"({"execution_id":"nope","limit":3})").error().message(),
            "limit must be 4..65536 bytes per stream");
  EXPECT_TRUE(read(R"({"execution_id":"big","limit":4})").ok());
  EXPECT_TRUE(read(R"({"execution_id":"big","limit":65536})").ok());
  EXPECT_EQ(read(R"({"execution_id":"big","stdout_offset":100001})").error().message(),
            "invalid output cursor");
  EXPECT_EQ(read(R"({"execution_id":"big","stderr_offset":1})").error().message(),
            "invalid output cursor");
  EXPECT_EQ(read(R"({"stdout_offset":1})").error().message(), "missing field `execution_id`");
}

TEST_F(ExecOutput, InvalidBytesFromACommandBecomeReplacementCharacters) {
  auto r = run(R"({"command":"printf 'a\\377b\\342\\202'"})");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(text_of(*r, "stdout"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
}

TEST_F(ExecOutput, CharactersSplitAcrossReadsComeOutWhole) {
  // One ASCII byte first puts every 8 KiB piece boundary inside a character.
  auto r = run(R"({"command":"{ printf x; head -c 100000 /dev/zero; } | sed 's/\\x0/\\xc3\\xa9/g'"})");
  ASSERT_TRUE(r.ok()) << r.error().full();
  std::string want = "x";
  for (int i = 0; i < 100000; ++i) want += "\xC3\xA9";
  EXPECT_TRUE(text_of(*r, "stdout") == want);
  EXPECT_FALSE(flag_of(*r, "truncated"));
}

TEST_F(ExecOutput, OutputPastTheCapIsDroppedAndTheRunStillCompletes) {
  // 20 MiB of a two-byte character: the kept text ends on a whole one.
  auto r = run(R"({"command":"head -c 10485760 /dev/zero | sed 's/\\x0/\\xc3\\xa9/g'; echo done >&2"})");
  ASSERT_TRUE(r.ok()) << r.error().full();
  const std::string& out = text_of(*r, "stdout");
  EXPECT_EQ(out.size(), kExecutionOutputCap);
  EXPECT_EQ(out.substr(out.size() - 2), "\xC3\xA9");
  EXPECT_TRUE(flag_of(*r, "truncated"));
  EXPECT_EQ(text_of(*r, "stderr"), "done\n");
  EXPECT_EQ(r->find("exit_code")->as_u64(), 0u);
}

TEST(ExecutionAppend, CapCutsAtACharacterBoundary) {
  Execution e("x", "local", {});
  e.state.stdout_text.assign(kExecutionOutputCap - 1, 'a');
  execution_append_output(e, false, "\xC3\xA9");
  EXPECT_EQ(e.state.stdout_text.size(), kExecutionOutputCap - 1);
  EXPECT_TRUE(e.state.truncated);
  execution_append_output(e, true, "ok");
  EXPECT_EQ(e.state.stderr_text, "ok");
}

}  // namespace
}  // namespace zorbel
