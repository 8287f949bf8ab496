/*
 * Checks the pure half of the connect flow without widgets or a service. The first test turns
 * parsed replies into outcomes and compares the request parameters and the connected text. The
 * second gives a card both a transcript outcome and a local state and looks at which one is shown.
 * The third drives ConnectStates through its order of calls: begin_wait hands out a generation,
 * and apply_outcome must bring that same generation back for its outcome to count.
 */
#include "desktop/conversation/connect_states.h"

#include "base/codec/parse.h"

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

// Takes the parse result's value unchecked, so the literals passed in must be valid JSON.
base::codec::Value json(std::string_view text) { return base::codec::parse(text).value(); }

TEST(ConnectStatesTest, RepliesEndTheWaitOnlyWithAFinalStatus) {
  EXPECT_EQ(connector_wait_outcome(json(R"({"status":"pending"})")), std::nullopt);
  // A status of the wrong type and a reply that is no object are treated like "pending": they give
  // no outcome rather than a failure.
  EXPECT_EQ(connector_wait_outcome(json(R"({"status":5})")), std::nullopt);
  EXPECT_EQ(connector_wait_outcome(json(R"([1])")), std::nullopt);
  EXPECT_EQ(connector_wait_outcome(json(R"({"status":"connected","connection":{"account":"me@x"}})")),
            ConnectStatus(core::ConnectorConnected{"me@x", std::nullopt}));
  // An account that is not a string is dropped, yet the connection itself still counts.
  EXPECT_EQ(connector_wait_outcome(json(R"({"status":"connected","connection":{"account":7},"add_url":""})")),
            ConnectStatus(core::ConnectorConnected{}));
  EXPECT_EQ(connector_wait_outcome(json(R"({"status":"connected","add_url":"https://grant"})")),
            ConnectStatus(core::ConnectorConnected{std::nullopt, "https://grant"}));
  EXPECT_EQ(connector_wait_outcome(json(R"({"status":"expired"})")), ConnectStatus(core::ConnectorExpired{}));
  // Without an error_code the failure gets a general text, because the card shows this string as
  // its error.
  EXPECT_EQ(connector_wait_outcome(json(R"({"status":"failed"})")),
            ConnectStatus(core::ConnectorAuthorizationFailed{"authorization failed"}));
  EXPECT_EQ(connector_wait_outcome(json(R"({"status":"failed","error_code":"denied"})")),
            ConnectStatus(core::ConnectorAuthorizationFailed{"denied"}));

  EXPECT_TRUE(connector_wait_params("s1", "gh", std::nullopt) ==
              json(R"({"session_id":"s1","connector":"gh","timeout_secs":40})"));
  EXPECT_TRUE(connector_wait_params("s1", "gh", std::string("laptop")) ==
              json(R"({"session_id":"s1","connector":"gh","timeout_secs":40,"device":"laptop"})"));
  EXPECT_EQ(connected_text("GitHub", {"me@x", std::nullopt}), "Connected (me@x)");
  EXPECT_EQ(connected_text("GitHub", {"", std::nullopt}), "GitHub connected.");
}

TEST(ConnectStatesTest, TheTranscriptsConnectedWinsAndLocalStateOtherwise) {
  core::ConnectorCard card;
  card.session_id = "s1";
  EXPECT_EQ(effective_connect_status(card, nullptr), std::nullopt);
  const ConnectStatus waiting = ConnectWaiting{};
  const ConnectStatus cancelled = ConnectCancelled{};
  card.wait = core::ConnectorExpired{};
  EXPECT_EQ(effective_connect_status(card, nullptr), ConnectStatus(core::ConnectorExpired{}));
  // The same Expired card now shows Waiting: a user who clicked Connect again must not keep seeing
  // the old outcome.
  EXPECT_EQ(effective_connect_status(card, &waiting), waiting);
  card.wait = core::ConnectorConnected{"a", std::nullopt};
  EXPECT_EQ(effective_connect_status(card, &cancelled), ConnectStatus(core::ConnectorConnected{"a", std::nullopt}));
}

TEST(ConnectStatesTest, OutcomesOfTheNewestWaitCountAndCancelStopsMessages) {
  ConnectStates states;
  const uint64_t first = states.begin_wait("s1");
  // Same session, new generation: from here on `first` is superseded.
  const uint64_t second = states.begin_wait("s1");
  // The older wait's outcome is dropped.
  EXPECT_EQ(states.apply_outcome("s1", first, core::ConnectorExpired{}, "GitHub", true), std::nullopt);
  EXPECT_EQ(*states.find("s1"), ConnectStatus(ConnectWaiting{}));
  EXPECT_EQ(states.apply_outcome("s1", second, core::ConnectorConnected{"me", std::nullopt}, "GitHub", true),
            "I've connected GitHub (me). Please continue.");

  const uint64_t older_turn = states.begin_wait("s2");
  // With is_last false the state still becomes Connected, but no message goes to an agent whose
  // turn is already past.
  EXPECT_EQ(states.apply_outcome("s2", older_turn, core::ConnectorConnected{}, "Slack", false), std::nullopt);
  EXPECT_EQ(*states.find("s2"), ConnectStatus(core::ConnectorConnected{}));

  // An add_url means that a grant is still open, so telling the agent to continue would come too
  // early.
  const uint64_t grant = states.begin_wait("s3");
  EXPECT_EQ(states.apply_outcome("s3", grant, core::ConnectorConnected{std::nullopt, "https://g"}, "X", true),
            std::nullopt);

  const uint64_t plain = states.begin_wait("s4");
  EXPECT_EQ(states.apply_outcome("s4", plain, core::ConnectorConnected{}, "Notion", true),
            "I've connected Notion. Please continue.");

  // Cancelled: a late failure is dropped; a late connection shows, silently.
  const uint64_t w = states.begin_wait("s5");
  states.cancel("s5");
  // `w` is still the session's newest generation after cancel, so it is the Cancelled state that
  // drops this failure, not the generation check.
  EXPECT_EQ(states.apply_outcome("s5", w, core::ConnectorAuthorizationFailed{"x"}, "Y", true), std::nullopt);
  EXPECT_EQ(*states.find("s5"), ConnectStatus(ConnectCancelled{}));
  const uint64_t before = states.revision();
  EXPECT_EQ(states.apply_outcome("s5", w, core::ConnectorConnected{}, "Y", true), std::nullopt);
  EXPECT_EQ(*states.find("s5"), ConnectStatus(core::ConnectorConnected{}));
  EXPECT_GT(states.revision(), before);
}

}  // namespace
}  // namespace mirvane::desktop
