/*
 * Runs JSON-RPC notifications through codex_handle_notification and compares the resulting backend
 * events with literal expected values. The table tests go through feed, which renders each event
 * as one line of text, so one comparison covers content, count and order; tests that look at a
 * single field call the handler directly and unpack the ToolEnd event. A CodexTurnState carries
 * the conversation from one notification to the next, so cases that must not influence one another
 * start with a fresh one. The image test also writes real files to a temporary directory.
 */
#include "zorbel/agents/codex/notifications.h"

#include "base/files.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <fstream>
#include "json_text.h"

namespace zorbel {
namespace {
using mirvane::testing::json_at;
using mirvane::testing::json_has;
using mirvane::testing::json_int;
using mirvane::testing::json_string_or;
using mirvane::testing::json_strings;
using mirvane::testing::text_of;

// Feeds notifications given as [method, params] pairs and renders what comes
// out, one line per event: the agent event's JSON, or "done:" and the turn
// result.
std::vector<std::string> feed(CodexTurnState& state, const char* notifications) {
  std::vector<std::string> out;
  const Value list = mirvane::testing::json(notifications);
  // The pairs are handled in array order on one state, so a later notification sees what earlier
  // ones left behind. A test may call feed again with the same state to continue the conversation.
  for (const auto& n : list.as_array()) {

    // A notification that yields no event leaves no line. The first case below, for example, feeds
    // nine notifications and expects five lines.
    for (auto& e : codex_handle_notification(state, json_at(n, 0).as_string(), json_at(n, 1))) {
      if (auto* a = std::get_if<backend::Agent>(&e)) {
        out.push_back(*codec::to_json(a->event));
      } else if (auto* d = std::get_if<backend::TurnDone>(&e)) {
        // Optional members are added only when they hold a value, so an expected line without
        // "text" or "error" also asserts that the field was unset. Lines are compared as text, so
        // the order of the set calls must match the expected lines: outcome, error, text, usage.
        Value j(codec::Object{{"outcome", std::string(turn_outcome_text(d->outcome))}});
        if (d->error) j.set("error", *d->error);
        if (d->text) j.set("text", *d->text);
        if (d->usage) j.set("usage", *d->usage);

        out.push_back("done:" + json_compact(j));
      }
    }
  }
  return out;
}

using Lines = std::vector<std::string>;

// The blank line between two messages is streamed as a delta of its own, and the result joins the
// final texts with the same separator: "Hel", "lo", "\n\n", "Bye" against "Hello\n\nBye". After
// commentary the separator is streamed too, although the commentary itself is left out of the
// result. A message that completes without deltas, such as "after", produces no text_delta line
// and shows up only in the turn result.
TEST(CodexNotifications, TextStreamingPhasesAndFinalText) {
  // `notifications` is a JSON array of [method, params] pairs, and `want` holds every line
  // expected from them, in order.
  struct Case {
    const char* name;
    const char* notifications;
    Lines want;
  } cases[] = {
      {"two answer messages are separated by a blank line and joined in the result",
       R"([["turn/started", {"turn": {"id": "t1"}}],
           ["item/started", {"item": {"type": "agentMessage", "id": "m1"}}],
           ["item/agentMessage/delta", {"itemId": "m1", "delta": "Hel"}],
           ["item/agentMessage/delta", {"itemId": "m1", "delta": "lo"}],
           ["item/completed", {"item": {"type": "agentMessage", "id": "m1", "text": "Hello"}}],
           ["item/started", {"item": {"type": "agentMessage", "id": "m2"}}],
           ["item/agentMessage/delta", {"itemId": "m2", "delta": "Bye"}],
           ["item/completed", {"item": {"type": "agentMessage", "id": "m2", "text": "Bye"}}],
           ["turn/completed", {"turn": {"status": "completed"}}]])",
       {R"({"kind":"text_delta","text":"Hel"})", R"({"kind":"text_delta","text":"lo"})",
        R"({"kind":"text_delta","text":"\n\n"})", R"({"kind":"text_delta","text":"Bye"})",
        R"(done:{"outcome":"completed","text":"Hello\n\nBye"})"}},
      {"commentary streams with its phase and stays out of the final text",
       R"([["item/started", {"item": {"type": "agentMessage", "id": "c", "phase": "commentary"}}],
           ["item/agentMessage/delta", {"itemId": "c", "delta": "thinking aloud"}],
           ["item/completed", {"item": {"type": "agentMessage", "id": "c", "text": "thinking aloud"}}],
           ["item/started", {"item": {"type": "agentMessage", "id": "f"}}],
           ["item/agentMessage/delta", {"itemId": "f", "delta": "Answer"}],
           ["item/completed", {"item": {"type": "agentMessage", "id": "f", "text": "Answer"}}],
           ["turn/completed", {"turn": {"status": "completed"}}]])",
       {R"({"kind":"text_delta","text":"thinking aloud","phase":"commentary"})",
        R"({"kind":"text_delta","text":"\n\n"})", R"({"kind":"text_delta","text":"Answer"})",
        R"(done:{"outcome":"completed","text":"Answer"})"}},
      {"a tool call drops the texts before it; blank texts never count",
       R"([["item/completed", {"item": {"type": "agentMessage", "id": "a", "text": "before"}}],
           ["item/started", {"item": {"type": "commandExecution", "id": "x", "command": "ls", "cwd": "/p"}}],
           ["item/completed", {"item": {"type": "commandExecution", "id": "x", "status": "completed", "exitCode": 0, "aggregatedOutput": "a.txt"}}],
           ["item/completed", {"item": {"type": "agentMessage", "id": "b", "text": "after"}}],
           ["item/completed", {"item": {"type": "agentMessage", "id": "c", "text": " \n\t"}}],
           ["turn/completed", {"turn": {"status": "completed"}}]])",
       {R"({"kind":"tool_start","call_id":"x","name":"shell","input":{"command":"ls","cwd":"/p"}})",
        R"({"kind":"tool_end","call_id":"x","ok":true,"output":"a.txt"})",
        R"(done:{"outcome":"completed","text":"after"})"}},
      {"reasoning deltas of every kind, other methods ignored",
       R"([["item/reasoning/summaryTextDelta", {"delta": "plan"}],
           ["item/reasoning/textDelta", {}],
           ["item/reasoning/summaryPartAdded", {"delta": "no"}],
           ["some/other", {"delta": "no"}]])",
       {R"({"kind":"reasoning","text":"plan"})", R"({"kind":"reasoning","text":""})"}},
      {"interrupted turn is aborted and drops its texts",
       R"([["item/completed", {"item": {"type": "agentMessage", "id": "a", "text": "partial"}}],
           ["turn/completed", {"turn": {"status": "interrupted"}}]])",
       {R"(done:{"outcome":"aborted"})"}},
      {"retried errors are notices; the last other error fails the turn",
       R"([["error", {"error": {"message": "slow down"}, "willRetry": true}],
           ["error", {"message": "stream broke"}],
           ["turn/completed", {"turn": {"status": "failed"}}],
           ["error", {}],
           ["turn/completed", {"turn": {"status": "failed", "error": {"message": "own message"}}}],
           ["turn/completed", {"turn": {}}]])",
       {R"({"kind":"retrying","message":"slow down"})",
        R"(done:{"outcome":"failed","error":"stream broke"})",
        R"(done:{"outcome":"failed","error":"own message"})", R"(done:{"outcome":"failed"})"}},
      {"the last usage report goes with the turn, and only with that turn",
       R"([["thread/tokenUsage/updated", {"tokenUsage": {"total": 1}}],
           ["thread/tokenUsage/updated", {"tokenUsage": {"total": 2}}],
           ["turn/completed", {"turn": {"status": "completed"}}],
           ["turn/completed", {"turn": {"status": "completed"}}]])",
       {R"(done:{"outcome":"completed","usage":{"total":2}})", R"(done:{"outcome":"completed"})"}},
  };
  // Each case gets a new state, but nothing calls begin_turn between the turns inside a case.
  // Cases with several turn ends therefore also pin down what may not outlive a turn: the usage
  // {"total":2} goes with the first turn/completed and is absent from the second, and "stream
  // broke" does not return in the last failed turn.
  for (const auto& c : cases) {
    CodexTurnState state;
    EXPECT_EQ(feed(state, c.notifications), c.want) << c.name;
  }
}

