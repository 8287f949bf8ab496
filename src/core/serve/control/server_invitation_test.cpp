#include "core/serve/control/server_invitation.h"

#include <gtest/gtest.h>

namespace mirvane::core::remote {
namespace {

TEST(ServerInvitation, CompactFormAndRemoteScript) {
  std::string out = "x";
  server_invitation_write({"https://relay.example/r/", "acc \"1\"", "AB-12\n", -5}, out);
  EXPECT_EQ(out, R"(x{"server":"https://relay.example/r/","account_id":"acc \"1\"","code":"AB-12\n","expires_at":-5})");
  const std::string_view script = enroll_ssh_script();
  EXPECT_EQ(script.size(), 214u);
  EXPECT_FALSE(script.ends_with("\n"));
  EXPECT_TRUE(script.starts_with("export MIRVANE_HOME=\"$HOME/.mirvane\"\n"));
  EXPECT_TRUE(script.ends_with("exec \"$bin\" service enroll-ssh"));
}

Account account(std::string server, std::string account_id, std::string device_id) {
  Account a;
  a.server = std::move(server);
  a.credential.account_id = std::move(account_id);
  a.credential.device_id = std::move(device_id);
  a.credential.device_token = "t";
  a.host = true;
  return a;
}

TEST(ServerInvitation, EnrolmentChecks) {
  const std::optional<std::string> allowed;
  const std::optional<std::string> refused = std::string("sharing refused");
  const auto held = account("https://relay.example", "acc", "dev1");
  struct Case {
    std::optional<Account> held;
    std::string server, account_id;
    std::optional<std::string> sharing;
    std::string want;  // "" ok with the held record, "none" ok with none, else the error
  } cases[] = {
      {std::nullopt, "https://relay.example/", "acc", allowed, "none"},
      {std::nullopt, "https://relay.example/", "acc", refused, "sharing refused"},
      {held, "https://relay.example///", "acc", allowed, ""},
      {held, "https://relay.example", "acc", refused, "sharing refused"},
      {held, "http://relay.example", "acc", allowed, "this server is already linked to another account"},
      {held, "https://other.example", "acc", allowed, "this server is already linked to another account"},
      {held, "https://relay.example", "acc2", allowed, "this server is already linked to another account"},
  };
  for (const auto& c : cases) {
    auto got = enrolment_precheck(c.held, c.server, c.account_id, c.sharing);
    SCOPED_TRACE(c.server + " " + c.account_id);
    if (c.want.empty() || c.want == "none") {
      ASSERT_TRUE(got.ok()) << got.error().full();
      EXPECT_EQ(got.value().has_value(), c.want.empty());
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error().full(), c.want);
    }
  }

  // The signed-in device must not change between the checks.
  const auto other = account("https://relay.example", "acc", "dev2");
  const std::string changed = "the signed-in device changed while enrolling";
  struct Recheck {
    std::optional<Account> now, before;
    bool ok;
  } rechecks[] = {
      {std::nullopt, std::nullopt, true}, {held, held, true},   {held, std::nullopt, false},
      {std::nullopt, held, false},        {other, held, false},
  };
  for (const auto& r : rechecks) {
    auto s = enrolment_recheck(r.now, "https://relay.example", "acc", r.before, allowed);
    EXPECT_EQ(s.ok(), r.ok);
    if (!s.ok()) {
      EXPECT_EQ(s.error().full(), changed);
    }
  }
  EXPECT_EQ(enrolment_recheck(held, "https://relay.example", "acc", held, refused).error().full(),
            "sharing refused");
}

}  // namespace
}  // namespace mirvane::core::remote
