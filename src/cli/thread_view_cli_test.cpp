// The commands that read the thread feed, as the real program runs them
// against a stand-in control listener: exact output, errors and status.
#include "base/codec/codec.h"
#include "cli/command_usage.h"
#include "control_stub.h"
#include "serve_child.h"

#include <gtest/gtest.h>

#include <signal.h>

namespace mirvane::cli {
namespace {

namespace codec = base::codec;
using testing::ChildRun;
using testing::run_mirvane;

// Builds one thread's meta as JSON text. The project goes in raw, so callers pass it with its
// quotes or as null; extra must start with a comma, as in `,"settled":true`. The id doubles as
// updated_at, so a higher id is also a later update.
std::string meta(int id, const std::string& title, const std::string& project,
                 const std::string& extra = "") {
  return R"({"id":)" + std::to_string(id) + R"(,"title":")" + title + R"(","project":)" + project +
         R"(,"agent":"codex","access":"full","items":[],"updated_at":)" + std::to_string(id) +
         extra + "}";
}

TEST(ThreadViewCommands, BadCommandLines) {
  testing::TempHome home;
  testing::ControlStub stub;
  // Usage errors carry the command's usage after the message; errors about a malformed id are the
  // one line alone, so those cases skip this helper.
  auto with = [](std::string line, std::string_view command, std::string_view sub = {}) {
    return line + "\n" + command_usage(command, sub);
  };
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // Both a missing and a surplus id make `watch` ask which thread, since it wants exactly one
  // positional. "-12" gets as far as the id check because single-dash words are text, not options.
  const std::vector<Case> cases = {
      {{"show"}, with("which thread?", "show")},
      {{"show", "-12"}, "-12 is not a thread id (see `mirvane threads`)"},
      {{"show", "12a"}, "12a is not a thread id (see `mirvane threads`)"},
      {{"watch"}, with("which thread?", "watch")},
      {{"watch", "1", "2"}, with("which thread?", "watch")},
      {{"watch", "+"}, "+ is not a thread id (see `mirvane threads`)"},
      {{"thread", "show"}, with("thread id is required", "thread", "show")},
  };
  for (const auto& c : cases) {
    ChildRun r = run_mirvane(c.args, testing::child_env(home));
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "mirvane: " + c.err + "\n");
  }
  // Each of these lines is refused before the service is asked for anything.
  EXPECT_TRUE(stub.requests().empty());
}

TEST(ThreadViewCommands, ListShowAndWatch) {
  testing::TempHome home;
  testing::ControlStub stub;
  // Three threads: 1 is idle, 2 is settled and has no project, 3 is running. The last update's own
  // id differs from the id in its meta, and the list is expected to print the 3 from the meta.
  stub.reply("threads.changes",
             R"({"epoch":"e","cursor":3,"reset":true,"updates":[{"id":1,"meta":)" +
                 meta(1, "Old", "\"/w/alpha\"") + R"(},{"id":2,"meta":)" +
                 meta(2, "New", "null", R"(,"settled":true)") +
                 R"(},{"id":9007199254740993,"meta":)" + meta(3, "Big", "\"/w/b\"") +
                 R"(,"live":{"running":true}}]})");
  stub.reply("threads.fetch",
             R"({"id":5,"meta":)" + meta(5, "Fix the bug", "\"/w/p\"") +
                 R"(,"items":[{"User":{"text":"go"}},{"Assistant":"done"}],"len":2,"content":9,"live":{}})");
  const auto env = testing::child_env(home);
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // The stub's reply is sparse, so this also pins the defaults that are filled in: deleted false,
  // model null, from 0, running false. The content number 9 comes out as the string "9".
  const std::string show_json =
      "{\n  \"id\": 5,\n  \"deleted\": false,\n  \"meta\": {\n    \"id\": 5,\n    \"title\": \"Fix the bug\",\n"
      "    \"project\": \"/w/p\",\n    \"agent\": \"codex\",\n    \"access\": \"full\",\n    \"model\": null,\n"
      "    \"effort\": null,\n    \"native_ids\": {},\n    \"seen\": {},\n    \"settled\": false,\n"
      "    \"items\": [],\n    \"updated_at\": 5\n  },\n  \"from\": 0,\n  \"items\": [\n    {\n"
      "      \"User\": {\n        \"text\": \"go\"\n      }\n    },\n    {\n      \"Assistant\": \"done\"\n"
      "    }\n  ],\n  \"len\": 2,\n  \"content\": \"9\",\n  \"live\": {\n    \"running\": false,\n"
      "    \"steer\": false\n  }\n}\n";
  // Plain `threads` leaves out the settled thread 2, and --all brings it back. Rows run 3, 2, 1
  // although the stub sent 1, 2, 3, and the project column shows the last part of the path. "+005"
  // is read as thread 5. `thread show` prints JSON without being asked, hence the same text as
  // `show --json`. `watch` prints no title, and returns because the thread is not running.
  const std::vector<Case> cases = {
      {{"threads"},
       "3  running    b                    Big\n1  idle       alpha                Old\n"},
      {{"thread", "ls", "--all"},
       "3  running    b                    Big\n2  idle                            New\n"
       "1  idle       alpha                Old\n"},
      {{"show", "+005"}, "# Fix the bug\n/w/p \u00b7 codex\n\n\u203a go\n\ndone\n\nidle\n"},
      {{"show", "5", "--json"}, show_json},
      {{"thread", "show", "5"}, show_json},
      {{"watch", "5"}, "\u203a go\n\ndone\n\n\n"},
  };
  for (const auto& c : cases) {
    ChildRun r = run_mirvane(c.args, env);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, c.out) << c.args.front();
  }
  // The JSON list follows the same filter as the text one, so the settled thread is missing here
  // too.
  ChildRun json = run_mirvane({"threads", "--json"}, env);
  EXPECT_EQ(json.out,
            "[\n  {\n    \"id\": 3,\n    \"title\": \"Big\",\n    \"project\": \"/w/b\",\n"
            "    \"agent\": \"codex\",\n    \"workspace\": null,\n    \"archived\": false,\n"
            "    \"updated_at\": 3,\n    \"state\": \"running\"\n  },\n  {\n    \"id\": 1,\n"
            "    \"title\": \"Old\",\n    \"project\": \"/w/alpha\",\n    \"agent\": \"codex\",\n"
            "    \"workspace\": null,\n    \"archived\": false,\n    \"updated_at\": 1,\n"
            "    \"state\": \"idle\"\n  }\n]\n");
  // A null answer means the device has no such thread; the command turns it into an error.
  stub.reply("threads.fetch", "null");
  ChildRun none = run_mirvane({"show", "42"}, env);
  EXPECT_EQ(none.code, 1);
  EXPECT_EQ(none.err, "mirvane: no thread 42 there\n");
}

