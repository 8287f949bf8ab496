// Tables of (JSON in, the record written back or the exact error) for the
// thread records.
#include "core/model/threads/chat_item.h"
#include "core/model/threads/thread.h"
#include "core/model/threads/user_message.h"

#include "core/model/threads/records_testing.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

using testing::check_records;

using base::codec::Value;


// The smallest thread in its written form. Project, model and effort appear as null and the two
// maps as {}, while other optional keys, such as machine, worktree or started_by, are left out
// when unset. It is the expected output for several sparse inputs and also serves as an input
// itself.
const std::string kMin =
    R"({"id":7,"title":"t","project":null,"agent":"a","access":"full","model":null,"effort":null,"native_ids":{},"seen":{},"settled":false,"items":[],"updated_at":0})";

// Covers both input forms of a thread: objects, where keys may come in any order and unknown ones
// are dropped, and arrays, where position decides. Either form is written back as an object in one
// fixed key order.
TEST(ThreadRecord, Table) {
  // Sets nearly every key, in the order the writer uses, so that the same text can serve as input
  // and, after one replacement, as the expected output.
  const std::string full =
      R"({"id":1,"creation_key":"k","title":"T","project":"/p","machine":"m","machine_name":"M","workspace":"ws","agent":"codex","access":"edit","model":"gpt","effort":"high","native_ids":{"codex":"n1"},"session_epoch":"e","seen":{"codex":3},"worktree":{"id":"wt_1","repo":"/r","path":"/w","branch":"mirvane/x-1","checkout_dir":"/c"},"start_branch":"main","settled":true,"task":"tk","context":{"tokens":120,"window":200000},"bot":"b","group":{"group":"g","bots":["b"],"messages":[],"x":[1,2]},"member_of":5,"items":[{"Assistant":"hi"}],"updated_at":99})";
  // The chat is written in its own form: its maps always, a key it does not
  // know dropped.
  std::string written = full;
  // This text must occur in `full` exactly as it stands. If an edit above breaks the match, find
  // returns npos and replace throws std::out_of_range before a single row is checked.
  const std::string chat_in = R"("messages":[],"x":[1,2]})";
  written.replace(written.find(chat_in), chat_in.size(), R"("messages":[],"members":{},"seen":{}})");
  // Null counts as absent for project, worktree, context, group and member_of, but is refused for
  // settled, native_ids and items. When several fields are missing, the earliest in record order
  // is named: title before items. An unknown access word reads as read_only instead of failing,
  // and a repeated title takes its last value. In arrays the reported length is the position of
  // the first missing element without a default: [7] gives 2, because creation_key at position 1
  // may be absent and title at 2 may not. Project may be left out of an object but not of an
  // array, hence 3 for [7,null,"t"].
  check_records<Thread>({
      {full, written},
      {R"({"id":7,"title":"t","agent":"a","access":"full","items":[],"updated_at":0})", kMin},
      {R"({"id":7,"title":"t","agent":"a","access":"full","updated_at":0})", "missing field `items`"},
      {R"({"id":7,"agent":"a","access":"full","updated_at":0})", "missing field `title`"},
      {R"({"agent":"a","access":"full","items":[],"updated_at":0})", "missing field `id`"},
      {R"({"id":7,"title":"t","agent":"a","access":"full","items":[],"updated_at":0,"settled":null})",
       "invalid type: null, expected a boolean"},
      {R"({"id":7,"title":"t","agent":"a","access":"full","items":[],"updated_at":0,"native_ids":null})",
       "invalid type: null, expected a map"},
      {R"({"id":7,"title":"t","agent":"a","access":"full","items":null,"updated_at":0})",
       "invalid type: null, expected a sequence"},
      {R"({"id":7,"title":"t","agent":"a","access":"full","items":[],"updated_at":0,"seen":{"a":1.5}})",
       "invalid type: floating point `1.5`, expected usize"},
      {R"({"id":-1,"title":"t","agent":"a","access":"full","items":[],"updated_at":0})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"id":1.5,"title":"t","agent":"a","access":"full","items":[],"updated_at":0})",
       "invalid type: floating point `1.5`, expected u64"},
      {R"({"id":"7","title":"t","agent":"a","access":"full","items":[],"updated_at":0})",
       "invalid type: string \"7\", expected u64"},
      {R"({"id":7,"title":"t","agent":"a","access":"full","items":[],"updated_at":0,"worktree":null,"context":null,"group":null,"member_of":null,"project":null,"Title":"x","legacy":{"x":[1,2]}})",
       kMin},
      {R"({"id":7,"title":"first","title":"t","agent":"a","access":"anything","items":[],"updated_at":0})",
       R"({"id":7,"title":"t","project":null,"agent":"a","access":"read_only","model":null,"effort":null,"native_ids":{},"seen":{},"settled":false,"items":[],"updated_at":0})"},
      {R"({"id":7,"title":"t","agent":"a","access":"full","items":[{"Assistant":"a"},"Bad"],"updated_at":0})",
       "unknown variant `Bad`, expected one of `User`, `Assistant`, `Thinking`, `Tool`, `Approval`, `Plan`, `TurnEnd`, `Handoff`, `Error`"},
      {R"("x")", "invalid type: string \"x\", expected struct Thread"},
      {R"([7])", "invalid length 2, expected struct Thread with 25 elements"},
      {R"([7,null,"t"])", "invalid length 3, expected struct Thread with 25 elements"},
      {R"([7,null,"t",null])", "invalid length 7, expected struct Thread with 25 elements"},
      {R"([7,null,"t",null,null,null,null,"a","full",null])",
       "invalid length 22, expected struct Thread with 25 elements"},
      {R"([7,null,"t",null,null,null,null,"a","full",null,null,{},null,{},null,null,false,null,null,null,null,null,[]])",
       "invalid length 23, expected struct Thread with 25 elements"},
      {R"([7,null,"t",null,null,null,null,"a","full",null,null,{},null,{},null,null,false,null,null,null,null,null,[],0])",
       kMin},
      // The thread that started it, last: an array of the older length
      // above still reads.
      {R"([7,null,"t",null,null,null,null,"a","full",null,null,{},null,{},null,null,false,null,null,null,null,null,[],0,1])",
       R"({"id":7,"title":"t","project":null,"agent":"a","access":"full","model":null,"effort":null,"native_ids":{},"seen":{},"settled":false,"items":[],"updated_at":0,"started_by":1})"},
      {R"([7,null,"t",null,null,null,null,"a","full",null,null,{},null,{},null,null,false,null,null,null,null,null,[],0,1,2])",
       "invalid length 26, expected fewer elements in array"},
      {R"([7,null,5])", "invalid type: integer `5`, expected a string"},
  });
}

