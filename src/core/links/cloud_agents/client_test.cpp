/*
 * Checks the address and host rules, the error texts, the stored row and the settings methods,
 * down to exact messages and request counts. The storage and method tests each begin with their
 * own temporary home, and the network tests run a local service that replays prepared answers by
 * method and path and records requests. The settings methods are reached through call(), which
 * runs the coroutine to its end, so what was stored or requested can be inspected right after it.
 * Answers and recorded requests persist within a test, so later counts build on earlier steps.
 */
#include "core/links/cloud_agents/client.h"

#include "base/codec/parse.h"
#include "base/net/asio_names.h"
#include "brindlow_standin.h"
#include "core/links/cloud_agents/methods.h"
#include "core/model/db/integrations.h"
#include "core/model/paths.h"
#include "run_async.h"
#include "temp_home.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

namespace mirvane::core {
namespace {

namespace codec = base::codec;
using testing::BrindlowStandIn;
using testing::run_async;

TEST(BrindlowRules, BaseUrlIsCheckedAndNormalized) {
  struct Case {
    const char* input;
    const char* result;  // the normal form, or the error's message
    bool ok;
  };
  // The host is lowercased while the path keeps its case. "///" is empty once its slashes go, so
  // it gets the "required" text; "/v1" passes that test, loses its suffix and then fails to parse
  // as an empty address.
  const Case cases[] = {
      {"  https://10.0.0.5:443/api/v1/  ", "https://10.0.0.5/api", true},
      {"https://10.0.0.5:8443/", "https://10.0.0.5:8443", true},
      {"https://h.example/v1/v1", "https://h.example/v1", true},
      {"https://H.Example/Path/", "https://h.example/Path", true},
      {"http://localhost:8080/v1", "http://localhost:8080", true},
      {"http://[::1]:9/", "http://[::1]:9", true},
      {"///", "Brindlow Base URL is required.", false},
      {"   ", "Brindlow Base URL is required.", false},
      {"/v1", "Invalid Brindlow Base URL.", false},
      {"ftp://h.example", "Brindlow Base URL must start with https:// or http://.", false},
      {"https://user@h.example", "Brindlow Base URL must not include credentials, query parameters, or fragments.", false},
      {"https://:pw@h.example", "Brindlow Base URL must not include credentials, query parameters, or fragments.", false},
      {"https://h.example/?", "Brindlow Base URL must not include credentials, query parameters, or fragments.", false},
      {"https://h.example/#", "Brindlow Base URL must not include credentials, query parameters, or fragments.", false},
      {"http://203.0.113.9",
       "Brindlow Base URL must use HTTPS (HTTP is only allowed for localhost or private network addresses).", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto got = brindlow_validate_base_url(c.input);
    ASSERT_EQ(got.ok(), c.ok) << (got.ok() ? *got : got.error().full());
    // message() is the outermost context alone, so the parser's own detail does not matter for
    // "Invalid Brindlow Base URL."
    EXPECT_EQ(got.ok() ? *got : got.error().message(), c.result);
  }
}

TEST(BrindlowRules, PlainHttpOnlyToLocalAndPrivateHosts) {
  const std::pair<const char*, bool> cases[] = {
      {"http://localhost", true},      {"http://buildbox", true},       {"http://printer.local", true},
      {"http://127.0.0.1", true},      {"http://10.1.2.3", true},       {"http://172.31.0.1", true},
      {"http://192.168.1.5", true},    {"http://169.254.1.1", true},    {"http://100.64.0.1", true},
      {"http://[::1]", true},          {"http://[fd00::1]", true},      {"http://[fe80::1]", true},
      {"http://172.32.0.1", false},    {"http://100.128.0.1", false},   {"http://203.0.113.9", false},
      {"http://agents.example.com", false}, {"http://0.0.0.0", false}, {"http://[::ffff:127.0.0.1]", false},
  };
  for (const auto& [url, local] : cases) {
    SCOPED_TRACE(url);
    auto parsed = base::WebUrl::parse(url);
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(brindlow_is_local_host(*parsed), local);
  }
}

TEST(BrindlowRules, ConnectedAddressesCountMappedFormsAsTheirIpv4) {
  // inet_pton writes network byte order, as a real socket address holds it, so the byte swap in
  // the checked function is exercised too.
  auto v4 = [](const char* text) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, text, &a.sin_addr);
    return brindlow_is_local_address(reinterpret_cast<const sockaddr*>(&a), sizeof a);
  };
  auto v6 = [](const char* text) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    inet_pton(AF_INET6, text, &a.sin6_addr);
    return brindlow_is_local_address(reinterpret_cast<const sockaddr*>(&a), sizeof a);
  };
  EXPECT_TRUE(v4("127.0.0.2"));
  EXPECT_TRUE(v4("192.168.3.4"));
  EXPECT_FALSE(v4("8.8.8.8"));
  EXPECT_TRUE(v6("::1"));
  EXPECT_TRUE(v6("::ffff:10.0.0.1"));
  EXPECT_TRUE(v6("fd12::5"));
  EXPECT_FALSE(v6("::ffff:8.8.8.8"));
  EXPECT_FALSE(v6("2001:db8::1"));
}

