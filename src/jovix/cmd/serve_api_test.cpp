// The serve role's /v1 API as an operator and an app developer meet it,
// through HTTP alone on each dialect: an administrator from `jovix admin
// create`, an app and its key made in the console, Telegram bots connected
// against the stand-in, messages on the event stream and by signed webhook,
// replies, typing and media; and restarts that hand the killed or stopped
// run's leases and claims on at once.
#include "base/base64.h"
#include "eventually.h"
#include "jovix/cmd/process_fixture.h"
#include "jovix/internal/store/store.h"
#include "platform/process.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace jovix {
namespace {

// A webhook receiver: checks each request's signature against the secret
// read from the file named first (written once the console reveals it) and
// appends one JSON line per request to the file named second. The first
// request of a message whose text begins with the third argument is
// answered only after 60 s (its gateway is stopped or killed meanwhile).
const std::string kReceiver = webhook_receiver(R"PY(
secret_file, log, hold = sys.argv[1], sys.argv[2], sys.argv[3]
lock, held = threading.Lock(), set()
class H(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers['Content-Length']))
        with open(secret_file) as f:
            secret = f.read().strip().encode()
        ev = json.loads(body)
        text = ev.get('message', {}).get('text', '')
        with lock:
            wait = text.startswith(hold) and text not in held
            held.add(text)
            with open(log, 'a') as f:
                f.write(json.dumps({'id': self.headers['X-Jovix-Event-Id'], 'type': ev['type'],
                                    'signed': signed_ok(secret, self.headers, body),
                                    'text': text}) + '\n')
        if wait:
            time.sleep(60)
        answer(self)
)PY");

class ServeApi : public ConsoleServe {
 protected:
  struct Hook {
    std::string id, type, text;
    bool signed_ok = false;
  };

  // `jovix admin create` with its password on standard input.
  void make_admin() {
    auto made = platform::run_capture(admin_create("ops@example.com", env(), dir.path()),
                                      "ops password\n", std::chrono::seconds(60));
    ASSERT_TRUE(made.ok());
    ASSERT_EQ(made->status.code, 0) << made->err;
  }

  // The role's environment: the key from a file, a listen address by name,
  // loopback webhooks, the stand-in as Telegram.
  Env env(const std::string& pod = "") const {
    Env e{{"JOVIX_DATABASE_URL", db},
          {"JOVIX_ADDR", "localhost:0"},
          {"JOVIX_WEBHOOK_ALLOW_PRIVATE", "true"},
          {"JOVIX_TELEGRAM_BASE_URL", tg.base()}};
    if (!pod.empty()) e["JOVIX_POD_ID"] = pod;
    return e;
  }

  // Starts `jovix serve --secret-file KEY` and waits for it to listen; sets
  // `base` and `pod`.
  std::unique_ptr<Sidecar> start_serve(const std::string& pod_id = "") {
    auto s = std::make_unique<Sidecar>(
        dir.path(), std::vector<std::string>{"--secret-file", (dir.path() / "key").string()},
        env(pod_id), "serve");
    const auto m = s->wait_for_log(
        std::regex("jovix: jovix listening addr=(127\\.0\\.0\\.1:[0-9]+) pod=(\\S+) "));
    EXPECT_FALSE(m.empty()) << s->err();
    if (m.size() < 3) return s;
    base = "http://" + m[1];
    pod = m[2];
    return s;
  }

  // Starts the receiver; its URL.
  std::string start_receiver(const std::string& hold = "") {
    rx_ = std::make_unique<PythonChild>(
        kReceiver,
        std::vector<std::string>{secret_file().string(), hooks_file().string(),
                                 hold.empty() ? std::string("\x01") : hold},
        dir.path());
    if (rx_->port().empty()) return "";
    return "http://127.0.0.1:" + rx_->port() + "/hook";
  }

  fs::path secret_file() const { return dir.path() / "whsec"; }
  fs::path hooks_file() const { return dir.path() / "hooks"; }