TEST(ThreadRecord, ContextAndWorktree) {
  // Tokens are required and the window is optional, with null or absence both leaving it out of
  // the output. An array of one element is therefore complete, while an empty one stops at
  // position 0.
  check_records<ContextUsage>({
      {R"({"tokens":120})", R"({"tokens":120})"},
      {R"({"window":200000})", "missing field `tokens`"},
      {R"([120])", R"({"tokens":120})"},
      {R"([1200,null])", R"({"tokens":1200})"},
      {R"([])", "invalid length 0, expected struct ContextUsage with 2 elements"},
      {R"([1,2,3])", "invalid length 3, expected fewer elements in array"},
      {R"(5)", "invalid type: integer `5`, expected struct ContextUsage"},
  });
  // An empty id is the same as none and is not written. Null is refused for it, unlike for
  // checkout_dir, where null means absent. In array form the id comes first and has a default, so
  // an empty array is reported with length 1, the position of repo, and three elements fail at the
  // branch.
  check_records<Worktree>({
      {R"({"repo":"/r","path":"/p","branch":"b"})", R"({"repo":"/r","path":"/p","branch":"b"})"},
      {R"({"id":"","repo":"/r","path":"/p","branch":"b","checkout_dir":null})",
       R"({"repo":"/r","path":"/p","branch":"b"})"},
      {R"({"repo":"/r","path":"/p"})", "missing field `branch`"},
      {R"({"id":null,"repo":"/r","path":"/p","branch":"b"})", "invalid type: null, expected a string"},
      {R"(["wt_1","/r","/p","b"])", R"({"id":"wt_1","repo":"/r","path":"/p","branch":"b"})"},
      {R"([])", "invalid length 1, expected struct Worktree with 5 elements"},
      {R"(["","/r","/p"])", "invalid length 3, expected struct Worktree with 5 elements"},
      {R"(["","/r","/p","b","/c",1])", "invalid length 6, expected fewer elements in array"},
      {R"(true)", "invalid type: boolean `true`, expected struct Worktree"},
  });
}