TEST(BrindlowRules, ServiceErrorTexts) {
  // 1013 ASCII characters, well past the limit of 240. One byte is one character here, so
  // substr(0, 240) matches the cut: the 6 of the opening tag and 234 letters.
  const std::string html = "<html>" + std::string(1000, 'h') + "</html>";
  struct Case {
    uint16_t status;
    std::string body, text;
  };
  // In order: a code alone brings the status into the text, a message alone stands by itself, and
  // both are joined with a colon. The last three have no usable error object and fall back to the
  // HTTP status with the body, or to the status alone when the body is empty.
  const Case cases[] = {
      {401, R"({"error":{"code":"unauthorized","message":""}})", "Brindlow error (401, unauthorized)"},
      {401, R"({"error":{"message":"bad key"}})", "bad key"},
      {400, R"({"error":{"code":"quota","message":"out of credits"}})", "quota: out of credits"},
      {502, html, "Brindlow returned HTTP 502: " + html.substr(0, 240)},
      {500, "", "Brindlow returned HTTP 500"},
      {503, R"({"error":{}})", R"(Brindlow returned HTTP 503: {"error":{}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.substr(0, 40));
    EXPECT_EQ(brindlow_api_error(c.status, c.body).message(), c.text);
  }
}

TEST(BrindlowStorage, SavesSwitchesAndRemovesTheRow) {
  testing::TempHome home;
  // With no row yet, loading gives the default value and not an error.
  EXPECT_EQ(brindlow_load_config(), brindlow::StoredConfig{});
  auto off = brindlow_set_enabled(true);
  ASSERT_FALSE(off.ok());
  EXPECT_EQ(off.error().message(), "Brindlow is not configured yet.");
  {
    auto db = db_open_connection(app_db_path());
    ASSERT_TRUE(db.ok());
    auto row = db_get_integration(*db, "brindlow");
    ASSERT_TRUE(row.ok());
    EXPECT_FALSE(*row);  // the failed switch wrote nothing
  }
  ASSERT_TRUE(brindlow_save_config({"https://agents.example", "bk_key12345", true}).ok());
  // The row starts enabled, so false and then true each make a real change. Comparing the whole
  // config also shows that switching leaves address and key alone.
  for (bool flag : {false, true}) {
    auto c = brindlow_set_enabled(flag);
    ASSERT_TRUE(c.ok()) << c.error().full();
    EXPECT_EQ(c->enabled, flag);
    EXPECT_EQ(brindlow_load_config(), (brindlow::StoredConfig{"https://agents.example", "bk_key12345", flag}));
  }
  ASSERT_TRUE(brindlow_remove_config().ok());
  // Removing an absent row succeeds too, so a repeated removal needs no special handling by
  // callers.
  ASSERT_TRUE(brindlow_remove_config().ok());
  EXPECT_EQ(brindlow_load_config(), brindlow::StoredConfig{});
}

TEST(BrindlowStorage, ClientGettersSayWhatIsMissing) {
  testing::TempHome home;
  auto runs = brindlow_client_for_runs();
  ASSERT_FALSE(runs.ok());
  EXPECT_EQ(runs.error().message(),
            "Brindlow is not configured. Add Base URL and API Key in Settings → Integrations → Cloud Agent.");
  EXPECT_EQ(brindlow_settings_client().error().message(), "Brindlow is not configured.");
  // Complete but switched off: this gets past the configured check, so the next message must come
  // from the enabled flag.
  ASSERT_TRUE(brindlow_save_config({"https://agents.example", "k", false}).ok());
  EXPECT_EQ(brindlow_client_for_runs().error().message(),
            "Brindlow Cloud Agent is disabled in Settings → Integrations → Cloud Agent.");
  // The address is valid, so the refusal can come only from the key, which is empty once trimmed.
  auto blank_key = run_async([]() -> asio::awaitable<std::string> {
    auto c = brindlow_client("https://agents.example", "   ");
    co_return c.ok() ? std::string("built") : c.error().message();
  }());
  EXPECT_EQ(blank_key, "Brindlow API Key is required.");
}

// Runs one settings method on the runtime.
base::Result<codec::Value> call(std::string method, std::string params) {
  // value() expects success, so params must be well-formed JSON; wrong types inside it are for the
  // method to refuse.
  auto value = codec::parse(params).value();
  return run_async(brindlow_desktop_method(std::move(method), std::move(value)));
}

// Each character of ids becomes one agent. The page is JSON held in a JSON string, so its quotes
// need a backslash: "ab" yields {\"id\":\"a\"},{\"id\":\"b\"} inside "body". The cursor is pasted
// in unescaped and must not contain quotes or backslashes.
std::string agents_page(const std::string& ids, bool more, const std::string& cursor) {
  std::string list;
  for (char id : ids) list += std::string(list.empty() ? "" : ",") + "{\"id\":\"" + id + "\"}";
  return R"({"body":"{\"agents\":[)" + [&] {
    std::string escaped;
    for (char c : list) escaped += c == '"' ? std::string("\\\"") : std::string(1, c);
    return escaped;
  }() + R"(],\"has_more\":)" + (more ? "true" : "false") + R"(,\"next_cursor\":\")" + cursor +
         R"(\"}","content_type":"application/json"})";
}

