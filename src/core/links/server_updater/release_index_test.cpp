/*
 * Table tests pin down how index text becomes a release and how two version strings are ordered.
 * The index tests build their text with line() and the shared kSum and kBase, pass it to
 * parse_release_index and expect one of three outcomes: a release, success without a release, or
 * an error with its exact text. The order tests compare pairs of versions and then the number
 * lists behind the fallback order. The last test covers the display reader, which is looser about
 * extra words than the full one.
 */
#include "core/links/server_updater/release_index.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

const std::string kSum(64, 'a');
constexpr std::string_view kBase = "https://cdn.test/x";

std::string line(std::string_view platform, std::string_view url, std::string_view sum) {
  return std::string(platform) + " " + std::string(url) + " " + std::string(sum) + "\n";
}

// An empty `want` still expects success: an index without a usable version or platform line is no
// error. Repeated lines are settled by the last one, so "version 1" then "version 2" gives 2,
// while a line with a wrong field count, such as "version 1 extra", does not take part.
TEST(ReleaseIndex, ReadsTheVersionAndThisPlatformsLine) {
  struct Case {
    std::string name, text;
    std::optional<ServerRelease> want;
  };
  const std::string url = "https://cdn.test/x/p.tar.gz";
  const std::vector<Case> cases = {
      {"line feeds", "version 0.1.45\n" + line("linux-x86_64", url, kSum),
       ServerRelease{"0.1.45", url, kSum}},
      {"carriage returns, no final line feed",
       "version 0.1.45\r\nlinux-x86_64 " + url + " " + kSum, ServerRelease{"0.1.45", url, kSum}},
      {"blanks, tabs and comments",
       "  # linux-x86_64 https://cdn.test/x/c " + kSum + "\n\n\tversion\t 1.0.0 \n  " +
           line("linux-x86_64", url, kSum),
       ServerRelease{"1.0.0", url, kSum}},
      {"last occurrence wins",
       "version 1\nversion 2\n" + line("linux-x86_64", url + "1", kSum) +
           line("linux-x86_64", url + "2", std::string(64, 'B')),
       ServerRelease{"2", url + "2", std::string(64, 'B')}},
      {"other words, cases and field counts are ignored",
       "Version 9\nversion 1 extra\nversion 3\n" + line("Linux-x86_64", url + "x", kSum) +
           "linux-x86_64 " + url + "y " + kSum + " extra\n" + line("windows-x86_64", url + "w", kSum) +
           line("linux-x86_64", url, kSum),
       ServerRelease{"3", url, kSum}},
      {"no version line", line("linux-x86_64", url, kSum), std::nullopt},
      {"no line for the platform", "version 1\n" + line("windows-x86_64", url, kSum), std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = parse_release_index(c.text, kServerPlatformKey, kBase);
    ASSERT_TRUE(got.ok()) << got.error().full();
    ASSERT_EQ(got->has_value(), c.want.has_value());
    // Both sides are empty here, so going on would dereference an optional without a value.
    if (!c.want) continue;
    EXPECT_EQ((*got)->version, c.want->version);
    EXPECT_EQ((*got)->url, c.want->url);
    EXPECT_EQ((*got)->sha256, c.want->sha256);
  }
}

TEST(ReleaseIndex, RefusesPackagesOutsideTheStoreAndBadChecksums) {
  struct Case {
    std::string base, url, sum, error;
  };
  const std::string outside = "refusing update package outside CDN (";
  const std::vector<Case> cases = {
      {"https://cdn.test/x//", "https://cdn.test/x/p", kSum, ""},
      {"https://cdn.test/x", "https://other.test/x/p", kSum, outside + "https://other.test/x/p)"},
      {"https://cdn.test/x", "https://cdn.test/x", "zz", outside + "https://cdn.test/x)"},
      {"https://cdn.test/x", "https://cdn.test/xy/p", kSum, outside + "https://cdn.test/xy/p)"},
      {"https://cdn.test/x", "https://cdn.test/x/p", std::string(63, 'a'),
       "invalid update checksum in release index"},
      {"https://cdn.test/x", "https://cdn.test/x/p", std::string(65, 'a'),
       "invalid update checksum in release index"},
      {"https://cdn.test/x", "https://cdn.test/x/p", std::string(63, 'a') + "g",
       "invalid update checksum in release index"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url + " " + c.sum);
    auto got = parse_release_index("version 1\n" + line("linux-x86_64", c.url, c.sum),
                                   kServerPlatformKey, c.base);
    if (c.error.empty()) {
      EXPECT_TRUE(got.ok() && got->has_value());
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error().full(), c.error);
    }
  }
}

// "+build.7" against "+build.10" is compared by number, 7 below 10, where a text comparison would
// say the opposite. "0.2" has only two parts and "01.2.3" a leading zero, so neither is a semantic
// version and the numeric parts decide: 0, 2 beats 0, 1, 44.
TEST(ServerVersion, NewerBySemverElseByNumericParts) {
  struct Case {
    std::string candidate, current;
    bool newer;
  };
  const std::vector<Case> cases = {
      {"0.1.45", "0.1.44", true},      {"v0.1.45", "0.1.44", true},
      {" vv0.1.45 ", "0.1.44", true},  {"0.1.44", "0.1.44", false},
      {"0.1.43", "0.1.44", false},     {"0.1.45-beta.1", "0.1.44", true},
      {"0.1.44-rc.1", "0.1.44", false}, {"0.1.44+build.7", "0.1.44", true},
      {"0.1.44+build.7", "0.1.44+build.10", false}, {"0.1.44+b", "0.1.44+7", true},
      {"0.1.44+7.1", "0.1.44+7", true}, {"1.0.0-alpha.1", "1.0.0-alpha", true},
      {"1.0.0-alpha.beta", "1.0.0-alpha.1", true}, {"1.0.0-rc.11", "1.0.0-rc.2", true},
      {"0.2", "0.1.44", true},         {"0.1", "0.1.44", false},
      {"0.1.44.1", "0.1.44", true},    {"0.1.44.0", "0.1.44", false},
      {"abc", "0.1.44", false},        {"01.2.3", "1.2.2", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(server_version_is_newer(c.candidate, c.current), c.newer)
        << c.candidate << " vs " << c.current;
}

TEST(ServerVersion, NumericParts) {
  using V = std::vector<uint64_t>;
  EXPECT_EQ(numeric_version_parts("1.2.3-beta"), (V{1, 2, 3}));
  EXPECT_EQ(numeric_version_parts("1..2"), (V{1}));
  EXPECT_EQ(numeric_version_parts("x1"), V{});
  EXPECT_EQ(numeric_version_parts("4+5-6"), (V{4, 5, 6}));
  // The largest 64-bit value is still a part. One more overflows and ends the list at once, so the
  // 1 behind it is not read either.
  EXPECT_EQ(numeric_version_parts("18446744073709551615.1"), (V{18446744073709551615ull, 1}));
  EXPECT_EQ(numeric_version_parts("18446744073709551616.1"), V{});
}

TEST(ReleaseIndex, DisplayVersion) {
  EXPECT_EQ(parse_release_version("# x\nversion  0.2.0\r\n"), "0.2.0");
  // The bare "version" line has no second word and "Version" differs in case, so the third line
  // counts, in spite of its extra word.
  EXPECT_EQ(parse_release_version("version\nVersion 2\nversion 3 4\n"), "3");
  EXPECT_EQ(parse_release_version("no\n"), std::nullopt);
}

}  // namespace
}  // namespace mirvane::core
