/*
 * Checks the round-trip arithmetic at its edges and the JSON form of a direct-link result, using
 * tables of cases whose input is printed on a mismatch.
 */
#include "core/model/devices/peer_records.h"

#include <gtest/gtest.h>

namespace mirvane::core::peer {
namespace {

using namespace std::chrono;

TEST(DirectRtt, WholeMillisecondsNeverZero) {
  // 4294968 s is 4294968000 ms, which less 4294967296 leaves 704. A fraction is cut, not rounded,
  // so 1999 microseconds count as 1 ms.
  struct Case {
    steady_clock::duration elapsed;
    uint32_t ms;
  } cases[] = {
      {nanoseconds(0), 1},
      {microseconds(999), 1},
      {microseconds(1999), 1},
      {milliseconds(2), 2},
      {seconds(3) + microseconds(4500), 3004},
      {seconds(4294967) + milliseconds(295), 4294967295u},
      // Past 32 bits the value wraps as the arithmetic does.
      {seconds(4294967) + milliseconds(296), 1},
      {seconds(4294968), 704},
      {-milliseconds(5), 1},
  };
  for (const auto& c : cases) EXPECT_EQ(direct_rtt_ms(c.elapsed), c.ms) << c.elapsed.count();
}

TEST(DirectStatusJson, FourKeysAlwaysAndStrictReading) {
  DirectStatus failed;
  failed.note = "timed out";
  EXPECT_EQ(*base::codec::to_json(failed), R"({"rtt_ms":null,"endpoint":null,"note":"timed out","share":false})");
  // 4294967296 is one past the 32-bit maximum. `share` is the one required key, so it alone makes
  // a valid object, while null or a repeat of it fails; an endpoint that is given needs its kind.
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {R"({"share":false})", true},
      {R"({"rtt_ms":4294967295,"share":true})", true},
      {R"({"rtt_ms":4294967296,"share":true})", false},
      {R"({"rtt_ms":null,"endpoint":null,"note":null,"share":true})", true},
      {R"({"rtt_ms":1})", false},
      {R"({"share":null})", false},
      {R"({"share":true,"share":true})", false},
      {R"({"endpoint":{"host":"h","port":1},"share":true})", false},
      {R"({"note":5,"share":true})", false},
  };
  for (const auto& c : cases) EXPECT_EQ(base::codec::from_json<DirectStatus>(c.text).ok(), c.ok) << c.text;
}

}  // namespace
}  // namespace mirvane::core::peer