// While thread_id is unset there is nothing to compare a notification's threadId with, so a delta
// from "other" still gives its event. Once the id is set, the same notification gives none and
// only a matching threadId passes.
TEST(CodexNotifications, OtherThreadsAreIgnoredOnceTheThreadIsKnown) {
  const char* delta = R"([["item/agentMessage/delta", {"threadId": "other", "delta": "x"}]])";
  CodexTurnState state;
  EXPECT_EQ(feed(state, delta).size(), 1u);
  state.thread_id = "mine";
  EXPECT_TRUE(feed(state, delta).empty());
  EXPECT_EQ(feed(state, R"([["item/agentMessage/delta", {"threadId": "mine", "delta": "y"}]])"),
            Lines{R"({"kind":"text_delta","text":"y"})"});
}

// turn_id holds a value only between turn/started and turn/completed. The lines feed returns are
// ignored here because the state is what is being checked.
TEST(CodexNotifications, TurnStateTracksTheRunningTurn) {
  CodexTurnState state;
  feed(state, R"([["turn/started", {"turn": {"id": "t9"}}]])");
  EXPECT_EQ(state.turn_id, "t9");
  feed(state, R"([["turn/completed", {"turn": {"status": "completed"}}]])");
  EXPECT_FALSE(state.turn_id);
}

