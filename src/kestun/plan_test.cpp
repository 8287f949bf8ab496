/*
 * Checks plan tags through the three public functions: reading a plan out of a reply, removing
 * tags from a text and reading one attribute. Each test walks a table that pairs inputs with
 * expected results. parse_plan calls the other two functions, so a change in either can show up in
 * its table as well, and the two smaller tables help to tell which step moved. The time is a
 * constant and the marks are written by hand, so no row depends on the clock.
 */
#include "kestun/plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestun {
namespace {

// The marks below end at kNow + 1, the earliest end that still leaves an agent unavailable at
// kNow.
constexpr uint64_t kNow = 500;

// p4 is the one listener, which "everybody" must leave out; the others keep the default role,
// member.
std::vector<Participant> room_people() {
  return {Participant{.id = "p1", .name = "Ann"},
          Participant{.id = "p2", .name = "Bob"},
          Participant{.id = "p3", .name = "Cy"},
          Participant{.id = "p4", .name = "Dee", .role = ParticipantRole::listener}};
}

// Besides collecting the ids in plan order, this checks the fields that have the same value in
// every plan target, so each row that yields a plan covers them.
std::vector<std::string> ids(const Plan& plan) {
  std::vector<std::string> out;
  for (const auto& t : plan.targets) {
    EXPECT_TRUE(t.addressed);
    EXPECT_FALSE(t.coordinator);
    EXPECT_EQ(t.reason, DispatchReason::plan);
    out.push_back(t.agent_id);
  }
  return out;
}

TEST(KestunPlan, ParseTable) {
  const auto ps = room_people();
  // "everyone" first gives p1, p2 and p3; the filter then drops p2.
  UnavailableMap bob_away = {{"p2", {"away", kNow + 1}}};
  UnavailableMap all_but_cy_away = {
      {"p1", {"x", kNow + 1}}, {"p2", {"x", kNow + 1}}, {"p4", {"x", kNow + 1}}};
  // Both agents that the row names are away. The filter would leave nobody, so parse_plan keeps
  // the whole list, p1 and p2.
  UnavailableMap named_away = {{"p1", {"x", kNow + 1}}, {"p2", {"x", kNow + 1}}};
  // In rows that expect no plan, `order` and `text` are only fillers and are not compared.
  struct Case {
    const char* what;
    const char* reply;
    UnavailableMap unavailable;
    std::optional<std::vector<std::string>> targets;  // nothing: no plan
    DispatchOrder order;
    const char* text;
  } cases[] = {
      {"one target by name, @ and other case", R"(<kestun-plan targets="@ANN"/>)", {}, {{"p1"}},
       DispatchOrder::sequential, ""},
      {"by id, single quotes, text kept", "Handing over.\n<kestun-plan targets='p3' order='sequential'>",
       {}, {{"p3"}}, DispatchOrder::sequential, "Handing over."},
      {"everybody in parallel: non-listeners", R"(<kestun-plan targets="all" order="parallel"/>)",
       {}, {{"p1", "p2", "p3"}}, DispatchOrder::parallel, ""},
      {"everybody: the available ones", R"(<kestun-plan targets="everyone"/>)", bob_away,
       {{"p1", "p3"}}, DispatchOrder::sequential, ""},
      {"everybody: items before it dropped", R"(<kestun-plan targets="dee, 全员"/>)", {},
       {{"p1", "p2", "p3"}}, DispatchOrder::sequential, ""},
      {"所有人 means everybody", R"(<kestun-plan targets="@所有人"/>)", {}, {{"p1", "p2", "p3"}},
       DispatchOrder::sequential, ""},
      {"order words any case with spaces", R"(<kestun-plan targets="ann" order="  Concurrent "/>)",
       {}, {{"p1"}}, DispatchOrder::parallel, ""},
      {"all_at_once", R"(<kestun-plan targets="ann" order="ALL_AT_ONCE"/>)", {}, {{"p1"}},
       DispatchOrder::parallel, ""},
      {"other order words", R"(<kestun-plan targets="ann" order="fast"/>)", {}, {{"p1"}},
       DispatchOrder::sequential, ""},
      {"unquoted targets", R"(<kestun-plan targets=ann/>)", {}, std::nullopt,
       DispatchOrder::sequential, ""},
      {"no targets", R"(<kestun-plan order="parallel"/>)", {}, std::nullopt,
       DispatchOrder::sequential, ""},
      {"targets naming nobody", R"(<kestun-plan targets="zed, @"/>)", {}, std::nullopt,
       DispatchOrder::sequential, ""},
      {"same participant by id and name", R"(<kestun-plan targets="p2; bob"/>)", {}, {{"p2"}},
       DispatchOrder::sequential, ""},
      {"named ones all away: kept all", R"(<kestun-plan targets="ann,bob"/>)", named_away,
       {{"p1", "p2"}}, DispatchOrder::sequential, ""},
      {"one of three available", R"(<kestun-plan targets="ann,bob,cy"/>)", all_but_cy_away,
       {{"p3"}}, DispatchOrder::sequential, ""},
      {"full-width separators", R"(<kestun-plan targets="ann，bob；cy"/>)", {},
       {{"p1", "p2", "p3"}}, DispatchOrder::sequential, ""},
      {"spaces do not separate", R"(<kestun-plan targets="ann bob"/>)", {}, std::nullopt,
       DispatchOrder::sequential, ""},
      {"tag name running on into a word", R"(<kestun-planner targets="ann"/>)", {}, std::nullopt,
       DispatchOrder::sequential, ""},
      {"tag name and a combining mark", "<kestun-plan\u0301 targets=\"ann\"/>", {}, std::nullopt,
       DispatchOrder::sequential, ""},
      {"tag name in other case", R"(<KESTUN-Plan Targets = "ann"/>)", {}, {{"p1"}},
       DispatchOrder::sequential, ""},
      {"attribute glued to a word is no attribute", R"(<kestun-plan xtargets="ann"/>)", {},
       std::nullopt, DispatchOrder::sequential, ""},
      {"first matching attribute wins", R"(<kestun-plan targets="bob" targets="ann"/>)", {},
       {{"p2"}}, DispatchOrder::sequential, ""},
      {"a > in a value ends the tag", R"(<kestun-plan targets="a>b"/>)", {}, std::nullopt,
       DispatchOrder::sequential, R"(b"/>)"},
      {"first of two tags; both stripped",
       "a <kestun-plan targets=\"cy\"/> b <kestun-plan targets=\"ann\"/> c", {}, {{"p3"}},
       DispatchOrder::sequential, "a  b  c"},
      {"no tag", "Just an answer.", {}, std::nullopt, DispatchOrder::sequential, ""},
  };
  // Some rows need a trace. "dee, 全员" first adds p4, then the word for everybody clears the list
  // and refills it with the non-listeners. "p2; bob" finds p2 twice and keeps it once. In "zed, @"
  // the first item is unknown and the second is empty once its "@" is gone, so no target remains.
  // With "a>b" the tag ends at the first ">", which leaves the attribute text without a closing
  // quote, and an unclosed value is no value.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto plan = parse_plan(c.reply, ps, c.unavailable, kNow);
    // ASSERT, because the lines below read both optionals and may do so only when both hold a
    // value.
    ASSERT_EQ(plan.has_value(), c.targets.has_value());
    if (!plan) continue;
    EXPECT_EQ(ids(*plan), *c.targets);
    EXPECT_EQ(plan->order, c.order);
    EXPECT_EQ(plan->text, c.text);
  }
  // Only listeners: everybody means all of them.
  std::vector<Participant> listeners = {
      Participant{.id = "l1", .name = "L1", .role = ParticipantRole::listener},
      Participant{.id = "l2", .name = "L2", .role = ParticipantRole::listener}};
  auto plan = parse_plan(R"(<kestun-plan targets="all"/>)", listeners, {}, kNow);
  // With no non-listener the first pass over the participants adds nobody, and parse_plan makes a
  // second pass without the role check.
  ASSERT_TRUE(plan);
  EXPECT_EQ(ids(*plan), (std::vector<std::string>{"l1", "l2"}));
}

