/*
 * Table-driven tests of the three routing functions. Each case starts from a fresh base_room, lets
 * an optional setup change it, calls the function at the fixed time kNow and compares the outcome.
 * Targets are turned into short strings by describe, so a failure shows the agent, the reason and
 * the flags at once, and the order of the list is checked too. The tables depend on the roles,
 * keywords and order set up in base_room, so a change there shifts many expectations.
 */
#include "kestun/routing.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace kestun {
namespace {

using R = DispatchReason;
// Fixed time passed as `now`, so the absence marks give the same result on each run.
constexpr uint64_t kNow = 1000;

// A target as "id:reason" with "+" when addressed and "*" when coordinator,
// so a case lists its expected targets on one line.
std::string describe(const DispatchTarget& t) {
  // Indexed by the numeric value of DispatchReason, so the entries must stand in the order of its
  // enumerators, and a new reason needs an entry at the matching place.
  static const char* kReasons[] = {"mention", "name",      "all",     "reply",   "lead",
                                   "default", "plan",      "broadcast", "trigger", "only"};
  // A default pick of Bob reads "bob:default+*", and an unaddressed triggered Cy reads
  // "cy:trigger".
  std::string s = t.agent_id + ":" + kReasons[static_cast<int>(t.reason)];
  if (t.addressed) s += "+";
  if (t.coordinator) s += "*";
  return s;
}

std::vector<std::string> describe(const RouteDecision& d) {
  std::vector<std::string> out;
  // Keeps the order of the targets, so comparing with an expected list also checks who comes
  // first.
  for (const auto& t : d.targets) out.push_back(describe(t));
  return out;
}

Participant person(const char* id, const char* name, ParticipantRole role = ParticipantRole::member,
                   Triggers triggers = {}) {
  return Participant{.id = id, .name = name, .triggers = std::move(triggers), .role = role};
}

// Ann (member), Bob (lead role), Cy (member, keyword "deploy"), Dee
// (listener, keyword "design"); one earlier message of Cy and one of the
// user.
Room base_room() {
  Room room;
  // Bob stands second on purpose for these cases: a pick of "bob" then proves that the lead role
  // beats room order, which would give "ann". In the nested braces the first list holds keywords,
  // the second patterns.
  room.participants = {person("ann", "Ann"), person("bob", "Bob", ParticipantRole::lead),
                       person("cy", "Cy", ParticipantRole::member, {{"deploy"}, {}}),
                       person("dee", "Dee", ParticipantRole::listener, {{"design"}, {}})};
  RoomMessage by_cy;
  by_cy.id = "msg_cy";
  by_cy.author = AgentAuthor{"cy"};
  RoomMessage by_user;
  by_user.id = "msg_user";
  by_user.author = UserAuthor{};
  RoomMessage by_gone;
  by_gone.id = "msg_gone";
  // No participant has the id "gone", so a reply to this message exercises the case of an agent
  // that left the room.
  by_gone.author = AgentAuthor{"gone"};
  room.messages = {by_cy, by_user, by_gone};
  return room;
}

// The mark runs out at kNow + 60, that is 1060, so it is in force when a test routes at 1000.
void away(Room& room, const char* id) { room.unavailable[id] = {"away", kNow + 60}; }

TEST(KestunRouting, UserMessageTable) {
  struct Case {
    const char* what;
    // May be null, which leaves the base room as it is.
    std::function<void(Room&)> setup;
    const char* text;
    std::optional<std::string> reply_to;
    std::vector<std::string> targets;
    DispatchOrder order;
  } cases[] = {
      {"nobody in the room", [](Room& r) { r.participants.clear(); }, "hi", {}, {},
       DispatchOrder::sequential},
      {"the only participant takes everything",
       [](Room& r) {
         // Leaves only Ann. The order of 2 gives `parallel` in the cases that follow the room's
         // order, so expecting `sequential` here shows that the shortcut ignores it.
         r.participants.resize(1);
         r.order = 2;
       },
       "@all and @bob", {}, {"ann:only+"}, DispatchOrder::sequential},
      {"@all: the available ones", [](Room& r) { away(r, "bob"); }, "@all look", {},
       {"ann:all+", "cy:all+", "dee:all+"}, DispatchOrder::sequential},
      {"@all with everybody away: all of them",
       [](Room& r) {
         // The first pass over available participants finds nobody, so the second pass must add
         // all four. The upper-case "@ALL" also checks that the mention ignores case.
         for (const char* id : {"ann", "bob", "cy", "dee"}) away(r, id);
         r.order = 2;
       },
       "@ALL", {}, {"ann:all+", "bob:all+", "cy:all+", "dee:all+"}, DispatchOrder::parallel},
      {"@all wins over a mention", nullptr, "@all, and @cy", {},
       {"ann:all+", "bob:all+", "cy:all+", "dee:all+"}, DispatchOrder::sequential},
      {"mentions in text order, unavailable or not, room order",
       [](Room& r) {
         // Cy is away and still comes first, because it is mentioned first; availability plays no
         // part in mentions.
         away(r, "cy");
         r.order = 2;
       },
       "@cy then @ann", {}, {"cy:mention+", "ann:mention+"}, DispatchOrder::parallel},
      {"max_targets keeps the first mentioned", [](Room& r) { r.max_targets = 2; },
       "@dee @cy @bob @ann", {}, {"dee:mention+", "cy:mention+"}, DispatchOrder::sequential},
      {"max_targets 0 keeps all", nullptr, "@dee @cy @bob @ann", {},
       {"dee:mention+", "cy:mention+", "bob:mention+", "ann:mention+"}, DispatchOrder::sequential},
      {"bare name in mode pick", nullptr, "what does ann think", {}, {"ann:name+"},
       DispatchOrder::sequential},
      {"bare name ignored in another mode",
       [](Room& r) { r.routing_mode = RoutingMode::triggers; }, "what does ann think", {}, {},
       DispatchOrder::sequential},
      {"reply to an agent's message, even unavailable", [](Room& r) { away(r, "cy"); },
       "thanks", "msg_cy", {"cy:reply+"}, DispatchOrder::sequential},
      {"reply to the user's message falls through", nullptr, "thanks", "msg_user",
       {"bob:default+*"}, DispatchOrder::sequential},
      {"reply to an agent that left falls through", nullptr, "thanks", "msg_gone",
       {"bob:default+*"}, DispatchOrder::sequential},
      {"reply to no known message falls through", nullptr, "thanks", "msg_none",
       {"bob:default+*"}, DispatchOrder::sequential},
      {"route to the lead",
       [](Room& r) {
         // The room's lead is Cy while Bob holds the lead role, so the expected "cy" proves that
         // the field decides and not the role.
         r.route_to_lead = true;
         r.lead = "cy";
       },
       "hello", {}, {"cy:lead+"}, DispatchOrder::sequential},
      {"lead unavailable: on to the mode",
       [](Room& r) {
         r.route_to_lead = true;
         r.lead = "cy";
         // With the room's lead away the default pick takes over, and Bob wins it through his
         // role.
         away(r, "cy");
       },
       "hello", {}, {"bob:default+*"}, DispatchOrder::sequential},
      {"lead not a participant: on to the mode",
       [](Room& r) {
         r.route_to_lead = true;
         // A lead id that matches no participant must be passed over rather than dispatched to.
         r.lead = "gone";
       },
       "hello", {}, {"bob:default+*"}, DispatchOrder::sequential},
      {"a set lead without route_to_lead", [](Room& r) { r.lead = "cy"; }, "hello", {},
       {"bob:default+*"}, DispatchOrder::sequential},
      {"pick: the default responder, sequential even when parallel",
       [](Room& r) {
         // Ann is a plain member, so she can only win over Bob by being preferred. The room order
         // set next would give `parallel`, but mode `pick` returns `sequential` regardless.
         r.preferred_responder = "ann";
         r.order = 2;
       },
       "hello", {}, {"ann:default+*"}, DispatchOrder::sequential},
      {"pick and triggers",
       [](Room& r) {
         // Both keywords occur in the text. Bob comes first as the default pick, then Cy and Dee
         // in room order, not addressed.
         r.routing_mode = RoutingMode::pick_and_triggers;
         r.order = 2;
       },
       "deploy the design", {}, {"bob:default+*", "cy:trigger", "dee:trigger"},
       DispatchOrder::parallel},
      {"pick and triggers leaves out an unavailable triggered agent",
       [](Room& r) {
         r.routing_mode = RoutingMode::pick_and_triggers;
         away(r, "cy");
       },
       "deploy", {}, {"bob:default+*"}, DispatchOrder::sequential},
      {"pick and triggers does not repeat the default responder",
       [](Room& r) {
         r.routing_mode = RoutingMode::pick_and_triggers;
         // Cy is both the default responder and a keyword match, so it must appear once, with the
         // reason of the default pick.
         r.preferred_responder = "cy";
       },
       "deploy", {}, {"cy:default+*"}, DispatchOrder::sequential},
      {"broadcast: available ones, the listener only on its trigger",
       [](Room& r) {
         r.routing_mode = RoutingMode::broadcast;
         // Ann drops out for being away and Dee for being a listener whose keyword "design" is not
         // in the text, which leaves Bob and Cy.
         away(r, "ann");
       },
       "hello", {}, {"bob:broadcast", "cy:broadcast"}, DispatchOrder::sequential},
      {"broadcast with the listener's trigger",
       [](Room& r) { r.routing_mode = RoutingMode::broadcast; }, "new design", {},
       {"ann:broadcast", "bob:broadcast", "cy:broadcast", "dee:broadcast"},
       DispatchOrder::sequential},
      {"broadcast capped", [](Room& r) {
         r.routing_mode = RoutingMode::broadcast;
         // Ann, Bob and Cy qualify for "hello"; the cap of 1 keeps Ann, the first in room order.
         r.max_targets = 1;
       },
       "hello", {}, {"ann:broadcast"}, DispatchOrder::sequential},
      {"triggers: none matches, nobody", [](Room& r) { r.routing_mode = RoutingMode::triggers; },
       "hello", {}, {}, DispatchOrder::sequential},
      {"triggers: the matching ones, invited",
       [](Room& r) { r.routing_mode = RoutingMode::triggers; }, "Deploy the DESIGN", {},
       {"cy:trigger", "dee:trigger"}, DispatchOrder::sequential},
      {"triggers or pick: matching ones addressed",
       [](Room& r) { r.routing_mode = RoutingMode::triggers_or_pick; }, "deploy", {},
       {"cy:trigger+"}, DispatchOrder::sequential},
      {"triggers or pick: none matches, the default responder",
       [](Room& r) { r.routing_mode = RoutingMode::triggers_or_pick; }, "hello", {},
       {"bob:default+*"}, DispatchOrder::sequential},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Built anew for each case, so that one setup cannot leak into the next.
    Room room = base_room();
    // Calling an empty std::function throws, hence the test.
    if (c.setup) c.setup(room);
    RoomMessage message;
    message.text = c.text;
    message.reply_to = c.reply_to;
    RouteDecision d = route_user_message(room, message, kNow);
    EXPECT_EQ(describe(d), c.targets);
    EXPECT_EQ(d.order, c.order);
    // User messages are limited by the room's cap, which leaves both fields at their defaults even
    // when targets were cut.
    EXPECT_EQ(d.count, 0u);
    EXPECT_FALSE(d.truncated);
  }
}

TEST(KestunRouting, PickResponderTable) {
  struct Case {
    const char* what;
    std::function<void(Room&)> setup;
    std::vector<std::string> excluded;
    bool fall_back;
    std::optional<std::string> pick;
  } cases[] = {
      {"the lead role first", nullptr, {}, true, "bob"},
      {"the preferred responder first", [](Room& r) { r.preferred_responder = "cy"; }, {}, true,
       "cy"},
      {"a preferred responder who is no participant is passed over",
       [](Room& r) { r.preferred_responder = "gone"; }, {}, true, "bob"},
      {"preferred unavailable: the lead role",
       [](Room& r) {
         // The next candidate after Cy is Bob, who holds the lead role.
         r.preferred_responder = "cy";
         away(r, "cy");
       },
       {}, true, "bob"},
      {"everybody away, falling back: the preferred responder",
       [](Room& r) {
         // Falling back must return the first candidate, which is the preferred Cy and not Bob.
         r.preferred_responder = "cy";
         for (const char* id : {"ann", "bob", "cy", "dee"}) away(r, id);
       },
       {}, true, "cy"},
      {"everybody away, no fall-back: nobody",
       [](Room& r) {
         // The same absences as in the case before, so the differing result comes from `fall_back`
         // alone.
         r.preferred_responder = "cy";
         for (const char* id : {"ann", "bob", "cy", "dee"}) away(r, id);
       },
       {}, false, std::nullopt},
      {"non-listeners before the listener", nullptr, {"bob"}, true, "ann"},
      {"the listener when the others are away",
       [](Room& r) {
         // Dee is last in the order of preference and is reached only because the three before her
         // are away.
         for (const char* id : {"ann", "bob", "cy"}) away(r, id);
       },
       {}, false, "dee"},
      {"the listener when it is the only one left", nullptr, {"ann", "bob", "cy"}, false, "dee"},
      {"everybody excluded", nullptr, {"ann", "bob", "cy", "dee"}, true, std::nullopt},
      {"a lapsed mark is no absence",
       [](Room& r) { r.unavailable["bob"] = {"away", kNow}; }, {}, false, "bob"},
      {"an empty room", [](Room& r) { r.participants.clear(); }, {}, true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Room room = base_room();
    if (c.setup) c.setup(room);
    // One case marks Bob until exactly kNow and still expects him, so a mark no longer counts at
    // the second it ends.
    EXPECT_EQ(pick_responder(room, kNow, c.excluded, c.fall_back), c.pick);
  }
  EXPECT_EQ(single_default_pick("x"),
            (std::vector<DispatchTarget>{{"x", true, true, DispatchReason::default_pick}}));
}

}  // namespace
}  // namespace kestun

