// The thread commands of the real program against a real `mirvane serve`
// whose Claude Code and Codex answer from the scripted model server:
// `run --wait`, `show`, `threads`, `watch` during a turn, and `approve` of
// a real permission request. Exact output, errors and status.
#include "agent_serve.h"
#include "base/codec/codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace mirvane {
namespace {

namespace codec = base::codec;
namespace fs = std::filesystem;
using testing::ChildRun;

std::string json_text(const std::string& text) {
  std::string out;
  codec::append_json_string(out, text);
  return out;
}

// The script of every test. Two scripted shell commands wait for files of
// the test: `gate` lets a turn go on, `id_file` gives the agent its own
// thread id.
std::string script(const fs::path& gate, const fs::path& id_file) {
  const std::string wait_gate =
      "until [ -e '" + gate.string() + "' ]; do sleep 0.2; done; echo gate-open";
  // The agent's own shell, its thread claimed by nothing in the request.
  const std::string answer_own = "until [ -s '" + id_file.string() + "' ]; do sleep 0.2; done; env -u MIRVANE_THREAD '" +
                                 std::string(MIRVANE_EXE) + "' approve \"$(cat '" + id_file.string() +
                                 "')\" req-1 allow; echo \"exit=$?\"";
  // A question to the local Codex from inside the agent, waiting for its
  // reply.
  const std::string ask_codex = "'" + std::string(MIRVANE_EXE) + "' ask codex greet the user; echo \"exit=$?\"";
  return R"js({"side_text": "Scripted session", "turns": [
    {"match": "greet the user", "repeat": true, "steps": [{"text": "Hello from the scripted model!"}]},
    {"match": "check the build", "steps": [
      {"text": "Starting the check."}, {"shell": )js" + json_text(wait_gate) + R"js(}, {"text": "The check passed."}]},
    {"match": "write the notes", "repeat": true, "steps": [
      {"write_file": "notes.txt", "content": "approved\n"}, {"text": "Wrote the notes."}]},
    {"match": "ask the other agent", "steps": [
      {"tool": "Bash", "args": {"command": )js" + json_text(ask_codex) + R"js(, "description": "Ask Codex", "timeout": 600000}},
      {"text": "Codex answered."}]},
    {"match": "answer your own approval", "steps": [
      {"shell": )js" + json_text(answer_own) + R"js(}, {"text": "Tried to answer it."}]},
    {"match": "wait for the gate", "repeat": true, "steps": [
      {"text": "Waiting."}, {"shell": )js" + json_text(wait_gate) + R"js(}, {"text": "Done waiting."}]}
  ]})js";
}

class ThreadCliAgents : public testing::AgentServeTest {
 protected:
  fs::path gate() const { return root.path() / "gate"; }
  fs::path id_file() const { return root.path() / "thread-id"; }
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(start_agent_serve(script(gate(), id_file())));
  }

  // The thread id of "thread N\n", as `run --wait` says first on stderr
  // (the approvals it waits for follow).
  static std::optional<std::uint64_t> announced(const std::string& err) {
    std::smatch m;
    if (!std::regex_search(err, m, std::regex("^thread ([0-9]+)\n"))) return std::nullopt;
    return std::stoull(m[1].str());
  }

  // The keys of an object, in order.
  static std::vector<std::string> keys(const codec::Value& v) {
    std::vector<std::string> out;
    if (v.is_object())
      for (const auto& m : v.as_object()) out.push_back(m.key);
    return out;
  }

  // `show` of a thread: its header, the transcript and the state.
  std::string show_text(std::uint64_t id) {
    ChildRun r = mirvane({"show", std::to_string(id)});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return r.out;
  }
};

