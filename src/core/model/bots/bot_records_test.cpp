// The bot and group records as the command line reads them from the
// service's replies: object and array forms, null and missing keys, wrong
// types, unknown keys, and what the writer gives back.
#include "core/model/bots/bot_records.h"
#include "core/model/threads/peer_exchange.h"

#include "core/model/threads/records_testing.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

using testing::check_records;

// Each row pairs an input with either the JSON written back or the error expected. A default
// stands in for a missing key, not for a null: a missing description becomes "", but
// `"description":null` is refused. A null is accepted where the field is optional, as with model
// or cloud.
TEST(BotRecords, BotAndCloudAgent) {
  // The opening brace is left out, and each row that uses this text adds it and the members it is
  // about. Description, instructions, model, effort and folder are absent, so their defaults show
  // in the output.
  const std::string min = R"("id":"b","name":"n","avatar":"a","agent":"claude","access":"edit")";
  // Stops before `created_at`, which the layout writes last, so a row can put `cloud` in front of
  // it. Model, effort and folder are written as null when unset; workspace, device and cloud are
  // left out instead.
  const std::string min_out =
      R"({"id":"b","name":"n","avatar":"a","description":"","instructions":"","agent":"claude",)"
      R"("model":null,"effort":null,"access":"edit","folder":null)";
  // The array form is positional and needs exactly the layout's 14 elements: 13 and 15 both fail,
  // with different messages. A nested cloud agent may be an array too, so `["p","x","u"]` fills
  // provider, agent_id and base_url. With several keys missing, the error names the first in
  // layout order: `{"agent":"claude"}` reports `id`. For `created_at`, 1.5 and "5" are wrong
  // types, while -1 is an integer with an invalid value.
  check_records<Bot>({
      {"{" + min + R"(,"created_at":5,"future":[1]})", min_out + R"(,"created_at":5})"},
      {"{" + min + R"(,"created_at":5,"model":"","cloud":null,"workspace":null})",
       R"({"id":"b","name":"n","avatar":"a","description":"","instructions":"","agent":"claude",)"
       R"("model":"","effort":null,"access":"edit","folder":null,"created_at":5})"},
      {"{" + min + R"(,"created_at":5,"cloud":{"provider":"p","agent_id":"x","more":0}})",
       min_out + R"(,"cloud":{"provider":"p","agent_id":"x"},"created_at":5})"},
      {"{" + min + R"(,"created_at":5,"cloud":{"provider":"p"}})", "missing field `agent_id`"},
      {"{" + min + R"(,"created_at":5,"cloud":"p"})",
       "invalid type: string \"p\", expected struct CloudAgent"},
      {R"({"id":"b","name":"n","agent":"claude","access":"edit","created_at":5})",
       "missing field `avatar`"},
      {R"({"agent":"claude"})", "missing field `id`"},
      {"{" + min + "}", "missing field `created_at`"},
      {"{" + min + R"(,"created_at":1.5})", "invalid type: floating point `1.5`, expected u64"},
      {"{" + min + R"(,"created_at":-1})", "invalid value: integer `-1`, expected u64"},
      {"{" + min + R"(,"created_at":"5"})", "invalid type: string \"5\", expected u64"},
      {"{" + min + R"(,"created_at":5,"description":null})", "invalid type: null, expected a string"},
      {"{" + min + R"(,"created_at":5,"folder":5})", "invalid type: integer `5`, expected path string"},
      {R"(["b","n","a","d","i","claude","m",null,"edit","/w",null,"dev",["p","x","u"],5])",
       R"({"id":"b","name":"n","avatar":"a","description":"d","instructions":"i","agent":"claude",)"
       R"("model":"m","effort":null,"access":"edit","folder":"/w","device":"dev",)"
       R"("cloud":{"provider":"p","agent_id":"x","base_url":"u"},"created_at":5})"},
      {R"(["b","n","a","d","i","claude","m",null,"edit","/w",null,null,null])",
       "invalid length 13, expected struct Bot with 14 elements"},
      {R"(["b","n","a","d","i","claude","m",null,"edit","/w",null,null,null,5,0])",
       "invalid length 15, expected fewer elements in array"},
      {"null", "invalid type: null, expected struct Bot"},
  });
}

