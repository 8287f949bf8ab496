/*
 * Checks how AgentEvent and EventEnvelope are read from JSON and written back to it. Reading is
 * driven by tables: a row pairs a JSON text with the value it must give or, when that is
 * std::nullopt, with the full error message, and check_table runs a table in one input form. The
 * rows of common_cases hold for both the buffered and the parsed form, and a second test keeps the
 * rows tied to a single form, including JSON text with its error positions. Writing goes the other
 * way, from a value through round_trip to an exact JSON string. The envelope test does both for an
 * event nested in its outer record.
 */
#include "zorbel/protocol/agent_event.h"

#include "base/codec/testing.h"

#include <gtest/gtest.h>

namespace zorbel {
namespace {

using mirvane::base::codec::parse;
using mirvane::base::codec::Value;
using mirvane::base::codec::testing::Case;
using mirvane::base::codec::testing::check_table;
using mirvane::base::codec::testing::From;
using mirvane::base::codec::testing::round_trip;
using E = AgentEvent;

// Takes the parse result without testing it, so the text has to be valid JSON. The rows use it for
// the parts of an event that hold free JSON, such as the `input` of a tool call, the `timing` of
// an ended turn or the `entries` of a plan, where the expected side must be a whole Value and not
// a typed struct.
Value json(std::string_view text) { return parse(text).value(); }

// The tail of the unknown variant message, compared word for word, so a new or renamed kind has to
// be entered here too. The order matters as well: it is the order of the integer indexes that the
// buffered form accepts. With 18 names the indexes run from 0 to 17, and `text_delta`, the fifth
// name, is index 4. It is a std::string so that a plain literal can be joined in front of it with
// `+`.
const std::string kKindList =
    "one of `status`, `user_message`, `queued`, `turn_started`, `text_delta`, `reasoning`, "
    "`tool_start`, `tool_end`, `turn_ended`, `permission_request`, `permission_resolved`, "
    "`heartbeat`, `retrying`, `steered`, `plan`, `tasks`, `info`, `error`";

// Behaviour shared by every input form.
std::vector<Case<E>> common_cases() {
  // In the array form the tag comes first and lengths count just the elements after it. Defaulted
  // fields beyond the end are filled in, and the length reported is the position of the first
  // required field that is lacking. `["permission_request","r","t"]` has two body elements,
  // `title` and `input` take their defaults at positions 2 and 3, and `options` at position 4
  // gives `invalid length 4`. Unknown words for a session status or a turn outcome are not errors:
  // `hibernating` reads as idle, `odd` as failed. Unknown keys are skipped, so `Status` does not
  // stand in for `status`.
  return {
      // Dispatch: the tag anywhere, exact, never twice, never absent.
      {R"({"status":"idle","kind":"status"})", E(E::Status{SessionStatus::idle})},
      {R"({"kind":"status","status":"hibernating"})", E(E::Status{SessionStatus::idle})},
      {R"({"kind":"status"})", std::nullopt, "missing field `status`"},
      {R"({"kind":"status","status":null})", std::nullopt, "invalid type: null, expected a string"},
      {R"({"kind":"status","Status":"idle"})", std::nullopt, "missing field `status`"},
      {R"({"kind":"Status","status":"idle"})", std::nullopt, "unknown variant `Status`, expected " + kKindList},
      {R"({"kind":" status","status":"idle"})", std::nullopt, "unknown variant ` status`, expected " + kKindList},
      {R"({"kind":"turn_end"})", std::nullopt, "unknown variant `turn_end`, expected " + kKindList},
      {R"({"status":"idle"})", std::nullopt, "missing field `kind`"},
      {R"([])", std::nullopt, "missing field `kind`"},
      {R"("status")", std::nullopt, "invalid type: string \"status\", expected internally tagged enum AgentEvent"},
      {R"(null)", std::nullopt, "invalid type: null, expected internally tagged enum AgentEvent"},
      {R"({"kind":"4"})", std::nullopt, "unknown variant `4`, expected " + kKindList},
      // Array form.
      {R"(["status","idle"])", E(E::Status{SessionStatus::idle})},
      {R"(["status"])", std::nullopt, "invalid length 0, expected struct variant AgentEvent::Status with 1 element"},
      {R"(["reasoning"])", std::nullopt, "invalid length 0, expected struct variant AgentEvent::Reasoning with 1 element"},
      {R"(["queued","t1"])", std::nullopt, "invalid length 1, expected struct variant AgentEvent::Queued with 2 elements"},
      {R"(["user_message","t1"])", std::nullopt, "invalid length 1, expected struct variant AgentEvent::UserMessage with 2 elements"},
      {R"(["tool_end","c1"])", std::nullopt, "invalid length 1, expected struct variant AgentEvent::ToolEnd with 4 elements"},
      {R"(["turn_ended","t1"])", std::nullopt, "invalid length 1, expected struct variant AgentEvent::TurnEnded with 6 elements"},
      {R"(["error"])", std::nullopt, "invalid length 0, expected struct variant AgentEvent::Error with 1 element"},
      {R"(["steered","t1"])", std::nullopt, "invalid length 1, expected struct variant AgentEvent::Steered with 2 elements"},
      {R"(["permission_request"])", std::nullopt, "invalid length 0, expected struct variant AgentEvent::PermissionRequest with 7 elements"},
      {R"(["permission_request","r"])", std::nullopt, "invalid length 1, expected struct variant AgentEvent::PermissionRequest with 7 elements"},
      {R"(["permission_request","r","t"])", std::nullopt, "invalid length 4, expected struct variant AgentEvent::PermissionRequest with 7 elements"},
      {R"(["permission_request","r","t","x",null])", std::nullopt, "invalid length 4, expected struct variant AgentEvent::PermissionRequest with 7 elements"},
      {R"(["permission_request","r","t","x",null,[]])", std::nullopt, "invalid length 5, expected struct variant AgentEvent::PermissionRequest with 7 elements"},
      {R"(["permission_request","r","t","",null,["allow"],5])", E(E::PermissionRequest{"r", "t", "", Value(), {"allow"}, 5, std::nullopt})},
      {R"(["permission_request","r","t","",null,[],5,null])", E(E::PermissionRequest{"r", "t", "", Value(), {}, 5, std::nullopt})},
      {R"(["retrying"])", E(E::Retrying{""})},
      {R"(["info"])", E(E::Info{})},
      {R"(["turn_ended","t1","completed",null])", E(E::TurnEnded{"t1", TurnOutcome::completed})},
      {R"(["turn_ended","t1","completed",null,null,null,"done"])", E(E::TurnEnded{"t1", TurnOutcome::completed, {}, {}, {}, "done"})},
      {R"(["heartbeat","t",1,2,false])", E(E::Heartbeat{"t", 1, 2, false})},
      {R"(["heartbeat","t",1,2])", std::nullopt, "invalid length 3, expected struct variant AgentEvent::Heartbeat with 4 elements"},
      {R"(["text_delta","a"])", E(E::TextDelta{"a", std::nullopt})},
      {R"(["tool_start","c","n"])", E(E::ToolStart{"c", "n", Value()})},
      {R"(["tool_end","c",true])", E(E::ToolEnd{"c", true, "", {}})},
      // Values are read while the body is walked, missing keys looked for after.
      {R"({"kind":"queued","position":"1"})", std::nullopt, "invalid type: string \"1\", expected usize"},
      {R"({"kind":"queued","position":"x","turn_id":3})", std::nullopt, "invalid type: string \"x\", expected usize"},
      {R"({"kind":"queued","position":1})", std::nullopt, "missing field `turn_id`"},
      {R"({"kind":"queued"})", std::nullopt, "missing field `turn_id`"},
      {R"({"kind":"queued","turn_id":"t","position":1})", E(E::Queued{"t", 1})},
      {R"({"kind":"queued","turn_id":"t","position":-1})", std::nullopt, "invalid value: integer `-1`, expected usize"},
      {R"({"kind":"queued","turn_id":"t","position":1.0})", std::nullopt, "invalid type: floating point `1.0`, expected usize"},
      {R"({"kind":"queued","turn_id":"t","position":1e0})", std::nullopt, "invalid type: floating point `1.0`, expected usize"},
      {R"({"kind":"queued","turn_id":"t","position":1.5})", std::nullopt, "invalid type: floating point `1.5`, expected usize"},
      {R"({"kind":"reasoning","text":null})", std::nullopt, "invalid type: null, expected a string"},
      {R"({"kind":"text_delta","text":"a","phase":null})", E(E::TextDelta{"a", std::nullopt})},
      {R"({"kind":"text_delta","text":"a","phase":"final"})", E(E::TextDelta{"a", "final"})},
      {R"({"kind":"text_delta","text":"a","phase":1})", std::nullopt, "invalid type: integer `1`, expected a string"},
      {R"({"kind":"text_delta","phase":"x"})", std::nullopt, "missing field `text`"},
      {R"({"kind":"turn_started","turn_id":"t","extra":{"deep":[1,{"a":null}]}})", E(E::TurnStarted{"t"})},
      {R"({"kind":"tool_start","call_id":"c","name":"n","input":null})", E(E::ToolStart{"c", "n", Value()})},
      {R"({"kind":"tool_start","call_id":"c","name":"n","input":{"b":1,"a":[2.5,-1]}})", E(E::ToolStart{"c", "n", json(R"({"b":1,"a":[2.5,-1]})")})},
      {R"({"kind":"tool_end","call_id":"c","ok":true})", E(E::ToolEnd{"c", true, "", {}})},
      {R"({"kind":"tool_end","call_id":"c","ok":1})", std::nullopt, "invalid type: integer `1`, expected a boolean"},
      {R"({"kind":"tool_end","call_id":"c","ok":"true"})", std::nullopt, "invalid type: string \"true\", expected a boolean"},
      {R"({"kind":"tool_end","call_id":"c","ok":true,"output":null})", std::nullopt, "invalid type: null, expected a string"},
      {R"({"kind":"tool_end","call_id":"c","ok":true,"images":null})", std::nullopt, "invalid type: null, expected a sequence"},
      {R"({"kind":"tool_end","call_id":"c","ok":true,"images":{}})", std::nullopt, "invalid type: map, expected a sequence"},
      {R"({"kind":"tool_end","call_id":"c"})", std::nullopt, "missing field `ok`"},
      {R"({"kind":"tool_end"})", std::nullopt, "missing field `call_id`"},
      {R"({"kind":"tool_end","call_id":"c","ok":false,"images":[{"mime_type":"image/png"}]})", E(E::ToolEnd{"c", false, "", {ToolImage{"image/png", "", false}}})},
      {R"({"kind":"tool_end","call_id":"c","ok":false,"images":[["image/png"]]})", E(E::ToolEnd{"c", false, "", {ToolImage{"image/png", "", false}}})},
      {R"({"kind":"tool_end","call_id":"c","ok":false,"images":[{"mime_type":"a"},{"data":"x"}]})", std::nullopt, "missing field `mime_type`"},
      {R"({"kind":"tool_end","call_id":"c","ok":false,"images":["x"]})", std::nullopt, "invalid type: string \"x\", expected struct ToolImage"},
      {R"({"kind":"tool_end","call_id":"c","ok":false,"images":[{"mime_type":"a","omitted":null}]})", std::nullopt, "invalid type: null, expected a boolean"},
      {R"({"kind":"turn_ended","turn_id":"t","outcome":"odd"})", E(E::TurnEnded{"t", TurnOutcome::failed})},
      {R"({"kind":"turn_ended","turn_id":"t","outcome":"","usage":null,"timing":null})", E(E::TurnEnded{"t", TurnOutcome::failed})},
      {R"({"kind":"turn_ended","turn_id":"t","outcome":"completed","usage":7,"timing":{"warm":true,"total_ms":12},"text":"hi"})",
       E(E::TurnEnded{"t", TurnOutcome::completed, std::nullopt, Value(7), json(R"({"warm":true,"total_ms":12})"), "hi"})},
      {R"({"kind":"turn_ended","turn_id":"t","outcome":"failed","error":{}})", std::nullopt, "invalid type: map, expected a string"},
      {R"({"kind":"turn_ended","turn_id":"t"})", std::nullopt, "missing field `outcome`"},
      {R"({"kind":"permission_request","request_id":"r","tool":"Bash","options":[],"expires_at":0})", E(E::PermissionRequest{"r", "Bash", "", Value(), {}, 0, std::nullopt})},
      {R"({"kind":"permission_request","request_id":"r","tool":"Bash","options":["allow","deny"],"expires_at":5,"decided_by":null,"input":null})", E(E::PermissionRequest{"r", "Bash", "", Value(), {"allow", "deny"}, 5, std::nullopt})},
      {R"({"kind":"permission_request","request_id":"r","tool":"Bash","title":null,"options":[],"expires_at":0})", std::nullopt, "invalid type: null, expected a string"},
      {R"({"kind":"permission_request","request_id":"r","tool":"Bash"})", std::nullopt, "missing field `options`"},
      {R"({"kind":"permission_request","request_id":"r","tool":"Bash","options":null,"expires_at":0})", std::nullopt, "invalid type: null, expected a sequence"},
      {R"({"kind":"permission_request","request_id":"r","tool":"Bash","options":["a",1],"expires_at":0})", std::nullopt, "invalid type: integer `1`, expected a string"},
      {R"({"kind":"permission_request","request_id":"r","tool":"Bash","options":[],"expires_at":-5})", std::nullopt, "invalid value: integer `-5`, expected u64"},
      {R"({"kind":"permission_request","request_id":"r","tool":"Bash","options":[],"expires_at":1.5})", std::nullopt, "invalid type: floating point `1.5`, expected u64"},
      {R"({"kind":"permission_request","request_id":"r","tool":"Bash","options":[],"expires_at":1e3})", std::nullopt, "invalid type: floating point `1000.0`, expected u64"},
      {R"({"kind":"permission_request","request_id":"r","tool":"Bash","options":[],"expires_at":"5"})", std::nullopt, "invalid type: string \"5\", expected u64"},
      {R"({"kind":"permission_resolved","request_id":"r","decision":"maybe","by":"user"})", E(E::PermissionResolved{"r", "maybe", "user"})},
      {R"({"kind":"permission_resolved","request_id":"r","decision":"allow"})", std::nullopt, "missing field `by`"},
      {R"({"kind":"heartbeat","turn_id":"t","elapsed_ms":1,"idle_ms":2,"stalled":"false"})", std::nullopt, "invalid type: string \"false\", expected a boolean"},
      {R"({"kind":"heartbeat","turn_id":"t","elapsed_ms":1,"idle_ms":2,"stalled":1})", std::nullopt, "invalid type: integer `1`, expected a boolean"},
      {R"({"kind":"heartbeat","turn_id":"t","idle_ms":2})", std::nullopt, "missing field `elapsed_ms`"},
      {R"({"kind":"retrying"})", E(E::Retrying{""})},
      {R"({"kind":"retrying","message":null})", std::nullopt, "invalid type: null, expected a string"},
      {R"({"kind":"error"})", std::nullopt, "missing field `message`"},
      {R"({"kind":"error","message":"boom"})", E(E::Error{"boom"})},
      {R"({"kind":"info"})", E(E::Info{})},
      {R"({"kind":"info","native_id":null,"model":"m"})", E(E::Info{std::nullopt, "m"})},
      {R"({"kind":"steered","into_turn_id":"b"})", std::nullopt, "missing field `turn_id`"},
      {R"({"kind":"steered","turn_id":"a","into_turn_id":"b","x":{"y":[]}})", E(E::Steered{"a", "b"})},
      {R"({"kind":"plan","entries":null})", E(E::Plan{Value()})},
      {R"({"kind":"plan","entries":[{"content":"a","status":"done"}]})", E(E::Plan{json(R"([{"content":"a","status":"done"}])")})},
      {R"({"kind":"plan"})", std::nullopt, "missing field `entries`"},
      {R"({"kind":"tasks","tasks":[]})", E(E::Tasks{})},
      {R"({"kind":"tasks","tasks":null})", std::nullopt, "invalid type: null, expected a sequence"},
      {R"({"kind":"tasks","tasks":{}})", std::nullopt, "invalid type: map, expected a sequence"},
      {R"({"kind":"tasks","tasks":[["a","shell","d","running"]]})", E(E::Tasks{{BackgroundTask{"a", "shell", "d", TaskStatus::running}}})},
      {R"({"kind":"tasks","tasks":[{"id":"a","status":"running","kind":"shell","ended_at":null}]})", E(E::Tasks{{BackgroundTask{"a", "shell", "", TaskStatus::running}}})},
      {R"({"kind":"tasks","tasks":[{"id":"a","status":"x"},{"id":"b"},{"id":"c","status":"x"}]})", std::nullopt, "missing field `status`"},
      {R"({"kind":"tasks","tasks":[{"id":"a","status":"x","started_at":null}]})", std::nullopt, "invalid type: null, expected u64"},
      {R"({"kind":"tasks","tasks":[7]})", std::nullopt, "invalid type: integer `7`, expected struct BackgroundTask"},
      {R"({"kind":"user_message","turn_id":"t","text":"hi"})", E(E::UserMessage{"t", "hi"})},
  };
}

TEST(AgentEventRead, CommonTableInEveryForm) {
  auto cases = common_cases();
  // This form also accepts integers as kinds, so the shared rows give their tags as strings. The
  // row with `"4"` in quotes shows the difference: it is looked up as a name and fails, although
  // the bare integer 4 would select `text_delta` here.
  check_table<E>(From::buffered, cases);
  // A parsed value no longer shows that a key was repeated, so a row with a repeated key would
  // pass here and fail in the buffered run. The shared rows therefore hold no repeated keys.
  check_table<E>(From::parsed, cases);
}

// Rules that depend on the form the event arrives in.
TEST(AgentEventRead, FormDependentTable) {
  // Inside buffered content (a wire message) an integer selects a kind, and
  // a repeated key is seen; too long arrays name the field count.
  std::vector<Case<E>> buffered = {
      {R"({"kind":0,"status":"idle"})", E(E::Status{SessionStatus::idle})},
      {R"({"kind":4,"text":"a"})", E(E::TextDelta{"a", std::nullopt})},
      {R"({"kind":18})", std::nullopt, "invalid value: integer `18`, expected variant index 0 <= i < 18"},
      {R"({"kind":-1})", std::nullopt, "invalid type: integer `-1`, expected variant identifier"},
      {R"({"kind":null})", std::nullopt, "invalid type: null, expected variant identifier"},
      {R"({"kind":"status","kind":"status","status":"a"})", std::nullopt, "duplicate field `kind`"},
      {R"({"kind":"status","status":"a","status":"a"})", std::nullopt, "duplicate field `status`"},
      {R"({"kind":"text_delta","text":"a","text":"a"})", std::nullopt, "duplicate field `text`"},
      {R"({"kind":"tool_start","call_id":"c","name":"n","input":null,"input":{}})", std::nullopt, "duplicate field `input`"},
      {R"({"kind":"user_message","turn_id":"t","text":"a","text":"a"})", std::nullopt, "duplicate field `text`"},
      {R"({"kind":"status","Other":1,"Other":2,"status":"a"})", E(E::Status{SessionStatus::idle})},
      // A free JSON value holds each key once: first place, last value.
      {R"({"kind":"tool_start","call_id":"c","name":"n","input":{"b":1,"a":2,"b":3}})", E(E::ToolStart{"c", "n", json(R"({"b":3,"a":2})")})},
      {R"({"kind":"tasks","tasks":[{"id":"a","id":"b","status":"x"}]})", std::nullopt, "duplicate field `id`"},
      {R"(["status","a","b"])", std::nullopt, "invalid length 2, expected 1 element in sequence"},
      {R"(["text_delta","a",null,1])", std::nullopt, "invalid length 3, expected 2 elements in sequence"},
      {R"(["tool_start","c","n",null,1])", std::nullopt, "invalid length 4, expected 3 elements in sequence"},
      {R"(["turn_ended","t","o",null,null,null,null,1])", std::nullopt, "invalid length 7, expected 6 elements in sequence"},
      {R"(["heartbeat","t",1,2,true,5])", std::nullopt, "invalid length 5, expected 4 elements in sequence"},
      {R"(["info",null,null,null])", std::nullopt, "invalid length 3, expected 2 elements in sequence"},
      {R"(["retrying","a","b"])", std::nullopt, "invalid length 2, expected 1 element in sequence"},
      {R"(["plan",1,2])", std::nullopt, "invalid length 2, expected 1 element in sequence"},
      {R"(["tasks",[],[]])", std::nullopt, "invalid length 2, expected 1 element in sequence"},
      {R"(["error","a","b"])", std::nullopt, "invalid length 2, expected 1 element in sequence"},
      {R"(["permission_request","r","t","",null,[],5,null,1])", std::nullopt, "invalid length 8, expected 7 elements in sequence"},
      // A type error in an earlier element is reported before the length.
      {R"(["status",1,"b"])", std::nullopt, "invalid type: integer `1`, expected a string"},
      {R"({"kind":"tasks","tasks":[["a","k","d","s",0,null,null,null,1]]})", std::nullopt, "invalid length 9, expected 8 elements in sequence"},
      {R"({"kind":"tasks","tasks":[["a"]]})", std::nullopt, "invalid length 3, expected struct BackgroundTask with 8 elements"},
      {R"({"kind":"tasks","tasks":[[]]})", std::nullopt, "invalid length 0, expected struct BackgroundTask with 8 elements"},
      {R"({"kind":"tool_end","call_id":"c","ok":true,"images":[["a","b",false,1]]})", std::nullopt, "invalid length 4, expected 3 elements in sequence"},
      {R"({"kind":"tool_end","call_id":"c","ok":true,"images":[[]]})", std::nullopt, "invalid length 0, expected struct ToolImage with 3 elements"},
  };
  // Two messages cover wrong lengths. A short array names the struct and its full field count, and
  // a long one gives its real length and the count allowed. For a task, `["a"]` supplies `id`,
  // lets `kind` and `description` default, and stops at `status` in position 3, hence `invalid
  // length 3`, while nine elements give `invalid length 9, expected 8`. Integer kinds outside the
  // range also fail in two ways: 18 is an index out of bounds, but -1 is not taken as an index at
  // all and gives a type error. Repeats are refused for known keys, while the unknown `Other` may
  // come twice.
  check_table<E>(From::buffered, buffered);

  // A parsed value (and JSON text read directly) takes only names as kinds.
  std::vector<Case<E>> parsed = {
      {R"({"kind":0,"status":"idle"})", std::nullopt, "invalid type: integer `0`, expected variant identifier"},
      {R"({"kind":5})", std::nullopt, "invalid type: integer `5`, expected variant identifier"},
      {R"({"kind":"status","status":"a","status":"b"})", E(E::Status{SessionStatus::idle})},
      // The body of a tagged union is buffered even when the event is not.
      {R"(["status","a","b"])", std::nullopt, "invalid length 2, expected 1 element in sequence"},
  };
  // The integer 5 would mean `reasoning` in the buffered form but is refused here as a type error,
  // before any field is looked at. The row with two `status` keys succeeds because a parsed object
  // holds a key once. Both `a` and `b` are unknown words that read as idle, so this row proves
  // that the repeat is accepted, not which of the two values was kept. The long array fails with
  // the same message as in the buffered table.
  check_table<E>(From::parsed, parsed);

  // Text shares one rule with each of the other forms: integer kinds are refused, as for a parsed
  // value, and repeated known keys are refused, as for buffered content. Its messages end in a
  // line and column, both counted from 1. The column is that of the last character read when the
  // error was found: 14 for `{"kind":"nope"}` is the closing quote of the value, and 38 in the
  // repeated key row is the closing quote of the second `status`.
  std::vector<Case<E>> text = {
      {R"({"kind":5})", std::nullopt, "invalid type: integer `5`, expected variant identifier at line 1 column 9"},
      {R"({"kind":"status","status":"a","status":"b"})", std::nullopt, "duplicate field `status` at line 1 column 38"},
      {R"({"kind":"nope"})", std::nullopt, "unknown variant `nope`, expected " + kKindList + " at line 1 column 14"},
      {"{\"kind\":\"queued\",\n \"turn_id\":\"t\",\n \"position\":-1}", std::nullopt, "invalid value: integer `-1`, expected usize at line 3 column 14"},
      {R"({"kind":"error"})", std::nullopt, "missing field `message` at line 1 column 16"},
      {R"({"kind":"status","status":"a"} x)", std::nullopt, "trailing characters at line 1 column 32"},
      {R"({"kind":"status","status":"idle"})", E(E::Status{SessionStatus::idle})},
  };
  // The row with three lines shows that the column starts again after a newline: on the third line
  // the leading space is column 1, the key and colon fill 2 to 12, and `-1` ends at column 14. An
  // absent field is noticed when the object closes, so its position is that of the brace. Text
  // after a complete event is an error too, placed at the first character that is not a space,
  // here the `x` in column 32.
  check_table<E>(From::text, text);
}

// Pins which empty fields are written and which are dropped. Unset optional fields disappear, such
// as `phase`, `decided_by` and the four that follow `outcome`, and so does an empty `images` list
// or an `omitted` flag that is false. Other empty values stay: `position` 0, an empty `output` or
// `title`, an empty `options` list and a null `input`. A reader relies on some of these, since a
// missing `options` or `position` is refused, so dropping them would make the output unreadable.
TEST(AgentEventWrite, KeysOrderAndOmissions) {
  // Inside this test the name hides the Case template used by the reading tables. These rows run
  // from value to text and have no error column, because writing is expected to succeed for all of
  // them.
  struct Case {
    E event;
    // The exact output, with no spaces between tokens. `kind` comes first and the fields follow in
    // a fixed order, so moving a field changes the expected text even though a reader would accept
    // the keys in another order.
    std::string json;
  } cases[] = {
      {E::Status{SessionStatus::idle}, R"({"kind":"status","status":"idle"})"},
      {E::UserMessage{"t", "hi"}, R"({"kind":"user_message","turn_id":"t","text":"hi"})"},
      {E::Queued{"t", 0}, R"({"kind":"queued","turn_id":"t","position":0})"},
      {E::TurnStarted{"t"}, R"({"kind":"turn_started","turn_id":"t"})"},
      {E::TextDelta{"a", std::nullopt}, R"({"kind":"text_delta","text":"a"})"},
      {E::TextDelta{"a", "final"}, R"({"kind":"text_delta","text":"a","phase":"final"})"},
      {E::Reasoning{"r"}, R"({"kind":"reasoning","text":"r"})"},
      {E::ToolStart{"c", "n", Value()}, R"({"kind":"tool_start","call_id":"c","name":"n","input":null})"},
      {E::ToolStart{"c", "n", json(R"({"b":1,"a":2})")}, R"({"kind":"tool_start","call_id":"c","name":"n","input":{"b":1,"a":2}})"},
      {E::ToolEnd{"c", true, "", {}}, R"({"kind":"tool_end","call_id":"c","ok":true,"output":""})"},
      {E::ToolEnd{"c", false, "o", {ToolImage{"image/png", "AAAA", false}}},
       R"({"kind":"tool_end","call_id":"c","ok":false,"output":"o","images":[{"mime_type":"image/png","data":"AAAA"}]})"},
      {E::ToolEnd{"c", false, "o", {ToolImage{"image/png", "", true}}},
       R"({"kind":"tool_end","call_id":"c","ok":false,"output":"o","images":[{"mime_type":"image/png","data":"","omitted":true}]})"},
      {E::TurnEnded{"t", TurnOutcome::completed}, R"({"kind":"turn_ended","turn_id":"t","outcome":"completed"})"},
      {E::TurnEnded{"t", TurnOutcome::failed, "x", Value(1), json(R"({"total_ms":5})"), "a"},
       R"({"kind":"turn_ended","turn_id":"t","outcome":"failed","error":"x","usage":1,"timing":{"total_ms":5},"text":"a"})"},
      {E::PermissionRequest{"r", "Bash", "", Value(), {}, 9, std::nullopt},
       R"({"kind":"permission_request","request_id":"r","tool":"Bash","title":"","input":null,"options":[],"expires_at":9})"},
      {E::PermissionRequest{"r", "Bash", "T", Value(), {"allow"}, 9, "policy"},
       R"({"kind":"permission_request","request_id":"r","tool":"Bash","title":"T","input":null,"options":["allow"],"expires_at":9,"decided_by":"policy"})"},
      {E::PermissionResolved{"r", "deny", "user"}, R"({"kind":"permission_resolved","request_id":"r","decision":"deny","by":"user"})"},
      {E::Heartbeat{"t", 1, 2, false}, R"({"kind":"heartbeat","turn_id":"t","elapsed_ms":1,"idle_ms":2,"stalled":false})"},
      {E::Retrying{""}, R"({"kind":"retrying","message":""})"},
      {E::Steered{"a", "b"}, R"({"kind":"steered","turn_id":"a","into_turn_id":"b"})"},
      {E::Plan{Value()}, R"({"kind":"plan","entries":null})"},
      {E::Tasks{{BackgroundTask{"a", "", "", TaskStatus::running}}},
       R"({"kind":"tasks","tasks":[{"id":"a","kind":"","description":"","status":"running","started_at":0}]})"},
      {E::Info{}, R"({"kind":"info"})"},
      {E::Info{"n", "m"}, R"({"kind":"info","native_id":"n","model":"m"})"},
      {E::Error{"boom"}, R"({"kind":"error","message":"boom"})"},
  };
  for (const auto& c : cases) {
    // Compares strings and not parsed values, which is what makes key order and dropped keys
    // count. Free JSON keeps its own order too: the `input` built from `{"b":1,"a":2}` must come
    // out with `b` still ahead of `a`, not sorted.
    EXPECT_EQ(round_trip(c.event), c.json);
  }
}

// The envelope is a plain record around a tagged event, so both sets of rules meet here. Keys may
// come in any order at both levels, and the array form can nest, with the event's own array as the
// fourth element. An error inside the event comes out unchanged, with nothing added to say that it
// arose under `event`.
TEST(EventEnvelopeRead, Table) {
  // Two rows fix which error wins when there are several. With both `seq` and `ts` absent, `seq`
  // is named, as the earlier field. With `seq` at -1 and `event` absent, the bad number is
  // reported, because values are checked while the keys are read and absent fields are looked for
  // afterwards.
  std::vector<Case<EventEnvelope>> cases = {
      {R"({"session_id":"s","seq":1,"ts":2,"event":{"kind":"status","status":"idle"}})", EventEnvelope{"s", 1, 2, E::Status{SessionStatus::idle}}},
      {R"({"event":{"status":"idle","kind":"status"},"ts":2,"seq":1,"session_id":"s"})", EventEnvelope{"s", 1, 2, E::Status{SessionStatus::idle}}},
      {R"(["s",1,2,["status","idle"]])", EventEnvelope{"s", 1, 2, E::Status{SessionStatus::idle}}},
      {R"({"seq":1,"ts":2,"event":{"kind":"status","status":"idle"}})", std::nullopt, "missing field `session_id`"},
      {R"({"session_id":"s","event":{"kind":"status","status":"idle"}})", std::nullopt, "missing field `seq`"},
      {R"({"session_id":"s","seq":-1,"ts":2})", std::nullopt, "invalid value: integer `-1`, expected u64"},
      {R"({"session_id":"s","seq":1,"ts":2})", std::nullopt, "missing field `event`"},
      {R"({"session_id":"s","seq":1,"ts":2,"event":{"kind":"bogus"}})", std::nullopt, "unknown variant `bogus`, expected " + kKindList},
      {R"(["s",1,2])", std::nullopt, "invalid length 3, expected struct EventEnvelope with 4 elements"},
      {R"(7)", std::nullopt, "invalid type: integer `7`, expected struct EventEnvelope"},
  };
  // All these rows must hold in both forms, which works because they use named kinds, repeat no
  // key and contain no array that is too long.
  check_table<EventEnvelope>(From::buffered, cases);
  check_table<EventEnvelope>(From::parsed, cases);
  // Covers the writing side: the envelope's fields come out in the same order that its array form
  // uses, and the event is written as an object with its `kind`, not as an array.
  EXPECT_EQ(round_trip(EventEnvelope{"s", 1, 2, E::Status{SessionStatus::idle}}),
            R"({"session_id":"s","seq":1,"ts":2,"event":{"kind":"status","status":"idle"}})");
}

}  // namespace
}  // namespace zorbel
