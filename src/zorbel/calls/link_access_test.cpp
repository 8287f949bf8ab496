#include "zorbel/calls/link_access.h"

#include "zorbel/hub_lookup.h"
#include "zorbel/calls/tool_checks.h"

#include <gtest/gtest.h>

namespace zorbel {
namespace {

Config with_hubs() {
  Config c;
  c.hubs.push_back({.url = "wss://full", .access = AccessLevel::full});
  c.hubs.push_back({.url = "wss://edit", .access = AccessLevel::edit, .app_name = "App"});
  c.hubs.push_back({.url = "wss://ask", .access = AccessLevel::ask, .instructions = true});
  c.hubs.push_back({.url = "wss://ro", .access = AccessLevel::read_only, .computer_use = true});
  c.hubs.push_back({.url = "wss://cap", .access = stored_access_level("Full")});
  return c;
}

RequestOrigin hub(const char* url) { return RequestOrigin::from_hub(url, false); }

TEST(LinkAccess, MethodGatesByLevel) {
  Config c = with_hubs();
  struct Case {
    const char* hub;
    const char* method;
    const char* refusal;  // nullptr: allowed
  };
  const char* ell = "\xE2\x80\xA6";
  std::vector<Case> cases = {
      {"wss://full", "exec", nullptr},
      {"wss://edit", "fs.write", nullptr},
      {"wss://edit", "fs.edit", nullptr},
      {"wss://edit", "exec", "`exec` needs a link with more access than `edit`"},
      {"wss://ask", "fs.read", nullptr},
      {"wss://ask", "fs.write", "`fs.write` needs a link with more access than `ask`"},
      {"wss://ro", "fs.read", nullptr},
      {"wss://ro", "fs.write", "`fs.write` needs a link with more access than `read_only`"},
      {"wss://cap", "fs.write", "`fs.write` needs a link with more access than `read_only`"},
      {"wss://full/ ", "session.upload_file", nullptr},
  };
  for (const auto& k : cases) {
    auto r = link_access_allows(c, hub(k.hub), k.method);
    if (!k.refusal) {
      EXPECT_TRUE(r.ok()) << k.hub << " " << k.method;
    } else {
      ASSERT_FALSE(r.ok()) << k.hub << " " << k.method;
      EXPECT_EQ(r.error().message(),
                std::string(k.refusal) + " (zorbel connect " + ell + " --access)");
    }
  }
  EXPECT_TRUE(link_access_allows(c, RequestOrigin::local(), "exec").ok());
}

TEST(LinkAccess, AHubWithoutAnEntryIsRefusedOutright) {
  Config c = with_hubs();
  EXPECT_FALSE(hub_link_refusal(c, RequestOrigin::local()));
  EXPECT_FALSE(hub_link_refusal(c, hub("wss://ask///")));
  auto refused = hub_link_refusal(c, hub("wss://gone"));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->message(),
            "hub `wss://gone` is not linked to this machine (zorbel connect \xE2\x80\xA6)");
  // Even reading files, which any linked hub may do.
  EXPECT_FALSE(link_access_allows(c, hub("wss://gone"), "fs.read").ok());
  // Only the caller's side is normalised.
  Config slash;
  slash.hubs.push_back({.url = "wss://s/"});
  EXPECT_TRUE(hub_link_refusal(slash, hub("wss://s/")));
}

TEST(LinkAccess, HubSessionsNeverGetMoreThanTheLinksLevel) {
  Config c = with_hubs();
  struct Case {
    const char* hub;
    const char* asked;
    const char* got;
  };
  for (const Case& k : {Case{"wss://ask", "full", "ask"}, Case{"wss://ask", "edit", "ask"},
                        Case{"wss://ask", "read_only", "read_only"},
                        Case{"wss://edit", "full", "edit"}, Case{"wss://full", "full", "full"},
                        Case{"wss://cap", "ask", "read_only"},
                        Case{"wss://cap", "read_only", "read_only"},
                        Case{"wss://ask", "bogus", "bogus"}}) {
    EXPECT_EQ(access_bounded_for_origin(c, hub(k.hub), k.asked), k.got) << k.hub << " " << k.asked;
  }
  EXPECT_EQ(access_bounded_for_origin(c, RequestOrigin::local(), "full"), "full");
}

TEST(LinkAccess, SwitchesAppNameAndUpdateWait) {
  Config c = with_hubs();
  EXPECT_EQ(link_app_name(c, hub("wss://edit")), std::optional<std::string>("App"));
  EXPECT_EQ(link_app_name(c, hub("wss://full")), std::nullopt);
  EXPECT_EQ(link_app_name(c, RequestOrigin::local()), std::nullopt);
  EXPECT_TRUE(caller_instructions_allowed(c, RequestOrigin::local()));
  EXPECT_TRUE(caller_instructions_allowed(c, hub("wss://ask")));
  EXPECT_FALSE(caller_instructions_allowed(c, hub("wss://full")));
  EXPECT_FALSE(update_wait_required(c, RequestOrigin::local(), false));
  EXPECT_TRUE(update_wait_required(c, RequestOrigin::local(), true));
  EXPECT_FALSE(update_wait_required(c, hub("wss://full"), false));
  EXPECT_TRUE(update_wait_required(c, hub("wss://edit"), false));
  EXPECT_TRUE(update_wait_required(c, hub("wss://none"), false));
  auto tools = tools_visible_to(c, hub("wss://full"), {"browser_open", "computer_click"});
  EXPECT_EQ(tools, (std::vector<std::string>{"read", "write", "edit", "exec", "browser_open"}));
  tools = tools_visible_to(c, hub("wss://ro"), {"computer_click"});
  EXPECT_EQ(tools.back(), "computer_click");
  EXPECT_EQ(tools_visible_to(c, RequestOrigin::local(), {"computer_click"}).size(), 5u);
}

TEST(LinkAccess, DecisionWords) {
  using D = ApprovalDecision;
  for (const char* w : {"allow", "yes", "accept", "allow_once"})
    EXPECT_EQ(approval_decision_parse(w), D::allow) << w;
  for (const char* w : {"always", "allow_always", "allow_session"})
    EXPECT_EQ(approval_decision_parse(w), D::allow_session) << w;
  for (const char* w : {"deny", "no", "reject", "decline"})
    EXPECT_EQ(approval_decision_parse(w), D::deny) << w;
  for (const char* w : {"Allow", "", "maybe", "allow "}) EXPECT_EQ(approval_decision_parse(w), std::nullopt) << w;
}

}  // namespace
}  // namespace zorbel
