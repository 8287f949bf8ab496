/*
 * Exercises the picker state and the helpers around it without building a widget. The fixture
 * records whatever the picker sends out, listings and events alike, and each test plays the owner:
 * it sets a selection, answers a listing and reads back the derived rows, efforts and events.
 * Answers arrive only when a test gives them, so a stale, failed or empty one can be placed at a
 * chosen moment. The last tests cover the functions that write a pick into a thread or the
 * preferences and that derive the offered agents from the state.
 */
#include "desktop/composer/model_picker.h"

#include "desktop/composer/agent_choice.h"
#include "desktop/composer/model_info_testing.h"

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

using picker_testing::model;

// Gives n models with distinct ids, "m0" to "m6" for n = 7.
std::vector<zorbel::ModelInfo> models(size_t n) {
  std::vector<zorbel::ModelInfo> out;
  for (size_t i = 0; i < n; ++i) out.push_back(model("m" + std::to_string(i)));
  return out;
}

// A picker whose listings are recorded, to be answered by the test.
struct PickerFixture : ::testing::Test {
  PickerFixture() {
    // The listing is only recorded, so an agent stays in its loading state until the test answers
    // it.
    picker.start_listing = [this](const ModelListing& l) { listings.push_back(l); };
    picker.events.connect([this](const ModelPickerEvent& e) { events.push_back(e); });
    // One agent with a program and one without: the sign-in test needs both cases.
    picker.set_agents({{"codex", "Codex", "/usr/bin/codex"}, {"claude", "Claude Code", std::nullopt}});
  }
  // Answers the newest listing of `agent`.
  bool answer(const std::string& agent, base::Result<std::vector<zorbel::ModelInfo>> r) {
    // Searched from the back, because a reload leaves older listings of the same agent in the
    // vector and the picker would refuse those. The result moves into the first match only, and
    // the loop ends there.
    for (auto it = listings.rbegin(); it != listings.rend(); ++it)
      if (it->agent == agent) return picker.finish_listing(*it, std::move(r));
    return false;
  }
  // Joins agent and model id, so that one comparison checks the content, the order and the owning
  // agent of the rows.
  std::vector<std::string> row_ids() const {
    std::vector<std::string> out;
    for (const auto& r : picker.visible_entries().rows) out.push_back(r.agent + "/" + r.model.id);
    return out;
  }
  ModelPicker picker;
  std::vector<ModelListing> listings;
  std::vector<ModelPickerEvent> events;
};

TEST_F(PickerFixture, FiveRowCutAndMoreModels) {
  // Five is the edge, where the cut hides nothing; seven leaves two hidden.
  for (const size_t n : {size_t{5}, size_t{7}}) {
    SCOPED_TRACE(n);
    // Drops the list stored by the previous pass, so the seven models answer a listing of their
    // own. That pass also ended expanded, so the five rows expected below show that the expansion
    // does not carry over.
    picker.reload_models("codex");
    picker.set_selection("codex", std::nullopt, std::nullopt);
    ASSERT_TRUE(answer("codex", models(n)));
    const VisibleRows v = picker.visible_entries();
    EXPECT_EQ(v.rows.size(), 5u);
    EXPECT_EQ(v.hidden, n - 5);
    // Index 5 is the sixth row. With seven models a sixth one is loaded, but picks count the
    // visible rows, so it is still refused.
    picker.pick_index(5);
    EXPECT_TRUE(events.empty()) << "no sixth row to pick";
    picker.expand();
    EXPECT_EQ(picker.visible_entries().rows.size(), n);
    EXPECT_EQ(picker.visible_entries().hidden, 0u);
  }
}

