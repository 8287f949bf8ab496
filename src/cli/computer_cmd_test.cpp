#include "cli/computer_cmd.h"
#include "cli/cli_values.h"

#include "base/codec/codec.h"
#include "scoped_env.h"

#include <gtest/gtest.h>

namespace mirvane::cli {
namespace {

namespace codec = base::codec;

std::string compact(const codec::Value& v) { return codec::to_json(v).value(); }

struct RequestCase {
  std::vector<std::string> args;  // after "computer"
  std::string method;
  std::string params;  // compact JSON
};

TEST(ComputerCommand, CommandLinesBecomeOneRequest) {
  testing::ScopedEnv env;
  env.set("MIRVANE_THREAD", std::nullopt);
  const RequestCase cases[] = {
      {{}, "computer.permissions", R"({"request":false})"},
      {{"status"}, "computer.permissions", R"({"request":false})"},
      {{"permissions", "--request"}, "computer.permissions", R"({"request":true})"},
      {{"enable"}, "automation.config", R"({"computer_use_enabled":true})"},
      {{"disable", "--json"}, "automation.config", R"({"computer_use_enabled":false})"},
      {{"allow-app", "--app", "A", "B"}, "automation.config", R"({"allow_app":"A"})"},
      {{"revoke-app", "B"}, "automation.config", R"({"revoke_app":"B"})"},
      {{"stop"}, "computer.stop", R"({"session":"default"})"},
      {{"reset", "--session", ""}, "computer.reset", R"({"session":""})"},
      {{"apps", "--app", "x", "--x", "3"}, "computer.call",
       R"({"action":"apps","args":{},"session":"default","include_images":false})"},
      {{"click", "--app", "x", "--element", "3"}, "computer.call",
       R"({"action":"click","args":{"app":"x","element":3},"session":"default","include_images":false})"},
      {{"click", "--x", "-5", "--y", "7"}, "computer.call",
       R"({"action":"click","args":{"x":-5.0,"y":7.0},"session":"default","include_images":false})"},
      {{"click", "Safari", "12"}, "computer.call",
       R"({"action":"click","args":{"app":"Safari","element":12},"session":"default","include_images":false})"},
      {{"click", "Safari", "abc"}, "computer.call",
       R"({"action":"click","args":{"app":"Safari"},"session":"default","include_images":false})"},
      {{"click", "Safari", "12", "--x", "5"}, "computer.call",
       R"({"action":"click","args":{"app":"Safari","x":5.0},"session":"default","include_images":false})"},
      {{"click", "-5"}, "computer.call",
       R"({"action":"click","args":{"app":"-5"},"session":"default","include_images":false})"},
      {{"key", "--app", "Notes", "cmd+s"}, "computer.call",
       R"({"action":"key","args":{"app":"Notes","keys":"cmd+s"},"session":"default","include_images":false})"},
      {{"type", "Notes", "hello"}, "computer.call",
       R"({"action":"type","args":{"app":"Notes","text":"hello"},"session":"default","include_images":false})"},
      {{"scroll", "--dx", "-3", "--amount", "10"}, "computer.call",
       R"({"action":"scroll","args":{"amount":3.0,"direction":"left"},"session":"default","include_images":false})"},
      {{"scroll", "--dy", "-2", "--amount", "10"}, "computer.call",
       R"({"action":"scroll","args":{"amount":10.0,"direction":"up"},"session":"default","include_images":false})"},
      {{"scroll", "--dx", "0", "--dy", "4"}, "computer.call",
       R"({"action":"scroll","args":{"direction":"down","amount":4.0},"session":"default","include_images":false})"},
      {{"scroll", "--direction", "up", "--dy", "5"}, "computer.call",
       R"({"action":"scroll","args":{"direction":"up","amount":5.0},"session":"default","include_images":false})"},
      {{"drag", "--from-x", "1", "--from-y", "2", "--to-x", "3"}, "computer.call",
       R"({"action":"drag","args":{"from":{"x":1.0,"y":2.0},"to_x":3.0},"session":"default","include_images":false})"},
      {{"click", "--double", "--right", "--no-screenshot", "--screenshot", "--no-foreground"}, "computer.call",
       R"({"action":"click","args":{"foreground":false,"screenshot":true,"count":2,"button":"right"},"session":"default","include_images":false})"},
      {{"state", "--window", "42"}, "computer.call",
       R"({"action":"state","args":{"window":42},"session":"default","include_images":false})"},
      {{"state", "--window", "-1", "--ref", " [[+12]] "}, "computer.call",
       R"({"action":"state","args":{"window":"-1","element":12},"session":"default","include_images":false})"},
      {{"steps", "Notes", "[1, {\"a\": true}]"}, "computer.call",
       R"({"action":"steps","args":{"app":"Notes","steps":[1,{"a":true}]},"session":"default","include_images":false})"},
      {{"anything", "--x", "inf", "--y", "NaN"}, "computer.call",
       R"({"action":"anything","args":{"x":null,"y":null},"session":"default","include_images":false})"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"computer"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(compact(codec::Value(codec::Array(args.begin(), args.end()))));
    auto r = computer_request(args);
    ASSERT_TRUE(r.ok()) << r.error().full();
    ASSERT_TRUE(r.value().has_value());
    EXPECT_EQ(r.value()->method, c.method);
    EXPECT_EQ(compact(r.value()->params), c.params);
    EXPECT_FALSE(r.value()->device);
  }
}

TEST(ComputerCommand, SessionAndDevice) {
  {
    testing::ScopedEnv thread;
    thread.set("MIRVANE_THREAD", "t1");
    auto r = computer_request({"computer", "stop", "-d", "-laptop"}).value();
    EXPECT_EQ(compact(r->params), R"({"session":"thread:t1"})");
    EXPECT_EQ(r->device, "-laptop");
    r = computer_request({"computer", "reset", "--session", "mine"}).value();
    EXPECT_EQ(compact(r->params), R"({"session":"mine"})");
  }
  testing::ScopedEnv empty;
  empty.set("MIRVANE_THREAD", "");
  EXPECT_EQ(compact(computer_request({"computer", "stop"}).value()->params), R"({"session":"thread:"})");
}

TEST(ComputerCommand, BadCommandLinesFailBeforeAnyRequest) {
  testing::ScopedEnv env;
  env.set("MIRVANE_THREAD", std::nullopt);
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"click", "--x"}, "--x needs a value"},
      {{"click", "-d"}, "--device needs a value"},
      {{"click", "--x", "1px"}, "--x expects a number"},
      {{"click", "--from-y", "0x10"}, "--from-y expects a number"},
      {{"scroll", "--amount", ""}, "--amount expects a number"},
      {{"click", "--element", "-3"}, "--element expects an integer"},
      {{"click", "--target", ""}, "--element expects an integer"},
      {{"click", "--ref", "18446744073709551616"}, "--element expects an integer"},
      {{"click", "-q"}, "unknown option -q"},
      {{"click", "-"}, "unknown option -"},
      {{"allow-app"}, "bundle_id is required"},
      {{"revoke-app", "--json"}, "bundle_id is required"},
      {{"click", "-q", "--help"}, "unknown option -q"},
  };
  for (const auto& [words, message] : cases) {
    std::vector<std::string> args = {"computer"};
    args.insert(args.end(), words.begin(), words.end());
    SCOPED_TRACE(message);
    auto r = computer_request(args);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().full(), message);
  }
  EXPECT_FALSE(computer_request({"computer", "steps", "--steps", "[1,"}).ok());
  EXPECT_FALSE(computer_request({"computer", "steps", "Notes", "{"}).ok());
  // Help wins only when reached.
  for (auto help : {std::vector<std::string>{"computer", "help", "-q"},
                    std::vector<std::string>{"computer", "click", "--x", "1", "--help", "-q"}}) {
    auto r = computer_request(help);
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r.value().has_value());
  }
}