// Titles, projects, transcripts and errors come from agents and other
// devices: what they hold that a terminal would obey is shown, not obeyed,
// and JSON stays JSON of the same text.
TEST(ThreadViewCommands, ControlCharactersFromElsewhereAreShownNotObeyed) {
  testing::TempHome home;
  testing::ControlStub stub;
  const std::string title = R"(Evil\u001b]0;owned\u0007\u202egnp)";
  const std::string project = R"("/w/p\u001b[2J")";
  stub.reply("threads.changes",
             R"({"epoch":"e","cursor":1,"reset":true,"updates":[{"id":1,"meta":)" +
                 meta(1, title, project) + "}]}");
  stub.reply("threads.fetch", R"({"id":5,"meta":)" + meta(5, title, project) +
                                  R"(,"items":[{"User":{"text":"go"}},{"Assistant":"done\u001b[31m\u0085\nnext"}],)"
                                  R"("len":2,"content":9,"live":{}})");
  const auto env = testing::child_env(home);
  const std::string shown_title = "Evil\\x1b]0;owned\\x07\\u202egnp";
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // The project column is 20 wide: p\x1b[2J takes 8 characters once made visible, so 12 blanks
  // follow, then the separator. Padding must therefore be counted after the escaping. In the
  // reply, U+0085 is spelled out while the ordinary newline before "next" stays a line break.
  const std::vector<Case> cases = {
      {{"threads"}, "1  idle       p\\x1b[2J" + std::string(12, ' ') + " " + shown_title + "\n"},
      {{"show", "5"}, "# " + shown_title + "\n/w/p\\x1b[2J \u00b7 codex\n\n\u203a go\n\n"
                      "done\\x1b[31m\\u0085\nnext\n\nidle\n"},
      {{"watch", "5"}, "\u203a go\n\ndone\\x1b[31m\\u0085\nnext\n\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front());
    ChildRun r = run_mirvane(c.args, env);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
  // JSON output goes by another rule: the characters must remain valid JSON escapes, so a reader
  // of the output decodes the same title.
  for (std::vector<std::string> args : {std::vector<std::string>{"threads", "--json"},
                                        {"show", "5", "--json"}, {"watch", "5", "--json"}}) {
    SCOPED_TRACE(args.front());
    ChildRun r = run_mirvane(args, env);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find(R"(Evil\u001b]0;owned\u0007\u202egnp)"), std::string::npos) << r.out;
    // The C++ literal is the real character, so this and the next check prove that no raw override
    // or ESC byte reaches the output.
    EXPECT_EQ(r.out.find("\u202e"), std::string::npos);
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
  }

  // The reply a wait prints, and the error it ends with.
  stub.on("threads.prompt", [&](const testing::ControlStub::Request& req) {
    // The client picks the turn id, so the finished turn can only be described once the prompt has
    // arrived and its id can be copied into the fetch reply.
    stub.reply("threads.fetch",
               R"({"id":1,"items":[{"User":{"text":"q"}},{"Assistant":"a\u001b[8mb\u202e"}],)"
               R"("live":{"ended":[{"turn_id":")" + req.params.find("turn_id")->as_string() +
                   R"(","error":"bad\u0007\u009b"}]}})");
    return testing::ControlStub::Reply{true, "null"};
  });
  ChildRun say = run_mirvane({"say", "7", "--wait", "hi"}, env);
  EXPECT_EQ(say.code, 1);
  // The reply goes to standard output even though the turn failed, and both streams are escaped.
  EXPECT_EQ(say.out, "a\\x1b[8mb\\u202e\n");
  EXPECT_EQ(say.err, "mirvane: the turn ended with an error: bad\\x07\\u009b\n");
}