TEST(BrindlowAgents, ListFollowsCursorsDropsRepeatsAndStopsAtTwentyPages) {
  testing::TempHome home;
  BrindlowStandIn service(home.root() / "standin");
  // Page one gives a and b with the cursor " c2 ", which has to be trimmed to reach the second
  // answer. Page two repeats b, adds c and claims more with an empty cursor, which ends the
  // paging: three agents from two requests.
  service.answer("GET /v1/agents", agents_page("ab", true, " c2 "));
  service.answer("GET /v1/agents?cursor=c2", agents_page("bc", true, ""));
  ASSERT_TRUE(brindlow_save_config({service.base(), "bk_key12345", true}).ok());
  auto o = call("brindlow.overview", "{}");
  ASSERT_TRUE(o.ok()) << o.error().full();
  // The first 20 characters end inside the second key, which pins the order of the members without
  // fixing the remaining ones.
  EXPECT_EQ(codec::to_json(*o->find("agents")).value().substr(0, 20), R"([{"id":"a","display_)");
  ASSERT_EQ(o->find("agents")->as_array().size(), 3u);
  EXPECT_EQ(o->find("agents")->as_array()[2].find("id")->as_string(), "c");
  EXPECT_TRUE(o->find("connected")->as_bool());
  auto requests = service.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer bk_key12345");
  EXPECT_EQ(requests[0].header("Accept"), "application/json");

  // A service that always has more is asked twenty times.
  service.answer("GET /v1/agents", agents_page("a", true, "again"));
  // The cursor leads back to the same answer, so only the page cap ends the loop. Recorded
  // requests add up: 2 from before and 20 now.
  service.answer("GET /v1/agents?cursor=again", agents_page("a", true, "again"));
  auto endless = call("brindlow.admin_overview", "{}");
  ASSERT_TRUE(endless.ok()) << endless.error().full();
  EXPECT_EQ(service.requests().size(), 2u + 20u);

  // "true" as a string does not page on; "data" is read without "agents".
  service.answer("GET /v1/agents",
                 R"({"body":"{\"data\":[{\"id\":\"d\"}],\"has_more\":\"true\",\"next_cursor\":\"x\"}"})");
  auto data = call("brindlow.overview", "{}");
  ASSERT_TRUE(data.ok()) << data.error().full();
  EXPECT_EQ(data->find("agents")->as_array().size(), 1u);
  // The 22 earlier requests plus one, so no second page was asked for.
  EXPECT_EQ(service.requests().size(), 23u);

  struct Bad {
    const char* reply;
    const char* message;
  };
  // In order: a body that is not JSON, an agent without an id, an object where a list is expected,
  // an error status, and a body over the limit. The middle two parse as JSON and fail only when
  // converted to agents.
  const Bad bad[] = {
      {R"({"body":"not json"})", "Brindlow returned an unexpected response for /v1/agents"},
      {R"({"body":"{\"agents\":[{\"name\":\"x\"}]}"})", "could not parse Brindlow agent list"},
      {R"({"body":"{\"agents\":{}}"})", "could not parse Brindlow agent list"},
      {R"({"status":401,"body":"{\"error\":{\"code\":\"unauthorized\"}}"})", "Brindlow error (401, unauthorized)"},
      // 17 MiB: past the list's limit.
      {R"({"size":17825792})", "Brindlow's answer for /v1/agents is larger than 16 MiB."},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.reply);
    // Replaces the previous answer for the same path, so each pass sees its own reply.
    service.answer("GET /v1/agents", b.reply);
    auto failed = call("brindlow.overview", "{}");
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message(), b.message);
  }
}

