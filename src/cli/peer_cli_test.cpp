/*
 * Checks how peer command lines turn into requests, errors and printed text, with a stub standing
 * in for the service. The first two tests call run_peer_cli in this process: one shows that bad
 * lines and help requests are settled from the words alone, the other compares the requests that
 * good lines leave in the stub. The last test starts the real program as a child, since it looks
 * at what reaches standard output. The stub's answers have to be set before the command that needs
 * them runs.
 */
#include "cli/peer_cli.h"

#include "base/codec/codec.h"
#include "control_stub.h"
#include "scoped_env.h"
#include "serve_child.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace mirvane::cli {
namespace {

namespace codec = base::codec;

// Clears the variables that say which thread or agent is asking, so that values from the shell
// that runs the tests cannot change a result. A set MIRVANE_THREAD, for instance, could supply the
// group that a command line left out.
struct Fixture {
  testing::TempHome home;
  testing::ControlStub stub;
  testing::ScopedEnv env;
  Fixture() {
    env.set("MIRVANE_THREAD", std::nullopt);
    env.set("KESTUN_FROM_AGENT", std::nullopt);
    env.set("KESTUN_DELEGATION_DEPTH", std::nullopt);
    env.set("KESTUN_CALL_CHAIN", std::nullopt);
  }
};

TEST(PeerCli, BadCommandLinesFailBeforeAnythingIsSent) {
  Fixture f;
  const std::string usage = peer_usage_text();
  // Twelve lines, no line feed after the last.
  EXPECT_EQ(usage.size(), 1050u);
  EXPECT_EQ(std::count(usage.begin(), usage.end(), '\n'), 11);
  // One command line, command word first, and the whole error text it must give.
  struct Case {
    std::vector<std::string> words;
    std::string error;
  };
  // Words are read left to right and the first bad one decides, so `--bogus --help` is an error.
  // Short and alternative spellings are reported under one long name: -d as --device, --prompt as
  // --instructions. `--thread=` with an attached value is understood, while `--device=x` and
  // `--name=x` are unknown options. Subcommands are case-sensitive, and a message of blanks counts
  // as none.
  const std::vector<Case> cases = {
      {{"peers", "-d"}, "--device needs a value"},
      {{"peers", "--device=x"}, "unknown option --device=x\n\n" + usage},
      {{"peers", "--thread", "abc"}, "invalid --thread: abc"},
      {{"ask", "--thread=-3", "a", "b"}, "invalid --thread: -3"},
      {{"ask", "--thread="}, "invalid --thread: "},
      {{"ask", "codex"}, "usage: mirvane ask <target> [--from <name>] [--thread <id>] <message>"},
      {{"ask", "-", "x"}, "unknown option -\n\n" + usage},
      {{"ask", "--bogus", "--help"}, "unknown option --bogus\n\n" + usage},
      {{"bots", "List"}, "unknown bots subcommand 'List'\n\n" + usage},
      {{"bot", ""}, "unknown bots subcommand ''\n\n" + usage},
      {{"bots", "show"}, "bot name or id is required"},
      {{"bots", "update"}, "bot name or id is required"},
      {{"bots", "say"}, "usage: mirvane bots say <bot> <message>"},
      {{"bots", "say", "ada"}, "message is required"},
      {{"bots", "memory"}, "usage: mirvane bots memory <bot> [set <content>]"},
      {{"bots", "create", "-m"}, "--model needs a value"},
      {{"bots", "create", "--prompt"}, "--instructions needs a value"},
      {{"bots", "create", "--", "x"}, "unknown option --\n\n" + usage},
      {{"bots", "create", "--name=x"}, "unknown option --name=x\n\n" + usage},
      {{"groups", "Show"}, "unknown groups subcommand 'Show'\n\n" + usage},
      {{"groups", "add"}, "bot name or id is required"},
      {{"groups", "say"}, "usage: mirvane groups say <group> <message>"},
      {{"groups", "say", "--group", "g"}, "message is required"},
      {{"groups", "say", "g", " "}, "message is required"},
      {{"groups", "create", "--bots"}, "--bots needs a value"},
      {{"groups", "show", "--thread", "1.5"}, "invalid --thread: 1.5"},
      {{"groups", "-p"}, "--folder needs a value"},
      {{"nope"}, "unknown command nope\n\n" + usage},
      {{}, usage},
  };
  for (const auto& c : cases) {
    auto r = run_peer_cli(c.words);
    // The last word identifies the failing case. The empty command line needs its own branch,
    // because back() on an empty vector is undefined.
    ASSERT_FALSE(r.ok()) << (c.words.empty() ? "" : c.words.back());
    EXPECT_EQ(r.error().full(), c.error);
  }
  // Checked once after all the bad lines: a single request from any of them would show here.
  EXPECT_TRUE(f.stub.requests().empty());
  // The counterpart of the error cases: help that comes before a bad option wins, and it also wins
  // after a stray word or a complete option. It is a success whose text is the usage, whereas an
  // empty command line gives the same text as an error.
  for (const std::vector<std::string>& help :
       {std::vector<std::string>{"ask", "--help", "--bogus"}, {"bots", "-h"}, {"groups", "--help"},
        {"peers", "x", "-h"}, {"bots", "create", "--name", "n", "-h"}}) {
    auto r = run_peer_cli(help);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, usage);
  }
}