  std::vector<Hook> hooks() const {
    std::vector<Hook> out;
    std::ifstream in(hooks_file());
    for (std::string line; std::getline(in, line);) {
      auto j = nlohmann::json::parse(line, nullptr, false);
      if (!j.is_object()) continue;
      out.push_back({j.value("id", ""), j.value("type", ""), j.value("text", ""),
                     j.value("signed", false)});
    }
    return out;
  }
  // Waits until the receiver has had `n` requests with the message text
  // `text`.
  bool hooked(const std::string& text, size_t n = 1) const {
    return mirvane::testing::eventually([&] {
      size_t seen = 0;
      for (const Hook& h : hooks()) seen += h.text == text ? 1 : 0;
      return seen >= n;
    });
  }

  // Signs in as the administrator and makes an app with its first key
  // through the console; with a webhook URL its signing secret is revealed
  // and written for the receiver. The app's id and key.
  std::pair<std::string, std::string> console_app(const std::string& name,
                                                  const std::string& webhook = "") {
    if (csrf.empty()) csrf = sign_in(jar(), "ops@example.com", "ops password");
    Answer app = act("/admin/api/apps", nlohmann::json{{"name", name}, {"webhook_url", webhook}}.dump(),
                     jar(), csrf);
    EXPECT_EQ(app.status, 200) << app.body;
    const std::string id = app.json["app"].value("id", "");
    if (!webhook.empty()) {
      Answer secret = act("/admin/api/apps/" + id + "/webhook-secret/reveal", "{}", jar(), csrf);
      EXPECT_EQ(secret.status, 200) << secret.body;
      std::ofstream(secret_file()) << secret.json.value("secret", "");
    }
    return {id, app.json.value("api_key", "")};
  }

  std::string jar() const { return (dir.path() / "ops.jar").string(); }

  // A message from chat `chat` to the bot, as Telegram would hand it out.
  void say(const std::string& bot, int chat, const std::string& text) {
    tg.control("message", {{"token", bot}, {"chat_id", chat}, {"text", text}});
  }

  // The JSON answer of an API call with the app's key.
  Answer api(const std::string& key, const std::string& method, const std::string& path,
             const std::string& body = "") {
    std::vector<std::string> args = {"-X", method, "-H", "Authorization: Bearer " + key};
    if (!body.empty()) {
      args.insert(args.end(), {"-H", "Content-Type: application/json", "--data-binary", body});
    }
    return call(path, args);
  }

  std::string csrf, pod;
  std::unique_ptr<PythonChild> rx_;
};

// Every /v1 route of the sidecar is mounted, and refuses as its table says.
TEST_P(ServeApi, MountsTheWholeApiRouteTable) {
  if (IsSkipped()) return;
  make_admin();
  auto serve = start_serve();
  const auto [app_id, key] = console_app("Routes");
  struct Case {
    const char* method;
    const char* path;
    int without_key;  // the answer without a key
  };
  for (const Case& c : {Case{"GET", "/v1/accounts", 401}, Case{"POST", "/v1/accounts/telegram", 401},
                        Case{"POST", "/v1/accounts/wechat/login", 401},
                        Case{"GET", "/v1/accounts/wechat/login/login_x", 401},
                        Case{"POST", "/v1/accounts/acc_x/links", 401},
                        Case{"POST", "/v1/messages", 401}, Case{"POST", "/v1/typing", 401},
                        Case{"POST", "/v1/media", 401}, Case{"GET", "/v1/media/med_x", 401},
                        Case{"GET", "/v1/events/stream", 401},
                        Case{"POST", "/v1/events/evt_x/ack", 401},
                        Case{"POST", "/v1/events/evt_x/nack", 401},
                        Case{"PUT", "/v1/messages", 405}}) {
    Answer a = call(c.path, {"-X", c.method});
    EXPECT_EQ(a.status, c.without_key) << c.method << " " << c.path << ": " << a.body;
  }
  Answer listed = api(key, "GET", "/v1/accounts");
  EXPECT_EQ(listed.status, 200) << listed.body;
  EXPECT_EQ(listed.json["accounts"], nlohmann::json::array());
  Answer missing = api(key, "POST", "/v1/messages",
                       R"({"accountId":"acc_none","chatId":"1","text":"x"})");
  EXPECT_EQ(missing.status, 404) << missing.body;
  platform::signal_process(serve->pid(), SIGTERM);
  EXPECT_EQ(serve->wait_exit(), 0) << serve->err();
}

