// Bots answered by the cloud-agent service through a real `mirvane serve`,
// driven by the control client written apart from the program, against the
// loopback stand-in of the service: the integration saved in settings, its
// agents imported as bots, and a private chat and a group chat answered by
// one streamed request each, the files of the answer stored in the member
// thread's folder and the answer's links pointed at them. A webhook bot of
// a signed-in account answers its chat through the relay (the same stand-in
// scripted with the relay's routes).
#include "base/files.h"
#include "base/codec/codec.h"
#include "account_sign_in.h"
#include "brindlow_standin.h"
#include "relay_standin.h"
#include "serve_child.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace mirvane {
namespace {

namespace fs = std::filesystem;
namespace codec = base::codec;
using testing::ChildRun;

fs::path control_client() { return fs::path(MIRVANE_SOURCE_DIR) / "tests/fixtures/serve/control_client.py"; }

// The control client's answers, one per request line.
std::vector<std::string> calls(const testing::ChildEnv& env, const std::vector<std::string>& requests) {
  std::string script;
  for (const auto& r : requests) script += "tok " + r + "\n";
  ChildRun r = testing::run_child({"python3", control_client().string()}, env, script);
  EXPECT_EQ(r.code, 0) << r.err;
  std::vector<std::string> lines;
  for (size_t at = 0, nl; (nl = r.out.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(r.out.substr(at, nl - at));
  return lines;
}

std::string call(const std::string& method, const std::string& params) {
  return R"({"cmd":"call","method":")" + method + R"(","params":)" + params + "}";
}

std::string desktop(const std::string& method, const std::string& params) {
  return R"({"cmd":"desktop","method":")" + method + R"(","params":)" + params + "}";
}

std::string first_match(const std::string& text, const std::string& pattern) {
  std::smatch m;
  return std::regex_search(text, m, std::regex(pattern)) ? m[1].str() : std::string();
}

TEST(CloudBotsServe, ACloudAgentAnswersItsChatsWithItsFiles) {
  testing::TempHome home;
  testing::BrindlowStandIn service(home.root() / "standin");
  service.answer("GET /v1/agents",
                 R"({"body":"{\"agents\":[{\"id\":\"agent-7\",\"display_name\":\"Cloudy\",\"model\":\"m1\"}],)"
                 R"(\"has_more\":false}","content_type":"application/json"})");
  service.stream("POST /v1/chat/completions",
                 {"data: {\"choices\":[{\"delta\":{\"content\":\"Here: [r](files/r.txt)\","
                  "\"files\":[{\"name\":\"r.txt\",\"url\":\"files/r.txt\"}]}}]}\n",
                  "data: [DONE]\n"});
  service.answer("GET /files/r.txt", R"({"body":"the report"})");
  testing::ServeChild serve(home);
  ASSERT_TRUE(serve.wait_ready()) << serve.err();
  const auto env = testing::child_env(home);

  // Saved only after the service lists its agents.
  auto saved = calls(env, {desktop("brindlow.save", R"({"base_url":")" + service.base() +
                                                        R"(","api_key":"bk_servekey123","enabled":true})")});
  ASSERT_EQ(saved.size(), 1u);
  ASSERT_TRUE(saved[0].starts_with("True|")) << saved[0] << serve.err();
  EXPECT_NE(saved[0].find("\"agent-7\""), std::string::npos) << saved[0];

  auto imported = calls(env, {call("bots.import_cloud", R"({"base_url":")" + service.base() +
                                                             R"(","agents":[{"id":"agent-7","display_name":"Cloudy"}]})")});
  ASSERT_EQ(imported.size(), 1u);
  const std::string bot = first_match(imported[0], R"re("id":"(bot_[0-9a-f]{32})")re");
  ASSERT_FALSE(bot.empty()) << imported[0];
  auto chats = calls(env, {call("bots.chat", R"({"id":")" + bot + "\"}"),
                           call("groups.save", R"({"group":{"id":"grp_cloud","name":"Cloud","bots":[")" + bot +
                                                   R"("],"created_at":1}})")});
  ASSERT_EQ(chats.size(), 2u);
  const std::string chat = first_match(chats[0], R"(^True\|\{"id":(\d+))");
  const std::string group = first_match(chats[1], R"(^True\|\{"id":(\d+))");
  ASSERT_FALSE(chat.empty() || group.empty()) << chats[0] << chats[1];

  auto sent = calls(env, {call("bots.send", R"({"id":)" + chat + R"(,"message":{"text":"Write the report"}})"),
                          call("bots.send", R"({"id":)" + group + R"(,"message":{"text":"Write it for all"}})")});
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_TRUE(sent[0].starts_with("True|")) << sent[0];
  EXPECT_TRUE(sent[1].starts_with("True|")) << sent[1];