TEST(PeerCli, ArgumentsReachTheOperations) {
  Fixture f;
  // The names in the cases resolve against this list: `ada` finds b1 whatever its case, `bob`
  // finds b2 and `Team` finds g1.
  f.stub.reply("bots.list",
               R"({"bots":[{"id":"b1","name":"Ada","avatar":"","agent":"claude","access":"edit","created_at":1},)"
               R"({"id":"b2","name":"Bob","avatar":"","agent":"claude","access":"edit","created_at":1}],)"
               R"("groups":[{"id":"g1","name":"Team","bots":["b1","b2"],"created_at":1}]})");
  f.stub.reply("bots.create", "{}");
  f.stub.reply("bots.edit_profile", "{}");
  f.stub.reply("bots.memory_get", "{}");
  f.stub.reply("bots.memory_set", "{}");
  // Echoes the group it was sent, so the one handler gives a fitting answer to the create, add and
  // update cases alike.
  f.stub.on("groups.save", [](const testing::ControlStub::Request& r) {
    return testing::ControlStub::Reply{true, R"({"id":3,"group":)" + *codec::to_json(*r.params.find("group")) + "}"};
  });
  f.stub.reply("groups.current", R"({"group":{"id":"g1","name":"Team","bots":["b1","b2"],"created_at":1}})");
  // An expectation with a space in it is compared with method and params, one without only by
  // method.
  struct Case {
    std::vector<std::string> words;
    std::string sent;  // "<method> <params>" of the last request
  };
  // A bare word names a new bot unless --name is given, and --access fills both the profile and
  // the top-level field, with edit as default. Only lower-case `set` writes memory; `SET` reads
  // it. Content words are joined by one space, so " a" and "b " become " a b ", and `set` alone
  // stores empty text.
  const std::vector<Case> cases = {
      {{"bots", "create", "word", "--desc", "d", "-m", "m", "--access", "any"},
       R"(bots.create {"profile":{"name":"word","avatar":"","description":"d","model":"m","access":"any"},"preferred_agent":null,"access":"any","workspace":null})"},
      {{"bots", "create", "word", "--name", "N"},
       R"(bots.create {"profile":{"name":"N","avatar":"","description":"","access":"edit"},"preferred_agent":null,"access":"edit","workspace":null})"},
      {{"bots", "update", "ada"}, R"(bots.edit_profile {"id":"b1","profile":{"name":"Ada","avatar":"","description":""}})"},
      {{"bots", "memory", "ada", "SET", "x"}, R"(bots.memory_get {"id":"b1"})"},
      {{"bots", "memory", "ada", "set"}, R"(bots.memory_set {"id":"b1","content":""})"},
      {{"bots", "memory", "ada", "set", " a", "b "}, R"(bots.memory_set {"id":"b1","content":" a b "})"},
      {{"groups", "create", "Crew", "--bots", "ada, ,,bob", "--bots", "b1\uff0c b2"},
       "groups.save"},
      {{"groups", "add", "ada", "other", "--group", "Team"}, "groups.save"},
      {{"groups", "update", "--thread=+8", "--name", "Renamed"}, "groups.save"},
  };
  for (const auto& c : cases) {
    auto r = run_peer_cli(c.words);
    ASSERT_TRUE(r.ok()) << c.words[1] << ": " << r.error().full();
    // The stub is shared by all cases and its list keeps growing, so the last entry is the one to
    // compare; lookups such as bots.list may precede it.
    auto reqs = f.stub.requests();
    ASSERT_FALSE(reqs.empty());
    std::string got = reqs.back().method;
    if (c.sent.find(' ') != std::string::npos) got += " " + *codec::to_json(reqs.back().params);
    EXPECT_EQ(got, c.sent) << c.words[1];
  }
  // `+8` is accepted as a thread id and sent as the number 8.
  EXPECT_EQ(f.stub.params_of("groups.current").back(), R"({"thread":8})");
  // Saves stand in case order: 0 is create, 1 add, 2 update. For Crew, "ada, ,,bob" gives b1 and
  // b2 once the blanks are dropped; the second --bots, split at a full-width comma, names the same
  // two again and adds nothing.
  auto saves = f.stub.params_of("groups.save");
  EXPECT_NE(saves[0].find(R"("name":"Crew","description":"","rules":"","bots":["b1","b2"])"),
            std::string::npos)
      << saves[0];
  EXPECT_NE(saves[2].find(R"("name":"Renamed")"), std::string::npos);

  // MIRVANE_THREAD that is not a number is no thread, and no error.
  f.env.set("MIRVANE_THREAD", "abc");
  auto r = run_peer_cli({"groups", "show"});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().full(),
            "group is required when not running inside a group chat (use list_groups to see group names)");
}