TEST_P(ServeApi, AppKeyBotStreamWebhookReplyTypingAndMedia) {
  if (IsSkipped()) return;
  make_admin();
  const std::string hook_url = start_receiver();
  auto serve = start_serve();
  const auto [pull_app, pull_key] = console_app("Pull");
  const auto [push_app, push_key] = console_app("Push", hook_url);
  const std::string pull_bot = bot_token(7101), push_bot = bot_token(7102);

  // The pulling app: connect, read the stream, reply with text, typing
  // and a picture uploaded first.
  auto r = python(
      "acc = connect(sys.argv[3])\n"
      "s = open_stream()\n"
      "b = next_event(s)\n"
      "assert b['event'] == 'account.connected', b\n"
      "assert post('/v1/events/' + b['id'] + '/ack') == {'ok': True}\n"
      "ctl = urllib.request.Request(sys.argv[4] + '/_control/message', data=json.dumps({"
      "'token': sys.argv[3], 'chat_id': 31, 'text': 'pull me'}).encode(),"
      " headers={'Content-Type': 'application/json'})\n"
      "urllib.request.urlopen(ctl, timeout=60).read()\n"
      "b = next_event(s)\n"
      "ev = json.loads(b['data'])\n"
      "assert b['event'] == 'message.received', b\n"
      "m = ev['message']\n"
      "assert (ev['account']['id'], m['chatId'], m['text']) == (acc['id'], '31', 'pull me'), ev\n"
      "assert post('/v1/events/' + b['id'] + '/ack') == {'ok': True}\n"
      "r = post('/v1/messages', {'accountId': acc['id'], 'chatId': '31', 'text': 'pulled'})\n"
      "assert r == {'ok': True, 'sent': 1}, r\n"
      "assert post('/v1/typing', {'accountId': acc['id'], 'chatId': '31'}) == {'ok': True}\n"
      "import struct, zlib\n"
      "def chunk(t, d):\n"
      "    return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d))\n"
      "png = b'\\x89PNG\\r\\n\\x1a\\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 1, 1, 8, 2, 0, 0, 0))"
      " + chunk(b'IDAT', zlib.compress(b'\\x00\\xff\\x00\\x00')) + chunk(b'IEND', b'')\n"
      "up = urllib.request.Request(base + '/v1/media?filename=dot.png', data=png,"
      " headers={'Authorization': 'Bearer ' + token,"
      " 'Content-Type': 'application/octet-stream'}, method='POST')\n"
      "media = json.loads(urllib.request.urlopen(up, timeout=60).read())['media']\n"
      "assert media['contentType'] == 'image/png', media\n"
      "r = post('/v1/messages', {'accountId': acc['id'], 'chatId': '31',"
      " 'media': [{'mediaId': media['id']}]})\n"
      "assert r == {'ok': True, 'sent': 1}, r\n"
      "print('ok')\n",
      Handshake{base.substr(7), pull_key, "", 0}, {pull_bot, tg.base()});
  EXPECT_EQ(r.out, "ok\n") << r.err << serve->err();
  auto sent = tg.calls("sendMessage", pull_bot, 1);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["args"]["chat_id"], "31");
  EXPECT_EQ(sent[0]["args"]["text"], "pulled");
  auto typing = tg.calls("sendChatAction", pull_bot, 1);
  ASSERT_EQ(typing.size(), 1u);
  EXPECT_EQ(typing[0]["args"]["action"], "typing");
  auto photo = tg.calls("sendPhoto", pull_bot, 1);
  ASSERT_EQ(photo.size(), 1u);
  EXPECT_EQ(photo[0]["args"]["chat_id"], "31");

  // The pushing app: its events arrive signed at its webhook, in order.
  Answer connected = api(push_key, "POST", "/v1/accounts/telegram",
                         nlohmann::json{{"owner", "user:2"}, {"botToken", push_bot}}.dump());
  ASSERT_EQ(connected.status, 200) << connected.body;
  const std::string push_account = connected.json["account"]["id"];
  say(push_bot, 32, "push me");
  ASSERT_TRUE(hooked("push me")) << serve->err();
  std::vector<std::string> types;
  for (const Hook& h : hooks()) {
    types.push_back(h.type);
    EXPECT_TRUE(h.signed_ok) << h.id;
  }
  // Two chats' events (the account's and the message's): each chat keeps
  // its order, and the two may arrive either way round.
  std::sort(types.begin(), types.end());
  EXPECT_EQ(types, (std::vector<std::string>{"account.connected", "message.received"}));
  Answer reply = api(push_key, "POST", "/v1/messages",
                     nlohmann::json{{"accountId", push_account}, {"chatId", "32"}, {"text", "pushed"}}.dump());
  EXPECT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(tg.calls("sendMessage", push_bot, 1).size(), 1u);

  // One app's key reaches none of the other's bots.
  Answer foreign = api(pull_key, "POST", "/v1/messages",
                       nlohmann::json{{"accountId", push_account}, {"chatId", "32"}, {"text", "x"}}.dump());
  EXPECT_EQ(foreign.status, 404) << foreign.body;

  EXPECT_TRUE(mirvane::testing::eventually([&] {
    Answer info = api(push_key, "GET", "/v1/app");
    return info.json.is_object() && info.json["events"] == nlohmann::json({{"delivered", 2}});
  }));
  platform::signal_process(serve->pid(), SIGTERM);
  EXPECT_EQ(serve->wait_exit(), 0) << serve->err();
  EXPECT_EQ(serve->err().find(push_bot), std::string::npos);
}

