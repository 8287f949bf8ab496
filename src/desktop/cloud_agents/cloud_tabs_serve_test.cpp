// The Cloud Agent and Zari Bot tabs against a real `mirvane serve`, on Qt's
// offscreen platform, with the desktop's own hub link and mirror: a link
// to the cloud-agent stand-in saved in the form lists its agents, which
// are imported as bots of this computer and chatted with; a webhook bot
// written in the editor of a signed-in account is stored by the service
// (its secret never coming back), listed, and has its local bot made.
#include "account_sign_in.h"
#include "base/codec/codec.h"
#include "brindlow_standin.h"
#include "desktop/cloud_agents/cloud_agent_tab.h"
#include "desktop/cloud_agents/zari_bot_tab.h"
#include "desktop/mirror/mirror_state.h"
#include "desktop/shell/mirror_apply.h"
#include "offscreen_app.h"
#include "relay_standin.h"
#include "serve_child.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>

namespace mirvane::desktop {
namespace {

namespace codec = base::codec;

// The desktop's side of the service: the act lane, the Hub over the mirror,
// the requests and the tabs' sources.
struct DesktopLink {
  // Shared by the lane's diff, the hub's apply step and the state reader, so what the hub applies
  // is what the tabs and `bots` read.
  std::shared_ptr<HubMirror> mirror = std::make_shared<HubMirror>();
  std::shared_ptr<ActLane> lane;
  std::shared_ptr<Hub> hub;
  std::vector<uint64_t> chats;
  CloudTabsDeps deps;