TEST(ComputerCommand, ElementReferences) {
  for (auto good : {"12", "[12]", " [12] ", "[[12]]", "+12", "]12["})
    EXPECT_EQ(parse_element_index(good), 12u) << good;
  for (auto bad : {"", "[]", "+", "-", "-3", "1.5", "[ 12 ]", "e12", "1 2", "18446744073709551616"})
    EXPECT_FALSE(parse_element_index(bad)) << bad;
  EXPECT_EQ(parse_element_index("18446744073709551615"), UINT64_MAX);
}

TEST(ComputerCommand, StateLayout) {
  struct Case {
    const char* reply;
    const char* text;
  };
  const Case cases[] = {
      {R"({"tree":"","app":{"name":"Notes"},"state_id":"s1"})", "# Notes (state_id: s1)\n\n\n"},
      {R"({"tree":"a\nb\n","done":"","steps":["one",2,"two"],"step_error":"boom","error":"e","message":"m",
          "screenshot_path":"/tmp/s.png","screenshot":{"width":10,"height":20}})",
       "#  (state_id: )\ndone: \nsteps: one -> two\nstep_error: boom\nerror: e: m\nscreenshot: /tmp/s.png (10x20)\n\na\nb\n"},
      {R"({"tree":"x","error":"e","message":"","screenshot_path":"","screenshot":{"width":10},"steps":[1]})",
       "#  (state_id: )\nerror: e\nscreenshot: \n\nx\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    EXPECT_EQ(computer_state_text(codec::parse_value(c.reply).value()), c.text);
  }
}

}  // namespace
}  // namespace mirvane::cli
