#include "core/links/policy/policy.h"

#include "base/files.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <vector>

namespace mirvane::core {
namespace {

namespace codec = base::codec;
namespace fs = std::filesystem;

codec::Value json(std::string_view text) { return codec::parse_value(text).value(); }

std::string stored() {
  auto text = base::read_file(automation_policy_path());
  return text.ok() ? *text : "<none>";
}

void store(std::string_view text) {
  fs::create_directories(automation_policy_path().parent_path());
  ASSERT_TRUE(base::write_file_atomic(automation_policy_path(), text).ok());
}

class AutomationPolicy : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(home_.home()); }
  testing::TempHome home_;
};

TEST_F(AutomationPolicy, FilesThatDoNotReadGiveTheDefaults) {
  EXPECT_EQ(automation_policy_load(), Policy{});
  const char* rejected[] = {
      "",
      "null",
      R"({"browser_use_enabled":"true"})",
      R"({"browser_use_enabled":null})",
      R"({"browser_use_enabled":true,"browser_use_enabled":true})",
      R"({"browser_use_enabled":true} x)",
      R"({"allowed_sites":[1]})",
      "[true,true,true,true,true,[],[],[],[],1]",
      "7",
  };
  // One that is there but does not read turns every use off, the headless
  // browser of a server build included: what it blocks is unknown.
  Policy off;
  off.headless_browser_enabled = false;
  for (const char* text : rejected) {
    SCOPED_TRACE(text);
    store(text);
    EXPECT_EQ(automation_policy_load(), off);
  }
  // Keys in any order, unknown ones skipped, lists as written; the array
  // form takes the fields in order.
  store(R"( {"blocked_sites":["a.example"],"zzz":{"x":1},"browser_use_enabled":true} )");
  Policy p = automation_policy_load();
  EXPECT_TRUE(p.browser_use_enabled);
  EXPECT_EQ(p.blocked_sites, std::vector<std::string>{"a.example"});
  store("[true,false,true]");
  p = automation_policy_load();
  EXPECT_TRUE(p.computer_use_enabled);
  EXPECT_TRUE(p.headless_browser_enabled);
  EXPECT_FALSE(p.browser_use_enabled);
}

TEST_F(AutomationPolicy, SiteOrigins) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"  Docs.Example.COM/path?q=1  ", "https://docs.example.com"},
      {"http://localhost:3000/app", "http://localhost:3000"},
      {"https://example.com:443/x", "https://example.com"},
      {"http://[::1]:8080/", "http://[::1]:8080"},
      // The root's dot names the same host.
      {"http://Example.COM.:8080/x", "http://example.com:8080"},
      {"example.com.", "https://example.com"},
      {"ftp://example.com", std::nullopt},
      {"   ", std::nullopt},
      {"example.com/?next=https://other.example", std::nullopt},
  };
  for (const auto& [site, origin] : cases) EXPECT_EQ(site_origin(site), origin) << site;
}

