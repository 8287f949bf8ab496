// The web console in a real headless Chromium with an English browser
// language, against a real `serve`: signing in, making an app through its
// dialog, every page translated in the browser, and no page script or
// style refused by the pages' Content Security Policy.
#include "chromium_lock.h"
#include "jovix/cmd/process_fixture.h"
#include "jovix/internal/store/store.h"
#include "temp_home.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace jovix {
namespace {

TEST(JovixConsoleBrowser, SignsInMakesAnAppAndShowsEveryPageInEnglish) {
  mirvane::testing::ChromiumLock browser_lock;
  mirvane::testing::TempDir dir;
  const std::string db = (dir.path() / "gw.db").string();
  const Env env = {{"JOVIX_DATABASE_URL", db}, {"JOVIX_SECRET_KEY", "browser key"}};

  auto made = platform::run_capture(admin_create("root@example.com", env, dir.path()),
                                    "browser pass\n", std::chrono::seconds(60));
  ASSERT_TRUE(made.ok());
  ASSERT_EQ(made->status.code, 0) << made->err;

  // A second app with rows in every state, so that the lists, badges and
  // counters render: an online and an expired bot, and a delivered, a
  // retrying, a waiting and a failed event.
  const std::string seeded = "app_0000000000000000000000aa";
  {
    auto st = store::Store::open({}, db);
    ASSERT_TRUE(st.ok()) << st.error().full();
    auto& s = **st;
    auto root = s.user_by_email({}, "root@example.com");
    ASSERT_TRUE(root.ok());
    store::App app;
    app.id = seeded;
    app.owner_id = root->id;
    app.name = "Seeded";
    app.webhook_url = "https://hooks.example.com/in";
    ASSERT_TRUE(s.create_app({}, app).ok());
    for (const char* n : {"1", "2"}) {
      store::Account a;
      a.id = std::string("acc_00000000000000000000000") + n;
      a.app_id = seeded;
      a.owner = "user:1";
      a.channel = "telegram";
      a.external_id = std::string("90") + n;
      a.credentials = "{}";
      ASSERT_TRUE(s.upsert_account({}, a).ok());
    }
    ASSERT_TRUE(s.set_account_status({}, "acc_000000000000000000000002", "expired").ok());
    ASSERT_TRUE(s.heartbeat({}, "pod-a").ok());
    ASSERT_TRUE(s.acquire_lease({}, "acc_000000000000000000000001", "pod-a", 3'600'000).ok());
    for (int i = 0; i < 4; ++i) {
      store::Event e;
      e.id = "evt_00000000000000000000000" + std::to_string(i);
      e.app_id = seeded;
      e.type = "message.received";
      e.seq_key = "acc_000000000000000000000001:" + std::to_string(i);
      e.payload = R"({"id":")" + e.id + R"(","text":"你好"})";
      ASSERT_TRUE(s.add_event({}, e).ok());
    }
    ASSERT_TRUE(s.exec({}, "UPDATE events SET status = 'delivered', attempts = 1 WHERE id = ?",
                       {"evt_000000000000000000000000"}).ok());
    ASSERT_TRUE(s.exec({}, "UPDATE events SET attempts = 2, last_error = 'HTTP 500' WHERE id = ?",
                       {"evt_000000000000000000000001"}).ok());
    ASSERT_TRUE(s.exec({}, "UPDATE events SET status = 'failed', attempts = 13, "
                           "last_error = 'HTTP 502' WHERE id = ?",
                       {"evt_000000000000000000000003"}).ok());
    ASSERT_TRUE(s.close().ok());
  }

  Env serve_env = env;
  serve_env["JOVIX_ADDR"] = "127.0.0.1:0";
  serve_env["JOVIX_RUN_POLLERS"] = "false";
  serve_env["JOVIX_RUN_DELIVERY"] = "false";
  Sidecar serve(dir.path(), {}, serve_env, "serve");
  const std::regex listening("jovix: jovix listening addr=(127\\.0\\.0\\.1:[0-9]+)");
  const auto m = serve.wait_for_log(listening);
  ASSERT_FALSE(m.empty()) << serve.err();
  const std::string base = "http://" + m[1];

  platform::ProcessSetup drive;
  drive.argv = {"python3", MIRVANE_SOURCE_DIR "/tests/support/jovix_console_browser.py", base,
                "root@example.com", "browser pass", (dir.path() / "profile").string(),
                "/admin/apps/" + seeded};
  drive.cwd = dir.path();
  auto r = platform::run_capture(drive, {}, std::chrono::seconds(240));
  ASSERT_TRUE(r.ok()) << r.error().full();
  ASSERT_EQ(r->status.code, 0) << r->out << r->err << serve.err();
  auto report = nlohmann::json::parse(r->out, nullptr, false);
  ASSERT_TRUE(report.is_object()) << r->out;

  EXPECT_EQ(report["loginLanguage"], "en");
  EXPECT_EQ(report["secretTitle"], "API Key");
  EXPECT_EQ(report["secretNote"], "Shown once. Save it now.");
  const std::string key = report.value("keyShown", "");
  EXPECT_FALSE(key.empty());
  // The one-time key is kept in no browser storage.
  EXPECT_EQ(report.value("storage", "").find(key.empty() ? "?" : key), std::string::npos);
  EXPECT_TRUE(std::regex_match(report.value("appPath", ""), std::regex("/admin/apps/app_[0-9a-f]+")))
      << report["appPath"];
  EXPECT_EQ(report["appTitle"], "Browser shop \xC2\xB7 jovix");
  // The key works on the API.
  Http info = curl(base + "/v1/app", {"-H", "Authorization: Bearer " + key});
  EXPECT_EQ(info.status, 200) << info.body;

  ASSERT_EQ(report["pages"].size(), 11u) << report["pages"].dump();
  for (auto& [page, left] : report["pages"].items())
    EXPECT_TRUE(left.empty()) << page << " kept Chinese: " << left.dump();
  // The seeded rows were there to translate.
  EXPECT_EQ(report["rows"]["/admin/bots"], 2) << report["rows"].dump();
  EXPECT_EQ(report["rows"]["/admin/events"], 4) << report["rows"].dump();
  // One app or bot per row is singular, a page of them plural; the
  // account popup stays closed until its button opens it.
  auto words = [&](const std::string& page) {
    return nlohmann::json::parse(report["words"].value(page, "{}"), nullptr, false);
  };
  EXPECT_EQ(words("/admin/bots")["h1"], "Bots");
  EXPECT_EQ(words("/admin/bots")["th"][0], "Bot");
  EXPECT_EQ(words("/admin/bots")["th"][1], "App");
  EXPECT_EQ(words("/admin/events")["th"][1], "App");
  EXPECT_EQ(words("/admin/apps")["h1"], "Apps");
  for (auto& [page, w] : report["words"].items())
    EXPECT_EQ(nlohmann::json::parse(w.get<std::string>(), nullptr, false)["popup"], "none") << page;
  EXPECT_TRUE(report["csp"].empty()) << report["csp"].dump();
  EXPECT_TRUE(report["errors"].empty()) << report["errors"].dump();

  // Switching back restores the rendered Chinese.
  EXPECT_EQ(report["afterSwitch"],
            nlohmann::json({"zh-CN", "\xE9\x9B\x86\xE7\xBE\xA4 \xC2\xB7 jovix", "\xE6\x80\xBB\xE8\xA7\x88"}));
  EXPECT_EQ(report["language"], "zh-CN");

  platform::signal_process(serve.pid(), SIGTERM);
  EXPECT_EQ(serve.wait_exit(), 0) << serve.err();
}

}  // namespace
}  // namespace jovix
