/*
 * Drives ZariBotsModel against a HeldCloudCalls, which keeps each call pending until the test
 * answers or fails it by method name, so the states between a request and its reply can be
 * checked. When two calls of one method are pending, params shows the newer while answer settles
 * the older. Agent panel syncs, deletes, opened bots, copied text and timers are recorded on the
 * same object, and the test fires sync replies and timers itself, by index. Replies are JSON text
 * built from kEntry and overview().
 */
#include "desktop/cloud_agents/zari_bots_model.h"

#include "desktop/cloud_agents/cloud_agent_rules.h"
#include "desktop/cloud_agents/cloud_tab_testing.h"

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

using testing::cloud_bot;
using testing::HeldCloudCalls;

// Has both a stored secret and a hint, the pair that lets the editor save with a blank secret
// field.
constexpr const char* kEntry =
    R"({"id":"zb1","name":"Helper","description":"","webhook_url":"https://hook.example/x","auth_mode":"standard_webhooks",)"
    R"("has_secret":true,"secret_hint":"whse…1234","created_at":1})";

// `bots` is pasted in unquoted, so it must itself be a JSON array such as "[]".
std::string overview(bool signed_in, bool enabled, const std::string& bots) {
  return std::string(R"({"config":{"signed_in":)") + (signed_in ? "true" : "false") + R"(,"enabled":)" +
         (enabled ? "true" : "false") + R"(,"account":null,"relay_url":"https://relay"},"bots":)" + bots + "}";
}

core::PublicBotEntry entry(std::string_view json) {
  return base::codec::from_value<core::PublicBotEntry>(testing::json(json)).value();
}

TEST(ZariBotsModel, TheShownStateFollowsTheOverview) {
  HeldCloudCalls h;
  ZariBotsModel m(h.sources(), std::nullopt);
  // With no overview, load or error held, the state is already SignIn, before anything was asked.
  EXPECT_EQ(m.shown(), ZariBotsModel::Shown::SignIn);
  m.ensure_loaded();
  EXPECT_EQ(m.shown(), ZariBotsModel::Shown::Loading);
  h.fail("zari_bot.overview", "relay down");
  EXPECT_EQ(m.shown(), ZariBotsModel::Shown::LoadFailed);
  // A held error stops ensure_loaded, so the retry has to be an explicit load.
  m.load();
  h.answer("zari_bot.overview", overview(false, false, "[]"));
  EXPECT_EQ(m.shown(), ZariBotsModel::Shown::SignIn);
  EXPECT_EQ(m.sign_in_hint(), "Sign in in Cloud account to relay replies from Zari Bot webhooks back into chat.");
  EXPECT_TRUE(m.cloud_account_button());
  // Leaves a load for this computer pending, so the device change below puts a second one behind
  // it and the first answer belongs to the old device.
  m.load();
  m.set_device(std::string("peer:1"));
  EXPECT_EQ(h.params("zari_bot.overview"), R"({"device":"peer:1"})");
  h.answer("zari_bot.overview", overview(true, true, "[]"));
  EXPECT_EQ(m.shown(), ZariBotsModel::Shown::Loading);  // the old device's reply is dropped
  h.answer("zari_bot.overview", overview(false, false, "[]"));
  EXPECT_EQ(m.sign_in_hint(), "Sign in to Cloud account on that device to enable Zari Bot.");
  EXPECT_FALSE(m.cloud_account_button());
}