// A finished turn of either agent: `run --wait` prints the reply alone,
// and the thread reads back as the service keeps it.
TEST_F(ThreadCliAgents, RunWaitShowAndListOnClaudeAndCodex) {
  const std::string project = fs::canonical(work).string();
  for (const std::string agent : {"claude", "codex"}) {
    SCOPED_TRACE(agent);
    ChildRun run = mirvane({"run", "--wait", "--agent", agent, "greet", "the", "user"});
    EXPECT_EQ(run.code, 0) << run.err << serve->err();
    EXPECT_EQ(run.out, "Hello from the scripted model!\n");
    auto id = announced(run.err);
    ASSERT_TRUE(id) << run.err;

    EXPECT_EQ(show_text(*id), "# greet the user\n" + project + " \u00b7 " + agent +
                                  "\n\n\u203a greet the user\n\nHello from the scripted model!\n\nidle\n");

    ChildRun json = mirvane({"show", "--json", std::to_string(*id)});
    EXPECT_EQ(json.code, 0) << json.err;
    EXPECT_EQ(json.err, "");
    auto shown = codec::parse_value(json.out);
    ASSERT_TRUE(shown.ok()) << json.out;
    // One indented document in the service's member order.
    EXPECT_EQ(json.out, *codec::to_json(*shown, codec::Style::indented) + "\n");
    ASSERT_EQ(keys(*shown), (std::vector<std::string>{"id", "deleted", "meta", "from", "items", "len",
                                                      "content", "live"}));
    EXPECT_EQ(shown->find("id")->as_u64(), *id);
    const codec::Value& meta = *shown->find("meta");
    EXPECT_EQ(meta.find("id")->as_u64(), *id);
    EXPECT_EQ(text_of(meta, "title"), "greet the user");
    EXPECT_EQ(text_of(meta, "agent"), agent);
    EXPECT_EQ(text_of(meta, "access"), "full");
    EXPECT_EQ(text_of(meta, "project"), project);
    auto users = items_of(*shown, "User");
    ASSERT_EQ(users.size(), 1u) << json.out;
    EXPECT_EQ(text_of(users[0], "text"), "greet the user");
    auto replies = items_of(*shown, "Assistant");
    ASSERT_EQ(replies.size(), 1u) << json.out;
    EXPECT_EQ(replies[0], codec::Value("Hello from the scripted model!"));
    EXPECT_EQ(shown->find("len")->as_u64(), shown->find("items")->as_array().size());
    EXPECT_FALSE(shown->find("live")->find("running")->as_bool());

    // The list names it, idle, with its project's folder name.
    ChildRun list = mirvane({"threads"});
    EXPECT_EQ(list.code, 0) << list.err;
    EXPECT_EQ(list.err, "");
    std::string name = fs::path(project).filename().string();
    name.resize(std::max<size_t>(name.size(), 20), ' ');
    EXPECT_NE(list.out.find(std::to_string(*id) + "  idle       " + name + " greet the user\n"),
              std::string::npos)
        << list.out;
    ChildRun list_json = mirvane({"threads", "--json"});
    auto entries = codec::parse_value(list_json.out);
    ASSERT_TRUE(entries.ok() && entries->is_array()) << list_json.out << list_json.err;
    bool listed = false;
    for (const auto& e : entries->as_array())
      if (e.find("id")->as_u64() == *id) {
        listed = true;
        EXPECT_EQ(keys(e), (std::vector<std::string>{"id", "title", "project", "agent", "workspace",
                                                     "archived", "updated_at", "state"}));
        EXPECT_EQ(text_of(e, "agent"), agent);
        EXPECT_EQ(text_of(e, "state"), "idle");
      }
    EXPECT_TRUE(listed) << list_json.out;
  }
}

