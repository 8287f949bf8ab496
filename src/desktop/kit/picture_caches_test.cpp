/*
 * Checks the connector icon cache against real files in a temporary home, and the reference check
 * against a table of small SVG texts. The cache tests write icons with write_icon() between
 * requests, to tell a picture read from disk from one already kept.
 */
#include "desktop/kit/picture_caches.h"

#include "temp_home.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace mirvane::desktop {
namespace {

// Its "currentColor" fill is what the cache replaces for each mode; the namespace address is no
// reference, so the icon counts as self-contained.
const char kIcon[] =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\">"
    "<path d=\"M2 2h20v20H2z\" fill=\"currentColor\"/></svg>";

// Replaces an icon already there. The stream is a temporary, so the file is closed and complete
// when this returns.
void write_icon(const std::filesystem::path& home, const std::string& name, const std::string& text) {
  std::filesystem::create_directories(home / "connector-icons");
  std::ofstream(home / "connector-icons" / (name + ".svg"), std::ios::binary) << text;
}

TEST(ConnectorIconCache, ReadsIconsByNameAndModeOnceFound) {
  mirvane::testing::TempHome home;
  ConnectorIconCache cache;
  // This miss must leave nothing behind, or the request after the file is written would still find
  // none.
  EXPECT_EQ(cache.get("gmail", false), nullptr);  // not downloaded yet
  write_icon(home.home(), "gmail", kIcon);
  const auto light = cache.get("gmail", false);
  const auto dark = cache.get("gmail", true);
  ASSERT_NE(light, nullptr);
  ASSERT_NE(dark, nullptr);
  EXPECT_NE(light->svg.indexOf("fill=\"#18181b\""), -1);
  EXPECT_NE(dark->svg.indexOf("fill=\"#f4f4f5\""), -1);
  EXPECT_EQ(light->svg.indexOf("currentColor"), -1);
  // One entry for each mode of the same name.
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_EQ(cache.get("gmail", false), light);
  // Once cached, the picture stays even if the file changes.
  write_icon(home.home(), "gmail", "<svg/>");
  EXPECT_EQ(cache.get("gmail", true), dark);
}

TEST(ConnectorIconCache, RefusesBadNamesLargeFilesAndOutsideReferences) {
  mirvane::testing::TempHome home;
  ConnectorIconCache cache;
  // The icon padded with as many spaces as the limit allows, so over it by the icon's own length;
  // only its size can refuse it.
  write_icon(home.home(), "big", std::string(kIcon) + std::string(kConnectorIconMaxBytes, ' '));
  write_icon(home.home(), "peek",
             "<svg xmlns=\"http://www.w3.org/2000/svg\"><image href=\"file:///etc/passwd\"/></svg>");
  // Only "big" and "peek" have files; the other names have none to find.
  const std::string names[] = {"a/b", "a b", std::string(81, 'x'), "", "big", "peek", "..", "ünï"};
  for (const auto& name : names)
    EXPECT_EQ(cache.get(name, false), nullptr) << name;
  // At 80 letters the name is accepted and its icon found.
  write_icon(home.home(), std::string(80, 'x'), kIcon);
  EXPECT_NE(cache.get(std::string(80, 'x'), false), nullptr);
  // The one entry is the 80-letter name; the eight refusals above stored nothing.
  EXPECT_EQ(cache.size(), 1u);
}

TEST(SvgIsSelfContained, OnlyReferencesInsideTheDocument) {
  struct Case {
    std::string svg;
    bool ok;
  };
  // Some refusals are broader than they look: an image element fails even when it points to "#a",
  // a plain link fails because its href leaves the document, and "other.svg#a" fails because "#"
  // must come first.
  const Case cases[] = {
      {kIcon, true},
      {"<svg><defs><linearGradient id=\"g\"/></defs><rect fill=\"url(#g)\"/></svg>", true},
      {"<svg><use href=\"#a\"/><use xlink:href = '#b'/></svg>", true},
      {"<svg><use href=\"other.svg#a\"/></svg>", false},
      {"<svg><use xlink:href=\"http://example.com/x.svg#a\"/></svg>", false},
      {"<svg><IMAGE xlink:href=\"#a\"/></svg>", false},
      {"<svg><rect fill=\"url(http://example.com/p.svg#g)\"/></svg>", false},
      {"<svg><style>@import url(x.css);</style></svg>", false},
      {"<svg><a href=\"https://example.com\"><rect/></a></svg>", false},
  };
  for (const auto& c : cases) EXPECT_EQ(svg_is_self_contained(c.svg), c.ok) << c.svg;
}

}  // namespace
}  // namespace mirvane::desktop