TEST(BrindlowMethods, SaveTestsTheConnectionBeforeStoring) {
  testing::TempHome home;
  BrindlowStandIn service(home.root() / "standin");
  service.answer("GET /v1/agents", agents_page("a", false, ""));

  // Nothing is stored yet, so no key can be filled in. The save must fail before the service is
  // contacted, which the empty request list confirms.
  auto no_key = call("brindlow.save", R"({"base_url":")" + service.base() + R"("})");
  ASSERT_FALSE(no_key.ok());
  EXPECT_EQ(no_key.error().message(), "Brindlow API Key is required.");
  EXPECT_TRUE(service.requests().empty());

  // The "/v1/" suffix and the spaces around the key must be gone from the stored row, and
  // "enabled" is kept as false even though the connection test succeeded.
  auto saved = call("brindlow.save", R"({"base_url":")" + service.base() + R"(/v1/","api_key":" bk_first123 ","enabled":false})");
  ASSERT_TRUE(saved.ok()) << saved.error().full();
  EXPECT_EQ(brindlow_load_config(), (brindlow::StoredConfig{service.base(), "bk_first123", false}));
  EXPECT_TRUE(saved->find("connected")->as_bool());
  // The reply may describe the key but must not contain it in full.
  EXPECT_EQ(codec::to_json(*saved).value().find("bk_first123"), std::string::npos);

  // No key given: the stored one, and no "enabled" turns it on.
  auto again = call("brindlow.admin_save", R"({"base_url":")" + service.base() + R"("})");
  ASSERT_TRUE(again.ok()) << again.error().full();
  EXPECT_EQ(brindlow_load_config(), (brindlow::StoredConfig{service.base(), "bk_first123", true}));
  EXPECT_EQ(service.requests().back().header("Authorization"), "Bearer bk_first123");

  // The stored key never goes to another origin.
  auto elsewhere = call("brindlow.save", R"({"base_url":"http://127.0.0.1:1"})");
  ASSERT_FALSE(elsewhere.ok());
  EXPECT_EQ(elsewhere.error().message(), "Brindlow API Key is required.");

  // A refused key and an unreachable service store nothing.
  service.answer("GET /v1/agents", R"({"status":401,"body":"{\"error\":{\"message\":\"bad key\"}}"})");
  auto refused = call("brindlow.save", R"({"base_url":")" + service.base() + R"(","api_key":"bk_other999"})");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), "bad key");
  // This time a key is given, so the call gets past the key check and fails while connecting.
  auto unreachable = call("brindlow.save", R"({"base_url":"http://127.0.0.1:1","api_key":"bk_other999"})");
  ASSERT_FALSE(unreachable.ok());
  EXPECT_EQ(unreachable.error().message(), "could not reach Brindlow at http://127.0.0.1:1");
  // Still the row written by brindlow.admin_save, after three failed saves.
  EXPECT_EQ(brindlow_load_config(), (brindlow::StoredConfig{service.base(), "bk_first123", true}));
}