TEST_F(PickerFixture, ListingsOnePerAgentAndOnlyTheNewestStored) {
  picker.ensure_models("codex");
  picker.ensure_models("codex");
  ASSERT_EQ(listings.size(), 1u);
  EXPECT_EQ(listings[0].path, "/usr/bin/codex");
  // Reload while the first still runs: the slow stale failure that arrives
  // last does not replace the fresh list.
  picker.reload_models("codex");
  ASSERT_EQ(listings.size(), 2u);
  // The newer listing answers first and carries the agent's current generation; the older one,
  // answered next, does not.
  EXPECT_TRUE(picker.finish_listing(listings[1], models(2)));
  EXPECT_FALSE(picker.finish_listing(listings[0], base::Error("timed out")));
  EXPECT_EQ(picker.cached_models("codex").size(), 2u);

  // A device change drops everything; an answer from the old device is
  // dropped without a redraw.
  picker.ensure_models("claude");
  int redraws = 0;
  picker.changed.connect([&] { ++redraws; });
  picker.set_device("laptop");
  // Zeroed after the device change, which may signal changes of its own, so that only a redraw
  // caused by the late answer would be counted.
  redraws = 0;
  // This listing was started without a device and the picker now stands on "laptop", so the answer
  // must not create an entry.
  EXPECT_FALSE(answer("claude", models(1)));
  EXPECT_EQ(picker.list_state("claude"), nullptr);
  EXPECT_EQ(redraws, 0);
  // The agents belonged to the old device; the owner has to hand over a new list.
  EXPECT_TRUE(picker.agents().empty());
}

TEST_F(PickerFixture, FailuresKeepTheirCausesAndDropRules) {
  picker.set_selection("codex", std::nullopt, std::nullopt);
  ASSERT_TRUE(answer("codex", base::Error("root").context("middle").context("top")));
  // Points into the picker's own entry, so it is read before the selection below replaces that
  // entry.
  const auto* failed = std::get_if<ModelListFailed>(picker.list_state("codex"));
  ASSERT_NE(failed, nullptr);
  // Each added context goes in front, so the outermost cause is read first.
  EXPECT_EQ(failed->message, "top: middle: root");
  EXPECT_TRUE(picker.cached_models("codex").empty());
  // Showing the agent keeps a failure; choosing it asks again.
  const size_t before = listings.size();
  picker.show_agent("codex");
  EXPECT_EQ(listings.size(), before);
  picker.set_selection("codex", std::nullopt, std::nullopt);
  EXPECT_EQ(listings.size(), before + 1);
  // An empty answer is asked again when shown.
  ASSERT_TRUE(answer("codex", std::vector<zorbel::ModelInfo>{}));
  picker.show_agent("codex");
  // One listing more from the choice above and one from this showing, which found an empty list.
  EXPECT_EQ(listings.size(), before + 2);
}

TEST_F(PickerFixture, SearchSpansLoadedAgentsWithoutCut) {
  picker.set_selection("codex", std::nullopt, std::nullopt);
  ASSERT_TRUE(answer("codex", std::vector<zorbel::ModelInfo>{model("gpt-5"), model("gpt-5-mini"), model("o3"),
                                                             model("o4"), model("o5"), model("gpt-6")}));
  // Surrounding spaces and case do not count. The search also starts the listing of claude, which
  // was never chosen; without it the next answer would find nothing to answer.
  picker.set_search("  GPT ");
  ASSERT_TRUE(answer("claude", std::vector<zorbel::ModelInfo>{model("opus"), model("sonnet")}));
  EXPECT_EQ(row_ids(), (std::vector<std::string>{"codex/gpt-5", "codex/gpt-5-mini", "codex/gpt-6"}));
  // The agent's name matches all its loaded models.
  picker.set_search("claude c");
  // The text spans the space in "Claude Code", so it can match the agent's name but neither
  // model's.
  EXPECT_EQ(row_ids(), (std::vector<std::string>{"claude/opus", "claude/sonnet"}));
  picker.set_search("nothing");
  EXPECT_TRUE(row_ids().empty());
}

TEST_F(PickerFixture, FavouritesAndMadeUpRows) {
  picker.set_favorites({{"claude", "opus"}, {"codex", "gpt-5"}});
  picker.show_agent(std::nullopt);
  // The codex listing was started although the agent is neither chosen nor shown: its favourite
  // needs the loaded model for its efforts.
  ASSERT_TRUE(answer("codex", std::vector<zorbel::ModelInfo>{model("gpt-5", {"low", "high"})}));
  const VisibleRows v = picker.visible_entries();
  ASSERT_EQ(v.rows.size(), 2u);
  // Claude's list is not answered here, so this row is made up from the favourite's id. It also
  // shows that rows follow the order of the favourites, not that of the agents.
  EXPECT_EQ(v.rows[0].model.name, "opus");
  EXPECT_TRUE(v.rows[0].model.efforts.empty());
  EXPECT_EQ(v.rows[1].model.efforts.size(), 2u);
  // A made-up favourite has no efforts: its pick closes the popover.
  picker.pick_index(0);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<ModelPicked>(events[0]), (ModelPicked{"claude", "opus", EffortChange::Leave, "", true}));
  EXPECT_TRUE(picker.effort_options().empty());
  picker.toggle_favorite(1);
  // Index 1 counts the visible favourite rows, so it names codex's model.
  EXPECT_EQ(std::get<FavoriteToggled>(events[1]), (FavoriteToggled{"codex", "gpt-5"}));
}

