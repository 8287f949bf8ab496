// The browser tools as the agent-link library lists and calls them.
#include "core/links/browser_use/tool_provider.h"

#include "base/codec/codec.h"
#include "zorbel/calls/tool_images.h"
#include "json_text.h"
#include "run_async.h"
#include "temp_home.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

namespace codec = base::codec;
using testing::text_of;

// Flattens the tool list into one text and compares it whole, so a changed description, a
// reordered property or an added tool fails the test.
TEST(BrowserToolProvider, SevenToolsInOrderWithTheirSchemas) {
  std::string listed;
  // One line per tool: name, description and schema, separated by bars.
  for (const auto& t : browser_tool_schemas())
    listed += t.name + " | " + t.description + " | " + text_of(t.input_schema) + "\n";
  // The tab_id property reads the same in five of the tools, so its expected text is written once
  // and spliced in.
  const std::string tab = R"("tab_id":{"type":"integer","description":"Tab id from browser_tabs or browser_open."})";
  EXPECT_EQ(listed,
            "browser_tabs | List open tabs managed by Mirvane Browser Use. | "
            R"({"type":"object","properties":{}})"
            "\nbrowser_open | Open a URL in a new browser tab and return its numbered accessibility snapshot. | "
            R"({"type":"object","required":["url"],"properties":{"url":{"type":"string"}}})"
            "\nbrowser_snapshot | Read the numbered element snapshot (and optional screenshot) of a browser tab. | "
            R"({"type":"object","required":["tab_id"],"properties":{)" + tab + R"(,"screenshot":{"type":"boolean"}}})"
            "\nbrowser_click | Click an element by [n] number or x/y coordinates in a browser tab. | "
            R"({"type":"object","required":["tab_id"],"properties":{)" + tab +
                R"(,"element":{"type":"integer"},"x":{"type":"number"},"y":{"type":"number"}}})"
            "\nbrowser_type | Type text into a browser tab or element [n]. | "
            R"({"type":"object","required":["tab_id","text"],"properties":{)" + tab +
                R"(,"element":{"type":"integer"},"text":{"type":"string"},"submit":{"type":"boolean"}}})"
            "\nbrowser_screenshot | Capture a screenshot of a browser tab. | "
            R"({"type":"object","required":["tab_id"],"properties":{)" + tab + "}}"
            "\nbrowser_close | Close a browser tab. | "
            R"({"type":"object","required":["tab_id"],"properties":{)" + tab + "}}\n");
}

// Registered once, found by the library by name, and called through the
// dispatch in mode "auto": with no extension and no headless browser that
// is the dispatch's own refusal.
TEST(BrowserToolProvider, TheLibraryRoutesItsToolsToTheDispatch) {
  testing::TempHome home;
  browser_tool_provider_register();
  // The second call must add nothing; a second provider would bring the count below to 14.
  browser_tool_provider_register();
  size_t ours = 0;
  // The library may hold other providers too, so tools are counted by their prefix, each match
  // adding 1.
  for (const auto& p : zorbel::providers_snapshot())
    for (const auto& t : p->tools()) ours += t.name.starts_with("browser_");
  EXPECT_EQ(ours, 7u);
  ASSERT_NE(zorbel::find_provider("browser_click"), nullptr);
  // browser_eval is a name browser_tool_for_action knows, but the provider does not list it, so
  // the library must not find it.
  EXPECT_EQ(zorbel::find_provider("browser_eval"), nullptr);
  // The arguments lack the tab_id that the schema requires, yet the error expected below is the
  // dispatch's own. That shows the call got through to it.
  auto args = codec::parse_value(R"({"ref":"[7]","_zorbel":{"session":""}})").value();
  zorbel::ScreenshotCache images;
  auto r = testing::run_async(zorbel::provider_tool_call(std::move(args), std::nullopt, "browser_click", images));
  // This has to stop the test on success, because the next check reads the error.
  ASSERT_FALSE(r.ok());
  // Only the start of the message is compared, so text after it may change; the full message is
  // printed on a mismatch.
  EXPECT_TRUE(r.error().full().starts_with(
      "extension_not_connected: Mirvane Browser Extension is not installed or connected."))
      << r.error().full();
}

}  // namespace
}  // namespace mirvane::core
