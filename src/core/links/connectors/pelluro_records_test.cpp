/*
 * Feeds JSON texts to pelluro_decode and pins down what each connector record accepts, fills in or
 * refuses. Every TEST hands tables of Case rows to check, which runs read_back on each row and
 * compares the outcome. A row wants either the whole record as it is written back, which also
 * fixes field order and defaults, or a piece of the failure text. The rows share no state, so
 * their order does not matter.
 */
#include "core/links/connectors/pelluro_records.h"

#include "core/links/connectors/pelluro_transport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace mirvane::core::pelluro {
namespace {

using ::testing::HasSubstr;

// Reads `json` as T through the reply path (parsed, repeated keys merged)
// and gives the record written back, or the failure text.
template <class T>
std::string read_back(const char* json) {
  // The two failure prefixes keep apart a text that is not valid JSON and a valid one that does
  // not fit T.
  auto v = codec::parse_value(json);
  if (!v.ok()) return "parse: " + v.error().full();
  auto r = pelluro_decode<T>(std::move(v).value());
  if (!r.ok()) return "error: " + r.error().full();
  return *codec::to_json(*r);
}

struct Case {
  const char* json;
  const char* want;  // the record written back, or a part of the failure
};

template <class T>
void check(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    std::string got = read_back<T>(c.json);
    // The first character of want picks the comparison. A written record starts with "{" and must
    // match in full, while a failure starts with "parse: " or "error: " and needs only the wanted
    // part. If a row wants a record and decoding fails, the failure text is compared with the
    // record, so the test output shows the reason.
    if (!std::string(c.want).starts_with("{")) {
      EXPECT_THAT(got, HasSubstr(c.want)) << c.json;
    } else {
      EXPECT_EQ(got, c.want) << c.json;
    }
  }
}

// The four required fields as given, then the six optional ones at their defaults: null for
// identity and expires_at, false for needs_access, and empty strings for the rest. Four rows below
// expect exactly this text, so a changed default or field order shows up in all of them.
constexpr const char* kMinimalConnection =
    R"({"id":"c1","external_user_id":"u","connector":"gmail","status":"connected","identity":null,)"
    R"("needs_access":false,"expires_at":null,"revocation_status":"","created_at":"","updated_at":""})";

TEST(PelluroRecords, ConnectionInfo) {
  // Unknown keys are dropped, the last of a repeated key wins (status "x" gives way to
  // "connected"), and an array is read as fields by position. An absent field and a null one
  // differ: expires_at may be null, but created_at and needs_access refuse it although both may be
  // left out. As there are ten fields, an array of 11 is too long, and one of 3 stops short of the
  // fourth required field.
  check<ConnectionInfo>({
      {R"({"id":"c1","external_user_id":"u","connector":"gmail","status":"connected","extra":[1]})",
       kMinimalConnection},
      {R"(["c1","u","gmail","connected"])", kMinimalConnection},
      {R"({"status":"x","id":"c1","external_user_id":"u","connector":"gmail","status":"connected"})",
       kMinimalConnection},
      {R"({"id":"c1","external_user_id":"u","connector":"gmail","status":"connected","expires_at":null})",
       kMinimalConnection},
      {R"({"id":"c","external_user_id":"u","connector":"g","status":"s","identity":{"b":1,"a":[2]},)"
       R"("needs_access":true,"expires_at":"2030","revocation_status":"r","created_at":"c","updated_at":"d"})",
       R"({"id":"c","external_user_id":"u","connector":"g","status":"s","identity":{"b":1,"a":[2]},)"
       R"("needs_access":true,"expires_at":"2030","revocation_status":"r","created_at":"c","updated_at":"d"})"},
      {R"({"id":5})", "error: Unexpected response format from Pelluro.: invalid type: integer `5`, expected a string"},
      {R"({"id":"c1","external_user_id":"u","connector":"g"})", "missing field `status`"},
      {R"({"id":"c","external_user_id":"u","connector":"g","status":"s","created_at":null})",
       "expected a string"},
      {R"({"id":"c","external_user_id":"u","connector":"g","status":"s","needs_access":"true"})",
       "expected a boolean"},
      {R"({"id":"c","external_user_id":"u","connector":"g","status":"s","needs_access":null})",
       "expected a boolean"},
      {R"(["c","u","g"])", "invalid length 3, expected struct ConnectionInfo with 10 elements"},
      {R"(["c","u","g","s",null,false,null,"","","",1])",
       "invalid length 11, expected fewer elements in array"},
      {R"("c1")", "expected struct ConnectionInfo"},
  });
}