TEST(ZariBotsModel, TheEditorsPlaceholdersAndSaveRule) {
  HeldCloudCalls h;
  ZariBotsModel m(h.sources(), std::nullopt);
  m.open_editor(std::nullopt);
  ASSERT_TRUE(m.form());
  EXPECT_EQ(m.editing(), "");
  EXPECT_EQ(m.editor_title(), "Add Zari Bot");
  EXPECT_EQ(m.auth_mode(), core::AuthMode::bearer);
  EXPECT_EQ(m.form()->secret_placeholder, "zbot_…");
  struct Step {
    void (ZariBotsModel::*type)(std::string);
    const char* text;
    bool enabled;
  };
  // Each step types over what the earlier steps left: the name alone is not enough, nor name and
  // URL, and a field of spaces counts as blank. Only the last step, with all three filled, enables
  // saving.
  for (const Step& s : {Step{&ZariBotsModel::type_name, "  ", false}, Step{&ZariBotsModel::type_name, "Helper", false},
                        Step{&ZariBotsModel::type_url, "https://h", false}, Step{&ZariBotsModel::type_secret, " ", false},
                        Step{&ZariBotsModel::type_secret, "tok", true}}) {
    (m.*s.type)(s.text);
    EXPECT_EQ(m.save_enabled(), s.enabled) << s.text;
  }

  // A stored secret with a hint: blank keeps it.
  m.open_editor(entry(kEntry));
  EXPECT_EQ(m.editor_title(), "Edit Zari Bot");
  EXPECT_EQ(m.form()->name, "Helper");
  EXPECT_EQ(m.form()->secret, "");
  EXPECT_EQ(m.form()->secret_placeholder, "Leave blank to keep saved key (whse…1234)");
  EXPECT_EQ(m.auth_mode(), core::AuthMode::standard_webhooks);
  EXPECT_TRUE(m.save_enabled());
  // A stored secret without a hint counts as none.
  std::string no_hint = kEntry;
  no_hint.replace(no_hint.find("whse…1234"), std::string("whse…1234").size(), "");
  m.open_editor(entry(no_hint));
  EXPECT_EQ(m.form()->secret_placeholder, "whsec_…");
  EXPECT_FALSE(m.save_enabled());
}

TEST(ZariBotsModel, AStandardWebhooksSecretSwitchesTheMethod) {
  HeldCloudCalls h;
  ZariBotsModel m(h.sources(), std::nullopt);
  m.open_editor(std::nullopt);
  // The leading spaces show that the prefix is looked for after the blanks are skipped.
  m.type_secret("  whsec_abc");
  EXPECT_EQ(m.auth_mode(), core::AuthMode::standard_webhooks);
  // A method chosen by hand holds although the field still has the whsec_ text; the next typing of
  // such a secret switches it again.
  m.choose_auth_mode(core::AuthMode::bearer);
  EXPECT_EQ(m.form()->secret_placeholder, "zbot_…");
  EXPECT_EQ(m.auth_mode(), core::AuthMode::bearer);
  m.type_secret("  whsec_abcd");
  EXPECT_EQ(m.auth_mode(), core::AuthMode::standard_webhooks);
  m.choose_auth_mode(core::AuthMode::bearer);
  // Detection works one way only: a secret without the prefix leaves the chosen method alone.
  m.type_secret("zbot_x");
  EXPECT_EQ(m.auth_mode(), core::AuthMode::bearer);
}