// Works on a thread built in code instead of read from JSON: its written text, the way through a
// parsed value and back, the independence of copies, and the failures that a table of JSON inputs
// cannot produce or that concern a list of threads.
TEST(ThreadRecord, WritingAndCopies) {
  Thread t;
  t.id = 3;
  t.title = "New thread";
  t.agent = "codex";
  t.access = AccessLevel::full;
  t.member_of = 5;
  t.items.push_back(AssistantItem{"x"});
  // Fields never set here still appear when their key is part of the minimal form, and member_of
  // shows up between settled and items because it has a value.
  EXPECT_EQ(*t.serialize(),
            R"({"id":3,"title":"New thread","project":null,"agent":"codex","access":"full","model":null,"effort":null,"native_ids":{},"seen":{},"settled":false,"member_of":5,"items":[{"Assistant":"x"}],"updated_at":0})");
  auto value = t.serialize_value();
  ASSERT_TRUE(value.ok());
  // Compares whole records, so a field lost on the way through the value form would show here even
  // if the text above stayed the same.
  EXPECT_EQ(*Thread::from_json_value(*value), t);
  Thread copy = t;
  // A copied thread must own its items: changing the text in the copy may not reach the original,
  // which would happen if items shared their storage.
  copy.items.front().get<AssistantItem>()->text += "y";
  EXPECT_EQ(t.items.front().get<AssistantItem>()->text, "x");
  // The byte 0xff cannot occur in valid UTF-8, so this path has no JSON string form. Writing has
  // to report an error; replacing the byte would silently store a different path.
  t.project = std::filesystem::path("/bad\xff");
  auto bad = t.serialize();
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "path contains invalid UTF-8 characters");
  // A good thread followed by a bad element fails the whole list with the element's own error, so
  // a caller never gets a partial list.
  auto list = threads_from_json_value(*base::codec::parse_value("[" + kMin + ",5]"));
  ASSERT_FALSE(list.ok());
  EXPECT_EQ(list.error().message(), "invalid type: integer `5`, expected struct Thread");
  // Null is not taken as an empty list.
  EXPECT_FALSE(threads_from_json_value(Value(nullptr)).ok());
}