TEST_F(AutomationPolicy, UpdatesApplySwitchesThenActionsAndSaveTheLayout) {
  auto saved = automation_policy_update(json(R"({"browser_use_enabled":true,"allow_site":"A.example/x",
      "block_site":"a.example","allow_app":"com.Apple.Notes","computer_auto_allow_apps":"yes","other":1})"));
  ASSERT_TRUE(saved.ok()) << saved.error().full();
  EXPECT_EQ(stored(),
            "{\n"
            "  \"computer_use_enabled\": false,\n"
            "  \"browser_use_enabled\": true,\n"
            "  \"headless_browser_enabled\": false,\n"
            "  \"browser_auto_allow_sites\": false,\n"
            "  \"computer_auto_allow_apps\": false,\n"
            "  \"allowed_sites\": [],\n"
            "  \"blocked_sites\": [\n"
            "    \"https://a.example\"\n"
            "  ],\n"
            "  \"allowed_apps\": [\n"
            "    \"com.Apple.Notes\"\n"
            "  ],\n"
            "  \"blocked_apps\": []\n"
            "}");
  // The same app in other letters stays once, in its first spelling; a
  // revoke in capitals with spaces removes it.
  ASSERT_TRUE(automation_policy_update(json(R"({"allow_app":"com.apple.notes"})")).ok());
  EXPECT_EQ(automation_policy_load().allowed_apps, std::vector<std::string>{"com.Apple.Notes"});
  ASSERT_TRUE(automation_policy_update(json(R"({"revoke_app":"  COM.APPLE.NOTES "})")).ok());
  EXPECT_TRUE(automation_policy_load().allowed_apps.empty());
  // A hand-written bare host is normalised by the next save, repeats go.
  store(R"({"allowed_sites":["b.example","https://b.example","http://c.example:80"]})");
  ASSERT_TRUE(automation_policy_update(json("[]")).ok());
  EXPECT_EQ(automation_policy_load().allowed_sites,
            (std::vector<std::string>{"https://b.example", "http://c.example"}));
}

// A stored file that is there but does not read is never written over (it
// would come back as the defaults, every blocked site unblocked): the
// update fails naming the file and leaves it as it was.
TEST_F(AutomationPolicy, AStoredFileThatDoesNotReadIsNeverReplaced) {
  const std::string refused = automation_policy_path().string() +
                              " does not read as an automation policy, so it was not changed. Fix or remove the "
                              "file, then try again.";
  const std::string broken = R"({"blocked_sites":["https://evil.example"],)";
  store(broken);
  auto update = automation_policy_update(json(R"({"headless_browser_enabled":true})"));
  ASSERT_FALSE(update.ok());
  EXPECT_EQ(update.error().message(), refused);
  EXPECT_FALSE(update.error().causes().empty());
  EXPECT_EQ(stored(), broken);
  for (const auto& e : fs::directory_iterator(home_.home()))
    EXPECT_FALSE(e.path().filename().string().starts_with("automation.json.bad-")) << e.path();
  // One that cannot be read at all: a folder in its place.
  fs::remove(automation_policy_path());
  fs::create_directory(automation_policy_path());
  update = automation_policy_update(json(R"({"browser_use_enabled":true})"));
  ASSERT_FALSE(update.ok());
  EXPECT_EQ(update.error().message(), refused);
  EXPECT_TRUE(fs::is_directory(automation_policy_path()));
  // Once it is gone, updates are written again.
  fs::remove(automation_policy_path());
  ASSERT_TRUE(automation_policy_update(json(R"({"browser_use_enabled":true})")).ok());
  EXPECT_TRUE(automation_policy_load().browser_use_enabled);
  // Without a home folder the update fails with the writer's error.
  fs::remove_all(home_.home());
  EXPECT_FALSE(automation_policy_update(json(R"({"browser_use_enabled":false})")).ok());
}

// A hand-written bare host in the blocked list blocks the https origin it
// stands for, port and all, before any save has rewritten it.
TEST_F(AutomationPolicy, ABareHostInTheBlockedListBlocksItsHttpsOrigin) {
  store(R"({"blocked_sites":["127.0.0.1:8802"," Docs.Example.COM/x ","ftp://x.example","https://127.0.0.1:8802"],
            "browser_auto_allow_sites":true})");
  EXPECT_EQ(automation_blocked_origins(automation_policy_load()),
            (std::vector<std::string>{"https://127.0.0.1:8802", "https://docs.example.com"}));
  const std::pair<const char*, bool> cases[] = {
      {"https://127.0.0.1:8802/form", true},
      {"127.0.0.1:8802", true},
      {"https://docs.example.com/page?q=1", true},
      {"http://127.0.0.1:8802/", false},
      {"https://127.0.0.1:8803/", false},
      {"https://other.example.com/", false},
  };
  for (const auto& [site, blocked] : cases) {
    EXPECT_EQ(automation_site_blocked(site), blocked) << site;
    EXPECT_EQ(automation_site_allowed("S", site), !blocked) << site;
  }
}

