/*
 * Checks how `browser` command lines turn into requests or errors and how a page reply is laid
 * out, with no device involved. The tests call browser_request and browser_page_text directly.
 * Params are compared as compact JSON text, so the order in which members are set matters as well
 * as their values. The session default comes from the environment, which is why the request test
 * controls that variable itself.
 */
#include "cli/browser_cmd.h"

#include "base/codec/codec.h"
#include "scoped_env.h"

#include <gtest/gtest.h>

namespace mirvane::cli {
namespace {

namespace codec = base::codec;

std::string compact(const codec::Value& v) { return codec::to_json(v).value(); }

// The params of a browser.call with the default mode. `args` is spliced in as raw JSON and must
// list the members in the order the command sets them. A case with another mode writes its params
// out in full.
std::string call(const std::string& action, const std::string& args, const std::string& session = "default") {
  return R"({"action":")" + action + R"(","args":)" + args + R"(,"mode":"auto","session":")" + session +
         R"(","include_images":false})";
}

TEST(BrowserCommand, CommandLinesBecomeOneRequest) {
  // Without this, a thread id in the environment of the test run would replace "default" in the
  // expected sessions.
  testing::ScopedEnv env;
  env.set("MIRVANE_THREAD", std::nullopt);
  struct Case {
    std::vector<std::string> args;  // after "browser"
    std::string method;
    std::string params;
  };
  // Besides the plain mappings, the rows fix who wins when an option and a positional compete:
  // `click --x 10 --y 20 12` drops the 12, and `wait --ms 10 Loaded` drops the text. In `scroll
  // 300 --direction up` the direction is overwritten but keeps its first place in the JSON. A NaN
  // coordinate comes out as null, and "--" makes `--json` part of the expression.
  const Case cases[] = {
      {{}, "browser.status", "{}"},
      {{"status", "--tab", "3"}, "browser.status", "{}"},
      {{"install-host"}, "browser.install_host", R"({"extension_ids":[]})"},
      {{"install-host", "--extension-id", "a", "--extension-id", "b"}, "browser.install_host",
       R"({"extension_ids":["a","b"]})"},
      {{"enable"}, "automation.config", R"({"browser_use_enabled":true})"},
      {{"disable-headless"}, "automation.config", R"({"headless_browser_enabled":false})"},
      {{"allow-site", "https://a.example", "x"}, "automation.config", R"({"allow_site":"https://a.example"})"},
      {{"revoke-site", ""}, "automation.config", R"({"revoke_site":""})"},
      {{"block-site", "127.0.0.1:8802"}, "automation.config", R"({"block_site":"127.0.0.1:8802"})"},
      {{"unblock-site", "https://a.example"}, "automation.config", R"({"unblock_site":"https://a.example"})"},
      {{"stop"}, "browser.stop", R"({"session":"default"})"},
      {{"open", "example.com", "--mode", "", "--session", "s"}, "browser.call",
       R"({"action":"open","args":{"url":"example.com"},"mode":"","session":"s","include_images":false})"},
      {{"click", "[12]"}, "browser.call", call("click", R"({"element":12})")},
      {{"click", "--x", "10", "--y", "20", "12"}, "browser.call", call("click", R"({"x":10.0,"y":20.0})")},
      {{"click", "foo"}, "browser.call", call("click", "{}")},
      {{"scroll", "--dy", "-200"}, "browser.call", call("scroll", R"({"dy":-200.0,"direction":"up","amount":200.0})")},
      {{"scroll", "--dy", "50", "--direction", "up"}, "browser.call",
       call("scroll", R"({"direction":"up","dy":50.0,"amount":50.0})")},
      {{"scroll", "-300"}, "browser.call", call("scroll", R"({"dy":-300.0,"direction":"up","amount":300.0})")},
      {{"scroll", "300", "--direction", "up"}, "browser.call",
       call("scroll", R"({"direction":"down","dy":300.0,"amount":300.0})")},
      {{"wait", "1500"}, "browser.call", call("wait", R"({"ms":1500})")},
      {{"wait", "Loaded"}, "browser.call", call("wait", R"({"text":"Loaded"})")},
      {{"wait", "--ms", "10", "Loaded"}, "browser.call", call("wait", R"({"ms":10})")},
      {{"eval", "1", "+", "2"}, "browser.call", call("eval", R"({"expression":"1 + 2"})")},
      {{"type", "hi", "--tab-id", "+7", "--clear", "--submit"}, "browser.call",
       call("type", R"({"tab_id":7,"clear":true,"submit":true,"text":"hi"})")},
      {{"key", "Enter"}, "browser.call", call("key", R"({"key":"Enter"})")},
      {{"read", "4", "--offset", "0"}, "browser.call", call("read", R"({"offset":0,"tab_id":4})")},
      {{"steps", "[1]", "--screenshot"}, "browser.call", call("steps", R"({"screenshot":true,"steps":[1]})")},
      {{"frobnicate", "--x", "nan", "--dx", "-1"}, "browser.call", call("frobnicate", R"({"x":null,"dx":-1.0})")},
      {{"type", "--text=a=b", "--tab-id=7"}, "browser.call", call("type", R"({"tab_id":7,"text":"a=b"})")},
      {{"eval", "--", "-x", "--json"}, "browser.call", call("eval", R"({"expression":"-x --json"})")},
  };
  for (const auto& c : cases) {
    // The command word goes first because the subcommand is read from index 1.
    std::vector<std::string> args = {"browser"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // Names the failing row by its command line, as a JSON array.
    SCOPED_TRACE(compact(codec::Value(codec::Array(args.begin(), args.end()))));
    auto r = browser_request(args);
    // These two stop the test before the value is dereferenced below.
    ASSERT_TRUE(r.ok()) << r.error().full();
    ASSERT_TRUE(r.value().has_value());
    EXPECT_EQ(r.value()->method, c.method);
    EXPECT_EQ(compact(r.value()->params), c.params);
  }
  // With the variable set, stop and call both default to the thread's session.
  testing::ScopedEnv thread;
  thread.set("MIRVANE_THREAD", "42");
  EXPECT_EQ(compact(browser_request({"browser", "stop"}).value()->params), R"({"session":"thread:42"})");
  EXPECT_EQ(compact(browser_request({"browser", "tabs", "-d", "box"}).value()->params), call("tabs", "{}", "thread:42"));
  EXPECT_EQ(browser_request({"browser", "tabs", "-d", "box"}).value()->device, "box");
}

TEST(BrowserCommand, BadCommandLinesFailBeforeAnyRequest) {
  // The first row shows that words are read left to right: the bad --tab fails before --help is
  // reached. 18446744073709551616 is 2^64, one more than a uint64_t holds. Missing values are
  // reported under the canonical name where a row has one, so `-d` reports --device and `--target`
  // itself. A flag takes no inline value, which makes `--json=1` an unknown option as a whole.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"click", "--tab", "x", "--help"}, "--tab expects an integer"},
      {{"click", "--tab", "-1"}, "--tab expects an integer"},
      {{"click", "--tab", "18446744073709551616"}, "--tab expects an integer"},
      {{"read", "--offset", "1.5"}, "--offset expects an integer"},
      {{"click", "--element", "[ 12 ]"}, "--element expects an integer"},
      {{"click", "--element"}, "--element needs a value"},
      {{"click", "--target"}, "--target needs a value"},
      {{"click", "-d"}, "--device needs a value"},
      {{"click", "--tab-id"}, "--tab needs a value"},
      {{"click", "--y", "1px"}, "--y expects a number"},
      {{"click", "--clik"}, "unknown option --clik"},
      {{"click", "-"}, "unknown option -"},
      {{"click", "--clik=1"}, "unknown option --clik=1"},
      {{"click", "--json=1"}, "unknown option --json=1"},
      {{"click", "--tab=x"}, "--tab expects an integer"},
      {{"allow-site"}, "site origin is required"},
      {{"block-site"}, "site origin is required"},
      {{"open"}, "url is required"},
      {{"eval"}, "JavaScript expression is required"},
      {{"eval", " "}, "JavaScript expression is required"},
  };
  for (const auto& [words, message] : cases) {
    std::vector<std::string> args = {"browser"};
    args.insert(args.end(), words.begin(), words.end());
    SCOPED_TRACE(message);
    auto r = browser_request(args);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().full(), message);
  }
  // Broken JSON takes two routes, the positional and the --steps row. Failure alone is checked, as
  // the message is the parser's own.
  EXPECT_FALSE(browser_request({"browser", "steps", "[1"}).ok());
  EXPECT_FALSE(browser_request({"browser", "steps", "--steps", "{"}).ok());
  // Help is a success that holds no request, so value() is valid here and the optional inside is
  // empty.
  for (auto help : {std::vector<std::string>{"browser", "help"}, std::vector<std::string>{"browser", "click", "--help"}})
    EXPECT_FALSE(browser_request(help).value().has_value());
}

TEST(BrowserCommand, PageForm) {
  // The \n inside the raw string is a JSON escape; parsing turns it into the line break expected
  // in the tree.
  EXPECT_EQ(browser_page_text(codec::parse_value(
                R"({"tab_id":3,"title":"T","url":"https://x","mode":"headless","done":"ok","screenshot_path":"/s.png","tree":"a\nb"})")
                .value()),
            "# [3] T\nurl: https://x  mode: headless\ndone: ok\nscreenshot: /s.png\n\na\nb\n");
  // -1 is no unsigned integer and shows as 0; the missing title, url and mode leave their places
  // empty.
  EXPECT_EQ(browser_page_text(codec::parse_value(R"({"tab_id":-1,"tree":""})").value()), "# [0] \nurl:   mode: \n\n\n");
}

}  // namespace
}  // namespace mirvane::cli
