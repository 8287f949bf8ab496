// What the user saw or queued outlives the service: a real `mirvane serve`
// whose Claude Code and Codex stream a long scripted turn is killed with
// SIGKILL at random moments; after each restart the transcript still holds
// everything `show --json` listed well before the kill, in order, the
// interrupted turn ends with the error that says why, and the next prompt
// carries no hand-off of what the agent already had. Prompts queued behind
// a running turn survive SIGTERM and SIGKILL and then run in their order.
#include "agent_serve.h"
#include "base/codec/codec.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace mirvane {
namespace {

namespace codec = base::codec;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing::ChildRun;

constexpr std::string_view kStopped = "The service stopped during this turn";

// A long turn: text and a shell command, round after round; `gate` holds
// the turn of the queue test until the test lets it go on.
std::string script(const fs::path& gate) {
  std::string rounds;
  for (int i = 1; i <= 40; ++i) {
    if (!rounds.empty()) rounds += ",";
    rounds += R"({"text": "Round )" + std::to_string(i) + R"( of the long task.", "delay_ms": 60},)" +
              R"({"shell": "echo round-)" + std::to_string(i) + R"("})";
  }
  std::string wait_gate = "until [ -e '" + gate.string() + "' ]; do sleep 0.2; done; echo gate-open";
  std::string gate_json;
  codec::append_json_string(gate_json, wait_gate);
  return R"({"side_text": "Scripted session", "turns": [
    {"match": "greet the user", "repeat": true, "steps": [{"text": "Hello from the scripted model!"}]},
    {"match": "queued prompt one", "repeat": true, "steps": [{"text": "Answer one."}]},
    {"match": "queued prompt two", "repeat": true, "steps": [{"text": "Answer two."}]},
    {"match": "hold the turn", "repeat": true, "steps": [{"text": "Holding."}, {"shell": )" +
         gate_json + R"(}, {"text": "Let go."}]},
    {"match": "long task", "repeat": true, "steps": [)" + rounds + R"(, {"text": "All rounds done."}]}
  ]})";
}

// One item as the comparison sees it: its kind and what identifies it.
// Assistant and thinking text only grows while a turn streams, so a later
// read holds an earlier one as its beginning.
struct Seen {
  std::string kind;
  std::string key;
};

std::vector<Seen> items_seen(const codec::Value& shown) {
  std::vector<Seen> out;
  const codec::Value* items = shown.is_object() ? shown.find("items") : nullptr;
  if (!items || !items->is_array()) return out;
  for (const auto& item : items->as_array()) {
    if (!item.is_object() || item.as_object().empty()) continue;
    const auto& m = item.as_object().front();
    Seen s{m.key, {}};
    if (m.value.is_string()) {
      s.key = m.value.as_string();
    } else if (const codec::Value* id = m.value.find("id"); id && id->is_string()) {
      s.key = id->as_string();
    } else if (const codec::Value* text = m.value.find("text"); text && text->is_string()) {
      s.key = text->as_string();
    } else if (const codec::Value* req = m.value.find("request_id"); req && req->is_string()) {
      s.key = req->as_string();
    }
    out.push_back(std::move(s));
  }
  return out;
}

// `before` is there at the start of `after`, item by item.
::testing::AssertionResult holds_in_order(const std::vector<Seen>& before, const std::vector<Seen>& after) {
  if (after.size() < before.size())
    return ::testing::AssertionFailure() << before.size() << " items were listed, " << after.size()
                                         << " are left";
  for (size_t i = 0; i < before.size(); ++i) {
    const bool grows = before[i].kind == "Assistant" || before[i].kind == "Thinking";
    const bool same = after[i].kind == before[i].kind &&
                      (grows ? after[i].key.starts_with(before[i].key) : after[i].key == before[i].key);
    if (!same)
      return ::testing::AssertionFailure() << "item " << i << " was " << before[i].kind << " \""
                                           << before[i].key << "\", is " << after[i].kind << " \""
                                           << after[i].key << "\"";
  }
  return ::testing::AssertionSuccess();
}