// A connection's destination, host and port with no scheme, is blocked when
// either origin it could carry is: the same entries, read the same way.
TEST_F(AutomationPolicy, AConnectionIsBlockedWhenAnOriginItCanCarryIs) {
  store(R"({"blocked_sites":["docs.example.com","http://127.0.0.1:8802","http://[::1]:9000","HTTP://Mixed.Example"]})");
  const struct {
    const char* host;
    uint16_t port;
    bool blocked;
  } cases[] = {
      {"docs.example.com", 443, true},   // the bare host's https origin
      {"docs.example.com", 80, false},
      {"docs.example.com", 8443, false},
      {"docs.example.com.", 443, true},  // the same host, the root's dot written
      {"127.0.0.1", 8802, true},
      {"127.0.0.1", 8803, false},
      {"127.0.0.2", 8802, false},
      {"[::1]", 9000, true},
      {"[::1]", 9001, false},
      {"mixed.example", 80, true},
      {"mixed.example", 443, false},
      {"other.example", 443, false},
      // Not written as an address writes a host: refused whatever it names.
      {"Docs.Example.com", 443, true},
      {"::1", 9001, true},
      {"a.example/b", 80, true},
      {"x@other.example", 80, true},
      {"", 80, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(automation_endpoint_blocked(c.host, c.port), c.blocked) << c.host << ":" << c.port;
  // Read afresh: an unblocked site is reachable at once.
  store(R"({"blocked_sites":[]})");
  EXPECT_FALSE(automation_endpoint_blocked("docs.example.com", 443));
  // A file that does not read may block anything: every destination and
  // every site is refused until it reads again, grants or not.
  automation_grant_site("S", "https://granted.example");
  for (const char* text : {R"({"blocked_sites":"docs.example.com"})", "{"}) {
    SCOPED_TRACE(text);
    store(text);
    EXPECT_TRUE(automation_endpoint_blocked("docs.example.com", 443));
    EXPECT_TRUE(automation_endpoint_blocked("127.0.0.1", 8803));
    EXPECT_TRUE(automation_site_blocked("https://other.example/"));
    EXPECT_FALSE(automation_site_allowed("S", "https://granted.example"));
  }
  store(R"({"blocked_sites":[]})");
  EXPECT_TRUE(automation_site_allowed("S", "https://granted.example"));
  automation_forget_session("S");
}

TEST_F(AutomationPolicy, ConcurrentUpdatesKeepEveryChange) {
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([i] { (void)automation_policy_update(json(R"({"allow_site":"s)" + std::to_string(i) + R"(.example"})")); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(automation_policy_load().allowed_sites.size(), 8u);
}

TEST_F(AutomationPolicy, SessionGrants) {
  store(R"({"allowed_sites":["https://b.example"],"blocked_sites":["https://x.example"],
            "browser_auto_allow_sites":false})");
  automation_grant_site("S1", "a.example");
  automation_grant_site("S1", "https://b.example/page");
  automation_grant_site("S1", "ftp://ignored.example");
  EXPECT_EQ(automation_policy_for_session("S1"), (std::vector<std::string>{"https://a.example", "https://b.example"}));
  EXPECT_EQ(automation_policy_for_session("s1"), std::vector<std::string>{"https://b.example"});
  EXPECT_TRUE(automation_site_allowed("S1", "https://a.example/x"));
  EXPECT_FALSE(automation_site_allowed("default", "a.example"));
  EXPECT_TRUE(automation_site_blocked("x.example"));
  automation_grant_site("S1", "x.example");
  EXPECT_FALSE(automation_site_allowed("S1", "x.example"));
  // Auto-allow lets any site through but a blocked one.
  store(R"({"browser_auto_allow_sites":true,"blocked_sites":["https://x.example"]})");
  EXPECT_TRUE(automation_site_allowed("other", "new.example"));
  EXPECT_FALSE(automation_site_allowed("other", "x.example"));

  automation_grant_app("S1", " Com.Example.App ");
  automation_grant_app("S2", "com.example.app");
  EXPECT_TRUE(automation_app_granted("S1", "COM.EXAMPLE.APP"));
  automation_forget_session("S1");
  EXPECT_FALSE(automation_app_granted("S1", "com.example.app"));
  EXPECT_TRUE(automation_policy_for_session("S1").empty());
  EXPECT_TRUE(automation_app_granted("S2", "com.example.app"));
  automation_forget_session("S2");
}

}  // namespace
}  // namespace mirvane::core
