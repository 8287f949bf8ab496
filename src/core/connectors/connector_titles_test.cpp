#include "core/connectors/connector_titles.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

TEST(TitleCaseWords, Table) {
  using W = std::vector<std::string>;
  struct Case {
    const char* slug;
    W want;
  } cases[] = {
      {"google_drive", {"Google", "Drive"}},
      {"--a", {"A"}},
      {"", {}},
      {"github-enterprise_cloud", {"Github", "Enterprise", "Cloud"}},
      {"iOS", {"IOS"}},
      {"\xC3\x9F" "ad", {"SSad"}},          // ß has a two-letter upper case
      {"\xC3\xA9t\xC3\xA9", {"\xC3\x89t\xC3\xA9"}},  // only the first letter changes
      {"9lives", {"9lives"}},
  };
  for (const auto& c : cases) EXPECT_EQ(title_case_words(c.slug), c.want) << c.slug;
}

}  // namespace
}  // namespace mirvane::core
