/*
 * Checks the decoding of actions and hub events from JSON text. A table covers accepted shapes and
 * the exact error text of refused ones, a second test looks at the decoded members, and a third
 * writes hub events to JSON and reads them back. The action tests go through decode, which parses
 * first and then calls action_from_json_value, so parse errors and decoding errors stay apart.
 */
#include "core/model/desktop_core/action.h"

#include "base/codec/codec.h"
#include "base/codec/parse.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

namespace codec = base::codec;

// keep_repeated matters for the row with two `access` members: the duplicate check in read_record
// can only fire if both reach it.
base::Result<Action> decode(const char* json) {
  // As the control listener hands it over: repeated keys kept.
  auto v = codec::parse(json, codec::Keys::keep_repeated);
  // Every input must be well-formed JSON; a failure here means a mistake in the test's own text,
  // not a refusal by the decoder.
  EXPECT_TRUE(v.ok()) << json;
  return action_from_json_value(std::move(v).value());
}

// The error texts are compared whole, so changing the wording in the codec or in tuple_elems fails
// rows here. Several rows also fix which check comes first: {"Dispatch":[17]} must fail on its
// length, while {"Dispatch":[-1,true]} has the right length and fails on its first element.
TEST(Action, DecodesEachShapeAndRefusesWithTheReadersWords) {
  struct Case {
    const char* json;
    const char* error;  // null: decodes
  } cases[] = {
      {R"("RefreshHosts")", nullptr},
      {R"({"RefreshHosts":null})", nullptr},
      {R"("Stop")", "invalid type: unit variant, expected newtype variant"},
      {R"({"Stop":17,"Read":17})", "invalid value: map, expected map with a single key"},
      {R"(17)", "invalid type: integer `17`, expected string or map"},
      {R"({"Dispatch":[17]})", "invalid length 1, expected tuple variant Action::Dispatch with 2 elements"},
      {R"({"Dispatch":[17,true]})", nullptr},
      {R"({"Enqueue":[-1,{"text":"x"}]})", "invalid value: integer `-1`, expected u64"},
      {R"({"Enqueue":[1.5,{"text":"x"}]})", "invalid type: floating point `1.5`, expected u64"},
      {R"({"Answer":[3,"r1","allow"]})", nullptr},
      {R"({"Answer":[3,"r1"]})", "invalid length 2, expected tuple variant Action::Answer with 3 elements"},
      {R"({"CreateBot":{"profile":{"name":"A","avatar":"","description":""},"access":"full"}})", nullptr},
      {R"({"CreateBot":{"profile":{"name":"A","avatar":"","description":""}}})", "missing field `access`"},
      {R"({"CreateBot":{"profile":{"name":"A","avatar":"","description":""},"access":"full","access":"edit"}})", "duplicate field `access`"},
      {R"({"CreateBot":{"profile":{"name":"A","avatar":"","description":""},"access":"full","extra":1}})", nullptr},
      {R"({"SaveBot":{"bot":{"id":"b","name":"A","avatar":"","agent":"","access":"full","created_at":0},"memory":null}})", nullptr},
      {R"({"SaveBot":{"bot":{"id":"b","name":"A","avatar":"","agent":"","access":"full","created_at":0},"memory":["a"]}})", "invalid length 1, expected a tuple of size 2"},
      {R"({"Announce":"TurnFinished"})", nullptr},
      {R"({"Announce":{"AgentsDetected":null}})", nullptr},
      {R"({"Announce":{"ThreadChanged":"x"}})", "invalid type: string \"x\", expected u64"},
      {R"({"Detect":null})", nullptr},
      {R"({"EnableTask":["t",true]})", nullptr},
      {R"({"RemovePending":[1,"t","x"]})", "invalid length 3, expected tuple variant Action::RemovePending with 2 elements"},
      {R"({"RemovePending":[1]})", "invalid length 1, expected tuple variant Action::RemovePending with 2 elements"},
      {R"({"Dispatch":[-1,true]})", "invalid value: integer `-1`, expected u64"},
      {R"({"Dispatch":[1.5,true]})", "invalid type: floating point `1.5`, expected u64"},
      {R"({"EditBotProfile":["b",{"name":"A","avatar":"","description":""}]})",
       "invalid type: sequence, expected struct variant"},
      {R"({"EditBotProfile":{"id":"b","profile":{"name":"A"}}})", "missing field `avatar`"},
      {R"({"SaveBot":{"bot":{"id":"b"},"memory":null}})", "missing field `name`"},
      {R"({"SaveGroup":{"group":{"id":"g","name":"G","bots":[1],"created_at":0}}})",
       "invalid type: integer `1`, expected a string"},
      {R"({"SaveGroup":{"group":{"id":"g","name":"G","bots":[],"created_at":0}}})", nullptr},
      {R"({"ImportCloudBots":{"base_url":"u","agents":[{"name":"no id"}]}})", "missing field `id`"},
      {R"({"SyncZariBot":{"entry":{"id":"e","name":"n","webhook_url":"https://x"}}})", nullptr},
      {R"({"Nope":1})", nullptr /* checked below */},
  };
  for (const auto& c : cases) {
    // Adds the JSON of the row to any failure below, since the assertions themselves are the same
    // for all rows.
    SCOPED_TRACE(c.json);
    auto r = decode(c.json);
    // This row has a null error like the accepted ones, so it must be caught before the test of
    // c.error, which would expect it to decode. Going through string_view compares the characters
    // and not the pointers.
    if (std::string_view(c.json) == R"({"Nope":1})") {
      ASSERT_FALSE(r.ok());
      // Only the start is compared, so names later in the list can change without touching this
      // test. The three names shown also fix the order of the first entries of kNames.
      EXPECT_TRUE(r.error().message().starts_with("unknown variant `Nope`, expected one of `Save`, "
                                                  "`Announce`, `Detect`"))
          << r.error().message();
      continue;
    }
    if (c.error) {
      // An ASSERT, because error() is read next and needs a failed result. It ends the whole test,
      // so later rows do not run after such a failure.
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().message(), c.error);
    } else {
      EXPECT_TRUE(r.ok()) << r.error().message();
    }
  }
}