// A group follows the same rules with 9 positional elements, and its unset lead_bot, folder and
// device are all left out of the output.
TEST(BotRecords, Group) {
  // Leaving out depends on the optional being unset, not on its text being empty: a null lead_bot
  // disappears, while "" is written back. The unknown `x` is dropped because this is the plain
  // form. One wrong element, the 1 in `["a",1]`, fails the whole record, and 1.0 is refused as a
  // count although it is whole.
  check_records<Group>({
      {R"({"id":"g","name":"n","bots":[],"created_at":1,"lead_bot":null,"x":{}})",
       R"({"id":"g","name":"n","description":"","rules":"","bots":[],"created_at":1})"},
      {R"({"id":"g","name":"n","bots":["a"],"created_at":1,"lead_bot":""})",
       R"({"id":"g","name":"n","description":"","rules":"","bots":["a"],"lead_bot":"","created_at":1})"},
      {R"(["g","n","d","r",["a"],"a","/f","dev",3])",
       R"({"id":"g","name":"n","description":"d","rules":"r","bots":["a"],"lead_bot":"a",)"
       R"("folder":"/f","device":"dev","created_at":3})"},
      {R"(["g","n","d","r"])", "invalid length 4, expected struct Group with 9 elements"},
      {R"({"id":"g","name":"n","created_at":1})", "missing field `bots`"},
      {R"({"id":"g","name":"n","bots":["a",1],"created_at":1})",
       "invalid type: integer `1`, expected a string"},
      {R"({"id":"g","name":"n","bots":"a","created_at":1})",
       "invalid type: string \"a\", expected a sequence"},
      {R"({"id":"g","name":"n","bots":[],"created_at":1,"description":null})",
       "invalid type: null, expected a string"},
      {R"({"id":"g","name":"n","bots":[],"created_at":1.0})",
       "invalid type: floating point `1.0`, expected u64"},
      {"null", "invalid type: null, expected struct Group"},
  });
}

// A stored bot or group (the database row, the snapshot) comes back from
// its record exactly as it was stored: this build's records, other
// devices' records, and the members a later build added.
TEST(BotRecords, StoredFormsComeBackAsStored) {
  // These texts have no `created_at` and no closing brace, so that each case can add the time and
  // then any later members. Their keys must stand in layout order, with the nulls the writer gives
  // for model, effort and folder, because the result is compared as text.
  const std::string bot =
      R"({"id":"bot_1","name":"Ada","avatar":"mascot:cat:red","description":"","instructions":"",)"
      R"("agent":"claude","model":null,"effort":null,"access":"edit","folder":null)";
  // Sets every optional member, including those omitted when unset, so that losing one in either
  // direction changes the text.
  const std::string bot_full =
      R"({"id":"bot_2","name":"Bo","avatar":"a","description":"reads","instructions":"be brief",)"
      R"("agent":"brindlow","model":"opus","effort":"high","access":"full","folder":"/w/bo",)"
      R"("workspace":"w1","device":"peer:0123456789abcdef",)"
      R"("cloud":{"provider":"brindlow","agent_id":"ag","base_url":"https://b/"})";
  const std::string group = R"({"id":"grp_1","name":"Crew","description":"","rules":"","bots":["a","b"])";
  const std::string group_full =
      R"({"id":"grp_2","name":"Crew","description":"d","rules":"take turns","bots":["a"],"lead_bot":"a",)"
      R"("folder":"/w/crew","device":"ssh:box")";
  // `has_others` tells whether the stored text has members outside the layout. It decides both
  // what `others` must hold and whether the plain form may equal the stored value.
  struct Case {
    const char* what;
    bool is_bot;
    std::string stored;
    bool has_others;
  } cases[] = {
      {"a bot of this build", true, bot + R"(,"created_at":5})", false},
      {"a bot with every member, of another device", true, bot_full + R"(,"created_at":6})", false},
      {"a bot with members of a later build", true,
       bot + R"(,"created_at":5,"later":{"x":[1,null]},"flag":true})", true},
      {"a group of this build", false, group + R"(,"created_at":7})", false},
      {"a group with every member, of another device", false, group_full + R"(,"created_at":8})", false},
      {"a group with a member of a later build", false, group + R"(,"created_at":7,"pinned":[2]})", true},
  };
  // The assertions that end in a return leave the whole test, so after a failed parse or read the
  // remaining cases do not run.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The readers take their value by copy here, so `*v` is still whole for the comparison with
    // the plain form below.
    auto v = base::codec::parse_value(c.stored);
    ASSERT_TRUE(v.ok());
    base::codec::Value back;
    if (c.is_bot) {
      auto r = bot_from_stored(*v);
      ASSERT_TRUE(r.ok()) << r.error().full();
      // `others` is an object only when there was something to keep; for the other cases it must
      // not become an empty object.
      EXPECT_EQ(r->others.is_object(), c.has_others);
      back = stored_value(*r);
      // The record's own form leaves the later members out.
      EXPECT_EQ(base::codec::to_value(*r).value() == *v, !c.has_others);
    } else {
      auto r = group_from_stored(*v);
      ASSERT_TRUE(r.ok()) << r.error().full();
      EXPECT_EQ(r->others.is_object(), c.has_others);
      back = stored_value(*r);
      // As for bots: the plain form equals the stored value without later members, and differs
      // with them, since `pinned` is then missing from it.
      EXPECT_EQ(base::codec::to_value(*r).value() == *v, !c.has_others);
    }
    // Comparing text and not values also checks the order of the members: `later` and `flag` must
    // follow `created_at` in the order they were stored.
    EXPECT_EQ(base::codec::to_json(back).value(), c.stored);
  }
  // A record that does not read gives its error.
  EXPECT_FALSE(bot_from_stored(*base::codec::parse_value(R"({"id":"b","later":1})")).ok());
  // The group has no `bots` or `created_at`; both are required in the stored form as well.
  EXPECT_FALSE(group_from_stored(*base::codec::parse_value(R"({"id":"g","name":"n"})")).ok());
}