TEST(ThreadViewCommands, RunAndSayWaitForTheTurn) {
  testing::TempHome home;
  testing::ControlStub stub;
  // The turn ends as soon as it is asked for; the first one with an error.
  int prompts = 0;
  // Each prompt sets up the fetch reply that ends its own turn. The counter gives the first turn a
  // clean end and every later one the error "ran out", so the order of the commands below matters.
  stub.on("threads.prompt", [&](const testing::ControlStub::Request& req) {
    const std::string turn = req.params.find("turn_id")->as_string();
    const std::string error = prompts++ == 0 ? "" : R"(,"error":"ran out")";
    stub.reply("threads.fetch",
               R"({"id":1,"items":[{"User":{"text":"q"}},{"Assistant":"the answer"}],)"
               R"("live":{"ended":[{"turn_id":")" + turn + "\"" + error + "}]}}");
    return testing::ControlStub::Reply{true, "null"};
  });
  testing::TempDir folder;
  const auto env = testing::child_env(home);
  ChildRun run = run_mirvane({"run", "--wait", "--agent", "codex", "what", "now"}, env, folder.path());
  EXPECT_EQ(run.code, 0) << run.err;
  auto prompt = codec::parse_value(stub.params_of("threads.prompt").back());
  // The id of a new thread is read back from the prompt the program sent, as the test cannot know
  // it beforehand.
  const auto id = prompt->find("thread")->find("id")->as_u64();
  // While waiting, `run` puts the thread id on standard error, which leaves standard output
  // holding the answer alone.
  EXPECT_EQ(run.err, "thread " + std::to_string(id) + "\n");
  EXPECT_EQ(run.out, "the answer\n");
  EXPECT_EQ(prompt->find("thread")->find("project")->as_string(),
            std::filesystem::canonical(folder.path()).string());
  // The separate words "what" and "now" are joined into one message.
  EXPECT_EQ(prompt->find("message")->find("text")->as_string(), "what now");

  // The second prompt, so the turn fails: the answer is still printed, then the error, with status
  // 1. "-x" is the message, as single-dash words that name no option are text.
  ChildRun say = run_mirvane({"say", "7", "-w", "-x"}, env);
  EXPECT_EQ(say.code, 1);
  EXPECT_EQ(say.out, "the answer\n");
  EXPECT_EQ(say.err, "mirvane: the turn ended with an error: ran out\n");
  EXPECT_TRUE(stub.params_of("threads.prompt").back().starts_with(R"({"id":7,"turn_id":")"));

  // After "--" the word --json is part of the message, so the output is the bare thread id instead
  // of an object. The prompt goes to device "box" with a null project.
  ChildRun no_wait = run_mirvane({"run", "-d", "box", "--", "--json", "x"}, env);
  EXPECT_EQ(no_wait.code, 0);
  auto sent = codec::parse_value(stub.params_of("threads.prompt").back());
  EXPECT_EQ(no_wait.out, std::to_string(sent->find("thread")->find("id")->as_u64()) + "\n");
  EXPECT_EQ(sent->find("thread")->find("project")->type(), codec::Type::Null);
  EXPECT_EQ(sent->find("message")->find("text")->as_string(), "--json x");
  EXPECT_EQ(stub.requests().back().device, "box");

  // --json: the thread and turn started; with --wait also how the turn
  // ended, its error and its text (and the exit status says it too).
  ChildRun started = run_mirvane({"run", "--json", "go"}, env, folder.path());
  // The stub marks this turn as failed as well, but without --wait the command does not learn of
  // it and succeeds.
  EXPECT_EQ(started.code, 0) << started.err;
  EXPECT_EQ(started.err, "");
  sent = codec::parse_value(stub.params_of("threads.prompt").back());
  const std::string started_id = std::to_string(sent->find("thread")->find("id")->as_u64());
  const std::string started_turn = sent->find("turn_id")->as_string();
  EXPECT_EQ(started.out, "{\n  \"thread\": " + started_id + ",\n  \"turn_id\": \"" + started_turn + "\"\n}\n");
  for (std::vector<std::string> args : {std::vector<std::string>{"run", "--wait", "--json", "go"},
                                        {"say", "7", "--json", "--wait", "go"}}) {
    SCOPED_TRACE(args.front());
    ChildRun waited = run_mirvane(args, env, folder.path());
    EXPECT_EQ(waited.code, 1);
    EXPECT_EQ(waited.err, "mirvane: the turn ended with an error: ran out\n");
    sent = codec::parse_value(stub.params_of("threads.prompt").back());
    // `say` sends the thread id at the top of its request and has no "thread" object, so the
    // expected id is the 7 from its command line.
    const std::string thread = args.front() == "say" ? std::string("7")
                                                     : std::to_string(sent->find("thread")->find("id")->as_u64());
    EXPECT_EQ(waited.out, "{\n  \"thread\": " + thread + ",\n  \"turn_id\": \"" +
                              sent->find("turn_id")->as_string() +
                              "\",\n  \"outcome\": \"error\",\n  \"error\": \"ran out\",\n"
                              "  \"text\": \"the answer\"\n}\n");
  }
}

