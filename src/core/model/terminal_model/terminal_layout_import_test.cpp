/*
 * Checks that nested, tagged and flat layouts read into the expected pages, active page and tabs,
 * and that broken ones fail with the expected message. The JSON texts go through from_json into
 * WorkspaceTerminals, so the reader, the flattening and the normalizing are tested together.
 */
#include "core/model/terminal_model/terminal_layout_import.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

namespace codec = base::codec;

// Keeps order and duplicates, so comparing the lists also checks the order of flattening.
std::vector<std::string> ids(const WorkspaceTerminals& ws) {
  std::vector<std::string> out;
  for (const auto& p : ws.pages) out.push_back(p.id);
  return out;
}

TEST(LayoutImport, OlderFormsFlattenDepthFirst) {
  struct Case {
    const char* text;
    std::vector<std::string> pages;
    // What is left after normalizing: the first page when none is stored, and nothing when there
    // are no pages, even if an id such as "x" was stored.
    std::optional<std::string> active;
  };
  const std::vector<Case> cases = {
      {R"({"nodes":[{"kind":"folder","children":[{"kind":"page","id":"a","name":"A"},{"id":"b","name":"B",)"
       R"("children":[{"id":"c","name":"C"}]}]},{"id":"d","name":"D"}],"active_page":"c"})",
       {"a", "b", "c", "d"},
       "c"},
      {R"({"pages":[{"kind":"folder","children":[{"id":"1","name":"1"},{"kind":"folder","children":[{"id":"2","name":"2"}]},)"
       R"({"id":"3","name":"3"}]}]})",
       {"1", "2", "3"},
       "1"},
      {R"({"pages":[{"id":"p","name":"P","children":[{"id":"x","name":"X","children":[{"id":"g","name":"G"}]},{"id":"y","name":"Y"}]}]})",
       {"p", "x", "g", "y"},
       "p"},
      // A "page" node keeps only itself; a folder's own keys are ignored.
      {R"({"pages":[{"kind":"page","id":"a","name":"A","children":[{"id":"z","name":"Z"}]},)"
       R"({"kind":"folder","id":"f","name":"F","tabs":5,"children":[]}]})",
       {"a"},
       "a"},
      {R"({"pages":[{"kind":"folder"},{"kind":"folder","children":[{"kind":"folder"}]}],"active_page":"x"})", {}, {}},
      // Another "kind" reads as a page; two pages may share an id.
      {R"({"pages":[{"kind":"Page","id":"a","name":"A"},{"kind":"tab","id":"a","name":"B"}]})", {"a", "a"}, "a"},
      {R"({"pages":[],"active_page":null,"other":1})", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto ws = codec::from_json<WorkspaceTerminals>(c.text);
    ASSERT_TRUE(ws.ok()) << ws.error().full();
    EXPECT_EQ(ids(*ws), c.pages);
    EXPECT_EQ(ws->active_page, c.active);
    for (const auto& p : ws->pages) {
      // No page in the table stores tabs, so each gets one made for it, with a generated id of 36
      // characters.
      EXPECT_EQ(p.tabs.size(), 1u);
      EXPECT_EQ(p.tabs[0].id.size(), 36u);
    }
  }
  // A "page" node's flag is unset, so it is written without one.
  auto ws = codec::from_json<WorkspaceTerminals>(R"({"pages":[{"kind":"page","id":"a","name":"A","cwd":"/w"}]})");
  ASSERT_TRUE(ws.ok());
  EXPECT_FALSE(ws->pages[0].custom_name);
  // The tab made for a page without tabs starts in the cwd of that page.
  EXPECT_EQ(ws->pages[0].tabs[0].root.cwd, std::filesystem::path("/w"));
  EXPECT_EQ(codec::to_json(*ws)->find("custom_name"), std::string::npos);
  // The current form reads back unchanged.
  auto again = codec::from_json<WorkspaceTerminals>(*codec::to_json(*ws));
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, *ws);
}

TEST(LayoutImport, Failures) {
  struct Case {
    std::string text;
    std::string error;
  };
  // A fault inside a node, such as a missing name or a wrong type, makes both readings of it fail
  // and shows up as this message. Faults in the workspace's own keys keep their specific message.
  const std::string untagged = "data did not match any variant of untagged enum RawNode";
  std::string deep;
  // Opens 10000 folders and closes none, so the depth limit has to stop the reading before the end
  // of the text is reached.
  for (int i = 0; i < 10000; ++i) deep += R"({"kind":"folder","children":[)";
  const std::vector<Case> cases = {
      {R"({"pages":[],"nodes":[]})", "duplicate field `pages`"},
      {R"({"pages":[{"kind":"page","id":"a"}]})", untagged},
      {R"({"pages":[{"kind":"folder","children":[{"id":"a","name":"A","active_tab":-1}]}]})", untagged},
      {R"({"pages":[{"id":"a","name":"A","custom_name":"yes"}]})", untagged},
      {R"({"pages":[{"id":"a","name":"A","tabs":[{"id":"t"}]}]})", untagged},
      {R"({"pages":[{"id":"a","name":"A","id":"b"}]})", untagged},
      {R"({"pages":{}})", "invalid type"},
      {R"({"pages":[],"active_page":3})", "invalid type"},
      {deep, "recursion limit exceeded"},
  };
  for (const auto& c : cases) {
    // Shortened because the deep case is 10000 times 29 characters long.
    SCOPED_TRACE(c.text.substr(0, 80));
    auto ws = codec::from_json<WorkspaceTerminals>(c.text);
    ASSERT_FALSE(ws.ok());
    // The expected text needs to occur only somewhere in the full message.
    EXPECT_NE(ws.error().full().find(c.error), std::string::npos) << ws.error().full();
  }
}

TEST(LayoutImport, ActiveTabClampedAndMissingTabsMade) {
  auto ws = codec::from_json<WorkspaceTerminals>(
      R"({"pages":[{"id":"a","name":"A","active_tab":7,"tabs":[{"id":"t1","root":{"kind":"leaf","id":"x"},"focused_pane":"x"},)"
      R"({"id":"t2","root":{"kind":"leaf","id":"y"},"focused_pane":"y"}]}]})");
  ASSERT_TRUE(ws.ok());
  // Index 7 is past the two stored tabs and becomes the last one, 2 - 1 = 1.
  EXPECT_EQ(ws->pages[0].active_tab, 1u);
}

}  // namespace
}  // namespace mirvane::core