// Exchanges between bots follow the same reading rules, with 10 positional elements and the
// optional members left out when unset.
TEST(BotRecords, PeerExchange) {
  // The second row gives its keys in reverse and gets them back in layout order, without the
  // unknown `x`. In the array row the nulls stand for reply and target_chat_id, so "boom" at
  // position 7, counting from 0, is read as the error. A null is fine for the optional reply but
  // not for the required query, and a target_chat_id of -1 is refused as a u64.
  check_records<PeerExchange>({
      {R"({"id":"e","from_name":"A","to_name":"B","query":"q","at":3})",
       R"({"id":"e","from_name":"A","to_name":"B","query":"q","at":3})"},
      {R"({"at":3,"target_chat_id":7,"reply":"r","query":"q","to_name":"B","from_name":"A","id":"e","x":1})",
       R"({"id":"e","from_name":"A","to_name":"B","query":"q","reply":"r","target_chat_id":7,"at":3})"},
      {R"({"id":"e","from_name":"A","to_bot_id":null,"to_name":"B","to_avatar":null,"query":"q",)"
       R"("reply":null,"error":null,"target_chat_id":null,"at":3})",
       R"({"id":"e","from_name":"A","to_name":"B","query":"q","at":3})"},
      {R"(["e","A","b","B","av","q",null,"boom",null,3])",
       R"({"id":"e","from_name":"A","to_bot_id":"b","to_name":"B","to_avatar":"av","query":"q",)"
       R"("error":"boom","at":3})"},
      {R"(["e","A",null,"B",null])", "invalid length 5, expected struct PeerExchange with 10 elements"},
      {R"({"id":"e","from_name":"A","query":"q","at":3})", "missing field `to_name`"},
      {R"({"id":"e"})", "missing field `from_name`"},
      {R"({"id":"e","from_name":"A","to_name":"B","query":"q","at":3,"target_chat_id":-1})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"id":"e","from_name":"A","to_name":"B","query":null,"at":3})",
       "invalid type: null, expected a string"},
      {"null", "invalid type: null, expected struct PeerExchange"},
      {R"("e")", "invalid type: string \"e\", expected struct PeerExchange"},
  });
}

}  // namespace
}  // namespace mirvane::core