// Sends each item once as started and once as completed, so one JSON literal covers both events.
// Members that are absent take defaults: an MCP call without id, server and tool starts with
// call_id "" and the name "mcp.tool", and a web search without a status ends ok with the output
// "completed". A file change keeps its whole change list as input, while the output lists only the
// entries that have a path, here a.txt and b.txt.
TEST(CodexNotifications, ToolItems) {
  // The `ok` flag depends on more than the status. Command c1 is "completed" but has exitCode 1,
  // so it is not ok; image g is "completed" but carries a failure, so it is not ok and its output
  // is the failure type "blocked" instead of the prompt. In c3 the exit code is 2^64-1, beyond the
  // signed 64-bit range, and the expected result is still ok.
  struct Case {
    const char* item;
    const char* want_start;  // nullptr: not looked at; "": no event
    // Text parts of a result become the output, and an image given as a data URL is split into its
    // MIME type and base64 data, as in items d and g2.
    const char* want_end;
  } cases[] = {
      {R"({"type": "commandExecution", "id": "c1", "command": "false", "status": "completed", "exitCode": 1, "aggregatedOutput": ""})",
       R"({"kind":"tool_start","call_id":"c1","name":"shell","input":{"command":"false","cwd":null}})",
       R"({"kind":"tool_end","call_id":"c1","ok":false,"output":""})"},
      {R"({"type": "commandExecution", "id": "c2", "status": "declined", "exitCode": 2.5})", nullptr,
       R"({"kind":"tool_end","call_id":"c2","ok":false,"output":""})"},
      {R"({"type": "commandExecution", "id": "c3", "exitCode": 18446744073709551615})", nullptr,
       R"({"kind":"tool_end","call_id":"c3","ok":true,"output":""})"},
      {R"({"type": "fileChange", "id": "f", "status": "completed", "changes": [{"path": "a.txt"}, {"kind": "x"}, {"path": "b.txt"}]})",
       R"({"kind":"tool_start","call_id":"f","name":"edit","input":{"changes":[{"path":"a.txt"},{"kind":"x"},{"path":"b.txt"}]}})",
       R"({"kind":"tool_end","call_id":"f","ok":true,"output":"a.txt\nb.txt"})"},
      {R"({"type": "webSearch", "id": "w", "query": "q"})",
       R"({"kind":"tool_start","call_id":"w","name":"webSearch","input":{"type":"webSearch","id":"w","query":"q"}})",
       R"({"kind":"tool_end","call_id":"w","ok":true,"output":"completed"})"},
      {R"({"type": "mcpToolCall", "id": "m", "server": "docs", "tool": "find", "arguments": {"q": 1}, "status": "completed", "result": {"content": [{"type": "text", "text": "found"}]}})",
       R"({"kind":"tool_start","call_id":"m","name":"docs.find","input":{"q":1}})",
       R"({"kind":"tool_end","call_id":"m","ok":true,"output":"found"})"},
      {R"({"type": "mcpToolCall", "status": "failed", "result": null, "error": {"message": "server gone"}})",
       R"({"kind":"tool_start","call_id":"","name":"mcp.tool","input":null})",
       R"({"kind":"tool_end","call_id":"","ok":false,"output":"server gone"})"},
      {R"({"type": "dynamicToolCall", "id": "d", "status": "completed", "contentItems": [{"type": "inputText", "text": "hi"}, {"type": "inputImage", "imageUrl": "data:image/png;base64,iVBORw0KGgo="}]})",
       R"({"kind":"tool_start","call_id":"d","name":"tool.call","input":null})",
       R"({"kind":"tool_end","call_id":"d","ok":true,"output":"hi","images":[{"mime_type":"image/png","data":"iVBORw0KGgo="}]})"},
      {R"({"type": "imageGeneration", "id": "g", "status": "completed", "revisedPrompt": "a cat", "failure": {"type": "blocked"}})",
       R"({"kind":"tool_start","call_id":"g","name":"image_generation","input":{"prompt":"a cat"}})",
       R"({"kind":"tool_end","call_id":"g","ok":false,"output":"blocked"})"},
      {R"({"type": "imageGeneration", "id": "g2", "result": "data:image/webp;base64,UklGRg==", "revisedPrompt": "a dog"})", nullptr,
       R"({"kind":"tool_end","call_id":"g2","ok":true,"output":"a dog","images":[{"mime_type":"image/webp","data":"UklGRg=="}]})"},
      {R"({"type": "reasoning", "id": "r"})", "", ""},
  };
  for (const auto& c : cases) {
    Value item = mirvane::testing::json(c.item);
    // This is a single [method, params] pair. The list that feed expects is put around it further
    // down.
    Value start = Value(codec::Array{"item/started", Value(codec::Object{{"item", item}})});
    Value end = Value(codec::Array{"item/completed", Value(codec::Object{{"item", item}})});
    // Start and end share one state, as they would in a real call, but are fed separately so that
    // the lines of each can be compared on their own.
    CodexTurnState state;
    // feed takes JSON text, so the pair is wrapped in one more array and serialised, giving
    // [["item/started", {"item": ...}]].
    Lines got_start = feed(state, text_of(Value(codec::Array{start})).c_str());
    Lines got_end = feed(state, text_of(Value(codec::Array{end})).c_str());
    // An empty string stands for no lines at all, not for one empty line. The reasoning item
    // relies on this for both its start and its end.
    auto lines = [](const char* want) { return *want ? Lines{want} : Lines{}; };
    // The helper reads the first character of `want`, so a null want_start has to be filtered out
    // before the call. want_end is set in every row and needs no such check.
    if (c.want_start) {
      EXPECT_EQ(got_start, lines(c.want_start)) << c.item;
    }
    EXPECT_EQ(got_end, lines(c.want_end)) << c.item;
  }
}