TEST(KestunPlan, StripTable) {
  // Spaces on both sides of a removed tag stay, hence the double spaces; only the ends of the
  // result are trimmed. "<kestun-planner>" is not a tag, yet it begins like one, so the final cut
  // drops it and what follows.
  struct Case {
    const char* text;
    const char* stripped;
  } cases[] = {
      {"before `<kestun-plan targets=\"a\"/>` after", "before  after"},
      {"``<kestun-plan targets=\"a\">``\nrest", "rest"},
      {"  only text  ", "only text"},
      {"answer <kestun-plan targets=\"a", "answer"},
      {"answer <KESTUN-PLAN", "answer"},
      {"see <kestun-planner> and more", "see"},
      {"x <kestun-plan/> y <kestun-plan targets='b'/> z", "x  y  z"},
      {"``<kestun-planx>`` then <kestun-plan targets='b'/> end", "``"},
      {"", ""},
  };
  // In the "<kestun-planx>" row the search steps over the false tag and removes the real one. The
  // final cut then finds "<kestun-plan" at position 2 and leaves just the two backticks.
  for (const auto& c : cases) EXPECT_EQ(strip_plan_tags(c.text), c.stripped) << c.text;
}

TEST(KestunPlan, AttributeTable) {
  // The name must start at a word boundary: "my" and "é" before it are word characters and hide
  // it, "-" is not. An empty quoted value comes back as an empty string, distinct from the nothing
  // that an unquoted one gives. Values keep their spaces and line breaks, so trimming is left to
  // parse_plan.
  struct Case {
    const char* attributes;
    const char* name;
    std::optional<std::string> value;
  } cases[] = {
      {R"( targets="a, b" )", "targets", "a, b"},
      {R"( TARGETS = 'x' )", "targets", "x"},
      {" targets=\n\"multi\nline\"", "targets", "multi\nline"},
      {R"( targets="" )", "targets", ""},
      {R"( targets="  spaced  " )", "targets", "  spaced  "},
      {R"( targets=bare )", "targets", std::nullopt},
      {R"( mytargets="x" )", "targets", std::nullopt},
      {R"( étargets="x" )", "targets", std::nullopt},
      {R"( -targets="x" )", "targets", "x"},
      {R"( order="parallel" targets="a" )", "order", "parallel"},
      {R"( targets="it's" )", "targets", "it's"},
      {"", "targets", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(plan_attribute(c.attributes, c.name), c.value) << c.attributes;
}

}  // namespace
}  // namespace kestun
