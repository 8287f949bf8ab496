// The peers, ask, bots and groups commands as the real program runs them
// against a real service: exact output, errors and status.
#include "base/codec/codec.h"
#include "cli/peer_cli.h"
#include "serve_child.h"

#include <gtest/gtest.h>

#include <regex>

namespace mirvane::cli {
namespace {

namespace codec = base::codec;
using testing::ChildRun;
using testing::run_mirvane;

codec::Value parsed(const ChildRun& r) {
  auto v = codec::parse_value(r.out);
  EXPECT_TRUE(v.ok()) << r.out << r.err;
  return v.ok() ? v.value() : codec::Value();
}

std::string r_text(const codec::Value& v) { return codec::to_json(v).value(); }

std::string indented(const codec::Value& v) {
  return *codec::to_json(v, codec::Style::indented) + "\n";
}

struct Service {
  testing::TempHome home;
  testing::ServeChild serve{home};
  testing::ChildEnv env = testing::child_env(home);

  // Runs a command that must succeed; its output parsed.
  codec::Value ok(std::vector<std::string> args) {
    ChildRun r = run_mirvane(args, env);
    EXPECT_EQ(r.code, 0) << args[0] << " " << (args.size() > 1 ? args[1] : "") << ": " << r.err;
    EXPECT_EQ(r.err, "");
    codec::Value v = parsed(r);
    // Every result is one indented document and one line feed.
    EXPECT_EQ(r.out, indented(v));
    return v;
  }
  std::string fails(std::vector<std::string> args) {
    ChildRun r = run_mirvane(args, env);
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_EQ(r.out, "");
    return r.err;
  }
};

TEST(PeerCommands, BotsAndGroupsOfARealService) {
  Service s;
  ASSERT_TRUE(s.serve.wait_ready()) << s.serve.err();

  codec::Value ada = s.ok({"bots", "create", "Ada", "--agent", "claude", "--desc", " helper ",
                           "--avatar", "A"});
  const std::string ada_id = ada.find("bot")->find("id")->as_string();
  EXPECT_EQ(ada.find("bot")->find("description")->as_string(), "helper");
  EXPECT_EQ(ada.find("bot")->find("access")->as_string(), "edit");
  codec::Value bob = s.ok({"bot", "create", "--name", "Bob", "--agent", "codex", "--access", "read_only"});
  const std::string bob_id = bob.find("bot")->find("id")->as_string();
  s.ok({"bots", "create", "--name", "Cy", "--agent", "claude"});

  // The peers: the bots as the service lists them, then the local agents.
  codec::Value peers = s.ok({"peers"});
  const auto& list = peers.find("peers")->as_array();
  ASSERT_GE(list.size(), 3u + 14u);
  EXPECT_EQ(codec::to_json(list[0]).value().substr(0, 14), R"({"kind":"bot",)");
  EXPECT_EQ(run_mirvane({"bots"}, s.env).out, run_mirvane({"peers", "x"}, s.env).out);

  // show: the record as the service keeps it.
  codec::Value shown = s.ok({"bots", "show", "@ada"});
  EXPECT_EQ(*codec::to_json(shown), *codec::to_json(*ada.find("bot")));
  EXPECT_EQ(s.fails({"bots", "show", "nobody"}), "mirvane: bot `nobody` not found\n");

  codec::Value updated = s.ok({"bots", "update", "BOB", "--prompt", " be brief ", "--name", "Bobby"});
  EXPECT_EQ(updated.find("bot")->find("name")->as_string(), "Bobby");
  EXPECT_EQ(updated.find("bot")->find("instructions")->as_string(), "be brief");
  EXPECT_EQ(updated.find("bot")->find("access")->as_string(), "read_only");

  // Memory round trip, content exactly as given.
  codec::Value set = s.ok({"bots", "memory", "ada", "set", "# Notes", " keep "});
  EXPECT_EQ(set.find("bytes")->as_u64(), 14u);
  codec::Value memory = s.ok({"bots", "memory", ada_id});
  EXPECT_EQ(memory.find("content")->as_string(), "# Notes  keep ");

  // A group of two bots, named any way; the first leads.
  codec::Value crew = s.ok({"groups", "create", "Crew", "--bots", "ada, @BOBBY", "--bots", ada_id,
                            "--rules", " be kind "});
  const std::string group_id = crew.find("group")->find("id")->as_string();
  const uint64_t chat = crew.find("id")->as_u64();
  EXPECT_TRUE(std::regex_match(group_id, std::regex("grp_[0-9a-f]{32}"))) << group_id;
  EXPECT_EQ(*codec::to_json(*crew.find("group")->find("bots")), R"([")" + ada_id + R"(",")" + bob_id + R"("])");
  EXPECT_EQ(s.fails({"groups", "create", "Solo", "--bots", "ada,ada"}),
            "mirvane: a group needs 2\u20136 unique bots (got 1)\n");

  codec::Value added = s.ok({"groups", "add", "cy", "crew"});
  EXPECT_TRUE(codec::to_json(added).value().starts_with(R"({"action":"added","bot":"Cy","group":"Crew",)"))
      << r_text(added);
  EXPECT_EQ(added.find("chat_id")->as_u64(), chat);
  codec::Value removed = s.ok({"group", "remove", "ada", "--group", group_id});
  EXPECT_EQ(removed.find("members")->as_array().size(), 2u);
  EXPECT_EQ(s.fails({"groups", "remove", "ada", "--group", "crew"}),
            "mirvane: bot 'Ada' is not in group 'Crew'\n");

  codec::Value groups = s.ok({"groups"});
  ASSERT_EQ(groups.find("groups")->as_array().size(), 1u);
  const auto& summary = groups.find("groups")->as_array()[0];
  EXPECT_EQ(summary.find("lead_name")->as_string(), "Bobby");  // the lead passed on
  EXPECT_EQ(summary.find("rules")->as_string(), "be kind");

  codec::Value group_shown = s.ok({"groups", "show", "CREW"});
  EXPECT_EQ(group_shown.find("thread_id")->as_u64(), chat);
  EXPECT_EQ(group_shown.as_object().back().key, "thread_id");
  // Inside the group chat the group may be left out.
  auto inside = s.env;
  inside["MIRVANE_THREAD"] = std::to_string(chat);
  ChildRun here = run_mirvane({"groups", "show"}, inside);
  ASSERT_EQ(here.code, 0) << here.err;
  EXPECT_EQ(here.out, indented(group_shown));

  // Messages into the chats, without waiting for the bots.
  codec::Value said = s.ok({"groups", "say", "crew", "hello", "all"});
  EXPECT_EQ(said.find("thread_id")->as_u64(), chat);
  EXPECT_TRUE(said.find("sent")->as_bool());
  codec::Value bot_said = s.ok({"bots", "say", "@Cy", "hi"});
  EXPECT_EQ(bot_said.find("bot")->as_string(), "Cy");
  EXPECT_TRUE(bot_said.find("thread_id")->is_u64());

  codec::Value deleted = s.ok({"bots", "delete", "cy"});
  EXPECT_EQ(deleted.find("deleted")->as_string(), "Cy");
  EXPECT_EQ(s.fails({"bots", "delete", "cy"}), "mirvane: bot not found: cy\n");
}

TEST(PeerCommands, AskALocalAgentWithoutWaiting) {
  Service s;
  ASSERT_TRUE(s.serve.wait_ready()) << s.serve.err();
  // A known agent is asked at once (its CLI is not installed here, so only
  // its thread starts); one this machine does not know is refused.
  ChildRun unknown = run_mirvane({"ask", "--no-wait", "@helper-x", "check", "the", "tests"}, s.env);
  EXPECT_EQ(unknown.code, 1);
  EXPECT_NE(unknown.err.find("unknown agent `helper-x`"), std::string::npos) << unknown.err;
  ChildRun r = run_mirvane({"ask", "--no-wait", "@codex", "check", "the", "tests"}, s.env);
  ASSERT_EQ(r.code, 0) << r.err;
  std::smatch m;
  ASSERT_TRUE(std::regex_match(
      r.out, m, std::regex(R"re(\{"target":"Codex","chat_id":null,"thread_id":(\d+),"turn_id":"[0-9a-f-]{36}"\}\n)re")))
      << r.out;
  // The question started a thread of this device (stopping it needs one).
  ChildRun stopped = run_mirvane({"stop", m[1].str()}, s.env);
  EXPECT_EQ(stopped.code, 0) << stopped.err;
  EXPECT_EQ(run_mirvane({"stop", "12345"}, s.env).err,
            "mirvane: no thread has the id 12345\n");

  // A question asked from inside a thread starts a thread one delegation
  // deeper; the service refuses the fifth hop, whatever the asker's own
  // environment says.
  std::string caller = m[1].str();
  const char* agents[] = {"claude", "codex"};
  for (int hop = 1; hop <= 5; ++hop) {
    SCOPED_TRACE(hop);
    auto inside = s.env;
    inside["MIRVANE_THREAD"] = caller;
    const std::string target = agents[hop % 2 == 1 ? 0 : 1];
    ChildRun asked = run_mirvane({"ask", "--no-wait", target, "pass", "it", "on"}, inside);
    if (hop == 5) {
      EXPECT_EQ(asked.code, 1);
      EXPECT_EQ(asked.err, "mirvane: delegation depth limit (4) reached for codex -> claude\n");
      break;
    }
    ASSERT_EQ(asked.code, 0) << asked.err;
    std::smatch next;
    ASSERT_TRUE(std::regex_search(asked.out, next, std::regex(R"("thread_id":(\d+))"))) << asked.out;
    caller = next[1].str();
  }

  // The delegation state of the environment stops a question before
  // anything is sent.
  auto deep = s.env;
  deep["KESTUN_DELEGATION_DEPTH"] = "+4";
  deep["KESTUN_FROM_AGENT"] = "claude";
  ChildRun refused = run_mirvane({"ask", "codex", "q"}, deep);
  EXPECT_EQ(refused.code, 1);
  EXPECT_EQ(refused.err, "mirvane: delegation depth limit (4) reached for claude -> codex\n");
}

TEST(PeerCommands, WithoutAServiceThePeersAreTheLocalAgents) {
  testing::TempHome home;
  const auto env = testing::child_env(home);
  ChildRun help = run_mirvane({"groups", "--help"}, env);
  EXPECT_EQ(help.code, 0);
  // The forms of `groups` alone, not those of the other peer commands.
  EXPECT_TRUE(help.out.starts_with("usage:\n  mirvane groups [list] [--device <name>]\n")) << help.out;
  EXPECT_NE(help.out.find("\n  mirvane groups update "), std::string::npos) << help.out;
  EXPECT_EQ(help.out.find("mirvane bots"), std::string::npos) << help.out;
  EXPECT_EQ(help.err, "");
  ChildRun bad = run_mirvane({"ask", "codex"}, env);
  EXPECT_EQ(bad.code, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err, "mirvane: usage: mirvane ask <target> [--from <name>] [--thread <id>] <message>\n");
  ChildRun peers = run_mirvane({"peers", "ignored", "words"}, env);
  ASSERT_EQ(peers.code, 0) << peers.err;
  auto list = parsed(peers);
  const auto& entries = list.find("peers")->as_array();
  ASSERT_EQ(entries.size(), 14u);
  EXPECT_EQ(*codec::to_json(entries[0]),
            R"j({"kind":"agent","id":"claude","name":"Claude Code","description":"Local coding agent (Claude Code)"})j");
  EXPECT_EQ(entries[13].find("id")->as_string(), "pi");
  ChildRun down = run_mirvane({"bots", "show", "x"}, env);
  EXPECT_EQ(down.code, 1);
  EXPECT_TRUE(down.err.starts_with("mirvane: ")) << down.err;
  EXPECT_EQ(down.out, "");
}

}  // namespace
}  // namespace mirvane::cli