class TurnDurabilityAgents : public testing::AgentServeTest {
 protected:
  fs::path gate() const { return root.path() / "gate"; }
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(start_agent_serve(script(gate()))); }

  // Stops the service with `signal` and starts it again on the same home.
  void restart(int signal) {
    ASSERT_EQ(::kill(serve->pid(), signal), 0);
    ASSERT_TRUE(serve->wait_exit().has_value()) << serve->err();
    serve = std::make_unique<testing::ServeChild>(*app, serve_env());
    ASSERT_TRUE(serve->wait_ready()) << serve->err();
  }

  std::uint64_t start_thread(const std::string& agent, const std::string& prompt) {
    ChildRun run = mirvane({"run", "--agent", agent, prompt});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_TRUE(std::regex_match(run.out, std::regex("[0-9]+\n"))) << run.out;
    return run.code == 0 ? std::stoull(run.out) : 0;
  }

  static bool running(const codec::Value& shown) {
    const codec::Value* live = shown.is_object() ? shown.find("live") : nullptr;
    const codec::Value* r = live ? live->find("running") : nullptr;
    return r && r->is_bool() && r->as_bool();
  }

  // The texts of the thread's user items, in order.
  std::vector<std::string> user_texts(std::uint64_t id) const {
    std::vector<std::string> out;
    for (const Seen& s : items_seen(shown(id)))
      if (s.kind == "User") out.push_back(s.key);
    return out;
  }

  // The requests the model answered whose prompt holds `text`.
  std::vector<std::string> requests_with(std::string_view text) const {
    std::vector<std::string> out;
    const std::string log = server->requests();
    size_t at = 0;
    while (at < log.size()) {
      size_t end = log.find('\n', at);
      if (end == std::string::npos) end = log.size();
      std::string line = log.substr(at, end - at);
      if (line.find(text) != std::string::npos && line.find("\"kind\": \"main\"") != std::string::npos)
        out.push_back(std::move(line));
      at = end + 1;
    }
    return out;
  }
};

// Ten kills for each agent, each at a random moment of its own turn.
TEST_F(TurnDurabilityAgents, KilledServiceKeepsTheStreamedTurnAndEndsIt) {
  std::mt19937 rng(std::random_device{}());
  // A read counts once this long has passed between its end and the kill:
  // the save window and a wide margin for a loaded machine.
  constexpr auto kSettled = std::chrono::milliseconds(1500);
  for (const std::string agent : {"claude", "codex"}) {
    SCOPED_TRACE(agent);
    std::uint64_t id = 0;
    for (int kill = 0; kill < 10; ++kill) {
      SCOPED_TRACE("kill " + std::to_string(kill));
      const std::string prompt = "long task " + std::to_string(kill);
      if (kill == 0) {
        id = start_thread(agent, prompt);
        ASSERT_NE(id, 0u);
      } else {
        ChildRun say = mirvane({"say", std::to_string(id), prompt});
        ASSERT_EQ(say.code, 0) << say.err;
      }
      // Reads of the transcript while the turn streams, each with the
      // moment it had come back.
      std::vector<std::pair<Clock::time_point, std::vector<Seen>>> reads;
      const size_t wanted = 3 + rng() % 10;
      const size_t base = items_seen(shown(id)).size();
      ASSERT_TRUE(testing::poll_until([&] {
        auto v = shown(id);
        auto seen = items_seen(v);
        reads.emplace_back(Clock::now(), seen);
        return seen.size() >= base + wanted && running(v);
      }, std::chrono::seconds(180))) << codec::to_json(shown(id)).value() << serve->err();
      // A random moment within the next second and a half.
      const auto kill_at = Clock::now() + std::chrono::milliseconds(rng() % 1500);
      while (Clock::now() < kill_at) reads.emplace_back(Clock::now(), items_seen(shown(id)));
      const auto killed = Clock::now();
      ASSERT_NO_FATAL_FAILURE(restart(SIGKILL));

      codec::Value after;
      ASSERT_TRUE(testing::poll_until([&] {
        after = shown(id);
        return after.is_object() && !running(after);
      })) << serve->err();
      auto now = items_seen(after);
      for (const auto& [at, seen] : reads) {
        if (killed - at < kSettled) continue;
        ASSERT_TRUE(holds_in_order(seen, now)) << codec::to_json(after).value();
      }
      ASSERT_GE(now.size(), 2u);
      EXPECT_EQ(now[now.size() - 2].kind, "Error");
      EXPECT_EQ(now[now.size() - 2].key, kStopped);
      EXPECT_EQ(now.back().kind, "TurnEnd");
      const codec::Value* ended = after.find("live")->find("ended");
      ASSERT_TRUE(ended && ended->is_array() && !ended->as_array().empty()) << codec::to_json(after).value();
      const codec::Value* error = ended->as_array().back().find("error");
      ASSERT_TRUE(error && error->is_string()) << codec::to_json(after).value();
      EXPECT_EQ(error->as_string(), kStopped);
    }
    // The agent goes on in its own session: nothing is handed over again.
    ChildRun say = mirvane({"say", "--wait", std::to_string(id), "greet the user"});
    EXPECT_EQ(say.code, 0) << say.err << serve->err();
    EXPECT_EQ(say.out, "Hello from the scripted model!\n");
    auto asked = requests_with("greet the user");
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back().find("Context handoff"), std::string::npos) << asked.back();
  }
}

