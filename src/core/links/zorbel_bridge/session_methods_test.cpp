#include "core/links/zorbel_bridge/session_methods.h"

#include "base/codec/codec.h"
#include "core/links/zorbel_bridge/link_test_fixture.h"

namespace mirvane::core {
namespace {

namespace codec = base::codec;

// A daemon that answers "session.create" with a session of the asked
// access and no model or effort, and keeps the parameters it was sent.
struct CreateRecorder : AgentBridgeLink {
  std::weak_ptr<AgentBridgeClient> client;
  std::mutex mu;
  std::vector<std::string> sent;
  base::Status send_request(std::uint64_t id, std::string_view method, const codec::Value& params) override {
    {
      std::lock_guard lock(mu);
      sent.push_back(std::string(method) + " " + *codec::to_json(params));
    }
    auto meta = codec::parse_value(R"({"id": "s1", "agent": "omp", "cwd": "/w", "created_at": 1,
                                       "last_active_at": 1, "access": "full"})");
    if (auto c = client.lock()) c->deliver_reply(id, std::move(*meta));
    return {};
  }
};

TEST_F(LinkFixture, SessionCreateOnThisComputerPointsIsolatedAgentsAtTheirFolders) {
  const std::string sessions = (home.root() / "z" / "agents" / "omp" / "sessions").string();
  struct Case {
    std::optional<std::string> device;
    std::vector<std::string> extra_args;
    std::string sent_args;
  };
  const std::vector<Case> cases = {
      {std::nullopt, {"-v"}, R"(["-v","--session-dir",")" + sessions + R"("])"},
      {std::nullopt, {"--session-dir=/mine"}, R"(["--session-dir=/mine"])"},
      {"peer:00000000000000aa", {"-v"}, R"(["-v"])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device.value_or("this computer"));
    auto client = std::make_shared<AgentBridgeClient>(c.device, "zorbel");
    auto link = std::make_shared<CreateRecorder>();
    link->client = client;
    client->set_link(link);
    SessionSettings settings;
    settings.agent = "omp";
    settings.access = AccessLevel::full;
    settings.extra_args = c.extra_args;
    auto rx = agent_bridge_session_create(client, "n", settings);
    auto created = rx.wait();
    ASSERT_TRUE(created.has_value());
    ASSERT_TRUE(created->ok()) << created->error().full();
    EXPECT_EQ((*created)->id, "s1");
    std::lock_guard lock(link->mu);
    ASSERT_EQ(link->sent.size(), 1u);  // the reply agreed: no configure
    EXPECT_EQ(link->sent[0], R"(session.create {"agent":"omp","cwd":null,"model":null,"effort":null,"access":"full","name":"n","resume":null,"extra_args":)" +
                                 c.sent_args + R"(,"app_name":"Mirvane"})");
    client->set_link(nullptr);
  }
  EXPECT_TRUE(std::filesystem::is_directory(sessions));
}

TEST_F(LinkFixture, SessionCreateCarriesTheThreadsDelegation) {
  auto client = std::make_shared<AgentBridgeClient>("peer:00000000000000aa", "zorbel");
  auto link = std::make_shared<CreateRecorder>();
  link->client = client;
  client->set_link(link);
  SessionSettings settings;
  settings.agent = "omp";
  settings.access = AccessLevel::full;
  settings.delegation = kestun::Delegation{2, {"claude", "codex"}};
  auto created = agent_bridge_session_create(client, "n", settings).wait();
  ASSERT_TRUE(created.has_value());
  ASSERT_TRUE(created->ok()) << created->error().full();
  std::lock_guard lock(link->mu);
  ASSERT_EQ(link->sent.size(), 1u);
  EXPECT_EQ(link->sent[0], R"(session.create {"agent":"omp","cwd":null,"model":null,"effort":null,"access":"full","name":"n","resume":null,"extra_args":[],"delegation":{"depth":2,"call_chain":["claude","codex"]},"app_name":"Mirvane"})");
  client->set_link(nullptr);
}

}  // namespace
}  // namespace mirvane::core
