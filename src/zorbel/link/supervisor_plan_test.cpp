#include "zorbel/link/supervisor_plan.h"

#include <gtest/gtest.h>

namespace zorbel {
namespace {

HubLink hub(const std::string& url, const std::string& access = "ask") {
  HubLink h;
  h.url = url;
  h.access = stored_access_level(access);
  return h;
}

std::vector<std::string> urls(const std::vector<HubLink>& hubs) {
  std::vector<std::string> out;
  for (const auto& h : hubs) out.push_back(h.url);
  return out;
}

TEST(SupervisorPlan, StopsWhatChangedAndStartsWhatIsMissing) {
  using Running = std::map<std::string, HubLink>;
  HubLink a = hub("wss://a"), b = hub("wss://b");
  HubLink a_full = hub("wss://a", "full");
  struct Case {
    const char* what;
    Running running;
    std::vector<HubLink> hubs;
    std::vector<std::string> stop, start;
  } cases[] = {
      {"first pass", {}, {a, b}, {}, {"wss://a", "wss://b"}},
      {"unchanged", {{a.url, a}, {b.url, b}}, {a, b}, {}, {}},
      {"reordered", {{a.url, a}, {b.url, b}}, {b, a}, {}, {}},
      {"a field changed", {{a.url, a}}, {a_full}, {"wss://a"}, {"wss://a"}},
      {"removed", {{a.url, a}, {b.url, b}}, {b}, {"wss://a"}, {}},
      {"all removed", {{a.url, a}, {b.url, b}}, {}, {"wss://a", "wss://b"}, {}},
      {"url changed", {{a.url, a}}, {hub("wss://a2")}, {"wss://a"}, {"wss://a2"}},
      {"same url twice: the first starts", {}, {a, a_full}, {}, {"wss://a"}},
      {"the second of one url changes", {{a.url, a}}, {a, hub("wss://a", "edit")}, {}, {}},
      {"the first of one url leaves", {{a.url, a}}, {a_full}, {"wss://a"}, {"wss://a"}},
  };
  for (const auto& c : cases) {
    auto plan = supervisor_plan(c.running, c.hubs, Brand{});
    EXPECT_EQ(plan.stop, c.stop) << c.what;
    EXPECT_EQ(urls(plan.start), c.start) << c.what;
    EXPECT_TRUE(plan.refused.empty()) << c.what;
  }
  // The second of one URL takes over once the first is gone.
  auto plan = supervisor_plan({{a.url, a}}, {a_full}, Brand{});
  ASSERT_EQ(plan.start.size(), 1u);
  EXPECT_EQ(plan.start[0].access, AccessLevel::full);
}

TEST(SupervisorPlan, TheBrandsListOfHubs) {
  Brand brand;
  brand.allowed_hubs = std::vector<std::string>{" https://hub.example/ ", "wss://exact"};
  auto plan = supervisor_plan({}, {hub("https://hub.example/team"), hub("https://hub.example"),
                                   hub("https://hub.example.evil"), hub("wss://exact/"),
                                   hub("wss://other")},
                              brand);
  EXPECT_EQ(urls(plan.start),
            (std::vector<std::string>{"https://hub.example/team", "https://hub.example",
                                      "wss://exact/"}));
  EXPECT_EQ(plan.refused, (std::vector<std::string>{"https://hub.example.evil", "wss://other"}));
  Brand none;
  none.allowed_hubs = std::vector<std::string>{};
  EXPECT_EQ(supervisor_plan({}, {hub("wss://a")}, none).refused,
            std::vector<std::string>{"wss://a"});
}

}  // namespace
}  // namespace zorbel
