#include "zorbel/session/caller.h"

#include "session_fixture.h"
#include "zorbel/brand.h"
#include "zorbel/calls/link_access.h"
#include "zorbel/calls/request_origin.h"
#include "zorbel/session/methods.h"
#include "zorbel/session/sweep.h"

#include "run_async.h"

#include <gtest/gtest.h>

namespace zorbel {
namespace {

const std::string kHubA = "https://hub-a.example";
const std::string kHubB = "https://hub-b.example";

TEST(SessionVisibility, TruthTable) {
  struct Row {
    CallerIdentity caller;
    std::string origin, visibility;
    bool visible;
  };
  const Row rows[] = {
      {CallerIdentity::local(), "local", "shared", true},
      {CallerIdentity::local(), "local", "local", true},
      {CallerIdentity::local(), kHubA, "shared", true},
      {CallerIdentity::hub(kHubA, true), kHubA, "shared", true},
      {CallerIdentity::hub(kHubA, false), kHubA, "shared", true},
      {CallerIdentity::hub(kHubA, true), kHubA, "local", false},
      {CallerIdentity::hub(kHubA, true), "local", "shared", true},
      {CallerIdentity::hub(kHubA, false), "local", "shared", false},
      {CallerIdentity::hub(kHubA, true), "local", "local", false},
      {CallerIdentity::hub(kHubB, true), kHubA, "shared", false},
      {CallerIdentity::hub(kHubB, false), kHubA, "shared", false},
      {CallerIdentity::hub(kHubA + "/", true), kHubA, "shared", false},  // byte for byte
  };
  for (const auto& r : rows) {
    SessionMeta m;
    m.origin = r.origin;
    m.visibility = r.visibility;
    EXPECT_EQ(session_visible_to(r.caller, m), r.visible)
        << caller_origin_text(r.caller) << " share_local=" << r.caller.share_local << " origin "
        << r.origin << " visibility " << r.visibility;
  }
}

TEST(SessionVisibility, HubSettingsFollowTheLinkOrTheDefault) {
  Config c;
  HubLink on;
  on.url = kHubA;
  on.instructions = true;
  on.isolated_agents = false;
  c.hubs.push_back(on);
  EXPECT_TRUE(caller_may_send_instructions(CallerIdentity::local(), c));
  EXPECT_TRUE(caller_may_send_instructions(CallerIdentity::hub(" " + kHubA + "//", false), c));
  EXPECT_FALSE(caller_may_send_instructions(CallerIdentity::hub(kHubB, false), c));
  EXPECT_FALSE(hub_isolated_agents(c, kHubA));
}

// A host that lets hubs send instructions by default lets a hub without its
// own setting send them, as the request check does.
TEST(SessionVisibility, InstructionsFollowTheHostDefault) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Brand brand;
        brand.instructions_default = true;
        if (!zorbel_set_brand(brand).ok()) std::_Exit(2);
        Config c;
        HubLink off;
        off.url = kHubA;
        off.instructions = false;
        c.hubs.push_back(off);
        RequestOrigin unset_origin = RequestOrigin::from_hub(kHubB, false);
        const bool unset = caller_may_send_instructions(CallerIdentity::hub(kHubB, false), c);
        const bool request_check = caller_instructions_allowed(c, unset_origin);
        const bool own = caller_may_send_instructions(CallerIdentity::hub(kHubA, false), c);
        std::_Exit(unset && request_check && !own ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

struct ResolveTest : ::testing::Test, mirvane::testing::SessionFixture {
  void TearDown() override {
    if (state) mirvane::testing::run_async(sessions_stop_all(state));
  }
};

TEST_F(ResolveTest, HiddenSessionsLookLikeMissingOnes) {
  open(config_with_fake());
  CreateParams p;
  p.agent = "fake";
  p.cwd = work;
  p.visibility = "local";
  p.name = "mine";
  auto local = session_create(state, p);
  ASSERT_TRUE(local.ok()) << local.error().full();
  const auto hub = CallerIdentity::hub(kHubA, true);
  auto hidden = session_resolve_visible(*state, local->id, hub);
  ASSERT_FALSE(hidden.ok());
  EXPECT_EQ(hidden.error().full(), "no session `" + local->id + "`");
  EXPECT_EQ(session_resolve_visible(*state, "nothing", hub).error().full(), "no session `nothing`");
  EXPECT_EQ(*session_resolve_visible(*state, "mine", CallerIdentity::local()), local->id);
  EXPECT_TRUE(session_hidden_from(*state, "mine", CallerIdentity::local()));  // ids only
  EXPECT_FALSE(session_hidden_from(*state, local->id, CallerIdentity::local()));
}

TEST_F(ResolveTest, IdsThenNamesThenUniquePrefixesOfFourBytes) {
  open(config_with_fake());
  auto a = create();
  auto b = create();
  // A session named like another's id loses to the id.
  ASSERT_TRUE(session_configure(*state, b.id, ConfigureParams{{}, {}, {}, "alias"}).ok());
  EXPECT_EQ(session_resolve_id(*state, a.id), a.id);
  EXPECT_EQ(session_resolve_id(*state, "alias"), b.id);
  EXPECT_EQ(session_resolve_id(*state, a.id.substr(0, 3)), std::nullopt);
  if (a.id.substr(0, 4) != b.id.substr(0, 4)) {
    EXPECT_EQ(session_resolve_id(*state, a.id.substr(0, 4)), a.id);
  }
  EXPECT_EQ(session_resolve_id(*state, ""), std::nullopt);  // begins every id: ambiguous
  EXPECT_EQ(session_lookup(*state, "zz").error().full(), "no session `zz`");
  session_suspend(*state, "not-there");  // ignored
  EXPECT_EQ(sessions_count_live(*state), 0u);
}

}  // namespace
}  // namespace zorbel