// The console connects bots to an app without the API: a Telegram bot by
// its token, and a WeChat login whose QR code (drawn by the gateway, read
// back here with zbarimg) holds the login's text until the scan is
// confirmed. The API then lists both bots for the app's key.
TEST_P(ServeApi, TheConsoleConnectsATelegramBotAndAWeChatLogin) {
  if (IsSkipped()) return;
  mirvane::testing::JovixStandIn wx{mirvane::testing::JovixStandIn::Upstream::ilink};
  make_admin();
  Env e = env();
  e["JOVIX_ILINK_BASE_URL"] = wx.base();
  e["JOVIX_ILINK_CDN_URL"] = wx.cdn();
  Sidecar serve(dir.path(), {"--secret-file", (dir.path() / "key").string()}, e, "serve");
  const auto m = serve.wait_for_log(std::regex("jovix: jovix listening addr=(127\\.0\\.0\\.1:[0-9]+)"));
  ASSERT_FALSE(m.empty()) << serve.err();
  base = "http://" + m[1];
  const auto [app_id, key] = console_app("Bots");
  const std::string path = "/admin/api/apps/" + app_id + "/bots/";

  struct Refusal {
    std::string body;
    int status;
    std::string message;
  };
  for (const Refusal& r :
       {Refusal{R"({"owner":" ","bot_token":")" + bot_token(7301) + "\"}", 400, "请填写用户标识（最多 200 个字符）。"},
        Refusal{R"({"owner":"user:1","bot_token":"nope"})", 400,
                "Bot Token 格式不正确：请填写 @BotFather 给出的 Token（123456:ABC…）。"}}) {
    Answer a = act(path + "telegram", r.body, jar(), csrf);
    EXPECT_EQ(a.status, r.status) << a.body;
    EXPECT_EQ(a.json["error"]["message"], r.message) << a.body;
  }
  Answer tg_bot = act(path + "telegram",
                      nlohmann::json{{"owner", "user:1"}, {"bot_token", bot_token(7301)}}.dump(), jar(), csrf);
  ASSERT_EQ(tg_bot.status, 200) << tg_bot.body << serve.err();
  EXPECT_EQ(tg_bot.json["account"]["channel"], "telegram");
  EXPECT_EQ(tg_bot.json["account"]["externalId"], "7301");

  Answer login = act(path + "wechat-login", R"({"owner":"user:2"})", jar(), csrf);
  ASSERT_EQ(login.status, 200) << login.body << serve.err();
  const std::string qr_uri = login.json.value("qrSvg", "");
  const std::string prefix = "data:image/svg+xml;base64,";
  ASSERT_TRUE(qr_uri.starts_with(prefix)) << login.body;
  {
    auto svg = mirvane::base::base64_decode(qr_uri.substr(prefix.size()));
    ASSERT_TRUE(svg.has_value());
    std::ofstream(dir.path() / "qr.svg") << *svg;
    platform::ProcessSetup to_png;
    to_png.argv = {"rsvg-convert", "-o", (dir.path() / "qr.png").string(), (dir.path() / "qr.svg").string()};
    auto png = platform::run_capture(to_png, {}, std::chrono::seconds(60));
    ASSERT_TRUE(png.ok() && png->status.code == 0);
    platform::ProcessSetup read;
    read.argv = {"zbarimg", "--raw", "-q", (dir.path() / "qr.png").string()};
    auto text = platform::run_capture(read, {}, std::chrono::seconds(60));
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(text->out, login.json.value("qrCodeImg", "") + "\n");
  }
  const std::string status_path = path + "wechat-login/" + login.json.value("sessionId", "");
  wx.control("qr", {{"qrcode", login.json["qrCode"]}, {"status", "confirmed"}, {"bot_token", "wx_tok"},
                    {"ilink_bot_id", "b7@im.bot"}, {"ilink_user_id", "me@im.wechat"}});
  nlohmann::json status;
  ASSERT_TRUE(mirvane::testing::eventually([&] {
    Answer a = act(status_path, "{}", jar(), csrf);
    status = a.json;
    return a.status != 200 || status.value("status", "") == "confirmed";
  })) << status.dump();
  ASSERT_EQ(status.value("status", ""), "confirmed") << status.dump();
  EXPECT_EQ(status["account"]["externalId"], "b7@im.bot");

  Answer listed = api(key, "GET", "/v1/accounts");
  ASSERT_EQ(listed.status, 200) << listed.body;
  std::set<std::string> channels;
  for (const auto& a : listed.json["accounts"]) channels.insert(a.value("channel", ""));
  EXPECT_EQ(channels, (std::set<std::string>{"telegram", "wechat"}));
  // Another user's app is out of reach, as for every console action.
  Answer foreign = act("/admin/api/apps/app_none/bots/telegram",
                       nlohmann::json{{"owner", "user:1"}, {"bot_token", bot_token(7302)}}.dump(), jar(), csrf);
  EXPECT_EQ(foreign.status, 404) << foreign.body;
  EXPECT_NE(call("/admin/activity", {"-b", jar()}).body.find("bot.connected"), std::string::npos);
  platform::signal_process(serve.pid(), SIGTERM);
  EXPECT_EQ(serve.wait_exit(), 0) << serve.err();
}

