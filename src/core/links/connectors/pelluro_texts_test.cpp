/*
 * Pins the exact strings that the connector layer shows: labels, titles, error texts, key hints,
 * tool summaries and icon paths, plus the table that maps a session to its connector. Most tests
 * walk a table of inputs and compare whole strings, so a change of wording in the code has to be
 * made here too. The catalog cache and the session table keep their contents between calls, which
 * makes the order of steps matter in the tests that fill them.
 */
#include "core/links/connectors/pelluro_texts.h"

#include "core/links/connectors/pelluro_catalog.h"
#include "core/links/connectors/pelluro_config.h"
#include "core/links/connectors/pelluro_sessions.h"
#include "core/links/connectors/pelluro_transport.h"
#include "temp_home.h"

#include <gtest/gtest.h>

namespace mirvane::core::pelluro {
namespace {

// The identity is given as JSON text, so that a case can hold an array, null or a field of the
// wrong type. The parse result is dereferenced at once, so each literal has to be valid JSON.
ConnectionInfo conn(std::string id, const char* identity) {
  ConnectionInfo c;
  c.id = std::move(id);
  c.identity = *codec::parse_value(identity);
  return c;
}

// Equal account and workspace names collapse into one. A number or an empty string counts as no
// name, so the fourth case falls through to the id "c1".
TEST(PelluroTexts, ConnectionLabels) {
  struct {
    const char* identity;
    const char* label;
  } cases[] = {
      {R"({"account_name":"Acme","workspace_name":"Acme"})", "Acme"},
      {R"({"account_name":"Acme","workspace_name":"Ops"})", "Acme (Ops)"},
      {R"({"workspace_name":"Ops"})", "Ops"},
      {R"({"account_name":5,"workspace_name":""})", "c1"},
      {R"(["Acme"])", "c1"},
      {"null", "c1"},
  };
  for (const auto& c : cases) EXPECT_EQ(pelluro_connection_label(conn("c1", c.identity)), c.label) << c.identity;
  EXPECT_EQ(pelluro_connection_choices({conn("a", R"({"account_name":"me"})"), conn("b", "{}")}),
            (std::vector<std::string>{"a (me)", "b (b)"}));
}

// Runs of "-" and "_" separate words and leave no empty ones, so "x--y_" gives "X Y". Letters
// after the first keep their case, as in "My API". The sharp s grows into two letters when
// capitalised, which a mapping of one character to one would miss.
TEST(PelluroTexts, ConnectorTitles) {
  struct {
    const char* name;
    const char* title;
  } cases[] = {
      {"gmail", "Gmail"},          {"Gmail", "Gmail"},        {"gmail-2", "Gmail 2"},
      {"google_maps", "Google Maps"}, {"my_API", "My API"},   {"x--y_", "X Y"},
      {"", ""},                    {"__", ""},                {"github", "GitHub"},
      {"\xC3\x9F" "ad", "SSad"},   {"google_search_console", "Google Search Console"},
  };
  // Runs before the cache is filled, since a cached "GitHub Enterprise" would replace the "GitHub"
  // expected here.
  for (const auto& c : cases) EXPECT_EQ(pelluro_connector_title(c.name), c.title) << c.name;
  // A cached non-empty title wins over the table, an empty one does not.
  pelluro_cache_catalog({ConnectorInfo{"github", "GitHub Enterprise", "", "", "https://x/gh.svg", {}}});
  EXPECT_EQ(pelluro_connector_title("github"), "GitHub Enterprise");
  pelluro_cache_catalog({ConnectorInfo{"github", "", "", "", "", {}}});
  EXPECT_EQ(pelluro_connector_title("github"), "GitHub");
  // The empty value shows that the second caching replaced the whole entry and did not keep the
  // icon address of the first.
  EXPECT_EQ(pelluro_catalog_entry("github")->avatar_url, "");
  EXPECT_EQ(pelluro_catalog_lang_for(1), "zh-CN");
  EXPECT_EQ(pelluro_catalog_lang_for(2), "zh-HK");
  EXPECT_EQ(pelluro_catalog_lang_for(3), "en");
  EXPECT_EQ(pelluro_catalog_lang_for(4), "en");
}

// The parts come in a fixed order: code and message, upstream message, text items, hint. Empty,
// wrongly typed or non-text parts add no line, and codes match by exact case, so "Unauthorized"
// gets no hint.
TEST(PelluroTexts, ApiErrorText) {
  struct {
    const char* code;
    const char* details;  // none when null
    const char* want;
  } cases[] = {
      {"rate_limited", nullptr, "rate_limited: m\nToo many requests to Pelluro: wait a minute and retry."},
      {"x", R"({"upstream_message":"","result":{"content":[{"type":"image","text":"t"}]}})", "x: m"},
      {"unauthorized", R"({"upstream_message":"bad"})",
       "unauthorized: m\nUpstream said: bad\nPelluro rejected the API key. Check the Pelluro API key in "
       "Settings -> Integrations."},
      {"tool_failed",
       R"({"result":{"content":[{"type":"text","text":"one"},{"type":"text","text":2},{"type":"text","text":"two"}]}})",
       "tool_failed: m\none\ntwo"},
      {"Unauthorized", "[1]", "Unauthorized: m"},
  };
  for (const auto& c : cases) {
    ApiError e{500, c.code, "m", std::nullopt};
    if (c.details) e.details = *codec::parse_value(c.details);
    EXPECT_EQ(pelluro_api_error_text(e), c.want) << c.code;
  }
}

// Short keys give eight bullets whatever their length. For "plr_live_1234567" the first eight and
// last four characters stay, and in "plr_test9" those two pieces overlap. The last case shows that
// characters are counted, not bytes.
TEST(PelluroTexts, KeyHints) {
  const std::string bullets = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";
  struct {
    const char* key;
    std::string want;
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {"abc", bullets},
      {"abcdefgh", bullets},
      {"abcdefghij", "abcd\u2026ghij"},
      {"  abcdefghij  ", "abcd\u2026ghij"},
      {"plr_live_1234567", "plr_live\u20264567"},
      {"plr_test9", "plr_test\u2026est9"},
      {"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9x", "\u00e9\u00e9\u00e9\u00e9\u2026\u00e9\u00e9\u00e9x"},
  };
  for (const auto& c : cases) EXPECT_EQ(pelluro_api_key_hint(c.key), c.want) << c.key;
}

TEST(PelluroTexts, SummariesAndTruncation) {
  EXPECT_EQ(truncate_with_ellipsis("", 0), "");
  EXPECT_EQ(truncate_with_ellipsis("a", 0), "\u2026");
  std::string cyr;
  for (int i = 0; i < 300; ++i) cyr += "\u0436";
  EXPECT_EQ(truncate_with_ellipsis(cyr, 300), cyr);
  // The ellipsis comes on top of the limit: 300 letters are kept and the result has 301
  // characters.
  EXPECT_EQ(truncate_with_ellipsis(cyr + "x", 300), cyr + "\u2026");
  // A letter and its combining accent are cut apart.
  std::string accent = std::string(299, 'a') + "e\u0301";
  EXPECT_EQ(truncate_with_ellipsis(accent, 300), std::string(299, 'a') + "e\u2026");

  std::vector<ToolInfo> tools;
  for (const char* n : {"g.a", "g.b", "g.c", "g.d"}) {
    ToolInfo t;
    t.name = n;
    t.connector = "g";
    // Permissions and schema are set so that the exact JSON below shows them left out of a
    // summary.
    t.required_permissions = {"p"};
    t.input_schema = codec::Value::object();
    tools.push_back(t);
  }
  EXPECT_EQ(*codec::to_json(pelluro_tool_summary(tools[0])),
            R"({"name":"g.a","connector":"g","read_only":false,"description":""})");
  // An offset equal to the number of tools, one beyond it and a limit of zero each give an empty
  // page; 2+3 stops at the last tool.
  struct {
    uint64_t offset, limit;
    std::vector<std::string> names;
  } pages[] = {{0, 10, {"g.a", "g.b", "g.c", "g.d"}}, {2, 3, {"g.c", "g.d"}}, {4, 1, {}}, {9, 1, {}}, {0, 0, {}}};
  for (const auto& p : pages) {
    std::vector<std::string> got;
    for (const auto& s : pelluro_tool_summary_page(tools, p.offset, p.limit))
      got.push_back(s.find("name")->as_string());
    EXPECT_EQ(got, p.names) << p.offset << "+" << p.limit;
  }
}

TEST(PelluroTexts, IconPathsAndSessions) {
  // Declared before the first icon path is built, because that path starts at the app home.
  testing::TempHome home;
  EXPECT_EQ(pelluro_icon_path("gmail"), home.home() / "connector-icons" / "gmail.svg");
  EXPECT_TRUE(pelluro_icon_path(std::string(80, 'a')));
  for (std::string bad : {std::string(), std::string(81, 'a'), std::string("a.b"), std::string("a/b"),
                          std::string("a b"), std::string("\xC3\xA9")})
    EXPECT_FALSE(pelluro_icon_path(bad)) << bad;

  // The table is shared by the process, so it is emptied to make the count below exact: s0 to s254
  // and then s255 are 256 entries.
  pelluro_forget_sessions();
  for (int i = 0; i < 255; ++i) pelluro_remember_session("s" + std::to_string(i), "gmail");
  pelluro_remember_session("s255", "github");
  EXPECT_EQ(pelluro_session_connector("s0"), "gmail");
  pelluro_remember_session("s0", "slack");  // full: emptied first
  EXPECT_EQ(pelluro_session_connector("s0"), "slack");
  EXPECT_FALSE(pelluro_session_connector("s1"));
  // The id is looked up as given, without trimming.
  EXPECT_FALSE(pelluro_session_connector(" s0"));
  pelluro_forget_sessions();
}

}  // namespace
}  // namespace mirvane::core::pelluro