TEST(ZariBotsModel, SaveSendsTheFormAndMakesTheLocalBot) {
  HeldCloudCalls h;
  ZariBotsModel m(h.sources(), std::string("peer:1"));
  m.load();
  h.answer("zari_bot.overview", overview(true, true, "[]"));
  m.open_editor(std::nullopt);
  // The spaces around each value are trimmed in the request, while the form keeps the text as
  // typed, which the check after the failure relies on.
  m.type_name(" Helper ");
  m.type_description(" d ");
  m.type_url(" https://hook.example/x ");
  m.type_secret(" s3cret ");
  m.save();
  // A save while one is pending sends nothing, so the count stays at 1.
  m.save();
  EXPECT_EQ(h.count("zari_bot.save"), 1);
  EXPECT_EQ(h.params("zari_bot.save"), R"({"id":"","name":"Helper","description":"d","webhook_url":)"
                                       R"("https://hook.example/x","auth_mode":"bearer","secret":"s3cret","device":"peer:1"})");
  EXPECT_FALSE(m.save_enabled());
  // A failed save keeps the editor and its secret, so the next save can send the same form again.
  h.fail("zari_bot.save", "Invalid Webhook POST URL.");
  EXPECT_EQ(m.error(), "Invalid Webhook POST URL.");
  EXPECT_TRUE(m.editor_open());
  EXPECT_EQ(m.form()->secret, " s3cret ");
  m.save();
  // The reply carries the saved bot, which goes on to the agent panel, and a new overview, which
  // replaces the held empty list.
  h.answer("zari_bot.save", std::string(R"({"bot":)") + kEntry + R"(,"overview":)" +
                                overview(true, true, std::string("[") + kEntry + "]") + "}");
  EXPECT_FALSE(m.editor_open());
  EXPECT_FALSE(m.form());
  EXPECT_EQ(m.overview()->bots.size(), 1u);
  ASSERT_EQ(h.syncs.size(), 1u);
  EXPECT_NE(h.syncs[0].find(R"("entry":{"id":"zb1")"), std::string::npos) << h.syncs[0];
  EXPECT_NE(h.syncs[0].find(R"("device":"peer:1")"), std::string::npos) << h.syncs[0];
  // The notice waits for the local bot: the webhook bot is saved by now, but "Saved Helper."
  // appears only once the sync has replied.
  EXPECT_FALSE(m.notice());
  h.sync_replies[0](cloud_bot("b1", "zari_bot", "zb1", "peer:1"));
  EXPECT_EQ(m.notice(), "Saved Helper.");

  // The agent panel's failure shows instead of the notice.
  m.open_editor(entry(kEntry));
  m.save();
  // No overview in this reply, so the held one stays; the bot alone is enough to start the second
  // sync.
  h.answer("zari_bot.save", std::string(R"({"bot":)") + kEntry + "}");
  h.sync_replies[1](base::Error("Mirvane returned invalid Zari Bot"));
  EXPECT_EQ(m.error(), "Mirvane returned invalid Zari Bot");
  EXPECT_FALSE(m.notice());
  // A reply without a usable bot closes the editor and shows nothing.
  m.open_editor(std::nullopt);
  m.save();
  // Neither part is usable: without a bot no third sync starts, and the undecodable overview
  // leaves the held list of one bot in place.
  h.answer("zari_bot.save", R"({"overview":"bad"})");
  EXPECT_FALSE(m.editor_open());
  EXPECT_EQ(h.syncs.size(), 2u);
  EXPECT_EQ(m.overview()->bots.size(), 1u);
}

TEST(ZariBotsModel, RemoveClosesOnlyItsOwnEditor) {
  HeldCloudCalls h;
  ZariBotsModel m(h.sources(), std::string("peer:1"));
  m.load();
  h.answer("zari_bot.overview", overview(true, true, std::string("[") + kEntry + "]"));
  m.ask_delete("zb1");
  EXPECT_TRUE(m.cards()[0].confirming_delete);
  // Opening the editor takes back the pending delete confirmation.
  m.open_editor(std::nullopt);
  EXPECT_FALSE(m.confirm_delete());
  m.remove("zb1", "Helper");
  EXPECT_EQ(h.params("zari_bot.remove"), R"({"id":"zb1","device":"peer:1"})");
  h.answer("zari_bot.remove", overview(true, true, "[]"));
  // The open editor is adding a bot, so its id is the empty text and does not match the removed
  // "zb1"; further down it edits "zb1" and closes.
  EXPECT_TRUE(m.editor_open());
  EXPECT_EQ(m.notice(), "Removed Helper.");
  // Removing the webhook bot also asks for the delete of its local bot, named by entry and device.
  EXPECT_EQ(h.deletes, std::vector<std::string>{R"({"entry_id":"zb1","device":"peer:1"})"});
  m.open_editor(entry(kEntry));
  m.remove("zb1", "Helper");
  h.answer("zari_bot.remove", overview(true, true, "[]"));
  EXPECT_FALSE(m.editor_open());
  // A late removal for another device changes nothing.
  m.remove("zb2", "Other");
  m.set_device(std::nullopt);
  h.answer("zari_bot.remove", overview(true, true, "[]"));
  EXPECT_FALSE(m.notice());
  // The two deletes are those of the earlier removals; the dropped reply added none.
  EXPECT_EQ(h.deletes.size(), 2u);
}

TEST(ZariBotsModel, TheSwitchUpdatesOnlyAHeldOverview) {
  HeldCloudCalls h;
  ZariBotsModel m(h.sources(), std::nullopt);
  m.set_enabled(false);
  EXPECT_EQ(h.params("zari_bot.set_enabled"), R"({"enabled":false})");
  // The switch's reply is a bare config, not an overview, so with no overview held there is
  // nothing to put it in.
  h.answer("zari_bot.set_enabled", R"({"signed_in":true,"enabled":false,"account":null,"relay_url":""})");
  EXPECT_FALSE(m.overview());
  m.load();
  h.answer("zari_bot.overview", overview(true, true, "[]"));
  m.set_enabled(false);
  h.answer("zari_bot.set_enabled", R"({"signed_in":true,"enabled":false,"account":null,"relay_url":""})");
  EXPECT_FALSE(m.enabled());
  // The count includes answered calls, so 1 means the new config went into the held overview
  // without a reload.
  EXPECT_EQ(h.count("zari_bot.overview"), 1);
}

TEST(ZariBotsModel, CopiedStaysUntilTheLastCopysTimer) {
  HeldCloudCalls h;
  ZariBotsModel m(h.sources(), std::nullopt);
  m.copy_setup_prompt();
  m.copy_setup_prompt();
  ASSERT_EQ(h.copied.size(), 2u);
  EXPECT_NE(h.copied[0].find("incoming webhook"), std::string::npos);
  EXPECT_TRUE(m.prompt_copied());
  // Each copy starts its own timer. The first one belongs to a copy that the second has replaced,
  // so it must not clear the mark early.
  h.timers[0]();
  EXPECT_TRUE(m.prompt_copied());
  h.timers[1]();
  EXPECT_FALSE(m.prompt_copied());
}

TEST(ZariBotsModel, CardsAndChats) {
  HeldCloudCalls h;
  core::Bot earlier = cloud_bot("b_early", "zari_bot", "zb1", "peer:1");
  core::Bot later = cloud_bot("b_late", "zari_bot", "zb1", "peer:1");
  later.avatar = "mascot:fox:red";
  // Two local bots link to "zb1" on peer:1, to tell which one is picked. The bot for "zb2" has no
  // device, so it belongs to this computer and does not count for a tab on peer:1.
  h.bots = {earlier, later, cloud_bot("b_here", "zari_bot", "zb2")};
  ZariBotsModel m(h.sources(), std::string("peer:1"));
  m.load();
  h.answer("zari_bot.overview",
           overview(true, true, std::string("[") + kEntry +
                                    R"(,{"id":"zb2","name":"Two","description":" a\n\tb ","webhook_url":"https://x"}])"));
  // The card takes its avatar and seed from the later of two linked bots, whereas chat opens the
  // earlier. Without a description the subtitle is the URL's host; otherwise it is the description
  // with its blanks collapsed, " a\n\tb " giving "a b". The second entry names no auth_mode and
  // counts as bearer.
  const auto cards = m.cards();
  ASSERT_EQ(cards.size(), 2u);
  EXPECT_EQ(cards[0].avatar, "mascot:fox:red");
  EXPECT_EQ(cards[0].seed, "b_late");
  EXPECT_EQ(cards[0].auth_badge, "HMAC");
  EXPECT_EQ(cards[0].subtitle, "hook.example");
  EXPECT_EQ(cards[1].avatar, id_mascot_avatar("zb2"));
  EXPECT_EQ(cards[1].auth_badge, "Bearer");
  EXPECT_EQ(cards[1].subtitle, "a b");
  // Chat opens the earlier bot; a webhook bot without one gets one first.
  m.chat(cards[0].entry);
  EXPECT_EQ(h.opened_bots, std::vector<std::string>{"b_early"});
  m.chat(cards[1].entry);
  ASSERT_EQ(h.syncs.size(), 1u);
  h.sync_replies[0](cloud_bot("b_new", "zari_bot", "zb2", "peer:1"));
  EXPECT_EQ(h.opened_bots.back(), "b_new");
  h.chat_result = base::Error("the chat is no longer available");
  m.chat(cards[0].entry);
  EXPECT_EQ(m.error(), "the chat is no longer available");

  HeldCloudCalls gone;
  // Without an agent panel a chat does nothing, and that is not reported as an error.
  gone.panel = false;
  ZariBotsModel alone(gone.sources(), std::nullopt);
  alone.chat(cards[0].entry);
  EXPECT_FALSE(alone.error());
}

}  // namespace
}  // namespace mirvane::desktop