TEST(BrindlowMethods, ConfigSwitchRemoveAndUnknownNames) {
  testing::TempHome home;
  auto removed = call("brindlow.remove", "{}");
  ASSERT_TRUE(removed.ok());
  // Removing with nothing stored succeeds and answers null.
  EXPECT_TRUE(removed->is_null());
  // Only a JSON boolean counts. The string "true" and a parameter list that is not an object get
  // the same refusal, before the stored config matters.
  EXPECT_EQ(call("brindlow.set_enabled", R"({"enabled":"true"})").error().message(), "enabled is required");
  EXPECT_EQ(call("brindlow.set_enabled", R"([true])").error().message(), "enabled is required");
  EXPECT_EQ(call("brindlow.set_enabled", R"({"enabled":true})").error().message(), "Brindlow is not configured yet.");
  // Method names are case-sensitive, and the message repeats the name as given, with any admin_
  // part.
  for (const char* name : {"brindlow.Save", "brindlow.list", "brindlow.admin_list"})
    EXPECT_EQ(call(name, "{}").error().message(), std::string("unknown desktop brindlow method '") + name + "'");

  // Switched off: the overview makes no request (the address answers nothing).
  ASSERT_TRUE(brindlow_save_config({"http://127.0.0.1:1", "bk_key12345", false}).ok());
  auto o = call("brindlow.overview", "{}");
  ASSERT_TRUE(o.ok()) << o.error().full();
  EXPECT_FALSE(o->find("connected")->as_bool());
  EXPECT_TRUE(o->find("agents")->as_array().empty());
  auto config = call("brindlow.admin_config", "{}");
  ASSERT_TRUE(config.ok());
  // The hint shows the first five and last four characters of "bk_key12345", with an ellipsis
  // between them. The text comparison also pins the order of the members.
  EXPECT_EQ(codec::to_json(*config).value(),
            R"({"configured":true,"enabled":false,"base_url":"http://127.0.0.1:1","has_api_key":true,"api_key_hint":"bk_ke…2345"})");
  // Success with an address that answers nothing shows that switching on does not need a reachable
  // service, unlike saving.
  auto on = call("brindlow.set_enabled", R"({"enabled":true})");
  ASSERT_TRUE(on.ok());
  EXPECT_TRUE(on->find("enabled")->as_bool());
}

}  // namespace
}  // namespace mirvane::core
