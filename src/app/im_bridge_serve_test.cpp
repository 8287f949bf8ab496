// A Telegram chat with a bot of a real `mirvane serve`: the service runs the
// real `jovix` gateway against the Telegram stand-in, the bot answers on the
// project's ACP test agent, and the chat is driven as a user would drive
// it. Pairing by "/start <token>", then a photo with a caption: the picture
// is saved under the app's IM images, handed to the bot's turn with the
// text, and the picture the bot makes goes back to the chat as a photo,
// after the gateway was killed and started again.
#include "acp_test_agent.h"
#include "base/files.h"
#include "jovix_standin.h"
#include "serve_child.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace mirvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::ChildRun;
using testing::JovixStandIn;

// The 1x1 PNG the test agent draws (tests/fixtures/acp-agent).
constexpr char kPicture[] =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";
constexpr char kBotToken[] = "654321:ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef01";

fs::path control_client() { return fs::path(MIRVANE_SOURCE_DIR) / "tests/fixtures/serve/control_client.py"; }

std::string desktop(const std::string& method, const std::string& params) {
  return R"({"cmd":"desktop","method":")" + method + R"(","params":)" + params + "}";
}
std::string call(const std::string& method, const std::string& params) {
  return R"({"cmd":"call","method":")" + method + R"(","params":)" + params + "}";
}

// The control client's answer to one request ('<ok>|<text>').
std::string ask(const testing::ChildEnv& env, const std::string& request) {
  ChildRun r = testing::run_child({"python3", control_client().string()}, env, "tok " + request + "\n");
  EXPECT_EQ(r.code, 0) << r.err;
  return r.out.substr(0, r.out.find('\n'));
}

// The gateway the service started: its child whose program is `jovix`.
pid_t gateway_of(pid_t serve) {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // pid (comm) state ppid ...
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    const std::string comm = line.substr(line.find('(') + 1, close - line.find('(') - 1);
    std::istringstream rest(line.substr(close + 2));
    char state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == serve && comm == "jovix") return static_cast<pid_t>(std::stol(name));
  }
  return -1;
}

// Every text the bot sent to the chat so far (messages and captions).
std::string sent_texts(const JovixStandIn& tg) {
  std::string out;
  for (const char* route : {"sendMessage", "sendPhoto"})
    for (const auto& c : tg.calls(route, kBotToken)) {
      const json& args = c["args"];
      for (const char* key : {"text", "caption"})
        if (args.contains(key) && args[key].is_string()) out += args[key].get<std::string>() + "\n";
    }
  return out;
}

// A `mirvane serve` whose gateway talks to the Telegram stand-in, with the
// bot "Ada" on the ACP test agent.
struct ServedBot {
  testing::TempHome home;
  JovixStandIn tg{JovixStandIn::Upstream::telegram};
  testing::ServeChild serve;
  testing::ChildEnv env;

  ServedBot()
      : serve((testing::write_acp_test_agent(home.home()), home),
              {{"MIRVANE_JOVIX_BIN", std::string(JOVIX_EXE)}, {"JOVIX_TELEGRAM_BASE_URL", tg.base()}}),
        env(testing::child_env(home)) {}

