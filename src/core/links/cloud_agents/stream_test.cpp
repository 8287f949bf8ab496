/*
 * Checks the reading of cloud-agent replies from raw bytes up to events, merged files and session
 * keys. A Recorder supplies a TurnSink that writes each event down as a short text, so the table
 * tests can compare a whole sequence as one string. Those tests build a new recorder, sink and
 * file list per case, because all three gather state across calls. The line-cutting tests leave
 * the sink out and drive StreamLines directly with small limits.
 */
#include "core/links/cloud_agents/stream.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

// The events of a sink as one text per event.
struct Recorder {
  std::vector<std::string> seen;
  // The callback holds `this`, so the recorder must outlive the sink and stay where it is.
  TurnSink sink() {
    TurnSink s;
    s.send = [this](CloudTurnEvent e) {
      std::visit(
          [this](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, CloudTurnEvent::Text>) seen.push_back("text:" + v.text);
            else if constexpr (std::is_same_v<T, CloudTurnEvent::Reasoning>) seen.push_back("reason:" + v.text);
            else if constexpr (std::is_same_v<T, CloudTurnEvent::ToolStarted>)
              seen.push_back("start:" + v.id + ":" + v.name);
            else if constexpr (std::is_same_v<T, CloudTurnEvent::ToolFinished>)
              seen.push_back("end:" + v.id + (v.ok ? ":ok" : ":failed"));
            else seen.push_back("files:" + std::to_string(v.files.size()));
          },
          e.value);
    };
    return s;
  }
};

// Puts a semicolon after each entry, so no events give an empty string and one event still shows
// its end.
std::string joined(const std::vector<std::string>& v) {
  std::string out;
  for (const auto& s : v) out += s + ";";
  return out;
}

