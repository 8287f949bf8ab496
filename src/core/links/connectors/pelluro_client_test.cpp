// The connector client against the connector-service stand-in, in custom
// mode on a loopback address.
#include "core/links/connectors/pelluro_catalog.h"
#include "core/links/connectors/pelluro_methods.h"
#include "core/links/connectors/pelluro_requests.h"
#include "pelluro_standin.h"
#include "run_async.h"
#include "scoped_env.h"
#include "temp_home.h"
#include "test_pki.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

namespace mirvane::core::pelluro {
namespace {

using ::testing::HasSubstr;
using A = codec::Array;
using O = codec::Object;
using testing::json;
using testing::json_at;

// Builds a connection record as the service would list it. The identity member is left out when no
// account name is given, so such records also exercise the case of a missing identity.
codec::Value conn(const std::string& id, const std::string& connector, const std::string& status = "connected",
                  const std::string& account = "") {
  codec::Value c(O{{"id", id}, {"external_user_id", "u1"}, {"connector", connector}, {"status", status}});
  if (!account.empty()) c.set("identity", O{{"account_name", account}});
  return c;
}

// The connector is the part of the name before the first dot, so "gmail.read" belongs to gmail.
// The description repeats the name, which lets the expected texts below be written by rule.
codec::Value tool(const std::string& name, bool read_only) {
  return O{{"name", name}, {"connector", name.substr(0, name.find('.'))}, {"read_only", read_only},
           {"description", "does " + name}, {"input_schema", O{{"type", "object"}}}};
}

class PelluroClient : public ::testing::Test {
 protected:
  testing::TempHome home_;
  testing::ScopedEnv env_;
  testing::PelluroStandIn svc_;