  // Waits for the service and makes the bot; its id, empty on failure.
  std::string start() {
    if (!serve.wait_ready()) return {};
    const std::string made =
        ask(env, call("bots.create", R"({"profile":{"name":"Ada","avatar":"","description":"","agent":"fake"}})"));
    std::smatch m;
    EXPECT_TRUE(std::regex_search(made, m, std::regex(R"re("id":"([^"]+)")re"))) << made;
    return m.empty() ? std::string() : m[1].str();
  }
};

TEST(ImBridgeServe, APhotoReachesTheBotsTurnAndItsPictureComesBackAcrossAGatewayKill) {
  ServedBot served;
  const std::string bot = served.start();
  ASSERT_FALSE(bot.empty()) << served.serve.err();
  auto& home = served.home;
  auto& tg = served.tg;
  auto& serve = served.serve;
  const auto& env = served.env;

  const std::string connected =
      ask(env, desktop("jovix.telegram_connect", R"({"botToken":")" + std::string(kBotToken) +
                                                      R"(","target_id":")" + bot + R"("})"));
  ASSERT_TRUE(connected.starts_with("True|")) << connected << serve.err();
  const json link = json::parse(connected.substr(5))["link"];
  ASSERT_TRUE(link.is_object() && link["token"].is_string()) << connected;

  tg.control("message", {{"token", kBotToken}, {"chat_id", 4242}, {"text", "/start " + link["token"].get<std::string>()}});
  const auto paired = tg.calls("sendMessage", kBotToken, 1);
  ASSERT_EQ(paired.size(), 1u) << serve.err();
  EXPECT_EQ(paired[0]["args"]["text"], "Connected to Ada in Mirvane! Send a message anytime to chat.")
      << serve.err();

  // The gateway dies; the bridge starts it again and reads on.
  const pid_t gateway = gateway_of(serve.pid());
  ASSERT_GT(gateway, 0) << "no jovix child of the service";
  ASSERT_EQ(::kill(gateway, SIGKILL), 0);

  // A JPEG head, so the gateway names the download a picture.
  const std::string photo = std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11) + std::string(300, 'p');
  tg.control("message", {{"token", kBotToken},
                         {"chat_id", 4242},
                         {"caption", "look-attachments draw-picture"},
                         {"photo", json::array({{{"data_b64", JovixStandIn::b64(photo)},
                                                 {"file_path", "photos/file_7.jpg"},
                                                 {"width", 90},
                                                 {"height", 90}}})}});

  // The picture is saved in the account's folder of IM images.
  const auto photos = tg.calls("sendPhoto", kBotToken, 1, std::chrono::seconds(100));
  ASSERT_EQ(photos.size(), 1u) << sent_texts(tg) << serve.err();
  std::vector<fs::path> saved;
  for (const auto& account : fs::directory_iterator(home.home() / "images" / "im"))
    for (const auto& file : fs::directory_iterator(account.path())) saved.push_back(file.path());
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(*base::read_file(saved[0]), photo);
  EXPECT_TRUE(saved[0].filename().string().ends_with(".jpg")) << saved[0];

  // The turn saw the text and the saved picture; its generated picture went
  // back to the same chat as a photo, with the answer.
  ASSERT_TRUE(testing::poll_until([&] { return sent_texts(tg).find("Here is the picture.") != std::string::npos; }))
      << sent_texts(tg);
  const std::string texts = sent_texts(tg);
  EXPECT_NE(texts.find("attachments: " + saved[0].filename().string() + " " + std::to_string(photo.size()) +
                       " bytes."),
            std::string::npos)
      << texts;
  EXPECT_EQ(photos[0]["args"]["chat_id"], "4242");
  ASSERT_EQ(photos[0]["files"].size(), 1u);
  EXPECT_EQ(photos[0]["files"][0]["field"], "photo");
  EXPECT_EQ(photos[0]["files"][0]["data_b64"], kPicture);

  // The bot was typing while it worked; the message was handled once.
  EXPECT_FALSE(tg.calls("sendChatAction", kBotToken).empty());
  EXPECT_EQ(tg.calls("sendPhoto", kBotToken).size(), 1u);
  EXPECT_TRUE(testing::poll_until(
      [&] { return tg.control_get("pending", {{"token", kBotToken}})["updates"].empty(); }));
}

// A Telegram chat bound to a group chat: a binding to a group this service
// does not have is refused, pairing names the group, and a message goes
// into the group's chat, where its member answers; the answer comes back
// to the Telegram chat under the member's name.
TEST(ImBridgeServe, AGroupBoundToTelegramGetsTheMessageAndItsMemberAnswersBack) {
  ServedBot served;
  const std::string bot = served.start();
  ASSERT_FALSE(bot.empty()) << served.serve.err();
  auto& tg = served.tg;
  auto& serve = served.serve;
  const auto& env = served.env;
  const std::string saved = ask(env, call("groups.save", R"({"group":{"id":"grp_team","name":"Team","bots":[")" +
                                                             bot + R"("],"created_at":1}})"));
  ASSERT_TRUE(saved.starts_with("True|")) << saved;

  auto connect = [&](const std::string& group) {
    return ask(env, desktop("jovix.telegram_connect", R"({"botToken":")" + std::string(kBotToken) +
                                                          R"(","target_kind":"group","target_id":")" + group +
                                                          R"("})"));
  };
  const std::string refused = connect("grp_missing");
  EXPECT_TRUE(refused.starts_with("False|")) << refused;
  EXPECT_NE(refused.find("There is no group `grp_missing` on this device"), std::string::npos) << refused;
  const std::string bindings = ask(env, desktop("jovix.overview", "{}"));
  EXPECT_EQ(bindings.find("grp_missing"), std::string::npos) << bindings;

  const std::string connected = connect("grp_team");
  ASSERT_TRUE(connected.starts_with("True|")) << connected << serve.err();
  const json link = json::parse(connected.substr(5))["link"];
  ASSERT_TRUE(link.is_object() && link["token"].is_string()) << connected;

  tg.control("message", {{"token", kBotToken}, {"chat_id", 4343}, {"text", "/start " + link["token"].get<std::string>()}});
  const auto paired = tg.calls("sendMessage", kBotToken, 1);
  ASSERT_EQ(paired.size(), 1u) << serve.err();
  EXPECT_EQ(paired[0]["args"]["text"], "Connected to Team in Mirvane! Send a message anytime to chat.");

  tg.control("message", {{"token", kBotToken}, {"chat_id", 4343}, {"text", "@Ada say<<hello from the team>>"}});
  ASSERT_TRUE(testing::poll_until(
      [&] { return sent_texts(tg).find("hello from the team") != std::string::npos; }, std::chrono::seconds(100)))
      << sent_texts(tg) << serve.err();
  const std::string texts = sent_texts(tg);
  EXPECT_NE(texts.find("Ada"), std::string::npos) << texts;
  EXPECT_EQ(texts.find("no longer exists"), std::string::npos) << texts;

  // The group's chat holds the IM user's message and the member's answer.
  const std::string current = ask(env, call("groups.current", R"({"group":"grp_team"})"));
  ASSERT_TRUE(current.starts_with("True|")) << current;
  const auto chat_id = json::parse(current.substr(5))["chat_id"];
  ASSERT_TRUE(chat_id.is_number_unsigned()) << current;
  auto stored = [&] {
    return testing::run_child({"sqlite3", (served.home.home() / "mirvane.db").string(),
                               "SELECT meta FROM threads WHERE id = " + chat_id.dump()},
                              env)
        .out;
  };
  EXPECT_TRUE(testing::poll_until([&] {
    // The user's words and the member's answer both hold the phrase.
    const std::string meta = stored();
    std::size_t found = 0;
    for (auto at = meta.find("hello from the team"); at != std::string::npos; at = meta.find("hello from the team", at + 1))
      ++found;
    return found >= 2;
  })) << stored();

  // An answer that breaks off part way comes back marked as cut off, with
  // the error, not as a whole answer.
  tg.control("message", {{"token", kBotToken}, {"chat_id", 4343}, {"text", "@Ada break-off"}});
  ASSERT_TRUE(testing::poll_until(
      [&] { return sent_texts(tg).find("The answer was cut off") != std::string::npos; }, std::chrono::seconds(100)))
      << sent_texts(tg) << serve.err();
  const std::string after = sent_texts(tg);
  const auto cut = after.find("about to fail");
  ASSERT_NE(cut, std::string::npos) << after;
  EXPECT_LT(cut, after.find("The answer was cut off")) << after;
  EXPECT_NE(after.find("\u26A0\uFE0F"), std::string::npos) << after;
}

}  // namespace
}  // namespace mirvane
