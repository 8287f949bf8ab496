#include "mcp/call_context.h"

#include <gtest/gtest.h>

#include <map>

namespace mirvane::mcp {
namespace {

using Env = std::map<std::string, std::string>;
using Strings = std::vector<std::string>;

CallContext read(const Strings& args, const Env& env = {}) {
  return call_context_from(args, [&](const char* name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  });
}

TEST(CallContext, ThreadFromEnvironmentAndOptions) {
  struct Case {
    const char* name;
    Strings args;
    Env env;
    std::optional<uint64_t> thread;
  };
  const Case cases[] = {
      {"env only", {}, {{"MIRVANE_THREAD", "42"}}, 42},
      {"option replaces env", {"--thread", "7"}, {{"MIRVANE_THREAD", "42"}}, 7},
      {"bad option keeps env", {"--thread", "x"}, {{"MIRVANE_THREAD", "42"}}, 42},
      {"leading plus", {"--thread=+5"}, {}, 5},
      {"negative kept out", {"--thread=-5"}, {}, std::nullopt},
      {"empty value kept out", {"--thread="}, {{"MIRVANE_THREAD", "3"}}, 3},
      {"one above u64 max", {"--thread", "18446744073709551616"}, {}, std::nullopt},
      {"u64 max", {"--thread", "18446744073709551615"}, {}, 18446744073709551615ull},
      {"spaces do not parse", {"--thread", " 5"}, {}, std::nullopt},
      {"last option without value ignored", {"--thread"}, {{"MIRVANE_THREAD", "9"}}, 9},
      {"later wins", {"--thread", "1", "--thread=2"}, {}, 2},
      {"bad env", {}, {{"MIRVANE_THREAD", "abc"}}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.args, c.env).thread, c.thread) << c.name;
}

TEST(CallContext, DomainsFromAndFlags) {
  auto c = read({"--domains", " Browser, ,computer ", "--tasks-only", "--with-peers", "--tasks-only"});
  ASSERT_TRUE(c.domains);
  EXPECT_EQ(*c.domains, (Strings{"browser", "computer"}));
  EXPECT_TRUE(c.tasks_only);
  EXPECT_TRUE(c.with_peers);
  EXPECT_FALSE(c.with_browser);

  EXPECT_FALSE(read({"--domains", ", ,"}).domains);
  EXPECT_EQ(*read({"--domains=all", "--domains", ",", "--domains=a"}).domains, Strings{"a"});
  EXPECT_EQ(*read({"--domains", "fs term"}).domains, Strings{"fs term"});
  // Other spellings are skipped with their word.
  auto skipped = read({"--domain", "fs", "--Tasks-only", "--WITH-PEERS", "word"});
  EXPECT_FALSE(skipped.domains);
  EXPECT_FALSE(skipped.tasks_only);
  EXPECT_FALSE(skipped.with_peers);

  // `--from` takes the next word whatever it is.
  auto from = read({"--from", "--thread", "12"});
  EXPECT_EQ(from.from_agent, "--thread");
  EXPECT_FALSE(from.thread);
  EXPECT_EQ(read({"--from", "  "}, {{"KESTUN_FROM_AGENT", "claude"}}).from_agent, "claude");
  EXPECT_EQ(read({"--from= codex "}).from_agent, " codex ");
  EXPECT_FALSE(read({}, {{"KESTUN_FROM_AGENT", " \t"}}).from_agent);
}

TEST(CallContext, DelegationFromEnvironment) {
  auto c = read({}, {{"KESTUN_DELEGATION_DEPTH", "3"}, {"KESTUN_CALL_CHAIN", " Claude , ,codex"}});
  EXPECT_EQ(c.delegation_depth, 3u);
  EXPECT_EQ(c.call_chain, (Strings{"Claude", "codex"}));
  EXPECT_EQ(read({}, {{"KESTUN_DELEGATION_DEPTH", "many"}}).delegation_depth, 0u);
  EXPECT_EQ(read({}, {{"KESTUN_DELEGATION_DEPTH", "4294967296"}}).delegation_depth, 0u);
  // Text that is not valid UTF-8 counts as unset.
  EXPECT_FALSE(read({}, {{"KESTUN_FROM_AGENT", "\xff\xfe"}}).from_agent);
}

}  // namespace
}  // namespace mirvane::mcp
