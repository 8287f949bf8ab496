/*
 * Checks the group dialog's model without widgets. A model is built from an optional existing
 * group and the bots on offer, bots are toggled, and the tests read back the order, the lead, the
 * counter or the group that submit returns. Order matters throughout: the sequence of toggles
 * decides both who leads and how an unnamed group is called.
 */
#include "desktop/bots/group_dialog_model.h"

#include <gtest/gtest.h>

#include <string>

namespace mirvane::desktop {
namespace {

std::vector<core::Bot> bots(std::initializer_list<const char*> ids) {
  std::vector<core::Bot> out;
  for (const char* id : ids) {
    core::Bot b;
    b.id = id;
    b.name = std::string("Bot ") + id;
    out.push_back(b);
  }
  return out;
}

TEST(GroupDialogModel, SelectionKeepsItsOrderAndTheLeadFollows) {
  GroupDialogModel m(std::nullopt, bots({"a", "b", "c"}), {});
  EXPECT_EQ(m.counter(), "0 of 2\u20136");
  m.toggle_bot("b");
  m.toggle_bot("a");
  m.toggle_bot("c");
  EXPECT_EQ(m.lead(), "b") << "the first chosen leads";
  EXPECT_EQ(m.counter(), "3 of 2\u20136");
  // Deselecting the lead passes the lead to the earliest bot still chosen: b, a, c becomes a, c,
  // so a leads.
  m.toggle_bot("b");
  EXPECT_EQ(m.selected(), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(m.lead(), "a");
  m.set_lead("zz");
  EXPECT_EQ(m.lead(), "a") << "only a chosen bot leads";
  m.set_lead("c");
  EXPECT_TRUE(m.is_lead("c"));
  m.toggle_bot("a");
  m.toggle_bot("c");
  EXPECT_FALSE(m.lead()) << "no bot, no lead";
}

TEST(GroupDialogModel, SixIsFullAndTooFewOfferedBotsShowTheEmptyState) {
  GroupDialogModel m(std::nullopt, bots({"1", "2", "3", "4", "5", "6", "7"}), {});
  // The seventh toggle finds six bots chosen and adds nothing, so "7" stays out.
  for (const char* id : {"1", "2", "3", "4", "5", "6", "7"}) m.toggle_bot(id);
  EXPECT_EQ(m.selected().size(), 6u);
  EXPECT_TRUE(m.full());
  EXPECT_FALSE(m.is_selected("7"));
  // A full selection still lets a chosen bot go, which brings six down to five.
  m.toggle_bot("3");
  EXPECT_FALSE(m.full());
  EXPECT_TRUE(GroupDialogModel(std::nullopt, bots({"1"}), {}).too_few_offered());
  EXPECT_TRUE(GroupDialogModel(std::nullopt, {}, {}).too_few_offered());
}

TEST(GroupDialogModel, SubmitNamesTheGroupAfterItsOfferedBotsWhenUnnamed) {
  GroupDialogModel m(std::nullopt, bots({"a", "b"}), {});
  m.toggle_bot("a");
  EXPECT_FALSE(m.submit("x")) << "one bot is too few";
  m.toggle_bot("b");
  // A name of blanks counts as no name, so the chosen bots' names are joined with a comma and a
  // space.
  auto g = m.submit("   ");
  ASSERT_TRUE(g);
  EXPECT_EQ(g->name, "Bot a, Bot b");
  EXPECT_EQ(g->lead_bot, "a");
  // Four characters of prefix and 32 after it make 36.
  EXPECT_EQ(g->id.size(), 4u + 32u);
  EXPECT_EQ(g->id.rfind("grp_", 0), 0u);
  m.set_folder(std::filesystem::path("/work/site"));
  EXPECT_EQ(m.submit(" Team ")->name, "Team");
  EXPECT_EQ(m.submit("")->folder, std::filesystem::path("/work/site"));
  EXPECT_FALSE(m.editing());
}

TEST(GroupDialogModel, EditingKeepsTheRecordAndBotsOfOtherWorkspaces) {
  core::Group g;
  g.id = "grp_0123";
  g.name = "Old";
  g.description = "d";
  g.rules = "r";
  // "elsewhere" is a member without an offered row. Saving has to keep it, or editing here would
  // silently remove it from the group.
  g.bots = {"elsewhere", "a"};
  g.device = "box";
  g.created_at = 7;
  GroupDialogModel m(g, bots({"a", "b"}), {});
  EXPECT_TRUE(m.editing());
  EXPECT_EQ(m.lead(), "elsewhere") << "without a lead the first member leads";
  EXPECT_EQ(m.counter(), "2 of 2\u20136");
  m.toggle_bot("b");
  auto saved = m.submit("");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->name, "Bot a, Bot b") << "a bot without a row is skipped in the name";
  EXPECT_EQ(saved->bots, (std::vector<std::string>{"elsewhere", "a", "b"}));
  EXPECT_EQ(saved->id, "grp_0123");
  EXPECT_EQ(saved->description, "d");
  EXPECT_EQ(saved->rules, "r");
  EXPECT_EQ(saved->device, "box");
  EXPECT_EQ(saved->created_at, 7u);
}

}  // namespace
}  // namespace mirvane::desktop
