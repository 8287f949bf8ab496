// The integration and IM-channel page operations of the Settings entity,
// through the service calls this desktop makes, against a scripted
// service: every call is held as a blocking job until the test runs it,
// so a test can change the page's device or close the entity in between.
#include "base/codec/parse.h"
#include "desktop/settings/service_settings_calls.h"
#include "desktop/settings/settings.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>

namespace mirvane::desktop {
namespace {

namespace codec = base::codec;

codec::Value json(std::string_view text) { return codec::parse(text).value(); }

constexpr std::string_view kPelluroConfig =
    R"({"configured":true,"enabled":true,"mode":"cloud","base_url":"https://p.example","has_api_key":false,)"
    R"("api_key_hint":"","user_id":"u1"})";

std::string pelluro_overview(std::string_view connectors) {
  return std::string(R"({"config":)") + std::string(kPelluroConfig) +
         R"(,"connected":true,"categories":[{"name":"mail","title":"Mail"}],"connectors":)" + std::string(connectors) +
         R"(,"connections":[]})";
}

std::string jovix_config(bool enabled) {
  return std::string(R"({"enabled":)") + (enabled ? "true" : "false") +
         R"(,"binary_found":true,"binary_path":"/usr/bin/jovix","custom_binary_path":"","running":true})";
}

constexpr std::string_view kJovixOverview =
    R"({"config":{"enabled":false,"binary_found":true,"binary_path":"/usr/bin/jovix","custom_binary_path":"",)"
    R"("running":false},"accounts":[{"id":"a1","channel":"telegram"}],)"
    R"("bindings":[{"account_id":"a1","channel":"telegram","target_id":"bot-1"}]})";

// The service calls of this desktop with the icon download observed.
struct ObservedCalls : ServiceSettingsCalls {
  using ServiceSettingsCalls::ServiceSettingsCalls;
  std::vector<std::vector<std::pair<std::string, std::string>>> icon_downloads;
  std::vector<std::function<void()>> icon_ends;
  void cache_connector_icons(std::vector<std::pair<std::string, std::string>> icons,
                             std::function<void()> ran) override {
    icon_downloads.push_back(std::move(icons));
    icon_ends.push_back(std::move(ran));
  }
};

struct Page {
  // What the service was asked, and its scripted answers by method (an
  // unscripted call fails).
  std::vector<std::pair<std::string, codec::Value>> asked;
  std::map<std::string, std::deque<base::Result<codec::Value>>> answers;
  std::deque<std::function<void()>> jobs;
  std::vector<std::string> copied, opened;
  std::shared_ptr<ObservedCalls> calls;
  Keymap keymap{std::nullopt};
  std::unique_ptr<Settings> settings;
  std::vector<SettingsChange> changes;