namespace kestun {
namespace {

// Covers order, the author's own mention, the budget, "@all", errors and blank text. The budget of
// 8 is more than the room can fill, so only the cases with 2 and 0 are cut.
TEST(KestunRouting, PostedMessageTable) {
  struct Case {
    const char* what;
    const char* author;
    const char* text;
    bool error;
    uint32_t budget;
    std::vector<std::string> targets;
    bool truncated;
  } cases[] = {
      {"mentions in text order", "ann", "@Cy then @Bob", false, 8, {"cy:mention+", "bob:mention+"}, false},
      {"own mention starts nothing", "ann", "@Ann note to self", false, 8, {}, false},
      {"cut by the budget", "dee", "@Ann @Bob @Cy", false, 2, {"ann:mention+", "bob:mention+"}, true},
      {"spent budget", "dee", "@Ann", false, 0, {}, true},
      {"all but the author and the away", "bob", "@all go", false, 8, {"cy:all+", "dee:all+"}, false},
      {"error", "ann", "@Cy", true, 8, {}, false},
      {"blank", "ann", "  ", false, 8, {}, false},
  };
  for (const auto& c : cases) {
    Room room = base_room();
    // Ann is away in every case. That is why "@all" from Bob reaches only Cy and Dee, while "@Ann
    // @Bob @Cy" still lists Ann: a direct mention ignores absence.
    away(room, "ann");
    RoomMessage m = RoomMessage::agent(c.author, c.text, c.error);
    const RouteDecision d = route_posted_message(room, c.author, m, c.budget, kNow);
    EXPECT_EQ(describe(d), c.targets) << c.what;
    EXPECT_EQ(d.truncated, c.truncated) << c.what;
    // Where the budget cuts three mentions to two, the count must be 2, the number kept.
    EXPECT_EQ(d.count, c.targets.size()) << c.what;
    EXPECT_EQ(d.order, DispatchOrder::sequential) << c.what;
  }
}

}  // namespace
}  // namespace kestun