// `watch` follows a turn while it runs: it has printed the first part of
// the reply while the agent's command still waits, and once the test lets
// the turn end it prints the rest and ends by itself. What it printed is
// the transcript once, each part as it came (never printed again).
TEST_F(ThreadCliAgents, WatchFollowsARunningTurnToItsEnd) {
  ChildRun run = mirvane({"run", "check", "the", "build"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err, "");
  ASSERT_TRUE(std::regex_match(run.out, std::regex("[0-9]+\n"))) << run.out;
  const std::uint64_t id = std::stoull(run.out);

  auto watch = mirvane_background("watch", {"watch", std::to_string(id)});
  // The reply's first part and the blank line after it may come in two
  // writes: both are awaited.
  ASSERT_TRUE(testing::poll_until([&] {
    return watch->out().find("Starting the check.\n\n") != std::string::npos;
  }, std::chrono::seconds(180))) << watch->out() << watch->err() << serve->err();
  EXPECT_FALSE(watch->ended()) << watch->out() << watch->err();
  EXPECT_EQ(watch->out().find("The check passed."), std::string::npos);
  EXPECT_TRUE(watch->out().starts_with("\u203a check the build\n\nStarting the check.\n\n")) << watch->out();

  ASSERT_TRUE(base::write_file_atomic(gate(), "").ok());
  ChildRun watched = watch->finish();
  EXPECT_EQ(watched.code, 0) << watched.err;
  EXPECT_EQ(watched.err, "");
  const std::string shown = show_text(id);
  // `show` is the header, the same transcript and the state; `watch` ends
  // the transcript with a line feed of its own.
  const size_t body = shown.find("\n\n") + 2;
  ASSERT_TRUE(shown.ends_with("\nidle\n")) << shown;
  EXPECT_EQ(watched.out, shown.substr(body, shown.size() - body - 5) + "\n") << shown;
  EXPECT_TRUE(watched.out.ends_with("The check passed.\n\n\n")) << watched.out;
}

// A permission request of an agent at access "ask" is the user's: the
// thread itself cannot answer it, the test's shell can, and the turn then
// goes on with the tool. The waiting `run --wait` shows the request, as
// `show` does, with the command that answers it, once.
TEST_F(ThreadCliAgents, ApproveARealPermissionRequest) {
  for (const std::string agent : {"claude", "codex"}) {
    SCOPED_TRACE(agent);
    fs::remove(work / "notes.txt");
    auto run = mirvane_background("run-" + agent, {"run", "--wait", "--agent", agent, "--access", "ask",
                                                   "write", "the", "notes"});
    std::optional<std::uint64_t> id;
    ASSERT_TRUE(testing::poll_until([&] { return (id = announced(run->err())).has_value(); }))
        << run->out() << run->err();

    std::string request;
    ASSERT_TRUE(testing::poll_until([&] {
      auto approvals = items_of(shown(*id), "Approval");
      if (approvals.empty()) return false;
      request = text_of(approvals.back(), "request_id");
      return !request.empty();
    }, std::chrono::seconds(180))) << codec::to_json(shown(*id)).value() << serve->err();
    EXPECT_FALSE(fs::exists(work / "notes.txt"));

    const std::string thread = std::to_string(*id);
    const std::string title = text_of(items_of(shown(*id), "Approval").back(), "title");
    const std::string asked = "thread " + thread + "\n  ? " + title + " [" + request + "]\nmirvane approve " +
                              thread + " " + request + " allow|allow_session|deny\n";
    ASSERT_TRUE(testing::poll_until([&] { return run->err() == asked; })) << run->err();
    ChildRun own = mirvane({"approve", thread, request, "allow"}, {{"MIRVANE_THREAD", thread}});
    EXPECT_EQ(own.code, 1);
    EXPECT_EQ(own.out, "");
    EXPECT_EQ(own.err, "mirvane: a thread cannot answer its own approvals\n");

    ChildRun user = mirvane({"approve", thread, request, "allow"});
    EXPECT_EQ(user.code, 0) << user.err;
    EXPECT_EQ(user.out, "resolved " + request + ": allow\n");
    EXPECT_EQ(user.err, "");

    ChildRun ended = run->finish();
    EXPECT_EQ(ended.code, 0) << ended.err << serve->err();
    EXPECT_EQ(ended.out, "Wrote the notes.\n");
    EXPECT_EQ(ended.err, asked);
    auto notes = base::read_file(work / "notes.txt");
    EXPECT_TRUE(notes.ok() && *notes == "approved\n") << (notes.ok() ? *notes : notes.error().full());
    auto approvals = items_of(shown(*id), "Approval");
    ASSERT_EQ(approvals.size(), 1u);
    EXPECT_EQ(text_of(approvals[0], "request_id"), request);
    EXPECT_EQ(text_of(approvals[0], "decision"), "allow");
  }
}

// Ctrl-C ends a `run --wait` with status 130 and leaves its turn running:
// the command says so and how to follow or stop it, and the turn ends by
// itself later.
TEST_F(ThreadCliAgents, AnInterruptedWaitLeavesTheTurnRunning) {
  auto run = mirvane_background("run", {"run", "--wait", "wait", "for", "the", "gate"});
  std::optional<std::uint64_t> id;
  ASSERT_TRUE(testing::poll_until([&] { return (id = announced(run->err())).has_value(); }))
      << run->out() << run->err();
  ASSERT_TRUE(testing::poll_until([&] { return !items_of(shown(*id), "Assistant").empty(); },
                                  std::chrono::seconds(180)))
      << codec::to_json(shown(*id)).value() << serve->err();
  ASSERT_EQ(::kill(run->pid(), SIGINT), 0);
  ChildRun ended = run->finish();
  const std::string thread = std::to_string(*id);
  EXPECT_EQ(ended.code, 130);
  EXPECT_EQ(ended.out, "");
  EXPECT_EQ(ended.err, "thread " + thread + "\n\nmirvane: stopped waiting; the turn goes on in thread " + thread +
                           ". Follow it with `mirvane watch " + thread + "`, stop it with `mirvane stop " + thread +
                           "`.\n");
  EXPECT_TRUE(shown(*id).find("live")->find("running")->as_bool());

  ASSERT_TRUE(base::write_file_atomic(gate(), "").ok());
  ASSERT_TRUE(testing::poll_until([&] {
    const codec::Value s = shown(*id);
    return !s.find("live")->find("running")->as_bool() &&
           codec::to_json(s).value().find("Done waiting.") != std::string::npos;
  }, std::chrono::seconds(180))) << codec::to_json(shown(*id)).value() << serve->err();
}

// An answer to a request that nothing waits for is an error of the
// command, in the daemon's words, whichever of the two spellings says it.
TEST_F(ThreadCliAgents, ApprovingARequestNothingWaitsForFails) {
  ChildRun run = mirvane({"run", "--wait", "greet", "the", "user"});
  ASSERT_EQ(run.code, 0) << run.err << serve->err();
  const auto id = announced(run.err);
  ASSERT_TRUE(id) << run.err;
  const std::string thread = std::to_string(*id);
  const std::vector<std::vector<std::string>> spellings = {
      {"approve", thread, "nope", "allow"}, {"thread", "approve", thread, "nope", "deny"}};
  for (const auto& words : spellings) {
    SCOPED_TRACE(words.front());
    ChildRun r = mirvane(words);
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "mirvane: no pending permission request `nope`\n");
  }
}