TEST(Action, CarriesItsPayload) {
  auto a = decode(R"({"Announce":{"AgentsDetected":null}})");
  ASSERT_TRUE(a.ok());
  ASSERT_TRUE(a->event.has_value());
  EXPECT_EQ(a->event->kind, HubEvent::Kind::AgentsDetected);
  // The null payload is accepted and means no device, the same as Detect with null.
  EXPECT_FALSE(a->event->device.has_value());
  // The input has workspace first and profile last, so the comparison below shows that the order
  // comes from the field list in codec_read and not from the JSON.
  auto bot = decode(R"({"CreateBot":{"workspace":"w","access":"full","profile":{"name":"A","avatar":"","description":""}}})");
  ASSERT_TRUE(bot.ok());
  // Declared order, absent optional fields as null.
  EXPECT_EQ(codec::to_json(bot->record).value(),
            R"({"profile":{"name":"A","avatar":"","description":""},"preferred_agent":null,"access":"full","workspace":"w"})");
  // An unknown member reads as if absent; a missing optional one as null.
  auto saved = decode(R"({"SaveBot":{"note":1,"bot":{"id":"b","name":"A","avatar":"","agent":"","access":"full","created_at":0}}})");
  ASSERT_TRUE(saved.ok()) << saved.error().full();
  // The two members are bot and memory. The note is dropped, and memory is present although the
  // input lacks it, which is why the next line can use the result of find directly.
  EXPECT_EQ(saved->record.as_object().size(), 2u);
  EXPECT_TRUE(saved->record.find("memory")->is_null());
  // The pair is split over two members: 9 goes to thread and true to flag.
  auto rm = decode(R"({"RemoveThread":[9,true]})");
  ASSERT_TRUE(rm.ok());
  EXPECT_EQ(rm->kind, Action::Kind::RemoveThread);
  EXPECT_EQ(rm->thread, 9u);
  EXPECT_TRUE(rm->flag);
}

// Each row is checked in both directions, so the writer and the reader cannot drift apart together
// unnoticed: the JSON text is fixed as well as the round trip. The two AgentsDetected rows differ
// only in the device, where none is written as null and not left out.
TEST(HubEvent, WritesAndReadsTheExternalForms) {
  struct Case {
    HubEvent event;
    const char* json;
  } cases[] = {
      {HubEvent::unit(HubEvent::Kind::TasksChanged), R"("TasksChanged")"},
      {HubEvent::thread_changed(17), R"({"ThreadChanged":17})"},
      {HubEvent::thread_removed(3), R"({"ThreadRemoved":3})"},
      {HubEvent{HubEvent::Kind::AgentsDetected, 0, std::nullopt}, R"({"AgentsDetected":null})"},
      {HubEvent{HubEvent::Kind::AgentsDetected, 0, "dev"}, R"({"AgentsDetected":"dev"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(codec::to_json(c.event).value(), c.json);
    auto back = codec::from_json<HubEvent>(c.json);
    ASSERT_TRUE(back.ok()) << c.json;
    EXPECT_EQ(back.value(), c.event);
  }
  // A variant without payload refuses a number as its content, and an unknown name is refused
  // rather than mapped to some default.
  EXPECT_FALSE(codec::from_json<HubEvent>(R"({"TasksChanged":1})").ok());
  EXPECT_FALSE(codec::from_json<HubEvent>(R"("Other")").ok());
}

}  // namespace
}  // namespace mirvane::core