TEST(PelluroRecords, PagesAndReplies) {
  // An empty next_cursor stays an empty string and does not become null, which is why
  // pelluro_list_connections tests for both. A missing data gives an empty list, but a null one
  // fails. One bad entry fails the whole page, as with the number 5 in the second connection's
  // status.
  check<ConnectionsPage>({
      {"{}", R"({"data":[],"next_cursor":null})"},
      {"[]", R"({"data":[],"next_cursor":null})"},
      {R"({"data":[],"next_cursor":""})", R"({"data":[],"next_cursor":""})"},
      {R"({"data":null})", "error: Unexpected response format from Pelluro.: invalid type: null, expected a sequence"},
      {R"({"data":[["c","u","g","s"],["c","u","g",5]]})", "expected a string"},
      {R"([[],null,1])", "invalid length 3, expected fewer elements in array"},
      {"7", "expected struct Resp"},
  });
  // By position, categories come before data. Categories and connectors both need a title, while a
  // connector's later fields may be missing but not null where a string is expected.
  check<CatalogReply>({
      {"{}", R"({"categories":[],"data":[]})"},
      {R"([[["mail","Mail"]],[["gmail","Gmail","mail"]]])",
       R"({"categories":[{"name":"mail","title":"Mail"}],"data":[{"name":"gmail","title":"Gmail",)"
       R"("category":"mail","description":"","avatar_url":"","tools_synced_at":null}]})"},
      {R"({"data":null})", "error: Unexpected response format from Pelluro."},
      {R"({"data":[{"name":"x"}]})", "missing field `title`"},
      {R"({"data":[{"name":"x","title":"X","avatar_url":null}]})", "expected a string"},
      {R"({"categories":[{"name":"x"}]})", "missing field `title`"},
  });
  // Here expires_at is a plain string that defaults to empty and refuses null, unlike the field of
  // the same name in ConnectionInfo. Seven fields, three of them required, make arrays of 2 and 8
  // fail.
  check<ConnectSessionInfo>({
      {R"({"id":"s","connector":"g","status":"pending","more":1})",
       R"({"id":"s","connector":"g","status":"pending","expires_at":"","connect_url":null,)"
       R"("connection_id":null,"error_code":null})"},
      {R"(["s","g","pending"])",
       R"({"id":"s","connector":"g","status":"pending","expires_at":"","connect_url":null,)"
       R"("connection_id":null,"error_code":null})"},
      {R"(["s","g"])", "invalid length 2"},
      {R"(["s","g","p","",null,null,null,null])", "invalid length 8"},
      {R"({"id":"s","connector":"g","status":"p","expires_at":null})", "expected a string"},
      {R"({"id":1,"connector":"g","status":"p"})", "expected a string"},
  });
  // A tool that does not state read_only is read as false, so pelluro_call_tool treats it as one
  // that can make changes. The seventh element of a tool array is one more than the record has.
  check<ToolsPage>({
      {"{}", R"({"data":[],"total":0,"next_offset":null})"},
      {R"({"data":[["g.send","g"]],"total":3,"next_offset":null})",
       R"({"data":[{"name":"g.send","connector":"g","description":"","read_only":false,)"
       R"("required_permissions":[],"input_schema":null}],"total":3,"next_offset":null})"},
      {R"({"data":[{"name":"g.a","connector":"g","description":null}]})", "expected a string"},
      {R"({"data":[["a","g","",false,[],null,1]]})", "invalid length 7"},
      {R"({"total":-1})", "invalid value: integer `-1`, expected usize"},
  });
  // The data key must be present, but its value may be null: a tool that returned nothing differs
  // from a reply of the wrong shape.
  check<ToolCallReply>({
      {R"({"data":null})", R"({"data":null})"},
      {R"({"result":1})", "missing field `data`"},
      {R"([{"a":1}])", R"({"data":{"a":1}})"},
  });
  // Entries of data may be of mixed JSON kinds and are written back unchanged. The total must be a
  // whole number of zero or more, so null, 2.5, "3" and -1 all fail. This record has next_page, so
  // a next_offset is dropped as unknown.
  check<AccessResponse>({
      {"{}", R"({"add_url":null,"total":0,"next_page":null,"data":[]})"},
      {R"(["https://x/add",5])", R"({"add_url":"https://x/add","total":5,"next_page":null,"data":[]})"},
      {R"({"total":0,"data":[1,"a",null,[2],{"b":3}],"next_offset":9})",
       R"({"add_url":null,"total":0,"next_page":null,"data":[1,"a",null,[2],{"b":3}]})"},
      {R"({"total":null})", "expected usize"},
      {R"({"total":2.5})", "expected usize"},
      {R"({"total":"3"})", "expected usize"},
      {R"({"total":-1})", "invalid value: integer `-1`, expected usize"},
      {R"({"data":null})", "expected a sequence"},
      {R"([null,0,null,[],1])", "invalid length 5"},
      {"true", "expected struct AccessResponse"},
  });
}

TEST(PelluroRecords, SettingsRecords) {
  // The absent fields are written at their own places among the given ones, not at the end.
  check<PublicConfig>({
      {R"({"configured":true,"enabled":false,"base_url":"","has_api_key":false,"api_key_hint":"","user_id":""})",
       R"({"configured":true,"enabled":false,"mode":"","signed_in":false,"account":null,"cloud_url":"",)"
       R"("custom_configured":false,"base_url":"","has_api_key":false,"api_key_hint":"","user_id":""})"},
      {R"({"configured":true})", "missing field `enabled`"},
  });
  // For enabled, a missing key and null both read back as null, so the two cannot be told apart
  // after decoding.
  check<SaveInput>({
      {R"({"base_url":"https://x"})", R"({"base_url":"https://x","api_key":"","user_id":"","enabled":null})"},
      {R"({"base_url":"https://x","enabled":null})",
       R"({"base_url":"https://x","api_key":"","user_id":"","enabled":null})"},
      {R"({"api_key":"k"})", "missing field `base_url`"},
      {R"({"base_url":"https://x","enabled":"true"})", "expected a boolean"},
  });
}

}  // namespace
}  // namespace mirvane::core::pelluro
