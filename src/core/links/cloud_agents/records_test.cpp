/*
 * Checks how the integration's records are read from and written to JSON, and how the public state
 * and key hint are derived. Most cases are tables of input and expected text, compared exactly, so
 * key order and omitted fields are part of what is tested. The json helper parses inputs with
 * repeated keys kept, and text_of turns values back into text for comparison.
 */
#include "core/links/cloud_agents/records.h"

#include "base/codec/parse.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

namespace codec = base::codec;

// Bad JSON in a test is recorded as a failure and yields null, so the test goes on without reading
// a missing value.
codec::Value json(std::string_view text) {
  auto v = codec::parse(text, codec::Keys::keep_repeated);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? std::move(v).value() : codec::Value();
}

std::string text_of(const codec::Value& v) { return codec::to_json(v).value(); }

// Pins what a strict read accepts. An array fills fields by position, absent ones become empty and
// unknown keys such as "rating" are dropped. A missing id, a null or number in a text field, a
// repeated key and an array of eight entries for seven fields all fail. Dates are plain text, so
// "yesterday" passes unchanged.
TEST(CloudAgentRecords, RemoteAgentsReadStrictlyAndWriteAllSevenKeys) {
  struct Case {
    const char* input;
    const char* written;  // nullptr: the read fails
    const char* error_has = "";
  };
  const char* only_id =
      R"({"id":"a1","display_name":"","name":"","description":"","model":"","created_at":"","updated_at":""})";
  const Case cases[] = {
      {R"({"id":"a1"})", only_id},
      {R"(["a1"])", only_id},
      {R"({"rating":5,"id":"a1"})", only_id},
      {R"({"id":"a1","created_at":"2026-01-01","updated_at":"yesterday"})",
       R"({"id":"a1","display_name":"","name":"","description":"","model":"","created_at":"2026-01-01","updated_at":"yesterday"})"},
      {R"({"name":"x"})", nullptr, "id"},
      {R"({"id":"a1","description":null})", nullptr},
      {R"({"id":"a1","created_at":17})", nullptr},
      {R"({"id":"a1","id":"a2"})", nullptr, "id"},
      {R"(["a1","","","","","","",""])", nullptr},
      {R"("a1")", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto read = codec::from_json<RemoteAgent>(c.input);
    if (!c.written) {
      ASSERT_FALSE(read.ok());
      // The default error_has is empty, which is found in every message, so those cases only
      // require that the read fails.
      EXPECT_NE(read.error().full().find(c.error_has), std::string::npos) << read.error().full();
      continue;
    }
    ASSERT_TRUE(read.ok()) << read.error().full();
    EXPECT_EQ(codec::to_json(*read).value(), c.written);
  }
}

TEST(CloudAgentRecords, PublicStateOverviewAndSaveInput) {
  const char* full = R"({"configured":true,"enabled":false,"base_url":"https://b","has_api_key":true,"api_key_hint":"h"})";
  auto config = brindlow::PublicConfig::from_json_value(json(full));
  ASSERT_TRUE(config.ok()) << config.error().full();
  EXPECT_EQ(text_of(config->to_json()), full);
  EXPECT_TRUE(brindlow::PublicConfig::from_json_value(
                  json(R"({"configured":true,"enabled":false,"base_url":"https://b","has_api_key":true,"api_key_hint":"h","extra":1})"))
                  .ok());
  // The first input lacks configured and the second lacks api_key_hint: in PublicConfig no field
  // has a default.
  for (const char* missing : {R"({"enabled":false,"base_url":"","has_api_key":true,"api_key_hint":""})",
                              R"({"configured":true,"enabled":false,"base_url":"","has_api_key":true})"}) {
    EXPECT_FALSE(brindlow::PublicConfig::from_json_value(json(missing)).ok()) << missing;
  }

  // Only config is required in an overview. The two defaulted fields are still written out, as
  // false and an empty list.
  auto bare = brindlow::Overview::from_json_value(json(std::string(R"({"config":)") + full + "}"));
  ASSERT_TRUE(bare.ok()) << bare.error().full();
  EXPECT_FALSE(bare->connected);
  EXPECT_TRUE(bare->agents.empty());
  EXPECT_EQ(text_of(bare->to_json()), std::string(R"({"config":)") + full + R"(,"connected":false,"agents":[]})");
  EXPECT_FALSE(brindlow::Overview::from_json_value(json(R"({"connected":true})")).ok());
  // One agent without an id fails the whole overview; it is not left out of the list.
  EXPECT_FALSE(brindlow::Overview::from_json_value(
                   json(std::string(R"({"config":)") + full + R"(,"agents":[{"id":"a"},{"name":"no id"}]})"))
                   .ok());

  struct SaveCase {
    const char* params;
    bool ok;
    std::string api_key;
    std::optional<bool> enabled;
  };
  // An absent flag and a null one both read as no value, which save later takes as true. The text
  // "false" is refused, not converted, and base_url is the one field that must be given.
  const SaveCase saves[] = {
      {R"({"base_url":"https://b"})", true, "", std::nullopt},
      {R"({"base_url":"https://b","enabled":null})", true, "", std::nullopt},
      {R"({"base_url":"https://b","enabled":false,"api_key":"k"})", true, "k", false},
      {R"({"api_key":"k"})", false, "", std::nullopt},
      {R"({"base_url":"https://b","enabled":"false"})", false, "", std::nullopt},
  };
  for (const auto& s : saves) {
    SCOPED_TRACE(s.params);
    auto in = brindlow::SaveInput::from_json_value(json(s.params));
    ASSERT_EQ(in.ok(), s.ok);
    // A failed read holds no record, so its fields must not be looked at.
    if (!s.ok) continue;
    EXPECT_EQ(in->api_key, s.api_key);
    EXPECT_EQ(in->enabled, s.enabled);
  }
}

// The limits depend on the prefix. Nine characters starting with "bk_" are fully masked, since
// five in front and four behind would show them all; ten leave one hidden. Without the prefix the
// step comes between eight and nine. Surrounding spaces do not count, and the Cyrillic case would
// be cut in the wrong place if bytes were counted.
TEST(CloudAgentRecords, KeyHintShowsAtMostNineCharacters) {
  const std::string bullets = "••••••••";
  struct Case {
    std::string key, hint;
  };
  const Case cases[] = {
      {"", ""},
      {"   ", ""},
      {"abc", bullets},
      {"abcdefgh", bullets},
      {"bk_abcdef", bullets},             // nine with the prefix
      {"abcdefghi", "abcd…fghi"},         // nine without it
      {"bk_abcdefg", "bk_ab…defg"},
      {"  abcdefghijk  ", "abcd…hijk"},
      {"ключ-очень-длинный", "ключ…нный"},  // characters, not bytes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(brindlow_api_key_hint(c.key), c.hint);
  }
}

// A key of spaces counts as no key, which also clears configured and enabled although the flag
// passed in is true. The base URL comes back with its spaces, because trimming serves only the
// blank test.
TEST(CloudAgentRecords, PublicStateNeedsBothUrlAndKey) {
  auto no_key = brindlow_public_config(" https://b ", "  ", true);
  EXPECT_FALSE(no_key.configured);
  EXPECT_FALSE(no_key.enabled);
  EXPECT_FALSE(no_key.has_api_key);
  EXPECT_EQ(no_key.base_url, " https://b ");
  auto on = brindlow_public_config("https://b", "bk_secretvalue", true);
  EXPECT_TRUE(on.configured && on.enabled && on.has_api_key);
  // The JSON sent to the page must not contain the body of the key.
  EXPECT_EQ(text_of(on.to_json()).find("secretvalue"), std::string::npos);
  EXPECT_FALSE(brindlow_public_config("https://b", "k", false).enabled);
}

// An empty base_url disappears when a link is written, so a link with an empty address and one
// with none look the same in JSON.
TEST(CloudAgentRecords, LinksOmitAnEmptyAddressAndNullIsNoLink) {
  auto link = cloud_agent_from_json(json(R"({"provider":"brindlow","agent_id":"a1","base_url":""})"));
  ASSERT_TRUE(link.ok() && *link);
  EXPECT_EQ(codec::to_json(**link).value(), R"({"provider":"brindlow","agent_id":"a1"})");
  // This value is a string holding JSON, so it takes the text branch of the reader, unlike the
  // parsed object above.
  auto from_text = cloud_agent_from_json(codec::Value(R"({"provider":"zari_bot","agent_id":"w","base_url":"https://h"})"));
  ASSERT_TRUE(from_text.ok() && *from_text);
  EXPECT_EQ((*from_text)->base_url, "https://h");
  auto none = cloud_agent_from_json(codec::Value());
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(*none);
  // A link without agent_id is an error; only null stands for no link.
  EXPECT_FALSE(cloud_agent_from_json(json(R"({"provider":"brindlow"})")).ok());
  auto bot = Bot::from_json_value(
      json(R"({"id":"b","name":"n","avatar":"a","agent":"brindlow","access":"full","created_at":1,"cloud":null})"));
  ASSERT_TRUE(bot.ok()) << bot.error().full();
  EXPECT_FALSE(bot->cloud);
  // A null link is left out on writing, so the key does not come back as "cloud":null.
  EXPECT_EQ(codec::to_json(*bot).value().find("cloud"), std::string::npos);
  // An incomplete link fails the whole bot; it is not read as a bot without a link.
  EXPECT_FALSE(Bot::from_json_value(json(
                   R"({"id":"b","name":"n","avatar":"a","agent":"brindlow","access":"full","created_at":1,"cloud":{"provider":"brindlow"}})"))
                   .ok());
}

}  // namespace
}  // namespace mirvane::core