  void SetUp() override {
    // A value inherited from the surrounding shell would take precedence over the other cloud
    // addresses, so it is cleared first.
    env_.set("MIRVANE_CLOUD_PELLURO_URL", std::nullopt);
    // A fatal failure here keeps the test body from running, so the tests may rely on complete and
    // enabled custom settings.
    ASSERT_TRUE(pelluro_save_config({svc_.base(), "key-1", "u1", true}).ok());
  }
  // Valid only while the settings saved in SetUp are in place and enabled, because the result is
  // dereferenced without a check.
  RequestContext ctx() { return *pelluro_require_ready(); }
  // An agent method's reply as JSON text, or "error: <message>".
  std::string agent(const std::string& method, const char* params = "{}") {
    // The parsed value is dereferenced directly, so params has to be well-formed JSON. Errors
    // appear with their full text, which lets one string comparison cover both outcomes.
    auto r = testing::run_async(pelluro_agent_method(method, *codec::parse_value(params)));
    return r.ok() ? *codec::to_json(*r) : "error: " + r.error().full();
  }
  // The same text form for the settings page's methods, which go through a separate dispatcher
  // with its own list of names.
  std::string desktop(const std::string& method, const char* params = "{}") {
    auto r = testing::run_async(pelluro_desktop_method(method, *codec::parse_value(params)));
    return r.ok() ? *codec::to_json(*r) : "error: " + r.error().full();
  }
};

// With one connection per page, the two gmail records take two requests, the second carrying
// after=1. The github record is kept out by the connector in the query, so the result has 2
// entries and not 3.
TEST_F(PelluroClient, ListingFollowsCursorsUpToTenPages) {
  svc_.state(O{{"connections", A{conn("c1", "gmail"), conn("c2", "gmail"), conn("c3", "github")}},
               {"page_size", 1}});
  auto c = ctx();
  std::optional<std::string> gmail = std::string("gmail"), none;
  auto got = testing::run_async(pelluro_list_connections(c, gmail, none));
  ASSERT_TRUE(got.ok()) << got.error().full();
  ASSERT_EQ(got->size(), 2u);
  auto calls = svc_.calls("connections.list");
  ASSERT_EQ(calls.size(), 2u);  // the second page names no cursor
  EXPECT_EQ(json_at(calls[0], "query"), "external_user_id=u1&connector=gmail");
  EXPECT_EQ(json_at(calls[1], "query"), "external_user_id=u1&connector=gmail&after=1");
  const auto& first = calls[0];
  EXPECT_EQ(testing::PelluroStandIn::header(first, "authorization"), "Bearer key-1");
  EXPECT_EQ(testing::PelluroStandIn::header(first, "accept"), "application/json");
  EXPECT_EQ(testing::PelluroStandIn::header(first, "user-agent"), "Mirvane/0.1.44");
  // No device id may go along when the request identifies itself with the user's own key.
  EXPECT_EQ(testing::PelluroStandIn::header(first, "x-mirvane-device-id"), "");

  // A cursor that repeats is followed to the cap and no further.
  svc_.state(O{{"cursor", "same"}});
  // A cursor that never changes would keep the listing going for ever without a cap. Ten requests
  // bring 10 entries, and since the log still holds the 2 requests of the first listing, it then
  // counts 12.
  auto capped = testing::run_async(pelluro_list_connections(c, none, none));
  ASSERT_TRUE(capped.ok());
  EXPECT_EQ(capped->size(), 10u);
  EXPECT_EQ(svc_.calls("connections.list").size(), 12u);
}

// Each row scripts one catalogue reply and the message the caller must see. Text that is not JSON
// is reported with its status, and an error object gives its own code and message, with
// request_failed standing in when the code is missing or no string. In the last row "data" occurs
// twice and the later one counts, hence "ok 1".
TEST_F(PelluroClient, ReplyShapes) {
  struct {
    int status;
    const char* body;
    const char* content_type;
    const char* want;
  } cases[] = {
      {204, "", "application/json", "invalid_response: Pelluro returned HTTP 204 with non-JSON response."},
      {302, "<a href=x>moved</a>", "text/html", "invalid_response: Pelluro returned HTTP 302 with non-JSON response."},
      {502, "<html>bad gateway</html>", "text/html", "invalid_response: Pelluro returned HTTP 502 with non-JSON response."},
      {404, R"({"error":{}})", "application/json", "request_failed: Pelluro request failed."},
      {500, R"({"error":{"code":5,"message":"m"}})", "application/json", "request_failed: m"},
      {400, R"({"error":"plain"})", "application/json", "request_failed: Pelluro request failed."},
      {429, R"({"error":{"code":"rate_limited","message":"slow down","details":null}})", "application/json",
       "rate_limited: slow down\nToo many requests to Pelluro: wait a minute and retry."},
      {200, R"({"data":null})", "application/json", "Unexpected response format from Pelluro."},
      {200, R"({"data":[],"data":[{"name":"a","title":"A"}]})", "application/json", "ok 1"},
  };
  auto c = ctx();
  for (const auto& k : cases) {
    svc_.fail(O{{"route", "catalog"}, {"status", k.status}, {"body", k.body}, {"content_type", k.content_type}});
    std::optional<std::string> lang = std::string("en");
    auto r = testing::run_async(pelluro_fetch_catalog(c, lang));
    // Success is written as "ok" and the number of entries, so that good and bad replies fit the
    // same column of expected texts.
    std::string got = r.ok() ? "ok " + std::to_string(r->data.size()) : r.error().message();
    EXPECT_EQ(got, k.want) << k.status << " " << k.body;
  }
  // The head came, the body broke off: the status is kept and the empty
  // text is no JSON.
  svc_.fail(O{{"route", "catalog"}, {"status", 200}, {"body", R"({"data":[)"}, {"cut", true}});
  {
    std::optional<std::string> en = std::string("en");
    auto cut = testing::run_async(pelluro_fetch_catalog(c, en));
    // Status 200 alone does not make a success: the body has to arrive whole and parse as well.
    ASSERT_FALSE(cut.ok());
    EXPECT_EQ(cut.error().message(), "invalid_response: Pelluro returned HTTP 200 with non-JSON response.");
  }
  // Nothing listens: the transport error names the base URL.
  auto closed = pelluro_custom_target("http://127.0.0.1:1", "k", "u");
  std::optional<std::string> lang;
  auto r = testing::run_async(pelluro_fetch_catalog(*closed, lang));
  ASSERT_FALSE(r.ok());
  // The colon and space that end the expected text show that the transport's own reason follows
  // the address.
  EXPECT_THAT(r.error().message(), HasSubstr("Could not reach Pelluro (http://127.0.0.1:1): "));
  // A header value with a line break is refused before anything is sent.
  auto broken = pelluro_custom_target(svc_.base(), "k\nX: y", "u");
  auto h = testing::run_async(pelluro_fetch_catalog(*broken, lang));
  ASSERT_FALSE(h.ok());
  EXPECT_THAT(h.error().message(), HasSubstr("Could not reach Pelluro"));
  // The full text is checked as well as the message, because an error that quoted the refused
  // header would show the user's key.
  EXPECT_THAT(h.error().full(), ::testing::Not(HasSubstr("k\nX")));
}

// 1024 bytes repeated 71,680 times make 73,400,320, past the 67,108,864 bytes of 64 MiB. The case
// needs a code of its own, since blank or cut-off text would otherwise be reported as non-JSON and
// hide the real cause.
TEST_F(PelluroClient, AnAnswerPastTheLimitSaysSo) {
  // 70 MiB of JSON white space: longer than a reply may be.
  svc_.fail(O{{"route", "catalog"}, {"status", 200}, {"body", std::string(1024, ' ')}, {"repeat", 70 * 1024},
              {"content_type", "application/json"}});
  std::optional<std::string> lang = std::string("en");
  auto r = testing::run_async(pelluro_fetch_catalog(ctx(), lang));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "response_too_large: Pelluro's answer (HTTP 200) is larger than 64 MiB.");
}

// A custom server over https whose certificate a throwaway authority
// signed: trusted once SSL_CERT_FILE names that authority, refused before
// anything is sent under another one.
TEST(PelluroTls, CustomServerOverHttpsWithATestAuthority) {
  testing::TempHome home;
  testing::TempDir pki_dir;
  testing::TestPki pki(pki_dir.path());
  testing::ScopedEnv env;
  env.set("MIRVANE_CLOUD_PELLURO_URL", std::nullopt);
  // Cleared so that an inherited directory cannot supply further authorities besides the one file
  // named next.
  env.set("SSL_CERT_DIR", std::nullopt);
  env.set("SSL_CERT_FILE", pki.ca().string());
  testing::PelluroStandIn svc(pki.dir / "server.pem", pki.dir / "server.key");
  svc.state(O{{"catalog", O{{"data", A{O{{"name", "gmail"}, {"title", "Gmail"}}}}}},
              {"connections", A{conn("c1", "gmail")}}});
  ASSERT_TRUE(pelluro_save_config({svc.base(), "key-1", "u1", true}).ok());
  auto c = pelluro_require_ready();
  ASSERT_TRUE(c.ok()) << c.error().full();
  EXPECT_EQ(c->base_url, svc.base());

  // The settings and the context stay as they are and only the trusted authority changes, so a
  // refusal can have no other cause.
  env.set("SSL_CERT_FILE", (pki.dir / "other.pem").string());
  std::optional<std::string> lang = std::string("en");
  auto refused = testing::run_async(pelluro_fetch_catalog(*c, lang));
  ASSERT_FALSE(refused.ok());
  EXPECT_THAT(refused.error().message(), HasSubstr("Could not reach Pelluro (" + svc.base() + "): "));

  // The same context has to work again once the variable names the right authority, which shows
  // that the choice is not fixed by the first request.
  env.set("SSL_CERT_FILE", pki.ca().string());
  // Checked before the next request is made: an empty log means that the refused connection
  // carried no request and therefore no key.
  EXPECT_TRUE(svc.calls().empty());
  auto catalogue = testing::run_async(pelluro_fetch_catalog(*c, lang));
  ASSERT_TRUE(catalogue.ok()) << catalogue.error().full();
  EXPECT_EQ(catalogue->data.size(), 1u);
  std::optional<std::string> none;
  auto listed = testing::run_async(pelluro_list_connections(*c, none, none));
  ASSERT_TRUE(listed.ok()) << listed.error().full();
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(testing::PelluroStandIn::header(svc.calls("connections.list")[0], "authorization"), "Bearer key-1");
}

// Two gmail accounts force a choice, github has a single account, and slack is present only as
// revoked. Tools are scripted for c1 and g1 but not for c2, so the results also tell which account
// was asked.
TEST_F(PelluroClient, ToolsSearchDescribeAndCall) {
  svc_.state(O{{"connections", A{conn("c1", "gmail", "connected", "me@x"), conn("c2", "gmail", "connected", "work@x"),
                                 conn("g1", "github"), conn("r1", "slack", "revoked")}},
               {"tools", O{{"c1", A{tool("gmail.read", true), tool("gmail.send", false)}},
                           {"g1", A{tool("github.issues", true)}}}}});
  // Several accounts: no choice made for the agent, the write gate first.
  EXPECT_EQ(agent("connectors.call_read", R"({"name":" gmail.send "})"),
            "error: gmail.send can make changes (read_only: false). Confirm the exact change with the user, "
            "then use call_connector_write_tool (or --write).");
  // A read-only tool passes the write gate, and only then do the two accounts stop the call. The
  // message gives each id with its account name, so the agent can repeat the call with one of
  // them.
  EXPECT_EQ(agent("connectors.call_read", R"({"name":"gmail.read"})"),
            "error: Several gmail accounts are connected; pass connection_id: c1 (me@x), c2 (work@x).");
  // An id that matches no gmail account gets an error of its own and does not fall back to c1.
  EXPECT_EQ(agent("connectors.call_read", R"({"name":"gmail.read","connection_id":"zz"})"),
            "error: Connection zz is not a connected gmail account. Call list_connectors.");
  // The gate works in one direction: the write method also accepts a read-only tool. The id is
  // trimmed, and arguments that are an array and no object are replaced by an empty object,
  // visible as "input":{} in the request below.
  EXPECT_EQ(agent("connectors.call_write", R"({"name":"gmail.read","connection_id":" c1 ","arguments":[1]})"),
            R"({"connection_id":"c1","tool":"gmail.read","data":{"content":[{"type":"text","text":"{}"}],"tool":"gmail.read"}})");
  auto call = svc_.calls("tools.call").back();
  // The tool name stays whole in the path, connector prefix included, and the user id travels in
  // the body, which leaves the query empty.
  EXPECT_EQ(json_at(call, "path"), "/v1/connections/c1/tools/gmail.read/call");
  EXPECT_EQ(json_at(call, "query"), "");
  EXPECT_EQ(json_at(call, "body"), R"({"external_user_id":"u1","input":{}})");

  // The next three errors are kept apart because each asks for a different next step: a malformed
  // name, a tool the account does not have, and a connector without any connected account.
  EXPECT_EQ(agent("connectors.call_read", R"({"name":"nodot"})"),
            "error: Invalid tool name 'nodot'. Expected '<connector>.<tool>' from search_connector_tools.");
  EXPECT_EQ(agent("connectors.call_read", R"({"name":"gmail.nope","connection_id":"c1"})"),
            "error: Unknown tool 'gmail.nope'. Use search_connector_tools to find tool names.");
  EXPECT_EQ(agent("connectors.call_read", R"({"name":"notion.x"})"),
            "error: No connected notion account. Call connect_connector first.");

  // Describing needs no connection_id although two accounts match: it lists both for the call that
  // follows. The value of call_with depends on read_only, so false leads to the write method.
  std::string described = agent("connectors.describe_tool", R"({"name":"gmail.send"})");
  EXPECT_EQ(described,
            R"({"name":"gmail.send","connector":"gmail","read_only":false,"description":"does gmail.send",)"
            R"("input_schema":{"type":"object"},"call_with":"call_connector_write_tool","connections":[)"
            R"({"id":"c1","account":"me@x","workspace":null},{"id":"c2","account":"work@x","workspace":null}]})");

  // Merged search: the first account of each connector.
  EXPECT_EQ(agent("connectors.search_tools", R"({"limit":2,"offset":1})"),
            R"({"tools":[{"name":"gmail.send","connector":"gmail","read_only":false,"description":"does gmail.send"},)"
            R"({"name":"github.issues","connector":"github","read_only":true,"description":"does github.issues"}],)"
            R"("total":3,"next_offset":null})");
  // With a connector named, the search goes to the service with cleaned values: the query is
  // trimmed to "iss" and the limit of 0 is raised to 1, as the logged request shows.
  EXPECT_EQ(agent("connectors.search_tools", R"({"connector":"github","query":"  iss  ","limit":0})"),
            R"({"tools":[{"name":"github.issues","connector":"github","read_only":true,"description":"does github.issues"}],)"
            R"("total":1,"next_offset":null})");
  EXPECT_EQ(json_at(svc_.calls("tools.list").back(), "query"), "external_user_id=u1&query=iss&limit=1&offset=0");
  EXPECT_EQ(agent("connectors.search_tools", R"({"connector":"notion"})"),
            "error: No connected notion account. Call list_connectors, then connect_connector.");
}

// The connection list holds only the connected mailbox, while the available connectors keep slack
// too and mark it as not connected, since its one connection is revoked. A category or description
// missing from the catalogue comes out as an empty string.
TEST_F(PelluroClient, ListJoinsCatalogueAndConnections) {
  svc_.state(O{{"catalog", O{{"categories", A{O{{"name", "mail"}, {"title", "Mail"}}}},
                              {"data", A{O{{"name", "mailbox"}, {"title", "Mail Box"}, {"category", "mail"}},
                                         O{{"name", "slack"}, {"title", "Slack"}}}}}},
               {"connections", A{conn("c1", "mailbox", "connected", "me@x"), conn("r1", "slack", "revoked")}}});
  EXPECT_EQ(agent("connectors.list"),
            R"({"connections":[{"id":"c1","connector":"mailbox","title":"Mail Box","status":"connected",)"
            R"("account":"me@x","workspace":null,"needs_access":false}],"available_connectors":[)"
            R"({"name":"mailbox","title":"Mail Box","category":"mail","description":"","connected":true},)"
            R"({"name":"slack","title":"Slack","category":"","description":"","connected":false}]})");
  // This is the code pelluro_catalog_lang gives when the interface language is neither of its two
  // Chinese ones.
  EXPECT_EQ(json_at(svc_.calls("catalog").back(), "query"), "lang=en");
  // One half fails: the call fails, and the catalogue still fills the cache.
  svc_.state(O{{"catalog", O{{"data", A{O{{"name", "notion"}, {"title", "Notion Docs"}}}}}}});
  // The delay lets the catalogue arrive first. Without it the failure could cancel that half
  // before it had filled the cache, and the title check below would depend on timing.
  svc_.fail(O{{"route", "connections.list"}, {"status", 500}, {"body", R"({"error":{"code":"x","message":"y"}})"},
              {"delay", 1}});
  EXPECT_EQ(agent("connectors.list"), "error: x: y");
  // The built-in table has no entry for notion and splitting the name would give just "Notion", so
  // the longer title can only come from the cache.
  EXPECT_EQ(pelluro_connector_title("notion"), "Notion Docs");
  // Ten characters are enough to tell a reply that starts with the config from an "error: " text.
  EXPECT_EQ(desktop("connectors.overview").substr(0, 10), R"({"config":)");
}

// The half that fails first gives the error and the other half is
// cancelled: the call answers long before the slow half would.
TEST_F(PelluroClient, AFailedHalfCancelsTheSlowOne) {
  struct Case {
    const char* failing;
    const char* slow;
  };
  // Run both ways round, because code that waits for the halves in a fixed order would pass with
  // one of them and hang on the other.
  for (const Case& c : {Case{"catalog", "connections.list"}, Case{"connections.list", "catalog"}}) {
    SCOPED_TRACE(c.failing);
    // The delay exceeds the 30 seconds allowed below, so a call that waited for this half would
    // miss the limit, while a busy machine still has ample room.
    svc_.fail(O{{"route", c.slow}, {"delay", 50}});
    // The message carries the name of the failing route, so the comparison also proves which half
    // supplied the error.
    svc_.fail(O{{"route", c.failing}, {"status", 403},
                {"body", std::string(R"({"error":{"code":"forbidden","message":")") + c.failing + R"("}})"}});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(agent("connectors.list"), std::string("error: forbidden: ") + c.failing);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  }
}

// Follows a sign-in from start to end: connecting returns a link, waiting stays pending until the
// link is opened, and a later wait finds the connection. The order matters, because waiting by
// session id alone relies on what the connect call remembered.
TEST_F(PelluroClient, ConnectByTheLinkThenWait) {
  // The connector is trimmed to "gmail", whereas the blank return_url reaches the service
  // untouched, as the logged body shows.
  std::string card = agent("connectors.connect", R"({"connector":" gmail ","return_url":" "})");
  auto parsed = json(card);
  ASSERT_EQ(json_at(parsed, "session_id"), "s1") << card;
  // The title cache lasts as long as the process, so an earlier test may have filled it. The
  // expectation holds either way, since the built-in table has the same title.
  EXPECT_EQ(json_at(parsed, "title"), "Gmail");
  EXPECT_EQ(json_at(parsed, "avatar_url"), svc_.base() + "/connectors/gmail/avatar.svg");
  // The step spells out both the session and the connector, so an agent can carry on from this
  // reply alone.
  EXPECT_THAT(json_at(parsed, "next_step").as_string(),
              HasSubstr("call wait_for_connector with session_id \"s1\" and connector \"gmail\";"));
  EXPECT_EQ(json_at(svc_.calls("session.start").back(), "body"), R"({"external_user_id":"u1","return_url":" "})");

  // Not yet authorized: pending after the budget (0 counts as 1 s).
  EXPECT_EQ(json_at(json(agent("connectors.wait", R"({"session_id":"s1","timeout_secs":0})")), "status"), "pending");
  // The user follows the link in a browser.
  const std::string cmd = "curl -sfL -o /dev/null '" + json_at(parsed, "connect_url").as_string() + "'";
  // With -f curl fails on an HTTP error and with -L it follows redirects, so exit status 0 means
  // the link was followed through. The test needs curl on the search path.
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  // No connector is passed: it is looked up from the remembered session, whose id is trimmed
  // first. The unknown s9 below has nothing to look up and therefore has to name one.
  EXPECT_EQ(agent("connectors.wait", R"({"session_id":" s1 "})"),
            R"({"status":"connected","connector":"gmail","connection":{"id":"c-s1","connector":"gmail",)"
            R"("account":"user@example.com","workspace":null,"needs_access":false},"add_url":null,)"
            R"("next_step":"gmail is connected. Continue with the user's request."})");
  EXPECT_EQ(agent("connectors.wait", R"({"session_id":"s9"})"), "error: connector is required for unknown session s9");
  // By now c-s1 exists as a gmail connection, so naming github for it is a contradiction and is
  // reported instead of one value silently winning.
  EXPECT_EQ(agent("connectors.connect", R"({"connection_id":"c-s1","connector":"github"})"),
            "error: Connection c-s1 belongs to gmail, not github.");
  EXPECT_EQ(agent("connectors.connect", R"({"connector":"  "})"), "error: connector is required");
  // Removing the settings forgets the sessions.
  ASSERT_TRUE(pelluro_remove_config().ok());
  // Saved again so that the wait gets past the check for settings and reaches the session lookup,
  // which is what this step is about.
  ASSERT_TRUE(pelluro_save_config({svc_.base(), "key-1", "u1", true}).ok());
  EXPECT_EQ(agent("connectors.wait", R"({"session_id":"s1"})"), "error: connector is required for unknown session s1");
}

// The steps build on each other: agents are switched off midway while the settings page goes on
// working, and the removal comes last because the methods before it need the settings.
TEST_F(PelluroClient, SettingsMethods) {
  svc_.state(O{{"keys", A{"key-1", "key-2"}}, {"connections", A{conn("c1", "gmail")}},
               {"access", O{{"c1", O{{"add_url", "https://x/add"}, {"total", 2}, {"data", A{1, 2}}}}}}});
  // Method names are case-sensitive, and a name that agents may use, such as connectors.list, is
  // unknown to the settings page's dispatcher.
  EXPECT_EQ(desktop("connectors.Overview"), "error: unknown desktop connector method 'connectors.Overview'");
  EXPECT_EQ(desktop("connectors.list"), "error: unknown desktop connector method 'connectors.list'");
  EXPECT_EQ(desktop("connectors.test", R"({"api_key":" "})"), "error: Pelluro API key is required.");
  // The trailing slash disappears when the address is normalized, so it matches the saved origin
  // and the stored key can be used though none is passed.
  const std::string same = R"({"base_url":")" + svc_.base() + R"(/"})";
  EXPECT_EQ(desktop("connectors.admin_test", same.c_str()), R"({"connector_count":0})");
  EXPECT_EQ(json_at(svc_.calls("catalog").back(), "query"), "lang=en");
  // Only a JSON boolean is accepted: the string "false" counts as a missing value and is not
  // converted.
  EXPECT_EQ(desktop("connectors.set_enabled", R"({"enabled":"false"})"), "error: enabled is required");
  EXPECT_THAT(desktop("connectors.set_enabled", R"({"enabled":false})"), HasSubstr(R"("enabled":false)"));
  // Switched off for agents, still open to the settings page.
  EXPECT_EQ(agent("connectors.nope"), "error: Connectors are disabled. Enable Pelluro in Settings -> Integrations.");
  EXPECT_EQ(desktop("connectors.check", R"({"connection_id":"c1"})"), R"({"ok":true,"id":"c1"})");
  EXPECT_EQ(json_at(svc_.calls("connection.check").back(), "body"), R"({"external_user_id":"u1"})");
  // Without paging parameters the request goes out with page 1 and limit 20, and a next_page the
  // service did not send is returned as null.
  EXPECT_EQ(desktop("connectors.admin_access", R"({"connection_id":"c1"})"),
            R"({"add_url":"https://x/add","total":2,"next_page":null,"data":[1,2]})");
  EXPECT_EQ(json_at(svc_.calls("access").back(), "query"), "external_user_id=u1&page=1&limit=20");
  EXPECT_EQ(desktop("connectors.access", "{}"), "error: connection_id is required");
  // As a path segment ".." would move the delete request to a different address, so the id must be
  // refused beforehand. The empty log on the next line confirms that nothing was sent.
  EXPECT_EQ(desktop("connectors.disconnect", R"({"connection_id":".."})").substr(0, 7), "error: ");
  EXPECT_TRUE(svc_.calls("connection.delete").empty());
  EXPECT_THAT(desktop("connectors.disconnect", R"({"connection_id":"c1"})"), HasSubstr(R"("status":"revoked")"));
  EXPECT_EQ(desktop("connectors.remove"), "null");
  // The session id is missing too, but the absent settings are reported first.
  EXPECT_EQ(desktop("connectors.wait", "{}"), "error: Pelluro is not connected.");
  // The admin prefix alone does not decide: saving is refused to agents, while the overview is
  // not.
  EXPECT_TRUE(pelluro_refused_to_agents("connectors.admin_save"));
  EXPECT_FALSE(pelluro_refused_to_agents("connectors.admin_overview"));
}

}  // namespace
}  // namespace mirvane::core::pelluro