// A waited-for turn that is stopped from another shell is no success: the
// command prints what came, says why it ended and exits 1, for a new
// thread (`run`) and a message to it (`say`) alike. The message goes to a
// thread whose last turn ended well: the scripted model reads a prompt that
// follows an interrupted tool call as that call's result.
TEST_F(ThreadCliAgents, AWaitedTurnStoppedElsewhereExitsWithItsError) {
  ChildRun greeted = mirvane({"run", "--wait", "greet", "the", "user"});
  ASSERT_EQ(greeted.code, 0) << greeted.err;
  const std::optional<std::uint64_t> earlier = announced(greeted.err);
  ASSERT_TRUE(earlier) << greeted.err;
  for (const std::string command : {"say", "run"}) {
    SCOPED_TRACE(command);
    std::optional<std::uint64_t> id;
    if (command == "say") id = earlier;
    std::vector<std::string> words = {command, "--wait"};
    if (id) words.push_back(std::to_string(*id));
    for (const char* w : {"wait", "for", "the", "gate"}) words.push_back(w);
    const size_t replies_before = id ? items_of(shown(*id), "Assistant").size() : 0;
    auto waiting = mirvane_background("wait-" + command, words);
    if (!id) {
      ASSERT_TRUE(testing::poll_until([&] { return (id = announced(waiting->err())).has_value(); }))
          << waiting->out() << waiting->err();
    }
    ASSERT_TRUE(testing::poll_until([&] {
      auto replies = items_of(shown(*id), "Assistant");
      return replies.size() > replies_before;
    }, std::chrono::seconds(180))) << codec::to_json(shown(*id)).value() << serve->err();

    ChildRun stop = mirvane({"stop", std::to_string(*id)});
    EXPECT_EQ(stop.code, 0) << stop.err;
    ChildRun ended = waiting->finish();
    EXPECT_EQ(ended.code, 1) << ended.out << ended.err << codec::to_json(shown(*id)).value();
    EXPECT_TRUE(ended.out.starts_with("Waiting.")) << ended.out;
    EXPECT_EQ(ended.out.find("Done waiting."), std::string::npos) << ended.out;
    const std::string why = "mirvane: the turn ended with an error: Interrupted\n";
    EXPECT_EQ(ended.err, command == "run" ? "thread " + std::to_string(*id) + "\n" + why : why);
  }
}

// A start the service cannot run is refused before a thread exists: the
// command fails with the reason and the list stays empty.
TEST_F(ThreadCliAgents, AStartWithAnUnknownAgentLeavesNoThread) {
  ChildRun run = mirvane({"run", "--agent", "nosuchagent", "greet", "the", "user"});
  EXPECT_EQ(run.code, 1) << run.out;
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(run.err.starts_with("mirvane: unknown agent `nosuchagent` (available: claude, ")) << run.err;
  ChildRun list = mirvane({"threads", "--json"});
  EXPECT_EQ(list.code, 0) << list.err;
  auto entries = codec::parse_value(list.out);
  ASSERT_TRUE(entries.ok() && entries->is_array()) << list.out << list.err;
  EXPECT_TRUE(entries->as_array().empty()) << list.out;
}

// `run` answers with a thread id only once the thread can be read: `show`
// right after it finds the thread every time.
TEST_F(ThreadCliAgents, AStartedThreadIsShownRightAway) {
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    ChildRun run = mirvane({"run", "greet", "the", "user"});
    ASSERT_EQ(run.code, 0) << run.err;
    ASSERT_TRUE(std::regex_match(run.out, std::regex("[0-9]+\n"))) << run.out;
    ChildRun shown_now = mirvane({"show", run.out.substr(0, run.out.size() - 1)});
    EXPECT_EQ(shown_now.code, 0) << shown_now.err;
    EXPECT_TRUE(shown_now.out.starts_with("# greet the user\n")) << shown_now.out;
  }
}