TEST_F(PickerFixture, SelectionHighlightEffortsAndHover) {
  picker.set_selection("codex", std::nullopt, "high");
  ASSERT_TRUE(answer("codex", std::vector<zorbel::ModelInfo>{model("a", {"low"}), model("b", {"low", "high"}, true),
                                                             model("default")}));
  // The flagged default comes first and is the selected row.
  picker.set_selection("codex", std::nullopt, "high");
  // Row 1 is "b": rows keep the listed order, and the default flag wins over the model whose id is
  // "default".
  EXPECT_EQ(picker.highlight(), 1u);
  const auto options = picker.effort_options();
  // Automatic, "low" and "high".
  ASSERT_EQ(options.size(), 3u);
  EXPECT_FALSE(options[0].has_value());
  EXPECT_TRUE(picker.effort_marked(std::string("high")));
  EXPECT_FALSE(picker.effort_marked(std::nullopt));
  // Another model's efforts carry no mark; its effort pick closes.
  picker.hover(0);
  EXPECT_EQ(picker.highlight(), 0u);
  EXPECT_FALSE(picker.effort_marked(std::string("low")));
  picker.pick_effort(std::string("low"));
  EXPECT_EQ(std::get<ModelPicked>(events.back()), (ModelPicked{"codex", "a", EffortChange::Set, "low", true}));
  picker.pick_effort(std::nullopt);
  // The option without a value is reported as Auto, not as Set with an empty effort.
  EXPECT_EQ(std::get<ModelPicked>(events.back()).effort_change, EffortChange::Auto);
  // After a pick the mouse no longer moves the highlight.
  picker.pick_index(1);
  // Model "b" has efforts, so the popover stays open for one to be chosen.
  EXPECT_FALSE(std::get<ModelPicked>(events.back()).close);
  picker.hover(2);
  EXPECT_EQ(picker.highlight(), 1u);
  // Setting the search text, even to the same empty text, lets the mouse move the highlight again.
  picker.set_search("");
  picker.hover(2);
  EXPECT_EQ(picker.highlight(), 2u);
}

TEST(ModelPickerText, AuthFailuresAndHeaderNames) {
  // Upper and lower case are mixed on purpose, since matching ignores case.
  const std::pair<const char*, bool> cases[] = {
      {"HTTP 401", true},         {"Unauthorized", true},  {"please LOG IN first", true},
      {"missing API key", true},  {"connection refused", false}, {"", false},
  };
  for (const auto& [text, auth] : cases) EXPECT_EQ(model_list_auth_failure(text), auth) << text;
  EXPECT_EQ(effort_header_name("Claude Opus 4"), "Opus 4");
  // Only the prefix with its space is cut, so "Claude" alone and "Claudette" stay whole.
  EXPECT_EQ(effort_header_name("Claude"), "Claude");
  EXPECT_EQ(effort_header_name("Claudette"), "Claudette");
}

TEST_F(PickerFixture, SignInCommandOnlyForSignInFailures) {
  picker.set_selection("codex", std::nullopt, std::nullopt);
  ASSERT_TRUE(answer("codex", base::Error("connection refused")));
  picker.open_terminal();
  EXPECT_EQ(std::get<TerminalWanted>(events.back()), (TerminalWanted{std::nullopt, std::nullopt}));
  // Drops the stored failure and starts a new listing for the second answer.
  picker.reload_models("codex");
  ASSERT_TRUE(answer("codex", base::Error("HTTP 401 Unauthorized")));
  // Each word is quoted on its own, so a path with spaces would stay one argument.
  EXPECT_EQ(picker.sign_in_command(), "'/usr/bin/codex' 'login'");
  // An agent without a program has no command.
  picker.set_selection("claude", std::nullopt, std::nullopt);
  ASSERT_TRUE(answer("claude", base::Error("not logged in")));
  EXPECT_EQ(picker.sign_in_command(), std::nullopt);
  picker.open_agent_settings();
  EXPECT_EQ(std::get<AgentSettingsWanted>(events.back()), (AgentSettingsWanted{std::nullopt}));
}