// Two prompts queued behind a running turn, the service stopped either way:
// after the start both run, in order, and the held turn ends as stopped.
TEST_F(TurnDurabilityAgents, QueuedPromptsSurviveAStopAndRunInOrder) {
  for (int signal : {SIGTERM, SIGKILL}) {
    SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGKILL");
    fs::remove(gate());
    const std::uint64_t id = start_thread("claude", "hold the turn");
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(testing::poll_until([&] {
      for (const Seen& s : items_seen(shown(id)))
        if (s.kind == "Tool") return true;
      return false;
    }, std::chrono::seconds(180))) << codec::to_json(shown(id)).value() << serve->err();
    for (const char* text : {"queued prompt one", "queued prompt two"}) {
      ChildRun say = mirvane({"say", std::to_string(id), text});
      ASSERT_EQ(say.code, 0) << say.err;
    }
    codec::Value before = shown(id);
    const codec::Value* pending = before.find("live")->find("pending");
    ASSERT_TRUE(pending && pending->is_array()) << codec::to_json(before).value();
    ASSERT_EQ(pending->as_array().size(), 2u) << codec::to_json(before).value();

    ASSERT_NO_FATAL_FAILURE(restart(signal));
    ASSERT_TRUE(base::write_file_atomic(gate(), "").ok());
    ASSERT_TRUE(testing::poll_until([&] {
      auto users = user_texts(id);
      return users.size() == 3 && !running(shown(id));
    }, std::chrono::seconds(180))) << codec::to_json(shown(id)).value() << serve->err();
    EXPECT_EQ(user_texts(id), (std::vector<std::string>{"hold the turn", "queued prompt one",
                                                         "queued prompt two"}));
    std::vector<std::string> kinds_texts;
    for (const Seen& s : items_seen(shown(id)))
      if (s.kind == "Assistant" || s.kind == "Error" || s.kind == "User") kinds_texts.push_back(s.kind + ": " + s.key);
    auto at = [&](const std::string& x) {
      return std::find(kinds_texts.begin(), kinds_texts.end(), x) - kinds_texts.begin();
    };
    EXPECT_LT(at("Error: " + std::string(kStopped)), at("User: queued prompt one"));
    EXPECT_LT(at("User: queued prompt one"), at("Assistant: Answer one."));
    EXPECT_LT(at("Assistant: Answer one."), at("User: queued prompt two"));
    EXPECT_LT(at("User: queued prompt two"), at("Assistant: Answer two."));
    EXPECT_LT(at("Assistant: Answer two."), static_cast<std::ptrdiff_t>(kinds_texts.size()));
  }
}

}  // namespace
}  // namespace mirvane
