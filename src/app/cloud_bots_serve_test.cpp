// Bots answered by the cloud-agent service through a real `mirvane serve`,
// driven by the control client written apart from the program, against the
// loopback stand-in of the service: the integration saved in settings, its
// agents imported as bots, and a private chat and a group chat answered by
// one streamed request each, the files of the answer stored in the member
// thread's folder and the answer's links pointed at them.
#include "base/files.h"
#include "brindlow_standin.h"
#include "serve_child.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace mirvane {
namespace {

namespace fs = std::filesystem;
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

}  // namespace
}  // namespace mirvane
