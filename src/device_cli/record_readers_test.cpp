// The records the command line reads from the service's replies, read with
// the service's own codecs: object and array forms, null and missing keys,
// wrong types, and the exact error texts the client reports.
#include "base/codec/codec.h"
#include "core/model/threads/group_message.h"
#include "core/model/threads/chat_item.h"
#include "core/model/threads/thread.h"
#include "core/model/threads/turn_end.h"
#include "core/model/threads/user_message.h"
#include "core/model/threads/worktree.h"
#include "core/model/workspaces/workspace.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

namespace codec = base::codec;

// A row does not say which outcome it expects: `check` compares `out` with whichever of the two it
// got.
struct Case {
  std::string in;
  std::string out;  // the record written back compactly, or the error
};

// Takes each row through parse, read, write and read again. An `ASSERT` failure leaves this
// function and skips the remaining rows, but the calling test goes on to its next `check`.
template <class T>
void check(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    auto v = codec::parse_value(c.in);
    // Rows must be valid JSON: the errors under test concern the shape of a record, not its
    // syntax.
    ASSERT_TRUE(v.ok()) << c.in;
    auto r = codec::from_value<T>(std::move(*v));
    if (!r.ok()) {
      EXPECT_EQ(r.error().full(), c.out) << c.in;
      continue;
    }
    auto written = codec::to_json(*r);
    ASSERT_TRUE(written.ok());
    EXPECT_EQ(*written, c.out) << c.in;
    // What the writer gives, the reader takes back unchanged.
    EXPECT_EQ(*codec::from_json<T>(*written), *r) << c.in;
  }
}

TEST(RecordReaders, MessageRecords) {
  // The array form fills fields by position, so one element is enough where only `text` is
  // required. Unknown keys are dropped, and output follows the record's own order: `task` comes
  // before `fresh` although the input had them the other way round.
  check<UserMessage>({
      {R"({"text":"x"})", R"({"text":"x"})"},
      {R"(["x"])", R"({"text":"x"})"},
      {R"({"text":"x","fresh":true,"at":5,"task":"t","extra":[1]})",
       R"({"text":"x","task":"t","fresh":true,"at":5})"},
      {R"({"images":[]})", "missing field `text`"},
      {R"("x")", "invalid type: string \"x\", expected struct UserMessage"},
  });
  // `chat_id` may be left out, but an explicit null is refused.
  check<ImSource>({
      {R"({"channel":"tg"})", R"({"channel":"tg"})"},
      {R"({"channel":"tg","chat_id":null})", "invalid type: null, expected a string"},
      {R"([])", "invalid length 0, expected struct ImSource with 4 elements"},
  });
  // An unknown key in an object is ignored, while a surplus array element is an error.
  check<PlanEntry>({
      {R"({"content":"c","status":"s","x":{}})", R"({"content":"c","status":"s"})"},
      {R"(["c"])", "invalid length 1, expected struct PlanEntry with 2 elements"},
      {R"(["c","s","t"])", "invalid length 3, expected fewer elements in array"},
  });
  // The length in an array error is the position of the first required element that is absent, not
  // the input's size. `[null,"b"]` has two elements; the third has a default, the fourth does not,
  // so the error says 3. `from` is written even when null. `work` is accepted as a pair or an
  // object and written as an object, and a start beyond its end is kept as given.
  check<GroupMessage>({
      {R"({"text":"hi","at":5})", R"({"from":null,"text":"hi","at":5})"},
      {R"({"from":"b"})", "missing field `text`"},
      {R"({})", "missing field `text`"},
      {R"(["b"])", "invalid length 1, expected struct GroupMessage with 11 elements"},
      {R"([null,"b"])", "invalid length 3, expected struct GroupMessage with 11 elements"},
      {R"([null,"b",[],5])", R"({"from":null,"text":"b","at":5})"},
      {R"({"text":"x","at":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"text":"x","at":1.5})", "invalid type: floating point `1.5`, expected u64"},
      {R"({"text":"x","at":1,"work":[2,5]})", R"({"from":null,"text":"x","at":1,"work":{"start":2,"end":5}})"},
      {R"({"text":"x","at":1,"work":{"start":5,"end":2}})", R"({"from":null,"text":"x","at":1,"work":{"start":5,"end":2}})"},
      {R"({"text":"x","at":1,"work":{"start":2}})", "missing field `end`"},
      {R"({"text":"x","at":1,"work":[2]})", "invalid length 1, expected struct Range"},
      {R"({"text":"x","at":1,"work":[2,5,7]})", "invalid length 3, expected fewer elements in array"},
      {R"({"text":"x","at":1,"direct_messages":null})", "invalid type: null, expected a sequence"},
      // What earlier writers gave: no `from`, `error` false, `work` null.
      {R"({"text":"x","at":1,"error":false,"work":null})", R"({"from":null,"text":"x","at":1})"},
  });
}