// The console's events list goes on past its first hundred rows: the
// older page starts after the last row shown, and the two pages hold every
// event of the app once.
TEST_P(ServeApi, TheEventsListPagesOnPastAHundred) {
  if (IsSkipped()) return;
  make_admin();
  auto serve = start_serve();
  const auto [app_id, key] = console_app("Busy");
  const std::string bot = bot_token(7401);
  Answer connected = api(key, "POST", "/v1/accounts/telegram",
                         nlohmann::json{{"owner", "user:4"}, {"botToken", bot}}.dump());
  ASSERT_EQ(connected.status, 200) << connected.body;
  for (int i = 0; i < 101; ++i) say(bot, 50 + i % 3, "m" + std::to_string(i));
  // 101 messages and the connect: 102 events, all pending (no webhook).
  ASSERT_TRUE(mirvane::testing::eventually([&] {
    Answer info = api(key, "GET", "/v1/app");
    return info.json.is_object() && info.json["events"].value("pending", 0) == 102;
  })) << serve->err();
  auto rows = [&](const std::string& page, std::string* older) {
    Answer a = call(page, {"-b", jar()});
    EXPECT_EQ(a.status, 200) << page;
    std::vector<std::string> ids;
    const std::regex row("<dialog id=\"event-(evt_[0-9a-f]+)\"");
    for (auto it = std::sregex_iterator(a.body.begin(), a.body.end(), row); it != std::sregex_iterator(); ++it)
      ids.push_back((*it)[1]);
    std::smatch m;
    const std::regex link("href=\"(/admin/events\\?before=[0-9]+&amp;app=" + app_id + ")\"");
    *older = std::regex_search(a.body, m, link) ? m[1].str() : "";
    return ids;
  };
  std::string older, none;
  auto first = rows("/admin/events?app=" + app_id, &older);
  EXPECT_EQ(first.size(), 100u);
  ASSERT_FALSE(older.empty()) << "no link to the older page";
  older = std::regex_replace(older, std::regex("&amp;"), "&");
  auto second = rows(older, &none);
  EXPECT_EQ(second.size(), 2u);
  EXPECT_TRUE(none.empty()) << none;
  std::set<std::string> all(first.begin(), first.end());
  all.insert(second.begin(), second.end());
  EXPECT_EQ(all.size(), 102u);
  platform::signal_process(serve->pid(), SIGTERM);
  EXPECT_EQ(serve->wait_exit(), 0) << serve->err();
}