TEST_F(PickerFixture, TriggerLabelAndEfforts) {
  // Nothing loaded: the agent's name, no efforts.
  EXPECT_EQ(resolve_model_label(picker, "codex", std::nullopt), "Codex");
  EXPECT_TRUE(model_efforts(picker, "codex", std::nullopt).empty());
  picker.ensure_models("codex");
  ASSERT_TRUE(answer("codex", std::vector<zorbel::ModelInfo>{model("a"), model("b", {"low", "high"}, true)}));
  // Without a chosen model both functions take the flagged default, although "a" is listed first.
  EXPECT_EQ(resolve_model_label(picker, "codex", std::nullopt), "b");
  EXPECT_EQ(model_efforts(picker, "codex", std::nullopt), (std::vector<std::string>{"low", "high"}));
  EXPECT_EQ(resolve_model_label(picker, "codex", std::string("a")), "a");
  EXPECT_TRUE(model_efforts(picker, "codex", std::string("a")).empty());
  // A model the list does not hold: no efforts, not the default's.
  EXPECT_TRUE(model_efforts(picker, "codex", std::string("gone")).empty());
  // Nor its name: the agent runs the chosen model, shown by its id.
  EXPECT_EQ(resolve_model_label(picker, "codex", std::string("gone")), "gone");
}

TEST(AgentChoice, PicksWriteTheThreadOrTheNewChatDefaults) {
  MirrorState state;
  core::Thread t;
  t.id = 7;
  t.agent = "claude";
  t.model = "opus";
  t.effort = "high";
  state.store.threads.push_back(t);
  // Another model, effort left: the thread keeps its effort.
  EXPECT_TRUE(apply_model_pick(state, 7, {"codex", "gpt-5", EffortChange::Leave, "", false}));
  const core::Thread& after = state.store.threads.front();
  EXPECT_EQ(after.agent, "codex");
  EXPECT_EQ(after.model, "gpt-5");
  EXPECT_EQ(after.effort, "high");
  // The thread already has this model and this effort, so nothing changes and the result is false.
  EXPECT_FALSE(apply_model_pick(state, 7, {"codex", "gpt-5", EffortChange::Set, "high", true}));
  EXPECT_TRUE(apply_model_pick(state, 7, {"codex", "gpt-5", EffortChange::Auto, "", true}));
  // Automatic is stored as no effort at all.
  EXPECT_EQ(state.store.threads.front().effort, std::nullopt);
  // A new chat (or a thread the state lost) changes the defaults.
  EXPECT_TRUE(apply_model_pick(state, std::nullopt, {"codex", "o3", EffortChange::Set, "low", true}));
  EXPECT_EQ(state.store.prefs.agent, "codex");
  EXPECT_EQ(state.store.prefs.model, "o3");
  EXPECT_EQ(state.store.prefs.effort, "low");

  toggle_favorite(state.store.prefs, "codex", "o3");
  toggle_favorite(state.store.prefs, "claude", "opus");
  EXPECT_EQ(state.store.prefs.favorites.size(), 2u);
  // The second toggle of the same pair removes it and leaves the other favourite in place.
  toggle_favorite(state.store.prefs, "codex", "o3");
  EXPECT_EQ(state.store.prefs.favorites, (std::vector<core::Favorite>{{"claude", "opus"}}));
}

TEST(AgentChoice, PickerAgentsAreTheEnabledOnes) {
  MirrorState state;
  zorbel::AgentInfo a;
  a.id = "codex";
  a.name = "Codex";
  a.path = "/bin/codex";
  zorbel::AgentInfo b;
  b.id = "claude";
  // Agents are kept per device, and only the entry without a device is filled. The lookup for
  // "laptop" below therefore gives an empty list.
  state.agents[std::nullopt] = std::vector<zorbel::AgentInfo>{a, b};
  state.store.prefs.enabled_agents = {"codex"};
  // Claude is known to the state but not enabled, so it is left out.
  EXPECT_EQ(picker_agents(state, std::nullopt), (std::vector<PickerAgent>{{"codex", "Codex", "/bin/codex"}}));
  EXPECT_TRUE(picker_agents(state, std::string("laptop")).empty());
}

}  // namespace
}  // namespace mirvane::desktop
