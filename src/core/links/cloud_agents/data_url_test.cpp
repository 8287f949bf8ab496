/*
 * Runs decode_data_url over a table of accepted and refused texts, then on one payload close to
 * the size limit.
 */
#include "core/links/cloud_agents/data_url.h"

#include "base/base64.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

// Twelve bytes, so the Base64 is sixteen characters without padding and can be cut at 4 and 8 in
// the table.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "rest";

TEST(DataUrl, DecodesBase64PayloadsWithinTheirBound) {
  const std::string b64 = base::base64_encode(kPng);
  struct Case {
    std::string text;
    std::optional<std::string> media;  // none: not decoded
  };
  const Case cases[] = {
      {"data:image/png;base64," + b64, "image/png"},
      {"  data: Image/PNG ; charset=x ; BASE64 ," + b64 + "  ", "image/png"},
      {"data:image/png;base64," + b64.substr(0, 4) + "\n" + b64.substr(4, 4) + "\r\n\t " + b64.substr(8), "image/png"},
      {"data:image/png," + b64, std::nullopt},
      {"data:;base64," + b64, std::nullopt},
      {"DATA:image/png;base64," + b64, std::nullopt},
      {"data:image/png;base64", std::nullopt},
      {"data:image/png;base64,", std::nullopt},
      {"data:image/png;base64,abc", std::nullopt},      // padding is required
      {"data:image/png;base64,ab!d", std::nullopt},
      {"data:text/plain;base64," + std::string(34'952'544, 'A'), std::nullopt},  // payload too long
  };
  for (const auto& c : cases) {
    // Cut short because one case is some 35 million characters long.
    SCOPED_TRACE(c.text.substr(0, 40));
    auto got = decode_data_url(c.text);
    // An ASSERT, since a text decoded against expectation would make *c.media below read an empty
    // optional.
    ASSERT_EQ(got.has_value(), c.media.has_value());
    if (!got) continue;
    EXPECT_EQ(got->first, *c.media);
    EXPECT_EQ(got->second, kPng);
  }
  // The largest payload that decodes to the byte limit is taken.
  auto largest = decode_data_url("data:application/octet-stream;base64," + std::string(34'952'532, 'A'));
  ASSERT_TRUE(largest);
  // 34,952,532 / 4 = 8,738,133 groups of three bytes; one more full group would pass
  // kProducedFileLimit.
  EXPECT_EQ(largest->second.size(), 26'214'399u);
}

}  // namespace
}  // namespace mirvane::core