// A run stopped (SIGTERM) or killed (SIGKILL) while a webhook is in flight
// and its bot is polled: the next run takes the bot and the event at once,
// rather than after their lease and claim lapse. The stopped run gives them
// back before it exits; a killed run's are taken back by the next one
// before it listens (all of them on SQLite; on PostgreSQL those of its own
// pod id, which is then fixed).
TEST_P(ServeApi, RestartHandsOnTheBotAndTheEventInFlight) {
  if (IsSkipped()) return;
  make_admin();
  const std::string hook_url = start_receiver("held");
  const bool shared = GetParam() == "postgres";
  for (int sig : {SIGTERM, SIGKILL}) {
    const std::string name = sig == SIGTERM ? "TERM" : "KILL";
    SCOPED_TRACE(name);
    const std::string pod_id = shared && sig == SIGKILL ? "pod-steady" : "";
    auto serve = start_serve(pod_id);
    const auto [app_id, key] = console_app(name, hook_url);
    const std::string bot = bot_token(sig == SIGTERM ? 7201 : 7202);
    Answer connected = api(key, "POST", "/v1/accounts/telegram",
                           nlohmann::json{{"owner", "user:3"}, {"botToken", bot}}.dump());
    ASSERT_EQ(connected.status, 200) << connected.body;
    const std::string account = connected.json["account"]["id"];
    say(bot, 41, "held-" + name);
    ASSERT_TRUE(hooked("held-" + name)) << serve->err();
    std::string event;
    for (const Hook& h : hooks())
      if (h.text == "held-" + name) event = h.id;

    platform::signal_process(serve->pid(), sig);
    const auto code = serve->wait_exit();
    if (sig == SIGTERM) {
      EXPECT_EQ(code, 0) << serve->err();
    }

    auto opened = store::Store::open({}, db);
    ASSERT_TRUE(opened.ok()) << opened.error().full();
    std::unique_ptr<store::Store> st = std::move(*opened);
    // The bot's lease and the held event's claim as they stand; "live"
    // while unexpired.
    auto lease = [&] {
      auto rows = st->query({}, "SELECT holder, expires_at FROM leases WHERE account_id = ?", {account});
      if (!rows.ok() || rows->size() != 1) return std::string("none");
      return rows->text(0, 0) + " " + rows->text(0, 1) +
             (std::stoll(rows->text(0, 1)) > store::system_now() ? " live" : "");
    };
    auto claim = [&] {
      auto rows = st->query({}, "SELECT status, claimed_by, claimed_until FROM events WHERE id = ?",
                            {event});
      if (!rows.ok() || rows->size() != 1) return std::string("none");
      return rows->text(0, 0) + " " + rows->text(0, 1) + " " + rows->text(0, 2) +
             (rows->text(0, 0) == "pending" && std::stoll(rows->text(0, 2)) > store::system_now() ? " live"
                                                                                          : "");
    };
    const std::string lease_then = lease(), claim_then = claim();
    if (sig == SIGTERM) {
      EXPECT_FALSE(lease_then.ends_with(" live")) << lease_then;
      EXPECT_FALSE(claim_then.ends_with(" live")) << claim_then;
    } else {
      // What the test is about: the killed run still holds both.
      EXPECT_TRUE(lease_then.ends_with(" live")) << lease_then;
      EXPECT_TRUE(claim_then.ends_with(" live")) << claim_then;
    }

    auto again = start_serve(pod_id);
    if (sig == SIGKILL) {
      // Taken back before the new run listens: neither row is as the killed
      // run left it (a new run's own lease or claim may stand by now).
      EXPECT_NE(lease(), lease_then);
      EXPECT_NE(claim(), claim_then);
    }
    // The held event comes again, and the bot's new messages flow.
    EXPECT_TRUE(hooked("held-" + name, 2)) << again->err();
    say(bot, 41, "after-" + name);
    EXPECT_TRUE(hooked("after-" + name)) << again->err();
    ASSERT_TRUE(st->close().ok());
    platform::signal_process(again->pid(), SIGTERM);
    EXPECT_EQ(again->wait_exit(), 0) << again->err();
  }
}

INSTANTIATE_TEST_SUITE_P(Dialects, ServeApi, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace jovix