TEST(BrindlowStream, EachLineGivesItsEventsInOrder) {
  struct Case {
    std::string line;
    std::string events;
    std::string outcome = "continue";  // "done" or the error's message
  };
  // The less obvious rows: "Data:" is ignored because the field name is case-sensitive, and a null
  // reasoning_content hides the "reasoning" beside it. Of the five file elements, those with a
  // null name, a bare string, a negative size and a fractional size are refused, which leaves
  // files:1. The frame holding everything fixes the order as tool, reasoning, text, files.
  const Case cases[] = {
      {"", ""},
      {": keep-alive", ""},
      {"event: message", ""},
      {"id: 7", ""},
      {"retry: 10", ""},
      {"data:", ""},
      {"data: not json", ""},
      {"Data: {\"choices\":[{\"delta\":{\"content\":\"x\"}}]}", ""},
      {"data: [DONE]", "", "done"},
      {"  data:[DONE]  ", "", "done"},
      {R"(data: {"choices":[{"delta":{"content":"Hi"}}]})", "text:Hi;"},
      {R"(data: {"choices":[{"delta":{"content":""}}]})", ""},
      {R"(data: {"choices":[{"delta":{"reasoning_content":null,"reasoning":"r"}}]})", ""},
      {R"(data: {"choices":[{"delta":{"reasoning":"r"}}]})", "reason:r;"},
      {R"(data: {"choices":[{"delta":{"reasoning_content":"rc","reasoning":"r"}}]})", "reason:rc;"},
      {R"(data: {"tool":{"id":"t1","name":"search","status":"running"}})", "start:t1:search;"},
      {R"(data: {"tool":{"name":"search","status":"in_progress"}})", "start::search;"},
      {R"(data: {"tool":{"id":"t1","status":"succeeded"}})", "end:t1:ok;"},
      {R"(data: {"tool":{"id":"t1","status":"failed"}})", "end:t1:failed;"},
      {R"(data: {"tool":{"id":"t1","status":"Done"}})", ""},
      {R"(data: {"tool":{"id":"t1","status":1}})", ""},
      {R"(data: {"tool":{"id":"t","status":"done"},"choices":[{"delta":{"reasoning":"r","content":"c","files":[{"name":"a.png"}]}}]})",
       "end:t:ok;reason:r;text:c;files:1;"},
      {R"(data: {"files":[{"name":"a"},{"name":null},"x",{"size":-1},{"size":1.5}]})", "files:1;"},
      {R"(data: {"files":[{"name":"a","name":"b"}]})", ""},
      {R"(data: {"files":[]})", ""},
      {R"(data: {"error":null,"choices":[{"delta":{"content":"ok"}}]})", "text:ok;"},
      {R"(data: {"error":{"code":"rate","message":"slow down"}})", "", "rate: slow down"},
      {R"(data: {"error":{}})", "", "agent_error: Brindlow agent failed"},
      {R"(data: {"error":{"code":""}})", "", "Brindlow agent failed"},
      {R"(data: {"error":"boom"})", "", "agent_error: Brindlow agent failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Recorder r;
    TurnSink sink = r.sink();
    std::vector<ProducedFile> files;
    auto step = brindlow_stream_line(c.line, files, sink);
    // Folds the three possible results into one text, so the table needs a single column for them.
    const std::string outcome =
        !step.ok() ? step.error().message() : (*step == StreamStep::Done ? "done" : "continue");
    EXPECT_EQ(outcome, c.outcome);
    // Compared for failing lines too, which shows that an error frame emits nothing.
    EXPECT_EQ(joined(r.seen), c.events);
  }
}

TEST(BrindlowStream, WholeJsonReplies) {
  struct Case {
    std::string body;
    std::string events;
    std::string error;
  };
  // The list at the top hides the two files in the message, so one file is reported. A whole reply
  // reads reasoning_content alone: the "reasoning" key gives no event here, though it does in a
  // stream.
  const Case cases[] = {
      {R"({"choices":[{"message":{"reasoning_content":"why","content":"answer","files":[{"url":"/v1/f"}]}}]})",
       "reason:why;text:answer;files:1;", ""},
      {R"({"files":[{"name":"top"}],"choices":[{"message":{"files":[{"name":"a"},{"name":"b"}]}}]})", "files:1;", ""},
      {R"({"choices":[{"message":{"reasoning":"ignored","content":""}}]})", "", ""},
      {R"({"error":{}})", "", "agent_error: Brindlow agent error"},
      {"{not json", "", "invalid JSON response from Brindlow"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    Recorder r;
    TurnSink sink = r.sink();
    std::vector<ProducedFile> files;
    auto done = brindlow_json_reply(c.body, files, sink);
    // message() gives the outermost context, so the parser's own detail does not appear in the
    // expected text.
    EXPECT_EQ(done.ok() ? std::string() : done.error().message(), c.error);
    EXPECT_EQ(joined(r.seen), c.events);
  }
}

TEST(BrindlowStream, TextPiecesGatherIntoTheReply) {
  // Declared outside the loop because reply_text grows over the calls: "Hel", then "Hello".
  TurnSink sink;  // no queue: events are dropped, the text is kept
  std::vector<ProducedFile> files;
  for (const char* piece : {"Hel", "lo"}) {
    const std::string line = std::string(R"(data: {"choices":[{"delta":{"content":")") + piece + R"("}}]})";
    ASSERT_TRUE(brindlow_stream_line(line, files, sink).ok());
  }
  EXPECT_EQ(sink.reply_text, "Hello");
}

TEST(BrindlowStream, FilesNamedAgainAreMerged) {
  std::vector<ProducedFile> files;
  merge_produced_files(files, {{"", "", 0, "", "https://s/f", ""}});
  // Matches the first entry by its address and fills in the name, size and type it lacked.
  merge_produced_files(files, {{"report.pdf", "", 12, "application/pdf", "https://s/f", ""}});
  // Both lack a path, so the second matches the first by name, although they arrive in the same
  // batch, and adds the size 3.
  merge_produced_files(files, {{"a.txt", "", 0, "", "", ""}, {"a.txt", "", 3, "", "", ""}});
  merge_produced_files(files, {{"a.txt", "/w/a.txt", 0, "", "", ""}});  // a path: another file
  // Matches by path and completes the third entry; the pathless a.txt keeps its size of 3.
  merge_produced_files(files, {{"", "/w/a.txt", 9, "text/plain", "", ""}});
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0], (ProducedFile{"report.pdf", "", 12, "application/pdf", "https://s/f", ""}));
  EXPECT_EQ(files[1], (ProducedFile{"a.txt", "", 3, "", "", ""}));
  EXPECT_EQ(files[2], (ProducedFile{"a.txt", "/w/a.txt", 9, "text/plain", "", ""}));
}

// The rows cover a key left unchanged, trimming, dashes stripped at the ends while an inner
// underscore stays, one dash for a three-byte character, and the fallback for names with nothing
// usable in them.
TEST(BrindlowStream, SessionKeys) {
  const std::pair<const char*, const char*> cases[] = {
      {"mirvane-12-34", "mirvane-12-34"},
      {"  my chat/one  ", "my-chat-one"},
      {"--x_y--", "x_y"},
      {"日本", "mirvane"},
      {"a日b", "a-b"},
      {"%$#", "mirvane"},
      {"", "mirvane"},
  };
  for (const auto& [name, key] : cases) EXPECT_EQ(brindlow_session_key(name), key) << name;
}

TEST(BrindlowStream, LinesAreCutAtLineFeedsWhereverTheChunksEnd) {
  const std::string body = "data: a\r\n: note\n\ndata: \xe6\x97\xa5\xe6\x9c\xac\ndata: bad \xff end\r\ndata: last";
  const std::vector<std::string> want = {"data: a", ": note", "", "data: 日本", "data: bad \xef\xbf\xbd end"};
  // Two cut points give three chunks, some of them empty. The cuts fall between the carriage
  // return and the line feed and inside the three-byte characters, so the test fails if chunks are
  // decoded before a line is complete. The invalid byte FF turns into the replacement character EF
  // BF BD wherever the cuts are.
  for (size_t a = 0; a <= body.size(); ++a) {
    for (size_t b = a; b <= body.size(); b += 3) {
      StreamLines lines(1024);
      std::vector<std::string> got;
      auto take = [&](std::string l) {
        got.push_back(std::move(l));
        return true;
      };
      ASSERT_TRUE(lines.feed(body.substr(0, a), take).ok());
      ASSERT_TRUE(lines.feed(body.substr(a, b - a), take).ok());
      ASSERT_TRUE(lines.feed(body.substr(b), take).ok());
      ASSERT_EQ(got, want) << a << "," << b;
      // The last line has no line feed, so feed holds it back and finish hands it out.
      EXPECT_EQ(lines.finish(), std::optional<std::string>("data: last"));
    }
  }
}

TEST(BrindlowStream, ReadingStopsWhereTheReaderSaysAndLongLinesFail) {
  StreamLines lines(1024);
  std::vector<std::string> got;
  auto fed = lines.feed("one\ntwo\nthree\n", [&](std::string l) {
    got.push_back(l);
    return l != "two";
  });
  ASSERT_TRUE(fed.ok());
  // Stopping is a success carrying false, not an error. The line that stopped the reading was
  // still delivered, and "three" was not.
  EXPECT_FALSE(*fed);
  EXPECT_EQ(got, (std::vector<std::string>{"one", "two"}));

  StreamLines small(8);
  auto keep = [](std::string) { return true; };
  // The line feed does not count towards the limit, so eight bytes fit a limit of 8. The nine
  // bytes that follow fail at once, without waiting for a line feed.
  ASSERT_TRUE(small.feed("12345678\n", keep).ok());
  auto ended = small.feed("123456789", keep);
  ASSERT_FALSE(ended.ok());
  EXPECT_EQ(ended.error().full(), "Brindlow stream interrupted: stream line too long");
  StreamLines rest(8);
  ASSERT_TRUE(rest.feed("tail\r\r", keep).ok());
  EXPECT_EQ(rest.finish(), std::optional<std::string>("tail"));
  // The first finish emptied the buffer, so a second one has nothing to give.
  EXPECT_EQ(rest.finish(), std::nullopt);
}

}  // namespace
}  // namespace mirvane::core