TEST(RecordReaders, ThreadAndItsParts) {
  // The keys a thread is read from in the shortest accepted row, without braces so that rows can
  // append more.
  const std::string min = R"("id":1,"title":"t","agent":"a","access":"full","items":[],"updated_at":2)";
  // With five elements given, positions 5 and 6 take defaults and position 7 is required, hence
  // length 7. The fourth element accepts null but may not be absent, hence length 3 in the row
  // before. Nulls for `member_of`, `worktree`, `context` and `group` disappear on writing, whereas
  // a null `project` or `model` is written. The id 18446744073709551615 is the largest unsigned
  // 64-bit value and must survive exactly, which a double could not manage.
  check<Thread>({
      {"{" + min + "}",
       R"({"id":1,"title":"t","project":null,"agent":"a","access":"full","model":null,"effort":null,)"
       R"("native_ids":{},"seen":{},"settled":false,"items":[],"updated_at":2})"},
      {R"({"id":1,"agent":"a","access":"full","updated_at":2})", "missing field `title`"},
      {R"({"id":1,"title":"t","access":"full","items":[],"updated_at":2})", "missing field `agent`"},
      {R"([1,null,"t"])", "invalid length 3, expected struct Thread with 25 elements"},
      {R"([1,null,"t",null,null])", "invalid length 7, expected struct Thread with 25 elements"},
      {"{" + min + R"(,"member_of":null,"worktree":null,"context":null,"group":null,"zzz":{"a":1}})",
       R"({"id":1,"title":"t","project":null,"agent":"a","access":"full","model":null,"effort":null,)"
       R"("native_ids":{},"seen":{},"settled":false,"items":[],"updated_at":2})"},
      {"{" + min + R"(,"settled":null})", "invalid type: null, expected a boolean"},
      {"{" + min + R"(,"member_of":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"id":1,"title":"t","agent":"a","access":"full","items":[],"updated_at":1.5})",
       "invalid type: floating point `1.5`, expected u64"},
      {R"({"id":18446744073709551615,"title":"t","agent":"a","access":"full","items":[],"updated_at":2})",
       R"({"id":18446744073709551615,"title":"t","project":null,"agent":"a","access":"full","model":null,)"
       R"("effort":null,"native_ids":{},"seen":{},"settled":false,"items":[],"updated_at":2})"},
  });
  // The three counters default to 0 in both forms, but null does not stand for a default.
  // `session` is left out when absent and must hold exactly three elements when given.
  check<zorbel::TurnUsage>({{"{}", R"({"input":0,"output":0,"cache_read":0})"},
                    {"[]", R"({"input":0,"output":0,"cache_read":0})"},
                    {R"({"input":null})", "invalid type: null, expected u64"},
                    {R"({"session":[1,2]})", "invalid length 2, expected an array of length 3"}});
  check<ContextUsage>({{R"({"tokens":120})", R"({"tokens":120})"},
                       {R"({"window":800})", "missing field `tokens`"}});
  // `branch` is absent too; the error names just the first missing field.
  check<Worktree>({{R"({"repo":"/r","path":"/p","branch":"b"})", R"({"repo":"/r","path":"/p","branch":"b"})"},
                   {R"({"path":"/p"})", "missing field `repo`"}});
}

