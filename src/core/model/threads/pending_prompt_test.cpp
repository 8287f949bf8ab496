/*
 * Holds the JSON reading and writing of queued prompts and of a project's git record to tables of
 * expected results. A row goes through check_records, which compares the text written back, or the
 * exact error, with the row's second string, so key order and error wording are fixed here too.
 * The list reader for prompts is called directly, because the table helper takes one record at a
 * time.
 */
#include "core/model/threads/pending_prompt.h"
#include "core/model/threads/worktree.h"

#include "core/model/threads/records_testing.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

using testing::check_records;


TEST(PromptStateRecord, Table) {
  // A variant without data reads from a bare string or from a one-key map holding null, and is
  // written as the bare string. Accepted needs a map: an array is refused there, though whole
  // records below do read from arrays. Variant names are case-sensitive.
  check_records<PromptState>({
      {R"("Waiting")", R"("Waiting")"},
      {R"({"Sending":null})", R"("Sending")"},
      {R"({"Accepted":{"queued":false,"x":1}})", R"({"Accepted":{"queued":false}})"},
      {R"({"Accepted":{}})", "missing field `queued`"},
      {R"({"Accepted":{"queued":1}})", "invalid type: integer `1`, expected a boolean"},
      {R"("Accepted")", "invalid type: unit variant, expected struct variant"},
      {R"({"Accepted":[true]})", "invalid type: sequence, expected struct variant"},
      {R"({"Failed":"agent crashed"})", R"({"Failed":"agent crashed"})"},
      {R"("Failed")", "invalid type: unit variant, expected newtype variant"},
      {R"({"Failed":null})", "invalid type: null, expected a string"},
      {R"("waiting")", "unknown variant `waiting`, expected one of `Waiting`, `Sending`, `Accepted`, `Failed`"},
  });
}

TEST(PendingPromptRecord, Table) {
  // Arrays are read by position, also for the nested message, and are written back as objects with
  // keys.
  check_records<PendingPrompt>({
      {R"(["t1",["hi"],"Waiting"])", R"({"turn_id":"t1","message":{"text":"hi"},"state":"Waiting"})"},
      {R"(["t1",["hi"]])", "invalid length 2, expected struct PendingPrompt with 3 elements"},
      {R"(["t1",["hi"],"Waiting",1])", "invalid length 4, expected fewer elements in array"},
      {R"({"turn_id":"t1","message":{"text":"x"},"other":5})", "missing field `state`"},
      {R"({"turn_id":7,"message":{"text":"x"},"state":"Sending"})", "invalid type: integer `7`, expected a string"},
      {R"({"turn_id":"t","message":{},"state":"Sending"})", "missing field `text`"},
  });
  // One bad entry fails the whole list, even after a good one, and the error is the entry's own
  // text without its position.
  auto queue = pending_prompts_from_json_value(
      *base::codec::parse_value(R"([["t1",["a"],"Waiting"],["t2",["b"],"Bad"]])"));
  ASSERT_FALSE(queue.ok());
  EXPECT_EQ(queue.error().message(),
            "unknown variant `Bad`, expected one of `Waiting`, `Sending`, `Accepted`, `Failed`");
  // Here the state is a free string, so lower-case "waiting" passes where PromptState refuses it.
  // The error may be left out, so three elements are enough.
  check_records<Pending>({
      {R"(["t1",["hi"],"waiting"])", R"({"turn_id":"t1","message":{"text":"hi"},"state":"waiting"})"},
      {R"(["t1",["hi"],"failed","boom"])",
       R"({"turn_id":"t1","message":{"text":"hi"},"state":"failed","error":"boom"})"},
      {R"(["t1",["hi"]])", "invalid length 2, expected struct Pending with 4 elements"},
      {R"(["t1",["hi"],"s",null,5])", "invalid length 5, expected fewer elements in array"},
      {R"({"turn_id":"t1","message":["hi"],"state":null})", "invalid type: null, expected a string"},
      {R"({"turn_id":"t1","message":["hi"]})", "missing field `state`"},
      {R"(5)", "invalid type: integer `5`, expected struct Pending"},
  });
}

TEST(ProjectGitRecord, Table) {
  // The length in an error is the position of the first element that has no default, not the size
  // of the input: ["/r","W"] gives 3, as shared_worktrees may be absent but path_separator may
  // not. A repeated key takes its last value. The separator is one character, not one byte, so "é"
  // passes.
  check_records<ProjectGit>({
      {R"({"repo":"/r","worktrees":"/h/worktrees/r","path_separator":"/","branches":["main"]})",
       R"({"repo":"/r","worktrees":"/h/worktrees/r","path_separator":"/","branch":null,"branches":["main"]})"},
      {R"({"repo":"C:\\r","worktrees":"W","shared_worktrees":"S","path_separator":"\\","branch":"main","branches":[],"branches":["a","b"]})",
       R"({"repo":"C:\\r","worktrees":"W","shared_worktrees":"S","path_separator":"\\","branch":"main","branches":["a","b"]})"},
      {R"(["/r","W"])", "invalid length 3, expected struct ProjectGit with 6 elements"},
      {R"(["/r","W",null,"/"])", "invalid length 4, expected struct ProjectGit with 6 elements"},
      {R"(["/r","W",null,"/",null,[]])", R"({"repo":"/r","worktrees":"W","path_separator":"/","branch":null,"branches":[]})"},
      {R"({"repo":"/r","worktrees":"W","path_separator":"ab","branches":[]})",
       "invalid value: string \"ab\", expected a character"},
      {R"({"repo":"/r","worktrees":"W","path_separator":"","branches":[]})",
       "invalid value: string \"\", expected a character"},
      {R"({"repo":"/r","worktrees":"W","path_separator":"\u00e9","branches":[]})",
       R"({"repo":"/r","worktrees":"W","path_separator":"é","branch":null,"branches":[]})"},
      {R"({"repo":"/r","path_separator":"/","branches":[]})", "missing field `worktrees`"},
      {R"({"repo":1,"worktrees":"W","path_separator":"/","branches":[]})",
       "invalid type: integer `1`, expected path string"},
  });
}

}  // namespace
}  // namespace mirvane::core