TEST(CodexNotifications, LongToolOutputIsCutOnACharacterBoundary) {
  CodexTurnState state;
  // The limit counts bytes, not characters. A small value makes a short string enough to reach it.
  state.output_limit = 10;
  // "é" is two bytes; the limit falls inside the fifth one.
  std::string out = "abcdefghi\xC3\xA9xyz";
  Value item(codec::Object{{"type", "commandExecution"}, {"id", "c"}, {"aggregatedOutput", out}});
  auto events = codex_handle_notification(state, "item/completed", Value(codec::Object{{"item", item}}));
  // This has to be an ASSERT, because the next line reads events[0] and must not run on an empty
  // vector.
  ASSERT_EQ(events.size(), 1u);
  const auto* e = std::get<backend::Agent>(events[0]).event.get<AgentEvent::ToolEnd>();
  ASSERT_TRUE(e);
  // The input is 9 + 2 + 3 = 14 bytes. Keeping 10 would split the two-byte character, so the cut
  // moves back to 9 and the 5 dropped bytes are that character and "xyz". The marker, an ellipsis
  // and the count, is added on top of the limit.
  EXPECT_EQ(e->output, "abcdefghi\xE2\x80\xA6 [5 bytes truncated]");
}

TEST(CodexNotifications, ImagesFromFiles) {
  mirvane::testing::TempDir dir;
  // The upper-case extension checks that the type is matched without regard to case. The four
  // bytes written are no complete image, so the type can only come from the name.
  auto png = dir.path() / "Shot.PNG";
  ASSERT_TRUE(mirvane::base::write_file_atomic(png, std::string("\x89PNG", 4)).ok());
  auto big = dir.path() / "big.jpg";
  {
    std::ofstream f(big, std::ios::binary);
    // Seeking before writing one byte makes a file of 4,000,001 bytes without producing that much
    // data. This is above the limit of 3 MiB, which is 3,145,728 bytes.
    f.seekp(4'000'000);
    f.put('x');
  }
  auto viewed = tool_image_from_file(png);
  ASSERT_TRUE(viewed);
  EXPECT_EQ(*viewed, (ToolImage{"image/png", "iVBORw==", false}));
  // An oversized file still yields an image: the MIME type is known, the data is empty and the
  // last member marks it as omitted. An unsupported extension, a missing file or a directory
  // yields no image at all.
  EXPECT_EQ(tool_image_from_file(big), (ToolImage{"image/jpeg", "", true}));
  EXPECT_FALSE(tool_image_from_file(dir.path() / "photo.tiff"));
  EXPECT_FALSE(tool_image_from_file(dir.path() / "missing.png"));
  EXPECT_FALSE(tool_image_from_file(dir.path()));
  // The text has no base64 marker, so it is not taken apart as a data URL. All of it is kept as
  // the data, with image/png as the default type.
  EXPECT_EQ(tool_image_from_url("data:text/plain,abc"),
            (ToolImage{"image/png", "data:text/plain,abc", false}));
  EXPECT_FALSE(tool_image_from_url(""));

  // An imageView item carries the image it showed; a generated image saved
  // to a file is read from there.
  CodexTurnState state;
  Value view(codec::Object{{"type", "imageView"}, {"id", "v"}, {"path", png.string()}});
  auto events = codex_handle_notification(state, "item/completed", Value(codec::Object{{"item", view}}));
  ASSERT_EQ(events.size(), 1u);
  const auto* shown = std::get<backend::Agent>(events[0]).event.get<AgentEvent::ToolEnd>();
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->images, (std::vector<ToolImage>{{"image/png", "iVBORw==", false}}));
  // With neither a result nor a revised prompt in the item, the image is read from savedPath and
  // the path itself becomes the output. Item g2 above shows the other case, where the prompt is
  // the output.
  Value gen(codec::Object{{"type", "imageGeneration"}, {"id", "g"}, {"savedPath", png.string()}});
  // Assigning to `events` replaces the vector that `shown` points into, so `shown` must not be
  // used from here on.
  events = codex_handle_notification(state, "item/completed", Value(codec::Object{{"item", gen}}));
  ASSERT_EQ(events.size(), 1u);
  const auto* e = std::get<backend::Agent>(events[0]).event.get<AgentEvent::ToolEnd>();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->output, png.string());
  EXPECT_EQ(e->images.size(), 1u);
}

}  // namespace
}  // namespace zorbel