// An item is a map with a single key that names its kind, so an empty map and one with two kinds
// are both refused. No kind reads from a bare string here: each carries data, and the error tells
// whether a single value or a set of fields was expected.
TEST(ChatItemRecord, Table) {
  // The kinds in the order the error message lists them; adding or moving a kind changes that
  // message and this string with it.
  const std::string kinds =
      "`User`, `Assistant`, `Thinking`, `Tool`, `Approval`, `Plan`, `TurnEnd`, `Handoff`, `Error`";
  // User holds a whole record, so it reads from an array such as ["hi"], as plan entries and usage
  // do. Tool, TurnEnd and Handoff have their fields directly in the variant and refuse arrays.
  // Unset fields of a tool, an approval or a turn end are written as null, but an absent usage is
  // left out. In usage, input, output and cache_read default to 0 and refuse null, while a null
  // cache_write is accepted and not written. A session must have exactly three numbers: two and
  // four give different errors.
  check_records<ChatItem>({
      {R"({"User":{"text":"hi"}})", R"({"User":{"text":"hi"}})"},
      {R"({"User":{"fresh":true,"at":5,"images":["a.png"],"text":"t"}})",
       R"({"User":{"text":"t","images":["a.png"],"fresh":true,"at":5}})"},
      {R"({"User":["hi"]})", R"({"User":{"text":"hi"}})"},
      {R"("Assistant")", "invalid type: unit variant, expected newtype variant"},
      {R"("Tool")", "invalid type: unit variant, expected struct variant"},
      {R"("assistant")", "unknown variant `assistant`, expected one of " + kinds},
      {R"({})", "invalid value: map, expected map with a single key"},
      {R"({"Assistant":"a","Error":"b"})", "invalid value: map, expected map with a single key"},
      {R"([])", "invalid type: sequence, expected string or map"},
      {R"(null)", "invalid type: null, expected string or map"},
      {R"({"Assistant":null})", "invalid type: null, expected a string"},
      {R"({"Thinking":""})", R"({"Thinking":""})"},
      {R"({"Error":"Interrupted"})", R"({"Error":"Interrupted"})"},
      {R"({"Tool":{"id":"c1","title":"Run","status":"Running"}})",
       R"({"Tool":{"id":"c1","title":"Run","detail":null,"path":null,"output":null,"status":"Running","code":null,"images":[]}})"},
      {R"({"Tool":{"id":"c1","title":"Run","status":{"Done":null},"images":["/i/1.png"],"x":1}})",
       R"({"Tool":{"id":"c1","title":"Run","detail":null,"path":null,"output":null,"status":"Done","code":null,"images":["/i/1.png"]}})"},
      {R"({"Tool":{"id":"c1","title":"Run"}})", "missing field `status`"},
      {R"({"Tool":{}})", "missing field `id`"},
      {R"({"Tool":{"id":"c1","title":"Run","status":"done"}})",
       "unknown variant `done`, expected one of `Running`, `Done`, `Failed`"},
      {R"({"Tool":{"id":"c1","title":"Run","status":null}})", "invalid type: null, expected string or map"},
      {R"({"Tool":["c1","Run"]})", "invalid type: sequence, expected struct variant"},
      {R"({"Approval":{"request_id":"r1","title":"Run","options":[]}})",
       R"({"Approval":{"request_id":"r1","title":"Run","detail":null,"options":[],"decision":null}})"},
      {R"({"Approval":{"request_id":"r1","title":"Run","detail":null,"decision":null,"options":["allow"]}})",
       R"({"Approval":{"request_id":"r1","title":"Run","detail":null,"options":["allow"],"decision":null}})"},
      {R"({"Approval":{"request_id":"r1","title":"Run"}})", "missing field `options`"},
      {R"({"Approval":{"request_id":"r1","title":"Run","options":["allow",2]}})",
       "invalid type: integer `2`, expected a string"},
      {R"("Approval")", "invalid type: unit variant, expected struct variant"},
      {R"({"Plan":[]})", R"({"Plan":[]})"},
      {R"({"Plan":null})", "invalid type: null, expected a sequence"},
      {R"({"Plan":[["Write tests","in_progress"],{"status":"done","content":"x"}]})",
       R"({"Plan":[{"content":"Write tests","status":"in_progress"},{"content":"x","status":"done"}]})"},
      {R"({"Plan":[{"content":"x"}]})", "missing field `status`"},
      {R"({"Plan":[{"content":"x","status":null}]})", "invalid type: null, expected a string"},
      {R"({"Plan":[["x"]]})", "invalid length 1, expected struct PlanEntry with 2 elements"},
      {R"({"Plan":[["x","y","z"]]})", "invalid length 3, expected fewer elements in array"},
      {R"({"Plan":[5]})", "invalid type: integer `5`, expected struct PlanEntry"},
      {R"({"TurnEnd":{}})", R"({"TurnEnd":{"ms":null,"at":null}})"},
      {R"({"TurnEnd":[5,6]})", "invalid type: sequence, expected struct variant"},
      {R"({"TurnEnd":{"ms":5,"at":6,"usage":{"input":5}}})",
       R"({"TurnEnd":{"ms":5,"at":6,"usage":{"input":5,"output":0,"cache_read":0}}})"},
      {R"({"TurnEnd":{"usage":[5,6,7]}})",
       R"({"TurnEnd":{"ms":null,"at":null,"usage":{"input":5,"output":6,"cache_read":7}}})"},
      {R"({"TurnEnd":{"usage":{"input":null}}})", "invalid type: null, expected u64"},
      {R"({"TurnEnd":{"usage":{"input":-1}}})", "invalid value: integer `-1`, expected u64"},
      {R"({"TurnEnd":{"usage":{"cache_write":null,"session":[1,2,3]}}})",
       R"({"TurnEnd":{"ms":null,"at":null,"usage":{"input":0,"output":0,"cache_read":0,"session":[1,2,3]}}})"},
      {R"({"TurnEnd":{"usage":{"session":[1,2]}}})", "invalid length 2, expected an array of length 3"},
      {R"({"TurnEnd":{"usage":{"session":[1,2,3,4]}}})", "invalid length 4, expected fewer elements in array"},
      {R"({"TurnEnd":{"usage":[0,0,0,null,null,null,null,1]}})", "invalid length 8, expected fewer elements in array"},
      {R"({"TurnEnd":{"usage":"x"}})", "invalid type: string \"x\", expected struct TurnUsage"},
      {R"({"Handoff":{"from_agent":"a","from_label":"A","to_agent":"b","to_label":"B","extra":1}})",
       R"({"Handoff":{"from_agent":"a","from_label":"A","to_agent":"b","to_label":"B"}})"},
      {R"({"Handoff":{"from_agent":"a","from_label":"A","to_agent":"b"}})", "missing field `to_label`"},
      {R"({"Handoff":{"from_agent":"a"}})", "missing field `from_label`"},
      {R"({"Handoff":["a","A","b","B"]})", "invalid type: sequence, expected struct variant"},
  });
}