TEST(RecordReaders, TranscriptItems) {
  // An item is an object whose single key names its variant, so none or two keys fail. A tool
  // status may be a bare name or a map to null, as in `{"Failed":null}`, and both are written as
  // the bare name; names are case-sensitive. Unlike the plain records, `Tool` refuses the array
  // form of its fields. Absent tool details are written as null and absent images as an empty
  // list.
  check<ChatItem>({
      {R"({"Tool":{"id":"t1","title":"Read file","status":"Done"}})",
       R"({"Tool":{"id":"t1","title":"Read file","detail":null,"path":null,"output":null,"status":"Done","code":null,"images":[]}})"},
      {R"({"Tool":{"id":"t1","title":"x","status":{"Failed":null}}})",
       R"({"Tool":{"id":"t1","title":"x","detail":null,"path":null,"output":null,"status":"Failed","code":null,"images":[]}})"},
      {R"({"Tool":{"id":"t1","title":"x","status":"failed"}})",
       "unknown variant `failed`, expected one of `Running`, `Done`, `Failed`"},
      {R"({"Tool":{"id":"t1"}})", "missing field `title`"},
      {R"({"Tool":{"id":"t1","title":"x","status":{"Failed":1}}})", "invalid type: integer `1`, expected unit"},
      {R"({"Tool":{"id":"t1","title":"x","status":null}})", "invalid type: null, expected string or map"},
      {R"({"Tool":{"id":"t1","title":"x","status":"Done","images":[5]}})",
       "invalid type: integer `5`, expected path string"},
      {R"({"Tool":["t1","x",null,null,null,"Done",null,[]]})", "invalid type: sequence, expected struct variant"},
      {R"("Tool")", "invalid type: unit variant, expected struct variant"},
      {R"({"User":5})", "invalid type: integer `5`, expected struct UserMessage"},
      {R"({"TurnEnd":{"usage":"x"}})", "invalid type: string \"x\", expected struct TurnUsage"},
      {R"({"Approval":{"request_id":"r","title":"t","options":[1]}})", "invalid type: integer `1`, expected a string"},
      {R"({"TurnEnd":{}})", R"({"TurnEnd":{"ms":null,"at":null}})"},
      {R"({"TurnEnd":{"ms":-5}})", "invalid value: integer `-5`, expected u64"},
      {R"({"Approval":{"request_id":"r","title":"t","options":null}})",
       "invalid type: null, expected a sequence"},
      {R"({"Handoff":{"from_agent":"a","from_label":"A","to_agent":"b"}})", "missing field `to_label`"},
      {R"("Assistant")", "invalid type: unit variant, expected newtype variant"},
      {R"({"Assistant":5})", "invalid type: integer `5`, expected a string"},
      {R"({"Plan":[]})", R"({"Plan":[]})"},
      {R"({"Plan":{}})", "invalid type: map, expected a sequence"},
      {R"({})", "invalid value: map, expected map with a single key"},
      {R"({"User":{"text":"a"},"Plan":[]})", "invalid value: map, expected map with a single key"},
      {R"({"Other":1})",
       "unknown variant `Other`, expected one of `User`, `Assistant`, `Thinking`, `Tool`, "
       "`Approval`, `Plan`, `TurnEnd`, `Handoff`, `Error`"},
  });
}

TEST(RecordReaders, Workspaces) {
  // What a workspace with just an id and a title is written as: unset texts become null and
  // `projects` stays as an empty list, while empty `project_names`, `project_icons` and
  // `removed_projects` are left out.
  const std::string bare = R"({"id":"w","title":"T","icon":null,"device":null,"device_name":null,"projects":[]})";
  // Everything after the title has a default, so `["w","T"]` is complete although the record has
  // nine elements. Null is accepted for the icon and device texts but not for the collections.
  check<Workspace>({
      {R"({"id":"w","title":"T"})", bare},
      {R"({})", "missing field `id`"},
      {R"({"id":"w"})", "missing field `title`"},
      {R"(["w","T"])", bare},
      {R"(["w","T",null,null,null,[],{},{},[]])", bare},
      {R"(["w"])", "invalid length 1, expected struct Workspace with 9 elements"},
      {R"({"id":"w","title":"T","icon":null,"projects":null})", "invalid type: null, expected a sequence"},
      {R"({"id":"w","title":"T","project_names":null})", "invalid type: null, expected a map"},
      {R"({"id":"w","title":"T","device":7})", "invalid type: integer `7`, expected a string"},
      // The form earlier builds wrote: unset texts left out, empty collections present.
      {R"({"id":"w","title":"T","projects":[],"project_names":{},"project_icons":{},"removed_projects":[]})",
       bare},
      {R"({"id":"w","title":"T","project_icons":{"/p":{"Emoji":"x"}}})",
       R"({"id":"w","title":"T","icon":null,"device":null,"device_name":null,"projects":[],"project_icons":{"/p":{"Emoji":"x"}}})"},
  });
  // One bad entry fails the whole list: the valid first workspace is not returned, and the error
  // does not say which position was wrong.
  auto list = Workspace::read_json_list(*codec::parse_value(R"([{"id":"w","title":"T"},5])"));
  ASSERT_FALSE(list.ok());
  EXPECT_EQ(list.error().full(), "invalid type: integer `5`, expected struct Workspace");
}

}  // namespace
}  // namespace mirvane::core
