// The live thread feed between two real `mirvane serve` with homes of their
// own, with a turn of a real agent CLI on the first: Claude Code answers
// from the scripted model server. The second service follows the first as
// the SSH server "b" over a link to its sync listener. The first one's
// thread, with the agent's reply, is mirrored in the second one's hub;
// renamed there, the first one's own thread takes the new title.
#include "agent_serve.h"
#include "base/codec/codec.h"
#include "service_call.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace mirvane {
namespace {

namespace codec = base::codec;
using testing::ChildRun;

constexpr char kScript[] = R"js({"side_text": "Scripted session", "turns": [
  {"match": "greet the user", "repeat": true, "steps": [{"text": "Hello from the scripted model!"}]}
]})js";

// The mirror waits on a loaded machine: the limit only bounds a failure.
constexpr auto kMirrorLimit = std::chrono::seconds(240);

std::string text_of(const codec::Value& v, std::string_view key) {
  const codec::Value* m = v.is_object() ? v.find(key) : nullptr;
  return m && m->is_string() ? m->as_string() : std::string();
}

// The texts of a transcript's items of kind `kind` ("User": its `text`,
// "Assistant": the item itself).
std::vector<std::string> item_texts(const codec::Value& thread, std::string_view kind) {
  std::vector<std::string> out;
  const codec::Value* items = thread.is_object() ? thread.find("items") : nullptr;
  if (!items || !items->is_array()) return out;
  for (const auto& item : items->as_array()) {
    const codec::Value* body = item.is_object() ? item.find(kind) : nullptr;
    if (!body) continue;
    out.push_back(body->is_string() ? body->as_string() : text_of(*body, "text"));
  }
  return out;
}

class LiveFeedAgents : public testing::AgentServeTest {
 protected:
  // B: a service of its own that follows A (the fixture's service).
  std::unique_ptr<testing::TempHome> home_b;
  std::unique_ptr<testing::ServeChild> b;

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(start_agent_serve(kScript));
    home_b = std::make_unique<testing::TempHome>();
    b = std::make_unique<testing::ServeChild>(*home_b, testing::follow_as_server_b(*home_b, *app));
    ASSERT_TRUE(b->wait_ready()) << b->err();
  }
  void TearDown() override {
    b.reset();
    home_b.reset();
    AgentServeTest::TearDown();
  }

  // One desktop request to B's service: its result (null when it failed).
  codec::Value b_desktop(const std::string& method, codec::Value params) const {
    auto r = testing::service_call_as(testing::child_env(*home_b), method, std::move(params));
    EXPECT_TRUE(r.ok()) << method << ": " << (r.ok() ? "" : r.error().full());
    return r.ok() ? std::move(r).value() : codec::Value();
  }
  // B's copy of thread `id` as B's desktop sees it (null when B has none).
  codec::Value b_thread(std::uint64_t id) const {
    const codec::Value snap = b_desktop("snapshot", codec::Value::object());
    const codec::Value* threads = snap.is_object() ? snap.find("threads") : nullptr;
    if (!threads || !threads->is_array()) return {};
    for (const auto& t : threads->as_array())
      if (const codec::Value* v = t.find("id"); v && v->is_u64() && v->as_u64() == id) return t;
    return {};
  }
  // A's own `show --json` of thread `id` (null when it failed).
  codec::Value a_shown(std::uint64_t id) const {
    ChildRun r = mirvane({"show", "--json", std::to_string(id)});
    if (r.code != 0) return {};
    auto v = codec::parse_value(r.out);
    return v.ok() ? std::move(v).value() : codec::Value();
  }
};

TEST_F(LiveFeedAgents, AnAgentTurnIsMirroredAndARenameThereReachesTheOwner) {
  ChildRun run = mirvane({"run", "--wait", "--agent", "claude", "greet", "the", "user"});
  ASSERT_EQ(run.code, 0) << run.err << serve->err();
  EXPECT_EQ(run.out, "Hello from the scripted model!\n");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(run.err, m, std::regex("thread ([0-9]+)\n"))) << run.err;
  const std::uint64_t id = std::stoull(m[1].str());

  // B lists A's thread as the device's; opened there, its transcript is
  // fetched and holds the agent's reply.
  codec::Value mirrored;
  ASSERT_TRUE(testing::poll_until([&] {
    mirrored = b_thread(id);
    return !mirrored.is_null();
  }, kMirrorLimit)) << b->err() << serve->err();
  EXPECT_EQ(text_of(mirrored, "machine"), "ssh:b");
  EXPECT_EQ(text_of(mirrored, "title"), "greet the user");
  EXPECT_EQ(text_of(mirrored, "agent"), "claude");
  codec::Value load = codec::Value::object();
  load.set("LoadThread", codec::Value(id));
  (void)b_desktop("act", std::move(load));
  ASSERT_TRUE(testing::poll_until([&] {
    mirrored = b_thread(id);
    return !item_texts(mirrored, "Assistant").empty();
  }, kMirrorLimit)) << codec::to_json(mirrored).value() << b->err();
  EXPECT_EQ(item_texts(mirrored, "User"), std::vector<std::string>{"greet the user"});
  EXPECT_EQ(item_texts(mirrored, "Assistant"),
            std::vector<std::string>{"Hello from the scripted model!"});

  // Renamed on B's desktop: the edit goes to A, whose own thread (and list)
  // then has the new title, and B keeps it with the reply.
  codec::Value title = codec::Value::object();
  title.set("title", codec::Value("Renamed on b"));
  codec::Value threads = codec::Value::object();
  threads.set(std::to_string(id), std::move(title));
  codec::Value edits = codec::Value::object();
  edits.set("prefs", codec::Value::object());
  edits.set("workspaces", codec::Value::object());
  edits.set("threads", std::move(threads));
  edits.set("new_threads", codec::Value(codec::Array()));
  codec::Value save = codec::Value::object();
  save.set("Save", std::move(edits));
  (void)b_desktop("act", std::move(save));
  codec::Value shown;
  ASSERT_TRUE(testing::poll_until([&] {
    shown = a_shown(id);
    const codec::Value* meta = shown.is_object() ? shown.find("meta") : nullptr;
    return meta && text_of(*meta, "title") == "Renamed on b";
  }, kMirrorLimit)) << codec::to_json(shown).value() << b->err() << serve->err();
  EXPECT_EQ(item_texts(shown, "Assistant"), std::vector<std::string>{"Hello from the scripted model!"});
  ChildRun list = mirvane({"threads", "--json"});
  auto entries = codec::parse_value(list.out);
  ASSERT_TRUE(entries.ok() && entries->is_array()) << list.out << list.err;
  ASSERT_EQ(entries->as_array().size(), 1u) << list.out;
  EXPECT_EQ(text_of(entries->as_array()[0], "title"), "Renamed on b");
  EXPECT_EQ(text_of(b_thread(id), "title"), "Renamed on b");
  EXPECT_EQ(item_texts(b_thread(id), "Assistant"),
            std::vector<std::string>{"Hello from the scripted model!"});
}

}  // namespace
}  // namespace mirvane