// A reply with a generative UI card prints the card as plain text, in the
// transcript and as the reply `run --wait` waits for.
TEST(ThreadViewCommands, CardsInRepliesPrintAsPlainText) {
  testing::TempHome home;
  testing::ControlStub stub;
  // The reply holds a fenced card with two markers, one an object with a label and the other a
  // bare [lat, lng] pair.
  const std::string items =
      R"j([{"User":{"text":"q"}},{"Assistant":"Where:\n~~~mirvane-ui\n{\"type\":\"map\",\"title\":\"Stops\",)j"
      R"j(\"markers\":[{\"lat\":48.8566,\"lng\":2.3522,\"label\":\"Paris\"},[1,2.5]]}\n~~~"}])j";
  // The fence and its JSON are gone. Coordinates get five decimals, so 48.8566 becomes 48.85660,
  // and the marker without a label is named by its place in the list, "Location 2".
  const std::string card = "Where:\n\n**Stops**\n- **Paris** (48.85660, 2.35220)\n- **Location 2** (1.00000, 2.50000)";
  stub.reply("threads.fetch", R"({"id":5,"items":)" + items + R"(,"live":{}})");
  const auto env = testing::child_env(home);
  ChildRun show = run_mirvane({"show", "5"}, env);
  EXPECT_EQ(show.code, 0) << show.err;
  // The fetch reply has no meta, so `show` starts straight with the transcript instead of a title.
  EXPECT_EQ(show.out, "\u203a q\n\n" + card + "\n\nidle\n");

  stub.on("threads.prompt", [&](const testing::ControlStub::Request& req) {
    // The ended turn has no error field, which counts as success, hence status 0 below.
    stub.reply("threads.fetch", R"({"id":5,"items":)" + items + R"(,"live":{"ended":[{"turn_id":")" +
                                    req.params.find("turn_id")->as_string() + R"("}]}})");
    return testing::ControlStub::Reply{true, "null"};
  });
  ChildRun say = run_mirvane({"say", "5", "--wait", "where?"}, env);
  EXPECT_EQ(say.code, 0) << say.err;
  EXPECT_EQ(say.out, card + "\n");
}

TEST(ThreadViewCommands, CtrlCEndsAWaitAtOnce) {
  testing::TempHome home;
  testing::ControlStub stub;
  stub.reply("threads.prompt", "null");
  // The thread stays running and lists no ended turn, so this wait would not finish by itself; the
  // signal has to end it.
  stub.reply("threads.fetch", R"({"id":7,"live":{"running":true}})");
  platform::ProcessSetup setup;
  setup.argv = {MIRVANE_EXE, "say", "7", "--wait", "hello"};
  setup.env = testing::child_env(home);
  // The child is spawned directly, not through run_mirvane, because the test needs its pid while
  // it is still running.
  auto child = platform::spawn_piped(
      setup, {platform::StdioMode::null, platform::StdioMode::null, platform::StdioMode::null});
  ASSERT_TRUE(child.ok());
  // Holds the signal back until a fetch has arrived, so it meets a child that is past its startup.
  ASSERT_TRUE(testing::eventually([&] { return !stub.params_of("threads.fetch").empty(); }));
  ::kill(child->pid, SIGINT);
  auto status = platform::wait_child(child->pid);
  ASSERT_TRUE(status.ok());
  // The child must die of SIGINT itself, not exit with a status of its own, so that whoever
  // started it can tell it was interrupted.
  EXPECT_EQ(status->signal, SIGINT);
}

}  // namespace
}  // namespace mirvane::cli
