/*
 * Runs byte strings through a fresh filter and compares what passes with what is taken. One test
 * repeats short inputs with several chunk sizes, so escapes are split at different places; the
 * other checks the length limit.
 */
#include "core/model/terminal_model/osc_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mirvane::core {
namespace {

struct Result {
  std::string passed;
  std::vector<std::string> taken;
};

// Feeds all pieces to one filter, so its state carries over from piece to piece. A taken command
// is noted as its text, '|' and BEL or ST, which lets one string check both.
Result run(const std::string& bytes, size_t chunk) {
  OscFilter f;
  Result r;
  for (size_t i = 0; i < bytes.size(); i += chunk)
    f.feed(std::string_view(bytes).substr(i, chunk), r.passed,
           [&](const OscFilter::Command& c) { r.taken.push_back(c.text + "|" + (c.terminator == "\x07" ? "BEL" : "ST")); });
  return r;
}

TEST(OscFilter, TakesItsCommandsAndPassesTheRestInAnyChunking) {
  struct Case {
    const char* name;
    std::string in;
    std::string passed;
    std::vector<std::string> taken;
  };
  const Case cases[] = {
      {"plain text and CSI", "ab\x1b[31mc\x1b[0m", "ab\x1b[31mc\x1b[0m", {}},
      {"a title passes whole", "\x1b]2;hi\x07x", "\x1b]2;hi\x07x", {}},
      {"a clipboard write is taken", "a\x1b]52;c;aGk=\x07" "b", "ab", {"52;c;aGk=|BEL"}},
      {"a clipboard read with ST", "\x1b]52;c;?\x1b\\", "", {"52;c;?|ST"}},
      {"colour queries are taken", "\x1b]4;1;?\x07\x1b]11;?\x07", "", {"4;1;?|BEL", "11;?|BEL"}},
      {"ESC ESC keeps the second", "\x1b\x1b[A", "\x1b\x1b[A", {}},
      {"DCS passes", "\x1bPq#0\x1b\\z", "\x1bPq#0\x1b\\z", {}},
  };
  for (const auto& c : cases) {
    // Chunks of one byte split every escape; the full size gives a single call.
    for (size_t chunk : {size_t{1}, size_t{3}, c.in.size()}) {
      SCOPED_TRACE(std::string(c.name) + " chunk " + std::to_string(chunk));
      const Result r = run(c.in, chunk);
      EXPECT_EQ(r.passed, c.passed);
      EXPECT_EQ(r.taken, c.taken);
    }
  }
}

TEST(OscFilter, CutsStringsOverOneMebibyte) {
  const std::string big(OscFilter::kMaxString + 100, 'A');
  const Result osc = run("\x1b]52;c;" + big + "\x07tail", 1 << 16);
  ASSERT_EQ(osc.taken.size(), 1u);
  // The limit counts "52;c;" too, so five fewer 'A's survive here than in the DCS string below.
  EXPECT_EQ(osc.taken[0].size(), OscFilter::kMaxString + 4);  // the cut text and "|BEL"
  EXPECT_EQ(osc.passed, "tail");
  const Result dcs = run("\x1bP" + big + "\x1b\\tail", 1 << 16);
  EXPECT_EQ(dcs.passed.size(), 2 + OscFilter::kMaxString + 2 + 4);
}

}  // namespace
}  // namespace mirvane::core