  // Each chat gets the answer, its link pointed at the file stored in the
  // folder of the thread the bot answered in.
  auto meta = [&](const std::string& id) {
    ChildRun r = testing::run_child(
        {"sqlite3", (home.home() / "mirvane.db").string(), "SELECT meta FROM threads WHERE id = " + id}, env);
    return r.out;
  };
  const std::string link = R"re("text":"Here: \[r\]\(([^)"]*_0_r\.txt)\))re";
  ASSERT_TRUE(testing::poll_until([&] {
    return !first_match(meta(chat), link).empty() && !first_match(meta(group), link).empty();
  })) << meta(chat) << "\n" << meta(group) << serve.err();
  for (const auto& id : {chat, group}) {
    const fs::path stored = first_match(meta(id), link);
    SCOPED_TRACE(stored.string());
    EXPECT_EQ(stored.parent_path().filename(), "files");
    EXPECT_TRUE(stored.string().starts_with((home.home() / "threads").string()));
    auto content = base::read_file(stored);
    ASSERT_TRUE(content.ok()) << content.error().full();
    EXPECT_EQ(*content, "the report");
  }

  // Two turns, one per chat, each named by its own conversation.
  std::vector<std::string> keys;
  for (const auto& r : service.requests())
    if (r.method == "POST" && r.path == "/v1/chat/completions") keys.push_back(r.header("X-Brindlow-Session-Key"));
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_NE(keys[0], keys[1]);
  for (const auto& k : keys) EXPECT_TRUE(std::regex_match(k, std::regex("mirvane-(" + chat + "|" + group + ")-\\d+"))) << k;
}

TEST(CloudBotsServe, AWebhookBotAnswersItsChatThroughTheRelay) {
  testing::RelayStandIn relay;
  testing::AccountSiteStandIn site(relay);
  testing::TempHome home;
  testing::BrindlowStandIn service(home.root() / "relay");
  auto env = testing::child_env(home);
  env["MIRVANE_CLOUD_WEBHOOK_URL"] = service.base() + "/";
  // Signed in first.
  env = testing::signed_in_env(home, site, std::move(env));
  ASSERT_FALSE(::testing::Test::HasFailure());

  const std::string turns = "/api/webhook-bots/v1/turns";
  service.answer("POST " + turns, R"({"body":"{\"request_id\":\"r1\",\"callback_url\":\"https://cb.example/r1\",)"
                                  R"(\"callback_token\":\"ct\"}"})");
  service.answer("POST /hook", R"({"body":"ok"})");
  service.answer("GET " + turns + "/r1/wait",
                 R"({"body":"{\"request_id\":\"r1\",\"status\":\"replied\",\"reply\":\"Hi from Zari\"}"})");
  testing::ServeChild serve(home, env);
  ASSERT_TRUE(serve.wait_ready()) << serve.err();

  auto saved = calls(env, {desktop("zari_bot.save", R"({"name":"Helper","webhook_url":")" + service.base() +
                                                        R"(/hook","auth_mode":"bearer","secret":" hooksecret "})")});
  ASSERT_EQ(saved.size(), 1u);
  ASSERT_TRUE(saved[0].starts_with("True|")) << saved[0] << serve.err();
  auto reply = codec::parse(saved[0].substr(5));
  ASSERT_TRUE(reply.ok() && reply->find("bot")) << saved[0];
  const std::string entry = codec::to_json(*reply->find("bot")).value();
  auto synced = calls(env, {call("bots.sync_zari_bot", R"({"entry":)" + entry + "}")});
  ASSERT_EQ(synced.size(), 1u);
  const std::string bot = first_match(synced[0], R"re("id":"(bot_[0-9a-f]{32})")re");
  ASSERT_FALSE(bot.empty()) << synced[0];
  auto chats = calls(env, {call("bots.chat", R"({"id":")" + bot + "\"}")});
  ASSERT_EQ(chats.size(), 1u);
  const std::string chat = first_match(chats[0], R"(^True\|\{"id":(\d+))");
  ASSERT_FALSE(chat.empty()) << chats[0];
  auto sent = calls(env, {call("bots.send", R"({"id":)" + chat + R"(,"message":{"text":"Hello bot"}})")});
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0].starts_with("True|")) << sent[0];

  auto meta = [&] {
    ChildRun r = testing::run_child(
        {"sqlite3", (home.home() / "mirvane.db").string(), "SELECT meta FROM threads WHERE id = " + chat}, env);
    return r.out;
  };
  ASSERT_TRUE(testing::poll_until([&] { return meta().find("\"text\":\"Hi from Zari\"") != std::string::npos; }))
      << meta() << serve.err();
  // The bot got the message at its own webhook, with its secret and none of
  // the account's headers; the relay got the account's.
  std::vector<testing::BrindlowRequest> hooks, opens;
  for (const auto& r : service.requests()) {
    if (r.method == "POST" && r.path == "/hook") hooks.push_back(r);
    if (r.method == "POST" && r.path == turns) opens.push_back(r);
  }
  ASSERT_EQ(hooks.size(), 1u);
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_EQ(hooks[0].header("Authorization"), "Bearer hooksecret");
  EXPECT_EQ(hooks[0].header("X-Mirvane-Device-Id"), "");
  EXPECT_NE(hooks[0].body.find("\"user_message\":\"Hello bot"), std::string::npos) << hooks[0].body;
  EXPECT_NE(hooks[0].body.find("\"session_id\":\"mirvane:" + chat + ":"), std::string::npos) << hooks[0].body;
  EXPECT_TRUE(opens[0].header("Authorization").starts_with("Bearer ")) << opens[0].header("Authorization");
  EXPECT_FALSE(opens[0].header("X-Mirvane-Device-Id").empty());

  // The next message carries the chat's earlier messages as they were
  // posted, the newest (its own) left out.
  sent = calls(env, {call("bots.send", R"({"id":)" + chat + R"(,"message":{"text":"And again"}})")});
  ASSERT_TRUE(testing::poll_until([&] {
    size_t n = 0;
    for (const auto& r : service.requests()) n += r.method == "POST" && r.path == "/hook";
    return n == 2;
  })) << serve.err();
  std::string second;
  for (const auto& r : service.requests())
    if (r.method == "POST" && r.path == "/hook") second = r.body;
  EXPECT_TRUE(second.find(R"({"role":"user","content":"Hello bot"},{"role":"assistant","content":"Hi from Zari"}])") !=
              std::string::npos)
      << second;
  EXPECT_NE(second.find(R"("user_message":"And again)"), std::string::npos) << second;
}

}  // namespace
}  // namespace mirvane
