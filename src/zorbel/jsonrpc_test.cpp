/*
 * Tests the frame reader and the JSON-RPC peer over real pipes, with the test playing the agent.
 * `frames_of` feeds bytes through a pipe and collects the frames; `FakeAgent` holds a peer and
 * reads back the lines it wrote. Answers are given either by calling `route_response` directly or
 * by writing to a pipe that `jsonrpc_response_loop` reads. The tests read each written line before
 * going on where the order of ids matters.
 */
#include "zorbel/jsonrpc.h"

#include "base/runtime.h"
#include "run_async.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/read.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <set>
#include <thread>
#include "json_text.h"

namespace zorbel {
namespace {
using mirvane::testing::json_at;
using mirvane::testing::json_has;
using mirvane::testing::json_int;
using mirvane::testing::json_string_or;
using mirvane::testing::json_strings;
using mirvane::testing::text_of;

using mirvane::testing::run_async;
using namespace std::chrono_literals;

// Holds bare descriptors and closes nothing itself: an end passed to `wrap` belongs to the stream
// made from it, the other is closed by hand or left open.
struct Pipe {
  int r = -1, w = -1;
  Pipe() {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    r = fds[0];
    w = fds[1];
  }
};

asio::posix::stream_descriptor wrap(int fd) {
  return asio::posix::stream_descriptor(mirvane::base::agent_runtime().executor(), fd);
}

// Returns the frames read before the end of the stream or an error; the two are not told apart.
std::vector<std::string> frames_of(const std::string& bytes, std::size_t limit) {
  Pipe p;
  // A thread of its own is needed because a pipe holds far less than the larger inputs: writing
  // them here would block before the reader starts. Closing the write end is what ends the stream.
  std::thread writer([&] {
    std::size_t off = 0;
    while (off < bytes.size()) {
      ssize_t n = ::write(p.w, bytes.data() + off, bytes.size() - off);
      if (n <= 0) break;
      off += static_cast<std::size_t>(n);
    }
    ::close(p.w);
  });
  // The values come in as parameters, which the coroutine copies into its frame, rather than as
  // captures, which would stay in the lambda object.
  auto out = run_async([](int fd, std::size_t lim) -> asio::awaitable<std::vector<std::string>> {
    FrameReader reader(wrap(fd));
    std::vector<std::string> got;
    for (;;) {
      auto f = co_await reader.next(lim);
      if (!f.ok() || !f->has_value()) break;
      got.push_back(std::move(**f));
    }
    co_return got;
  }(p.r, limit));
  writer.join();
  return out;
}

TEST(FrameReader, CutsLines) {
  struct Case {
    std::string bytes;
    std::size_t limit;
    std::vector<std::string> frames;
  };
  const Case cases[] = {
      {"", kAgentFrameLimit, {}},
      {"a\nbc\n", kAgentFrameLimit, {"a", "bc"}},
      {"last without newline", kAgentFrameLimit, {"last without newline"}},
      {"crlf\r\n\n", kAgentFrameLimit, {"crlf\r", ""}},
      // The limit is checked while a line spans reads of the 64 KiB buffer.
      {std::string(70'000, 'x') + "\nok\n", 5, {"ok"}},
      {"ok\n" + std::string(70'000, 'x'), 5, {"ok"}},
  };
  // In the 70'000 byte cases no line feed shows up before the limit of 5 is passed, so that line
  // is dropped; "ok" with its 2 bytes survives on either side of it.
  for (const auto& c : cases) EXPECT_EQ(frames_of(c.bytes, c.limit), c.frames) << c.bytes;
}

TEST(FrameReader, SkipsALineOverTheRealLimit) {
  // 70,000,000 bytes is 2,891,136 over the limit of 67,108,864, and the line after it must still
  // arrive whole.
  std::string big(70'000'000, 'x');
  big += "\n{\"after\":1}\n";
  testing::internal::CaptureStderr();
  auto frames = frames_of(big, kAgentFrameLimit);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(frames, std::vector<std::string>{"{\"after\":1}"});
  EXPECT_NE(err.find("dropped an agent frame larger than 67108864 bytes"), std::string::npos);
}

// A channel whose agent side is a pair of pipes the test plays.
struct FakeAgent {
  // Must stay above `peer`, whose initializer uses the write end; members are initialized in the
  // order of declaration.
  Pipe to_agent;
  JsonRpcPeer peer{wrap(to_agent.w), "acp"};
  // Reads the next line the channel wrote.
  std::string read_line() {
    // Reads byte by byte so that nothing after the line feed is taken from the next line.
    std::string line;
    char c;
    while (::read(to_agent.r, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }
};

// Puts four requests in flight, offers messages that must leave them alone, then answers each in a
// different form.
TEST(JsonRpcPeer, RequestsAndRouting) {
  FakeAgent agent;
  auto peer = agent.peer;
  auto call = [&](std::string method, std::chrono::steady_clock::duration limit) {
    return mirvane::testing::start_async(peer.request(std::move(method), Value(codec::Object{{"a", 1}}), limit));
  };
  // Reading the line after each call waits until that request has taken its id, which fixes ids 1
  // to 4 in call order.
  auto first = call("initialize", 10s);
  EXPECT_EQ(agent.read_line(),
            R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"a":1}})");
  auto second = call("session/new", 10s);
  EXPECT_EQ(agent.read_line(),
            R"({"jsonrpc":"2.0","id":2,"method":"session/new","params":{"a":1}})");
  auto third = call("session/prompt", 10s);
  agent.read_line();
  auto fourth = call("x", 10s);
  agent.read_line();

  // An agent request and a notification are declined and change nothing.
  EXPECT_FALSE(peer.route_response(Value(codec::Object{{"id", 1}, {"method", "fs/read_text_file"}})));
  EXPECT_FALSE(peer.route_response(Value(codec::Object{{"method", "session/update"}})));
  EXPECT_FALSE(peer.route_response(Value::array()));
  // Ids that are no unsigned integer are taken and dropped.
  EXPECT_TRUE(peer.route_response(Value(codec::Object{{"id", "2"}, {"result", 1}})));
  EXPECT_TRUE(peer.route_response(Value(codec::Object{{"id", -1}, {"result", 1}})));
  EXPECT_TRUE(peer.route_response(Value(codec::Object{{"id", 99}, {"result", 1}})));
  // None of the six messages above may have used up a slot, not even the agent's own request with
  // id 1.
  EXPECT_EQ(peer.pending_count(), 4u);

  // The four answers cover a null error beside a result, neither error nor result, an error
  // without a message, and an error with one.
  EXPECT_TRUE(peer.route_response(Value(codec::Object{{"id", 1}, {"error", nullptr}, {"result", codec::Object{{"ok", true}}}})));
  EXPECT_TRUE(peer.route_response(Value(codec::Object{{"id", 2}})));
  EXPECT_TRUE(peer.route_response(Value(codec::Object{{"id", 3}, {"error", codec::Object{{"code", 1}}}})));
  EXPECT_TRUE(peer.route_response(Value(codec::Object{{"id", 4}, {"error", codec::Object{{"message", "no such method"}}}})));
  auto r1 = first.get();
  ASSERT_TRUE(r1.ok());
  EXPECT_EQ(*r1, (Value(codec::Object{{"ok", true}})));
  auto r2 = second.get();
  ASSERT_TRUE(r2.ok());
  EXPECT_TRUE(r2->is_null());
  EXPECT_EQ(third.get().error().message(), "acp session/prompt: rpc error");
  EXPECT_EQ(fourth.get().error().message(), "acp x: no such method");
  EXPECT_EQ(peer.pending_count(), 0u);
}

TEST(JsonRpcPeer, TimeoutExitAndWriteFailure) {
  FakeAgent agent;
  auto peer = agent.peer;
  // Nobody answers, so the timer wins; 200 ms is cut down to "0s" in the message.
  auto late = run_async(peer.request("initialize", Value::object(), 200ms));
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error().message(), "acp did not acknowledge initialize within 0s");
  EXPECT_EQ(peer.pending_count(), 0u);
  EXPECT_TRUE(peer.route_response(Value(codec::Object{{"id", 1}, {"result", 1}})));  // late: dropped

  // The longest duration takes the path without a timer, so only `fail_pending` can end this wait.
  auto waiting = mirvane::testing::start_async(peer.request(
      "session/prompt", Value::object(), std::chrono::steady_clock::duration::max()));
  // The first read takes the line of the timed-out "initialize", which is still in the pipe; the
  // second takes "session/prompt". Once that is written, its slot is registered.
  agent.read_line();
  agent.read_line();
  while (peer.pending_count() == 0) std::this_thread::sleep_for(1ms);
  peer.fail_pending();
  EXPECT_EQ(waiting.get().error().message(), "acp session/prompt: process exited");

  ::close(agent.to_agent.r);
  // With the read end closed the write fails with EPIPE. The peer's constructor has the broken
  // pipe signal ignored, so the test process lives on to see the error.
  auto broken = run_async(peer.request("x", Value::object(), 10s));
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().message(), "Broken pipe");
  EXPECT_EQ(peer.pending_count(), 0u);
  EXPECT_EQ(peer.ids_used(), 3u);  // a failed write still used its id
}

TEST(JsonRpcResponseLoop, AnAgentWhoseOutputEndsFailsItsWaitingRequestsAtOnce) {
  // The agent answers the first request, then crashes: its output ends with
  // the second request still waiting, under a limit far past the test's.
  FakeAgent agent;
  auto peer = agent.peer;
  Pipe from_agent;
  auto loop = mirvane::testing::start_async(
      jsonrpc_response_loop(FrameReader(wrap(from_agent.r)), peer));
  // Long, yet short enough to add to the clock, so these requests do run against a timer, unlike
  // one with `duration::max()`.
  const auto forever = std::chrono::hours(24);
  auto answered = mirvane::testing::start_async(peer.request("initialize", Value::object(), forever));
  EXPECT_EQ(agent.read_line(), R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})");
  auto waiting = mirvane::testing::start_async(peer.request("session/new", Value::object(), forever));
  agent.read_line();
  // The line that is not JSON must be skipped without ending the loop or disturbing the answer
  // behind it.
  std::string reply = "not json\n{\"id\":1,\"result\":{\"ok\":true}}\n";
  ASSERT_EQ(::write(from_agent.w, reply.data(), reply.size()), static_cast<ssize_t>(reply.size()));
  auto first = answered.get(60s);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(*first, (Value(codec::Object{{"ok", true}})));
  ::close(from_agent.w);

  // Once the loop has returned, `output_ended` has run, so the flag is sure to be set before the
  // later request is made.
  loop.get(60s);
  auto second = waiting.get(60s);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().message(), "acp session/new: process exited");
  EXPECT_EQ(peer.pending_count(), 0u);
  // A request made after the end does not wait either.
  auto later = mirvane::testing::start_async(peer.request("x", Value::object(), forever));
  // The line is still written although no answer can come.
  agent.read_line();
  EXPECT_EQ(later.get(60s).error().message(), "acp x: process exited");
}

TEST(JsonRpcPeer, AnswersAndNotifications) {
  FakeAgent agent;
  auto peer = agent.peer;
  // The id is a string here: an answer repeats the agent's id as it came, whatever its type.
  ASSERT_TRUE(run_async(peer.reply_error(Value("p-1"), -32601, "not supported by zorbel")).ok());
  EXPECT_EQ(agent.read_line(),
            R"({"jsonrpc":"2.0","id":"p-1","error":{"code":-32601,"message":"not supported by zorbel"}})");
  ASSERT_TRUE(run_async(peer.reply_result(Value(7), Value(codec::Object{{"outcome", "ü"}}))).ok());
  EXPECT_EQ(agent.read_line(), "{\"jsonrpc\":\"2.0\",\"id\":7,\"result\":{\"outcome\":\"ü\"}}");
  ASSERT_TRUE(run_async(peer.notify("session/cancel", Value(codec::Object{{"sessionId", "s"}}))).ok());
  EXPECT_EQ(agent.read_line(),
            R"({"jsonrpc":"2.0","method":"session/cancel","params":{"sessionId":"s"}})");
}

TEST(JsonRpcPeer, ConcurrentWritersKeepLinesWhole) {
  FakeAgent agent;
  auto peer = agent.peer;
  // Longer than the usual 64 KiB a Linux pipe holds, so a line cannot go out in one piece and
  // unlocked writers would mix theirs.
  std::string big(70'000, 'z');
  std::vector<mirvane::testing::Started<Status>> writes;
  for (int i = 0; i < 20; ++i)
    writes.push_back(mirvane::testing::start_async(peer.notify("m", Value(codec::Object{{"i", i}, {"pad", big}}))));
  // The writers may finish in any order, so the numbers are collected in a set; 20 different ones
  // prove that no line was lost or doubled.
  std::set<int> seen;
  for (int i = 0; i < 20; ++i) {
    auto line = agent.read_line();
    auto v = agent_json_parse(line);
    ASSERT_TRUE(v.has_value()) << line.substr(0, 80);
    seen.insert(json_int(json_at(json_at((*v), "params"), "i")));
  }
  // Checked only after all lines are read, since the writes cannot finish while the pipe is full.
  for (auto& w : writes) EXPECT_TRUE(w.get().ok());
  EXPECT_EQ(seen.size(), 20u);
}

}  // namespace
}  // namespace zorbel
