#include "core/serve/control/pairing_texts.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

TEST(PairingTexts, AcceptFindsExactlyOneRequest) {
  const std::vector<PendingPairRequest> pending = {
      {"Laptop", "pk-1", "AB12CD34"},
      {"Laptop", "pk-2", "EF56GH78"},
      {"Ärger-Box", "pk-3", "JK90LM12"},
  };
  struct Case {
    std::string query;
    std::string key;  // "" when it fails
    std::string error;
  };
  const std::vector<Case> cases = {
      {"EF56GH78", "pk-2", ""},  // by code, though two share the name
      {"pk-1", "pk-1", ""},
      {"ärger-box", "pk-3", ""},  // Unicode letter case
      {"ÄRGER-BOX", "pk-3", ""},
      {"laptop", "", "several devices are called laptop; accept by code"},
      {"ef56gh78", "", "no device named ef56gh78 is asking to connect (see `mirvane requests`)"},
      {"PK-1", "", "no device named PK-1 is asking to connect (see `mirvane requests`)"},
      {"", "", "no device named  is asking to connect (see `mirvane requests`)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    auto r = pairing_accept_match(c.query, pending);
    if (c.key.empty()) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().full(), c.error);
    } else {
      ASSERT_TRUE(r.ok()) << r.error().full();
      EXPECT_EQ(r.value(), c.key);
    }
  }
  EXPECT_FALSE(pairing_accept_match("Laptop", {}).ok());
}

TEST(PairingTexts, Replies) {
  EXPECT_EQ(pairing_requests_reply({}), "No device is asking to connect");
  EXPECT_EQ(pairing_requests_reply({{"Laptop", "pk-1", "AB12CD34"}, {"Box", "pk-2", "EF56GH78"}}),
            "Laptop  code AB12CD34\nBox  code EF56GH78");
  EXPECT_EQ(pairing_accept_reply("Laptop").value(), "Connected to Laptop");
  EXPECT_EQ(pairing_accept_reply(std::nullopt).error().full(), "that request is gone");
  EXPECT_EQ(pairing_invite_reply("K-123"),
            "K-123\n\nOn the other machine: mirvane pair <this code> (or paste it in its Settings → Devices). It "
            "works for 10 minutes.");
  EXPECT_TRUE(pairing_invite_reply("K-1", InviteReach::this_computer)
                  .ends_with("minutes.\n\nWarning: this machine has no network address another machine can reach, "
                             "only 127.0.0.1, so the code works only for another Mirvane home on this computer. "
                             "Connect to a network (or sign in, so the relay can carry the pairing) and run mirvane "
                             "invite again."));
  EXPECT_TRUE(pairing_invite_reply("K-1", InviteReach::nowhere)
                  .ends_with("minutes.\n\nWarning: the device port is not listening, so the code carries no "
                             "address and pairing with it will fail."));
}

}  // namespace
}  // namespace mirvane::core
