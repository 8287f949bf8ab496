/*
 * Tests the routing table, the rewriting of the element argument and the dispatcher's refusals.
 * The first two call plain functions with tables of input and expected result. The dispatcher
 * tests run the coroutine to its end through run_async and look only at failures that come before
 * any tool runs, so they need no browser.
 */
#include "core/links/browser_use/dispatch.h"

#include "base/codec/parse.h"
#include "base/codec/writer.h"
#include "base/files.h"
#include "json_text.h"
#include "run_async.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <string>

namespace mirvane::core {
namespace {

namespace codec = base::codec;
using testing::json;
using testing::text_of;

// Folds route and error into one string, so that a single table can hold both kinds of result.
std::string outcome(const base::Result<std::string_view>& r) {
  return r.ok() ? std::string(*r) : "error: " + r.error().full();
}

// The three switches are passed in as plain values, so no policy file or extension plays a part
// here.
TEST(BrowserRoute, ModeSwitchesAndExtensionPickTheRoute) {
  const std::string e1 = "error: headless_browser_disabled: Headless Browser is turned off";
  const std::string e2 = "error: extension_not_connected: Mirvane Browser Extension is not connected.";
  const std::string e3 = "error: browser_use_disabled: Browser Use is turned off.";
  const std::string e4 = "error: extension_not_connected: Mirvane Browser Extension is not installed or connected.";
  const std::string e5 = "error: headless_browser_disabled: `browser_eval` requires Headless Browser.";
  struct Case {
    std::string_view mode, tool;
    bool connected, use, headless;
    // The check is starts_with, so the long advice at the end of an error can be reworded without
    // touching the table.
    std::string want;  // the route, or the start of the error
  };
  // Padded and blank modes show the trimming: three spaces count as auto. " Auto " fails on its
  // capital letter, and the error quotes it already trimmed.
  const Case cases[] = {
      {"headless", "browser_click", false, false, true, "headless"},
      {" headless ", "browser_eval", true, true, false, e1},
      {"user", "browser_click", false, true, true, e2},
      {"user", "browser_click", true, false, true, e3},
      {"user", "browser_click", true, true, false, "user"},
      {"auto", "browser_eval", true, true, true, "headless"},
      {"", "browser_eval", true, true, false, e5},
      {"auto", "browser_click", true, true, true, "user"},
      {"   ", "browser_click", true, false, true, "headless"},
      {"auto", "browser_click", true, false, false, e3},
      {"auto", "browser_open", false, true, true, "headless"},
      {"auto", "browser_open", false, true, false, e4},
      {" Auto ", "browser_open", false, true, true,
       "error: unknown browser mode `Auto` (expected: auto, user, headless)"},
  };
  for (const Case& c : cases) {
    const std::string got = outcome(browser_route(c.mode, c.tool, c.connected, c.use, c.headless));
    EXPECT_TRUE(got.starts_with(c.want)) << "mode '" << c.mode << "' " << c.tool << ": " << got;
  }
}

TEST(BrowserElementArg, RefOrTargetBecomesElement) {
  // The expected texts also fix the member order: `element` is added at the end, after "x":1.
  // 18446744073709551616 is 2^64, one too large for uint64_t, so it stays text. With both names
  // given, `ref` is moved and `target` remains.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"({"ref":"12"})", R"({"element":12})"},
      {R"({"ref":" [12] ","x":1})", R"({"x":1,"element":12})"},
      {R"({"ref":"[[+12]]"})", R"({"element":12})"},
      {R"({"ref":"[ 12 ]"})", R"({"element":"[ 12 ]"})"},
      {R"({"ref":"e12"})", R"({"element":"e12"})"},
      {R"({"ref":"-3"})", R"({"element":"-3"})"},
      {R"({"ref":"+"})", R"({"element":"+"})"},
      {R"({"ref":"18446744073709551616"})", R"({"element":"18446744073709551616"})"},
      {R"({"ref":4.5})", R"({"element":4.5})"},
      {R"({"target":"7","ref":"3"})", R"({"target":"7","element":3})"},
      {R"({"target":"[7]"})", R"({"element":7})"},
      {R"({"element":1,"ref":"3"})", R"({"element":1,"ref":"3"})"},
      {R"({"a":1})", R"({"a":1})"},
      {R"([1])", R"([1])"},
  };
  for (const auto& [in, want] : cases) {
    codec::Value v = json(in);
    // Changes the value in place; the array case shows that a non-object is left alone.
    normalize_browser_element_arg(v);
    EXPECT_EQ(text_of(v), want) << in;
  }
}

class BrowserDispatch : public ::testing::Test {
 protected:
  // Writes the switch into automation.json under the test's home, so it has to be called before
  // the dispatch that should see it.
  void headless_on() {
    std::filesystem::create_directories(home_.home());
    // ASSERT_TRUE needs a function that returns void, and on failure it leaves only this helper,
    // not the test.
    ASSERT_TRUE(base::write_file_atomic(home_.home() / "automation.json", R"({"headless_browser_enabled":true})").ok());
  }
  // Returns the full error text, or an empty string after recording a test failure if the call
  // succeeded. The empty session becomes "default" in the dispatcher.
  std::string failure(std::string tool, std::string_view args, std::string mode = "auto") {
    auto r = testing::run_async(browser_use_dispatch(std::move(tool), json(args), std::move(mode), "", false));
    // The streamed part is evaluated only when the expectation fails, which is just when `r` holds
    // a value to print.
    EXPECT_FALSE(r.ok()) << text_of(*r);
    return r.ok() ? std::string() : r.error().full();
  }
  testing::TempHome home_;
};

// headless_on() is not called, so with no extension connected either, auto mode has nowhere to go.
TEST_F(BrowserDispatch, WithoutPolicyFileNothingRuns) {
  EXPECT_TRUE(failure("open", "{}").starts_with(
      "extension_not_connected: Mirvane Browser Extension is not installed or connected."));
  // Eval has its own error because in auto mode it does not depend on the extension.
  EXPECT_TRUE(failure("eval", "{}").starts_with("headless_browser_disabled: `browser_eval` requires"));
  // An unknown action fails before the route is chosen.
  EXPECT_TRUE(failure(" nope ", "{}", "Auto").starts_with("unknown browser action `nope` (expected: tabs,"));
}

TEST_F(BrowserDispatch, BatchIsCheckedBeforeAnyStepRuns) {
  headless_on();
  // Twenty-one valid steps, one over the limit, so only the count can be the reason for the
  // refusal.
  std::string many = R"({"steps":[)";
  for (int i = 0; i < 21; ++i) many += std::string(i ? "," : "") + R"({"action":"tabs"})";
  many += "]}";
  // Each case fails ahead of run_tool: first the shape of `steps`, then its size, then the first
  // element, numbered from 0.
  const std::pair<std::string, std::string_view> cases[] = {
      {"{}", "`steps` must be a JSON array of browser actions"},
      {R"({"steps":{}})", "`steps` must be a JSON array of browser actions"},
      {R"({"steps":[]})", "`steps` array must not be empty"},
      {many, "`steps` supports at most 20 actions per call"},
      {R"({"steps":["open"]})", "step #0 must be a JSON object with an `action` field"},
      {R"({"steps":[{"tool":"open"}]})", "step #0 is missing `action`"},
      {R"({"steps":[{"action":"steps"}]})", "nested `steps` actions are not supported"},
      {R"({"steps":[{"action":"hover"}]})", "unknown browser action `hover`"},
  };
  for (const auto& [args, want] : cases) {
    // An explicit "headless" makes the route independent of the extension, so the errors come from
    // the batch checks.
    const std::string got = failure("steps", args, "headless");
    EXPECT_TRUE(got.starts_with(want)) << args << ": " << got;
  }
}

}  // namespace
}  // namespace mirvane::core