  Page() {
    calls = std::make_shared<ObservedCalls>(
        [this](std::string_view method, const codec::Value& params) -> base::Result<codec::Value> {
          asked.emplace_back(std::string(method), params);
          auto& queue = answers[std::string(method)];
          if (queue.empty()) return base::Error("unscripted " + std::string(method));
          auto answer = std::move(queue.front());
          queue.pop_front();
          return answer;
        },
        [this](std::function<void()> job) { jobs.push_back(std::move(job)); },
        [](std::function<void()> f) { f(); }, "/nonexistent/entry.desktop", "/usr/bin/mirvane");
    SettingsDesktop desktop;
    desktop.copy_text = [this](const std::string& t) { copied.push_back(t); };
    desktop.open_address = [this](const std::string& a) { opened.push_back(a); };
    settings = std::make_unique<Settings>(calls, keymap, std::move(desktop));
    settings->changed.connect([this](SettingsChange c) { changes.push_back(c); });
  }
  void answer(const std::string& method, std::string_view reply) { answers[method].push_back(json(reply)); }
  void fail(const std::string& method, base::Error e) { answers[method].push_back(std::move(e)); }
  // Runs the held jobs, and those they start, in order.
  void run() {
    while (!jobs.empty()) {
      auto job = std::move(jobs.front());
      jobs.pop_front();
      job();
    }
  }
  std::vector<std::string> methods() const {
    std::vector<std::string> out;
    for (const auto& [m, p] : asked) out.push_back(m);
    return out;
  }
};

base::Error link_lost() { return base::Error("connection refused").context("Mirvane closed the connection"); }

TEST(SettingsPageOperations, ConnectorsLoadWithItsFallback) {
  Page p;
  p.settings->follow_device(std::string("studio"));
  p.answer("connectors.overview",
           pelluro_overview(R"([{"name":"gmail","title":"Gmail","avatar_url":"https://icons.example/gmail.svg"},)"
                            R"({"name":"notes","title":"Notes","avatar_url":""},)"
                            R"({"name":"slack","title":"Slack","avatar_url":"https://icons.example/slack.svg"}])"));
  p.settings->connectors_page_load();
  EXPECT_TRUE(p.settings->connectors_loading());
  p.run();
  EXPECT_FALSE(p.settings->connectors_loading());
  ASSERT_TRUE(p.settings->connectors_overview());
  EXPECT_TRUE(p.settings->connectors_overview()->connected);
  EXPECT_EQ(p.settings->connectors_overview()->connectors.size(), 3u);
  EXPECT_FALSE(p.settings->connectors_error());
  ASSERT_EQ(p.asked.size(), 1u);
  EXPECT_TRUE(p.asked[0].second == json(R"({"device":"studio"})"));
  // The icons of the connectors that have one, in list order; the page is
  // redrawn once the download ran to its end.
  ASSERT_EQ(p.calls->icon_downloads.size(), 1u);
  const std::vector<std::pair<std::string, std::string>> icons = {{"gmail", "https://icons.example/gmail.svg"},
                                                                   {"slack", "https://icons.example/slack.svg"}};
  EXPECT_EQ(p.calls->icon_downloads[0], icons);
  p.changes.clear();
  p.calls->icon_ends[0]();
  EXPECT_EQ(p.changes, std::vector<SettingsChange>{SettingsChange::Connectors});

  // The overview fails, the config answers: the config alone, and the
  // overview's whole error.
  p.fail("connectors.overview", link_lost());
  p.answer("connectors.config", kPelluroConfig);
  p.settings->connectors_page_load();
  p.run();
  EXPECT_EQ(p.methods(), (std::vector<std::string>{"connectors.overview", "connectors.overview", "connectors.config"}));
  EXPECT_TRUE(p.asked[2].second == json(R"({"device":"studio"})"));
  ASSERT_TRUE(p.settings->connectors_overview());
  const auto& only_config = *p.settings->connectors_overview();
  EXPECT_EQ(only_config.config.user_id, "u1");
  EXPECT_FALSE(only_config.connected);
  EXPECT_TRUE(only_config.categories.empty() && only_config.connectors.empty() && only_config.connections.empty());
  EXPECT_EQ(p.settings->connectors_error(), "Mirvane closed the connection: connection refused");
  EXPECT_FALSE(p.settings->connectors_loading());
  EXPECT_EQ(p.calls->icon_downloads.size(), 1u);

  // Both fail: the overview held stays, the overview's error is shown.
  p.fail("connectors.overview", base::Error("Waiting for the Mirvane background service"));
  p.fail("connectors.config", base::Error("the config failed too"));
  p.settings->connectors_page_load();
  p.run();
  ASSERT_TRUE(p.settings->connectors_overview());
  EXPECT_EQ(p.settings->connectors_overview()->config.user_id, "u1");
  EXPECT_EQ(p.settings->connectors_error(), "Waiting for the Mirvane background service");
  EXPECT_FALSE(p.settings->connectors_loading());

  // A reply of the wrong shape is a failed overview too.
  p.answer("connectors.overview", R"({"config":{}})");
  p.fail("connectors.config", base::Error("no config"));
  p.settings->connectors_page_load();
  p.run();
  EXPECT_TRUE(p.settings->connectors_error());
  EXPECT_NE(*p.settings->connectors_error(), "no config");
}

TEST(SettingsPageOperations, ConnectorsWithoutIconsStartNoDownload) {
  Page p;
  p.answer("connectors.overview", pelluro_overview(R"([{"name":"notes","title":"Notes","avatar_url":""}])"));
  p.settings->connectors_page_load();
  p.run();
  ASSERT_TRUE(p.settings->connectors_overview());
  EXPECT_TRUE(p.asked[0].second == json("{}"));
  EXPECT_TRUE(p.calls->icon_downloads.empty());
}

TEST(SettingsPageOperations, RepliesForAnotherDeviceChangeNothing) {
  Page p;
  p.settings->follow_device(std::string("studio"));
  p.fail("connectors.overview", link_lost());
  p.answer("connectors.config", kPelluroConfig);
  p.answer("jovix.set_enabled", jovix_config(true));
  p.answer("jovix.create_link", R"({"token":"t","url":"https://t.me/bot?start=t","expiresAt":1})");
  p.settings->connectors_page_load();
  p.settings->im_channels_set_enabled(true);
  p.settings->im_channels_create_link("a1", true);
  // The page moves to this computer while the calls run.
  p.settings->follow_device(std::nullopt);
  p.changes.clear();
  p.run();
  EXPECT_TRUE(p.changes.empty());
  EXPECT_EQ(p.methods(), (std::vector<std::string>{"connectors.overview", "jovix.set_enabled", "jovix.create_link",
                                                   "connectors.config"}));
  // The fallback still asks for the device the load started with.
  EXPECT_TRUE(p.asked[3].second == json(R"({"device":"studio"})"));
  EXPECT_TRUE(p.asked[1].second == json(R"({"enabled":true,"device":"studio"})"));
  EXPECT_FALSE(p.settings->connectors_overview());
  EXPECT_FALSE(p.settings->connectors_error());
  EXPECT_TRUE(p.settings->pairing_links().empty());
  EXPECT_FALSE(p.settings->last_link_account());
  EXPECT_FALSE(p.settings->im_notice());
  EXPECT_TRUE(p.copied.empty());
  EXPECT_TRUE(p.opened.empty());

  // The same device by name again: the reply applies.
  p.answer("jovix.set_enabled", jovix_config(false));
  p.settings->follow_device(std::string("studio"));
  p.settings->im_channels_set_enabled(false);
  p.settings->follow_device(std::string("lab"));
  p.settings->follow_device(std::string("studio"));
  p.changes.clear();
  p.run();
  EXPECT_EQ(p.changes, std::vector<SettingsChange>{SettingsChange::ImChannels});
}

TEST(SettingsPageOperations, RepliesAfterTheEntityIsGoneAreDropped) {
  Page p;
  p.fail("connectors.overview", link_lost());
  p.answer("jovix.create_link", R"({"token":"t","url":"https://t.me/bot?start=t","expiresAt":1})");
  p.settings->connectors_page_load();
  p.settings->im_channels_create_link("a1", true);
  p.settings.reset();
  p.run();
  // The service ran the calls; nothing was applied, no fallback started.
  EXPECT_EQ(p.methods(), (std::vector<std::string>{"connectors.overview", "jovix.create_link"}));
  EXPECT_TRUE(p.copied.empty());
}

TEST(SettingsPageOperations, ImChannelSwitchReloadsWhenOn) {
  Page p;
  p.answer("jovix.overview", kJovixOverview);
  p.settings->reload_im_channels();
  p.run();
  ASSERT_TRUE(p.settings->im_overview());

  // Off: the config is replaced and the page only redrawn.
  p.answer("jovix.set_enabled", jovix_config(false));
  p.settings->im_channels_set_enabled(false);
  p.run();
  EXPECT_EQ(p.methods(), (std::vector<std::string>{"jovix.overview", "jovix.set_enabled"}));
  EXPECT_TRUE(p.asked[1].second == json(R"({"enabled":false})"));
  EXPECT_TRUE(p.settings->im_overview()->config.running);

  // On: the config is replaced, then the overview is loaded again.
  p.answer("jovix.set_enabled", jovix_config(true));
  p.settings->im_channels_set_enabled(true);
  ASSERT_EQ(p.jobs.size(), 1u);
  p.jobs.front()();
  p.jobs.pop_front();
  EXPECT_TRUE(p.settings->im_overview()->config.enabled);
  EXPECT_EQ(p.settings->im_overview()->bindings.size(), 1u);
  EXPECT_TRUE(p.settings->im_loading());
  p.answer("jovix.overview", kJovixOverview);
  p.run();
  EXPECT_FALSE(p.settings->im_loading());
  EXPECT_EQ(p.methods().back(), "jovix.overview");
  EXPECT_EQ(p.methods().size(), 4u);
  EXPECT_FALSE(p.settings->im_overview()->config.enabled);

  // A failed switch shows its error and reloads nothing.
  p.fail("jovix.set_enabled", link_lost());
  p.settings->im_channels_set_enabled(true);
  p.run();
  EXPECT_EQ(p.settings->im_error(), "Mirvane closed the connection: connection refused");
  EXPECT_EQ(p.methods().size(), 5u);
  EXPECT_FALSE(p.settings->im_loading());
}

TEST(SettingsPageOperations, PairingLinkIsCopiedOpenedAndHeld) {
  Page p;
  p.settings->follow_device(std::string("studio"));
  // Expires in the year 2100.
  p.answer("jovix.create_link", R"({"token":"t","url":"https://t.me/bot?start=t1","expiresAt":4102444800000})");
  p.settings->im_channels_create_link("a1", true);
  p.run();
  ASSERT_EQ(p.asked.size(), 1u);
  EXPECT_TRUE(p.asked[0].second == json(R"({"account_id":"a1","device":"studio"})"));
  EXPECT_EQ(p.copied, std::vector<std::string>{"https://t.me/bot?start=t1"});
  EXPECT_EQ(p.opened, std::vector<std::string>{"https://t.me/bot?start=t1"});
  EXPECT_EQ(p.settings->pairing_links().at("a1").url, "https://t.me/bot?start=t1");
  EXPECT_EQ(p.settings->last_link_account(), "a1");
  EXPECT_EQ(p.settings->im_notice(), "Pairing link copied to clipboard.");

  // Asked again: the held link, without a call.
  p.settings->im_channels_create_link("a1", false);
  EXPECT_TRUE(p.jobs.empty());
  EXPECT_EQ(p.asked.size(), 1u);
  EXPECT_EQ(p.copied.size(), 2u);
  EXPECT_EQ(p.copied.back(), "https://t.me/bot?start=t1");
  EXPECT_EQ(p.opened.size(), 1u);

  // A held link past its expiry is made again.
  p.answer("jovix.create_link", R"({"token":"t","url":"https://t.me/bot?start=old","expiresAt":1})");
  p.settings->im_channels_create_link("a0", false);
  p.run();
  p.answer("jovix.create_link", R"({"token":"t","url":"https://t.me/bot?start=new","expiresAt":4102444800000})");
  p.settings->im_channels_create_link("a0", false);
  p.run();
  EXPECT_EQ(p.asked.size(), 3u);
  EXPECT_EQ(p.copied.back(), "https://t.me/bot?start=new");
  EXPECT_EQ(p.settings->pairing_links().at("a0").url, "https://t.me/bot?start=new");

  // A link that is not a web address is copied, never opened.
  p.answer("jovix.create_link", R"({"token":"t","url":"tg://resolve?domain=bot","expiresAt":1})");
  p.settings->im_channels_create_link("a2", true);
  p.run();
  EXPECT_EQ(p.copied.back(), "tg://resolve?domain=bot");
  EXPECT_EQ(p.opened.size(), 1u);
  EXPECT_EQ(p.settings->im_error(), "This link is not a web address, so it was not opened.");
  EXPECT_EQ(p.settings->last_link_account(), "a2");

  // A failed call shows its error and copies nothing.
  p.fail("jovix.create_link", base::Error("account not found"));
  p.settings->im_channels_create_link("a3", true);
  p.run();
  EXPECT_EQ(p.settings->im_error(), "account not found");
  EXPECT_EQ(p.copied.size(), 5u);
  EXPECT_FALSE(p.settings->pairing_links().contains("a3"));

  // Another device: the links held for this one are gone.
  p.settings->follow_device(std::string("lab"));
  EXPECT_TRUE(p.settings->pairing_links().empty());
  EXPECT_FALSE(p.settings->last_link_account());
}

}  // namespace
}  // namespace mirvane::desktop