// What bots, agents and IM users wrote is shown, not obeyed: a JSON answer
// stays JSON of the same text, an agent's reply is text.
TEST(PeerCli, ControlCharactersInAnswersAreShownNotObeyed) {
  testing::TempHome home;
  testing::ControlStub stub;
  // In a raw string these escapes stay as typed, so the JSON carries them as text and the real
  // control characters appear only when it is parsed.
  stub.reply("bots.list",
             R"({"bots":[{"id":"b1","name":"Ada\u001b]0;x\u0007\u202e","description":"d\u009b"}]})");
  // The turn id is known only once the prompt arrives, so the fetch answer is set up from inside
  // this handler. It lists that same turn as ended, which lets the waiting `ask` finish.
  stub.on("threads.prompt", [&](const testing::ControlStub::Request& req) {
    stub.reply("threads.fetch",
               R"({"id":1,"items":[{"User":{"text":"q"}},{"Assistant":"ok\u001b[2J\u202e\nbye"}],)"
               R"("live":{"ended":[{"turn_id":")" + req.params.find("turn_id")->as_string() + R"("}]}})");
    return testing::ControlStub::Reply{true, "null"};
  });
  const auto env = testing::child_env(home);
  testing::ChildRun listed = testing::run_mirvane({"bots", "list"}, env);
  EXPECT_EQ(listed.code, 0) << listed.err;
  EXPECT_NE(listed.out.find(R"("name": "Ada\u001b]0;x\u0007\u202e")"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find(R"("description": "d\u009b")"), std::string::npos) << listed.out;
  // Not a raw string: this searches for the character itself, where the checks above look for its
  // written escape.
  EXPECT_EQ(listed.out.find("\u202e"), std::string::npos);
  EXPECT_EQ(listed.out.find("\u009b"), std::string::npos);
  EXPECT_TRUE(codec::parse_value(listed.out).ok()) << listed.out;

  testing::ChildRun asked = testing::run_mirvane({"ask", "@codex", "hello"}, env);
  EXPECT_EQ(asked.code, 0) << asked.err;
  EXPECT_EQ(asked.out, "Peer Codex replied (and posted to their private chat):\n\n"
                       "ok\\x1b[2J\\u202e\nbye\n");
}

}  // namespace
}  // namespace mirvane::cli