// An agent's own shell cannot answer its thread's approvals: the service
// knows the caller by the process the request comes from, with no thread
// named in it. The refusal reaches the model as the command's output.
TEST_F(ThreadCliAgents, AnAgentsOwnShellCannotAnswerItsApprovals) {
  auto run = mirvane_background("run", {"run", "--wait", "answer", "your", "own", "approval"});
  std::optional<std::uint64_t> id;
  ASSERT_TRUE(testing::poll_until([&] { return (id = announced(run->err())).has_value(); }))
      << run->out() << run->err();
  ASSERT_TRUE(base::write_file_atomic(id_file(), std::to_string(*id)).ok());
  ChildRun ended = run->finish();
  EXPECT_EQ(ended.code, 0) << ended.err << serve->err();
  EXPECT_EQ(ended.out, "Tried to answer it.\n");
  const std::string log = server->requests();
  const size_t refused = log.find("mirvane: a thread cannot answer its own approvals");
  ASSERT_NE(refused, std::string::npos) << log.substr(0, 4000);
  EXPECT_NE(log.find("exit=1", refused), std::string::npos) << log.substr(refused, 400);
}

// A thread cannot raise its own access: `thread configure --access` claimed
// by the thread is refused and changes nothing, one that stays within its
// access passes, and the user raises it.
TEST_F(ThreadCliAgents, ThreadConfigureCannotRaiseTheCallersOwnAccess) {
  ChildRun run = mirvane({"run", "--wait", "--agent", "claude", "--access", "ask", "greet", "the", "user"});
  ASSERT_EQ(run.code, 0) << run.err << serve->err();
  const auto id = announced(run.err);
  ASSERT_TRUE(id) << run.err;
  const std::string thread = std::to_string(*id);
  auto access = [&] {
    const codec::Value s = shown(*id);
    const codec::Value* meta = s.is_object() ? s.find("meta") : nullptr;
    return meta ? text_of(*meta, "access") : std::string();
  };
  ASSERT_EQ(access(), "ask");

  struct Case {
    const char* level;
    bool as_thread;
    int code;
    std::string err;
    const char* after;
  };
  const Case cases[] = {
      {"full", true, 1, "mirvane: thread " + thread + " cannot raise its own access from ask to full\n", "ask"},
      {"edit", true, 1, "mirvane: thread " + thread + " cannot raise its own access from ask to edit\n", "ask"},
      {"read_only", true, 0, "", "read_only"},
      {"full", false, 0, "", "full"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.level) + (c.as_thread ? " as the thread" : " as the user"));
    testing::ChildEnv env;
    if (c.as_thread) env["MIRVANE_THREAD"] = thread;
    ChildRun r = mirvane({"thread", "configure", thread, "--access", c.level}, env);
    EXPECT_EQ(r.code, c.code) << r.out << r.err;
    EXPECT_EQ(r.err, c.err);
    if (c.code != 0) {
      EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(access(), c.after);
  }
}

// A Claude Code thread asks the local Codex from its shell: the question
// becomes a Codex thread of the service, and its reply comes back to the
// model as the command's output.
TEST_F(ThreadCliAgents, AClaudeThreadAsksCodex) {
  ChildRun run = mirvane({"run", "--wait", "ask", "the", "other", "agent"});
  EXPECT_EQ(run.code, 0) << run.err << serve->err();
  EXPECT_EQ(run.out, "Codex answered.\n");
  const std::string log = server->requests();
  const size_t asked = log.find("exit=0");
  ASSERT_NE(asked, std::string::npos) << log.substr(0, 4000);
  EXPECT_NE(log.rfind("Hello from the scripted model!", asked), std::string::npos) << log.substr(0, 4000);

  // The asking thread and the Codex thread that answered.
  ChildRun list = mirvane({"threads", "--json"});
  auto entries = codec::parse_value(list.out);
  ASSERT_TRUE(entries.ok() && entries->is_array()) << list.out << list.err;
  std::vector<std::string> agents;
  for (const auto& e : entries->as_array()) agents.push_back(text_of(e, "agent"));
  std::sort(agents.begin(), agents.end());
  EXPECT_EQ(agents, (std::vector<std::string>{"claude", "codex"})) << list.out;
}

}  // namespace
}  // namespace mirvane