  // Needs a running service and a Qt application, since the first snapshot is fetched here and
  // replies are posted to `qApp`. The lane comes before the hub, which is built with it, and the
  // requests come last because they hold the hub.
  DesktopLink() {
    // With the default connection type the function runs directly when already on the
    // application's thread, and is queued to that thread otherwise.
    const Post post = [](std::function<void()> f) { QMetaObject::invokeMethod(qApp, std::move(f)); };
    lane = ActLane::create(local_service_transport(), blocking_pool_runner(), post, mirror_diff(mirror));
    auto first = local_service_transport()("snapshot", codec::parse_value(R"({"deltas":true})").value());
    EXPECT_TRUE(first.ok()) << first.error().full();
    // A constructor cannot use the ASSERT macros, so a failed snapshot is recorded above and the
    // hub starts from "null" instead.
    hub = std::make_shared<Hub>(mirror_apply(mirror, lane), first.ok() ? codec::to_json(*first).value() : "null", lane);
    // Holds its own reference to the mirror, so the returned pointer stays valid while a copy of
    // this function lives.
    auto state = [m = mirror]() -> const MirrorState* { return &m->state; };
    // An error that the hub requests report through this handler fails the test, even if the tab
    // shows nothing.
    HubRequests requests{hub, [](const base::Error& e) { ADD_FAILURE() << e.full(); },
                         snapshot_pull_default(blocking_pool_runner(), post), state};
    // The empty function means no active workspace, so `workspace_for` gives nullopt. The chat
    // callback captures `this`, so the link must outlive the tabs built from `deps`.
    deps.sources = hub_cloud_tab_sources(service_integration_call(local_service_transport(), blocking_pool_runner(), post),
                                         requests, state, {}, [this](uint64_t thread) { chats.push_back(thread); });
  }
  std::vector<core::Bot> bots(std::string_view provider) const {
    std::vector<core::Bot> out;
    // Bots without a cloud part are skipped before the provider is read.
    for (core::Bot& b : mirror_bots(mirror->state))
      if (b.cloud && b.cloud->provider == provider) out.push_back(std::move(b));
    return out;
  }
};

// Returns null when no descendant has that name and type. Hidden widgets are found too, so tests
// of what the user sees go through `visible`.
template <class W = QWidget>
W* find(QWidget& root, const QString& name) {
  return root.findChild<W*>(name);
}

// Qt counts a widget as visible only when its ancestors are shown as well, so the tab must be
// shown first.
bool visible(QWidget& root, const QString& name) {
  QWidget* w = find(root, name);
  return w && w->isVisible();
}

// Selects the old text first, so the typed keys replace it. A failed ASSERT leaves this helper but
// not the test that called it.
void type_into(QWidget& root, const char* name, const QString& text) {
  auto* edit = find<QLineEdit>(root, name);
  ASSERT_NE(edit, nullptr) << name;
  edit->setFocus();
  edit->selectAll();
  QTest::keyClicks(edit, text);
}

// `click()` on a disabled button does nothing, so the enabled state is asserted first; otherwise a
// later wait would time out without showing why.
void click(QWidget& root, const QString& name) {
  auto* b = find<QPushButton>(root, name);
  ASSERT_NE(b, nullptr) << name.toStdString();
  ASSERT_TRUE(b->isEnabled()) << name.toStdString();
  b->click();
}

QString label_text(QWidget& root, const char* name) {
  auto* l = find<QLabel>(root, name);
  return l ? l->text() : QString("<none>");
}

TEST(CloudTabsServe, ACloudAgentLinkIsSavedAndItsAgentsImportedAndChatted) {
  testing::TempHome home;
  testing::BrindlowStandIn service(home.root() / "standin");
  // The response body is a JSON string inside JSON, hence the doubled escapes. One agent has a
  // display name and the other just a name, so both ways of naming an agent are covered.
  service.answer("GET /v1/agents",
                 R"({"body":"{\"agents\":[{\"id\":\"agent-7\",\"display_name\":\"Cloudy\",\"model\":\"m1\"},)"
                 R"({\"id\":\"agent-8\",\"name\":\"Rainy\",\"description\":\"Two\\nlines\"}],\"has_more\":false}",)"
                 R"("content_type":"application/json"})");
  testing::ServeChild serve(home);
  ASSERT_TRUE(serve.wait_ready()) << serve.err();
  testing::OffscreenApp app;
  // Made after the service is ready and the application exists, as its constructor uses both. The
  // tab's owner is declared later and so destroyed first, while the link its callbacks point to is
  // still alive.
  DesktopLink link;
  auto* tab = static_cast<CloudAgentTab*>(make_cloud_agent_tab(link.deps, std::nullopt, nullptr));
  std::unique_ptr<QWidget> owner(tab);
  tab->show();
  // Replies come back through the event loop from a pool thread, so the test waits for the widget
  // instead of checking it straight after `show()`.
  ASSERT_TRUE(testing::ui_eventually([&] { return visible(*tab, "brindlow-form"); })) << serve.err();
  EXPECT_EQ(label_text(*tab, "brindlow-state"), "Not configured");
  EXPECT_FALSE(find<QPushButton>(*tab, "save-brindlow")->isEnabled());

  type_into(*tab, "brindlow-base-url", QString::fromStdString(service.base()));
  type_into(*tab, "brindlow-api-key", "bk_servekey123");
  click(*tab, "save-brindlow");
  // The error label and the service's output are printed if the wait fails, as either may hold the
  // cause.
  ASSERT_TRUE(testing::ui_eventually([&] { return label_text(*tab, "brindlow-note") == "Brindlow connected (2 agents)."; }))
      << label_text(*tab, "brindlow-error").toStdString() << serve.err();
  EXPECT_FALSE(visible(*tab, "brindlow-form"));
  EXPECT_EQ(label_text(*tab, "brindlow-state"), "Connected");
  // The key is shown only as its hint.
  const std::string subtitle = label_text(*tab, "brindlow-subtitle").toStdString();
  EXPECT_EQ(subtitle.find("bk_servekey123"), std::string::npos) << subtitle;
  EXPECT_NE(subtitle.find(service.base()), std::string::npos) << subtitle;
  // Card numbers start at 0, so card 1 is the second of the two agents.
  ASSERT_TRUE(testing::ui_eventually([&] { return visible(*tab, "brindlow-agent-card-1"); }));
  EXPECT_EQ(find<QPushButton>(*tab, "brindlow-filter-Not imported")->text(), "Not imported (2)");

  // One agent imported from its card becomes a bot of this computer.
  click(*tab, "import-brindlow-agent-0");
  ASSERT_TRUE(testing::ui_eventually([&] { return label_text(*tab, "brindlow-note") == "Imported Cloudy."; }))
      << label_text(*tab, "brindlow-error").toStdString() << serve.err();
  // Read without another wait: the bot must already be in the mirror by the time the note says it
  // was imported.
  std::vector<core::Bot> bots = link.bots("brindlow");
  ASSERT_EQ(bots.size(), 1u);
  EXPECT_EQ(bots[0].cloud->agent_id, "agent-7");
  EXPECT_EQ(bots[0].cloud->base_url, service.base());
  // No device means this computer, the same value the tab was made with.
  EXPECT_EQ(bots[0].device, std::nullopt);
  // The card's import button gives way to a chat button once its agent has a bot.
  ASSERT_TRUE(testing::ui_eventually([&] { return find<QPushButton>(*tab, "chat-brindlow-agent-0") != nullptr; }));
  EXPECT_EQ(find<QPushButton>(*tab, "brindlow-filter-Imported")->text(), "Imported (1)");

  // Import all makes the other one and refreshes the first, no second bot.
  click(*tab, "import-all-brindlow");
  // The note counts both agents, the refreshed one included, while the bot list grows from 1 to 2.
  // Importing agent-7 again must find its existing bot.
  ASSERT_TRUE(testing::ui_eventually([&] { return label_text(*tab, "brindlow-note") == "Imported 2 cloud agents."; }))
      << label_text(*tab, "brindlow-error").toStdString();
  bots = link.bots("brindlow");
  ASSERT_EQ(bots.size(), 2u);
  EXPECT_TRUE(std::any_of(bots.begin(), bots.end(),
                          [](const core::Bot& b) { return b.name == "Rainy" && b.cloud->agent_id == "agent-8"; }));
  EXPECT_EQ(find<QPushButton>(*tab, "import-all-brindlow")->text(), "Sync all");

  // Chat opens the imported bot's chat thread.
  click(*tab, "chat-brindlow-agent-0");
  // `chats` is filled by the link's show_chat callback, which runs only when the hub returned a
  // thread id.
  ASSERT_TRUE(testing::ui_eventually([&] { return !link.chats.empty(); })) << label_text(*tab, "brindlow-error").toStdString();
  // The thread must already be in the mirror when it is shown, or the window would have nothing to
  // open for that id.
  EXPECT_NE(mirror_thread(link.mirror->state, link.chats[0]), nullptr);
  EXPECT_EQ(link.bots("brindlow").size(), 2u);

  // The stored link reads back from the service without its key.
  auto config = local_service_transport()("brindlow.config", codec::Value::object());
  ASSERT_TRUE(config.ok()) << config.error().full();
  const std::string config_text = codec::to_json(*config).value();
  EXPECT_EQ(config_text.find("bk_servekey123"), std::string::npos) << config_text;
  EXPECT_NE(config_text.find("\"has_api_key\":true"), std::string::npos) << config_text;
}

TEST(CloudTabsServe, AWebhookBotWrittenInTheEditorIsStoredAndListed) {
  testing::RelayStandIn relay;
  testing::AccountSiteStandIn site(relay);
  testing::TempHome home;
  testing::BrindlowStandIn hooks(home.root() / "hooks");
  const auto env = testing::signed_in_env(home, site, testing::child_env(home));
  // The sign-in helper can record a failure and still return, so the test stops here instead of
  // starting a service with an unusable environment.
  ASSERT_FALSE(::testing::Test::HasFailure());
  testing::ServeChild serve(home, env);
  ASSERT_TRUE(serve.wait_ready()) << serve.err();

  testing::OffscreenApp app;
  DesktopLink link;
  auto* tab = static_cast<ZariBotTab*>(make_zari_bot_tab(link.deps, std::nullopt, nullptr));
  std::unique_ptr<QWidget> owner(tab);
  tab->show();
  ASSERT_TRUE(testing::ui_eventually([&] { return visible(*tab, "zari-header"); }))
      << label_text(*tab, "zari-bot-error").toStdString() << serve.err();
  // Clicking toggles the switch, so it is clicked only when off; an account that is already
  // enabled would otherwise be turned off.
  if (!find<QCheckBox>(*tab, "zari-bot-enabled")->isChecked()) {
    find<QCheckBox>(*tab, "zari-bot-enabled")->click();
    ASSERT_TRUE(testing::ui_eventually([&] { return label_text(*tab, "zari-state") == "Enabled"; }))
        << label_text(*tab, "zari-bot-error").toStdString();
  }
  ASSERT_TRUE(testing::ui_eventually([&] { return visible(*tab, "empty-add-zari-bot"); }));
  click(*tab, "empty-add-zari-bot");
  ASSERT_TRUE(visible(*tab, "zari-bot-editor"));
  EXPECT_EQ(label_text(*tab, "zari-editor-title"), "Add Zari Bot");
  type_into(*tab, "zari-bot-name", "Helper");
  type_into(*tab, "zari-bot-url", QString::fromStdString(hooks.base() + "/hook"));
  // A name and an address are not enough to save a new bot; the secret is still blank.
  EXPECT_FALSE(find<QPushButton>(*tab, "save-zari-bot-form")->isEnabled());
  // Typed with spaces around it. The later search for the bare word finds a leaked secret whether
  // or not they were kept.
  type_into(*tab, "zari-bot-secret", " hooksecret ");
  EXPECT_EQ(find<QPushButton>(*tab, "zari-auth-mode")->text(), "Bearer Token");
  click(*tab, "save-zari-bot-form");
  ASSERT_TRUE(testing::ui_eventually([&] { return label_text(*tab, "zari-notice") == "Saved Helper."; }))
      << label_text(*tab, "zari-bot-error").toStdString() << serve.err();
  EXPECT_FALSE(visible(*tab, "zari-bot-editor"));
  ASSERT_TRUE(testing::ui_eventually([&] { return visible(*tab, "zari-bot-card-0"); }));
  // Looked up inside the card, so a badge of the same name elsewhere in the tab cannot satisfy the
  // check.
  EXPECT_EQ(find<QLabel>(*find(*tab, "zari-bot-card-0"), "zari-bot-auth-badge")->text(), "Bearer");

  // The service stores it, with a hint of the secret only.
  auto overview = local_service_transport()("zari_bot.overview", codec::Value::object());
  ASSERT_TRUE(overview.ok()) << overview.error().full();
  const std::string text = codec::to_json(*overview).value();
  EXPECT_NE(text.find("\"name\":\"Helper\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"has_secret\":true"), std::string::npos) << text;
  EXPECT_EQ(text.find("hooksecret"), std::string::npos) << text;
  const codec::Value* bots = overview->find("bots");
  // Exactly one entry is required before the first one is indexed below.
  ASSERT_TRUE(bots && bots->is_array() && bots->as_array().size() == 1u) << text;
  const std::string entry_id = bots->as_array()[0].find("id")->as_string();
  // The local bot that answers through it, on this computer.
  const std::vector<core::Bot> local = link.bots("zari_bot");
  ASSERT_EQ(local.size(), 1u);
  // The stored entry's id is the local bot's agent id, which is the link between the two records.
  EXPECT_EQ(local[0].cloud->agent_id, entry_id);
  EXPECT_EQ(local[0].device, std::nullopt);

  // Editing keeps the stored secret when the field stays blank.
  click(*tab, "edit-zari-bot-0");
  EXPECT_EQ(find<QLineEdit>(*tab, "zari-bot-secret")->text(), "");
  EXPECT_TRUE(find<QLineEdit>(*tab, "zari-bot-secret")->placeholderText().startsWith("Leave blank to keep saved key ("));
  type_into(*tab, "zari-bot-name", "Helper Two");
  click(*tab, "save-zari-bot-form");
  // The new name makes this notice differ from the earlier "Saved Helper.", so the wait cannot end
  // on the old text.
  ASSERT_TRUE(testing::ui_eventually([&] { return label_text(*tab, "zari-notice") == "Saved Helper Two."; }))
      << label_text(*tab, "zari-bot-error").toStdString();
  auto again = local_service_transport()("zari_bot.overview", codec::Value::object());
  ASSERT_TRUE(again.ok());
  EXPECT_NE(codec::to_json(*again).value().find("\"has_secret\":true"), std::string::npos);
  // Saving under a new name must update the local bot, not add a second one.
  EXPECT_EQ(link.bots("zari_bot").size(), 1u);
}

}  // namespace
}  // namespace mirvane::desktop