TEST(UserMessageRecord, Table) {
  // Text is the one required field, though it may be empty. Null means absent for task, at and
  // im_source, but is refused for fresh, images and attachment_machines. A time of 0 is a value
  // and is written, not treated as unset. In im_source the channel is required, and an empty
  // account_id is dropped on writing while a null one is an error. The row with all the optional
  // parts also shows that the output follows the record's order, with the task ahead of
  // attachment_machines, whatever order the input had.
  check_records<UserMessage>({
      {R"({"text":""})", R"({"text":""})"},
      {R"({})", "missing field `text`"},
      {R"(["hi"])", R"({"text":"hi"})"},
      {R"([])", "invalid length 0, expected struct UserMessage with 7 elements"},
      {R"(["hi",[],null,false,null,{},null,1])", "invalid length 8, expected fewer elements in array"},
      {R"({"text":"x","fresh":null})", "invalid type: null, expected a boolean"},
      {R"({"text":"x","images":null})", "invalid type: null, expected a sequence"},
      {R"({"text":"x","attachment_machines":null})", "invalid type: null, expected a map"},
      {R"({"text":"x","task":null,"at":null,"im_source":null})", R"({"text":"x"})"},
      {R"({"text":"x","at":1.5})", "invalid type: floating point `1.5`, expected u64"},
      {R"({"text":"x","at":0})", R"({"text":"x","at":0})"},
      {R"({"text":"x","images":["a.png",3]})", "invalid type: integer `3`, expected path string"},
      {R"({"text":"x","im_source":["telegram"]})", R"({"text":"x","im_source":{"channel":"telegram"}})"},
      {R"({"text":"x","im_source":{}})", "missing field `channel`"},
      {R"({"text":"x","im_source":{"channel":"c","account_id":null}})", "invalid type: null, expected a string"},
      {R"({"text":"x","im_source":[]})", "invalid length 0, expected struct ImSource with 4 elements"},
      {R"({"text":"x","im_source":["a","b","c","d","e"]})", "invalid length 5, expected fewer elements in array"},
      {R"({"text":"x","im_source":5})", "invalid type: integer `5`, expected struct ImSource"},
      {R"({"text":"x","attachment_machines":{"/a.png":"dev1"},"task":"t","im_source":{"channel":"tg","account_id":"","chat_id":"c","sender_name":"S"}})",
       R"({"text":"x","task":"t","attachment_machines":{"/a.png":"dev1"},"im_source":{"channel":"tg","chat_id":"c","sender_name":"S"}})"},
      {R"({"text":"x","attachment_machines":{"/a.png":1}})", "invalid type: integer `1`, expected a string"},
      {R"("x")", "invalid type: string \"x\", expected struct UserMessage"},
  });
  // Built in code, the message writes just the fields that were set; task, attachment_machines and
  // im_source do not appear.
  UserMessage m = UserMessage::from_text("t");
  m.images.push_back("/a.png");
  m.fresh = true;
  m.at = 5;
  EXPECT_EQ(*base::codec::to_json(m), R"({"text":"t","images":["/a.png"],"fresh":true,"at":5})");
  // The keys of this map are paths too, so an invalid one must fail the write. Going through
  // ChatItem checks that the error of the inner message is passed on by the item around it.
  m.attachment_machines["/bad\xff"] = "d";
  EXPECT_FALSE(ChatItem(m).serialize().ok());
}

}  // namespace
}  // namespace mirvane::core
