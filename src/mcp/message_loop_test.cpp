/*
 * Tests the message loop at two levels. The plain tests take one line through classify_line and
 * the matching serve function, or build an initialize result, without the loop. The LoopOnPipes
 * tests run run_message_loop on a thread between two pipes and hold tool calls inside a service
 * callback until release(). Such a test sends lines, waits for a sign that they were seen, and
 * closes the input before rest() joins the loop.
 */
#include "mcp/message_loop.h"

#include "base/codec/codec.h"
#include "control_stub.h"
#include "eventually.h"
#include "mcp/initialize.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace mirvane::mcp {
namespace {

namespace codec = base::codec;

// Fixed answers, so replies can be compared byte for byte. The rpc error names the method asked
// for, which shows what a tool called: list_workspaces yields "no service for workspaces.list".
Services quiet_services() {
  Services s;
  s.rpc = [](const Device&, std::string_view method, const codec::Value&) -> base::Result<codec::Value> {
    return base::make_error("no service for {}", method);
  };
  s.devices_text = [] { return base::Result<std::string>(std::string("devices")); };
  s.connectors_enabled = [] { return false; };
  s.timezone = [] { return std::string("Europe/Paris"); };
  return s;
}

// An empty result stands for no reply: ignored lines and cancellations both land in the default
// branch. The token is never set, so no tool call here is cut short.
std::string serve(std::string_view line, const CallContext& c = {}) {
  Incoming in = classify_line(line);
  CancelToken cancel;
  switch (in.kind) {
    case Incoming::Kind::parse_error:
      return parse_error_line();
    case Incoming::Kind::request:
      return in.method == "tools/call" ? serve_tool_call(in, c, quiet_services(), cancel)
                                       : serve_request(in, c, quiet_services());
    default:
      return "";
  }
}

TEST(MessageLoop, ExactReplies) {
  struct Case {
    const char* line;
    const char* reply;
  };
  // For a JSON object the presence of `id` decides on a reply, not its value: a null or object id
  // is echoed, while tools/call without one gets nothing. So notifications/initialized is silent
  // without an id and an unknown method with id 3. Tool failures are results with isError, not
  // JSON-RPC errors.
  const Case cases[] = {
      {"   ", ""},
      {"not json", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"parse error"}})" "\n"},
      {R"({"id":1} {"id":2})", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"parse error"}})" "\n"},
      {R"( {"jsonrpc":"2.0","id":7,"method":"ping"} )", R"({"jsonrpc":"2.0","id":7,"result":{}})" "\n"},
      {R"({"id":"a","method":"threads.fetch"})",
       R"({"jsonrpc":"2.0","id":"a","error":{"code":-32601,"message":"unknown method threads.fetch"}})" "\n"},
      {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", ""},
      {R"({"jsonrpc":"2.0","id":3,"method":"notifications/initialized"})",
       R"({"jsonrpc":"2.0","id":3,"error":{"code":-32601,"message":"unknown method notifications/initialized"}})" "\n"},
      {R"({"id":{"k":[1]},"result":5})",
       R"({"jsonrpc":"2.0","id":{"k":[1]},"error":{"code":-32601,"message":"unknown method "}})" "\n"},
      {R"({"id":null,"method":"ping"})", R"({"jsonrpc":"2.0","id":null,"result":{}})" "\n"},
      {R"([1,2])", ""},
      {R"({"method":"tools/call","params":{"name":"list_devices"}})", ""},
      {R"({"id":4,"method":"tools/call","params":{}})",
       R"({"jsonrpc":"2.0","id":4,"result":{"content":[{"type":"text","text":"unknown tool "}],"isError":true}})" "\n"},
      {R"({"id":5,"method":"tools/call","params":{"name":"list_devices","arguments":[1]}})",
       R"({"jsonrpc":"2.0","id":5,"result":{"content":[{"type":"text","text":"devices"}]}})" "\n"},
      {R"({"id":6,"method":"tools/call","params":{"name":"list_workspaces","arguments":{}}})",
       R"({"jsonrpc":"2.0","id":6,"result":{"content":[{"type":"text","text":"no service for workspaces.list"}],"isError":true}})" "\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(serve(c.line), c.reply) << c.line;
}

TEST(MessageLoop, InitializeByMode) {
  struct Case {
    const char* name;
    CallContext c;
    const char* params;
    const char* version;
    const char* server;
    const char* starts;
    bool connector_sentence;
  };
  CallContext automation;
  automation.domains = std::vector<std::string>{"browser", "computer"};
  automation.tasks_only = true;
  CallContext all;
  all.domains = std::vector<std::string>{"all"};
  CallContext tasks;
  tasks.tasks_only = true;
  CallContext peers = tasks;
  peers.with_peers = true;
  peers.with_connectors = true;
  // The first context sets both domains and tasks_only, and the domains win. The two older
  // versions are echoed; a number, null params or 1999-01-01 give 2025-06-18. The
  // connectors_enabled service says false throughout, so the connector sentence in the "all" and
  // peers cases comes from the context alone.
  const Case cases[] = {
      {"automation first", automation, R"({"protocolVersion":"2025-03-26"})", "2025-03-26",
       "mirvane-automation", "Mirvane built-in Browser Use", false},
      {"all is full", all, R"({"protocolVersion":"2024-11-05"})", "2024-11-05", "mirvane",
       "Mirvane runs coding agents", true},
      {"tasks", tasks, R"({"protocolVersion":20250618})", "2025-06-18", "mirvane-tasks",
       "Manage Mirvane scheduled tasks (reminders", false},
      {"tasks with peers", peers, "null", "2025-06-18", "mirvane-tasks",
       "Manage Mirvane scheduled tasks and privately", true},
      {"open, integration off", CallContext{}, R"({"protocolVersion":"1999-01-01"})", "2025-06-18",
       "mirvane", "Mirvane runs coding agents", false},
  };
  for (const auto& c : cases) {
    auto params = codec::parse_value(c.params);
    ASSERT_TRUE(params.ok());
    auto r = initialize_result(c.c, params.value(), quiet_services());
    EXPECT_EQ(r.find("protocolVersion")->as_string(), c.version) << c.name;
    EXPECT_EQ(r.find("serverInfo")->find("name")->as_string(), c.server) << c.name;
    EXPECT_EQ(r.find("serverInfo")->find("version")->as_string(), "0.1.44");
    const auto& text = r.find("instructions")->as_string();
    EXPECT_EQ(text.rfind(c.starts, 0), 0u) << c.name << ": " << text;
    EXPECT_EQ(text.find(" Pelluro connectors are enabled") != std::string::npos,
              c.connector_sentence)
        << c.name;
    if (std::string(c.server) != "mirvane-automation") {
      EXPECT_NE(text.find("Europe/Paris"), std::string::npos) << c.name;
    }
  }
}

// The loop on pipes, with a service whose tool call blocks until released.
class LoopOnPipes : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::pipe2(in_, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(out_, O_CLOEXEC), 0);
    services_ = quiet_services();
    services_.rpc = [this](const Device&, std::string_view method,
                           const codec::Value&) -> base::Result<codec::Value> {
      // The call stops here until release(); waiting gives up the mutex, so the test can read
      // entered_ and set released_ meanwhile. No CancelToken is looked at, so a cancelled call
      // stays blocked too.
      std::unique_lock<std::mutex> lock(m_);
      ++entered_;
      cv_.notify_all();
      cv_.wait(lock, [&] { return released_; });
      return codec::parse_value(R"({"method":")" + std::string(method) + R"("})");
    };
    loop_ = std::thread([this] { run_message_loop(c_, services_, in_[0], out_[1]); });
  }
  // A call blocked in the service or a loop still reading would keep join() from returning, so
  // both are let go first. The loop may use its descriptors until the join, so they are closed
  // after it.
  void TearDown() override {
    release();
    close_input();
    if (loop_.joinable()) loop_.join();
    ::close(in_[0]);
    ::close(out_[0]);
    ::close(out_[1]);
  }
  void send(std::string_view line) {
    std::string s(line);
    s.push_back('\n');
    ASSERT_EQ(::write(in_[1], s.data(), s.size()), static_cast<ssize_t>(s.size()));
  }
  // The -1 makes a second call do nothing: TearDown() calls this again, when the number could
  // already belong to another descriptor.
  void close_input() {
    if (in_[1] >= 0) ::close(in_[1]);
    in_[1] = -1;
  }
  // Frees later calls as well as the blocked ones, since released_ is never reset.
  void release() {
    std::lock_guard<std::mutex> lock(m_);
    released_ = true;
    cv_.notify_all();
  }
  // entered_ only grows, so `n` counts calls since the start of the test. The time limit turns a
  // missing call into a failure instead of a hang.
  bool wait_entered(int n) {
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, testing::kEventually, [&] { return entered_ >= n; });
  }
  // The next reply line (blocking read; the loop always answers or ends).
  std::string next_line() {
    // Reading single bytes leaves what follows the line feed in the pipe for the next call or for
    // rest().
    std::string line;
    char ch;
    while (::read(out_[0], &ch, 1) == 1) {
      if (ch == '\n') return line;
      line.push_back(ch);
    }
    return line;
  }
  // All that is left once the loop has ended.
  std::string rest() {
    // The input must be closed before this, or the join waits on a loop that still reads. The loop
    // also ends with these replies unread, so they must fit into the pipe's buffer.
    loop_.join();
    ::close(out_[1]);
    // With the write end closed, read() below returns 0 after the remaining bytes. TearDown()
    // closes out_[1] again, so the slot gets a new descriptor for that.
    out_[1] = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(out_[0], buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
    return s;
  }

  int in_[2] = {-1, -1};
  int out_[2] = {-1, -1};
  CallContext c_;
  Services services_;
  std::thread loop_;
  std::mutex m_;
  std::condition_variable cv_;
  int entered_ = 0;
  bool released_ = false;
};

TEST_F(LoopOnPipes, PingIsAnsweredWhileAToolWaitsAndLaterRequestsKeepTheirOrder) {
  send(R"({"id":1,"method":"tools/call","params":{"name":"list_workspaces"}})");
  ASSERT_TRUE(wait_entered(1));
  send(R"({"id":2,"method":"tools/list"})");
  send("garbage");
  send(R"({"id":3,"method":"ping"})");
  // Sent last but answered first: ping overtakes the waiting tools/list and the parse error, which
  // keep their places behind call 1.
  EXPECT_EQ(next_line(), R"({"jsonrpc":"2.0","id":3,"result":{}})");
  release();
  EXPECT_EQ(next_line(),
            R"({"jsonrpc":"2.0","id":1,"result":{"content":[{"type":"text","text":"{\n  \"method\": \"workspaces.list\"\n}"}]}})");
  EXPECT_EQ(next_line().rfind(R"({"jsonrpc":"2.0","id":2,"result":{"tools":[)", 0), 0u);
  EXPECT_EQ(next_line(), R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"parse error"}})");
  close_input();
  EXPECT_EQ(rest(), "");
}

TEST_F(LoopOnPipes, CancelledCallGetsNoReplyAndTheNextIsServed) {
  send(R"({"id":"c1","method":"tools/call","params":{"name":"list_workspaces"}})");
  ASSERT_TRUE(wait_entered(1));
  // A cancellation of another request changes nothing.
  send(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":"other"}})");
  send(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":"c1","reason":"user"}})");
  send(R"({"id":"p","method":"ping"})");
  // Lines are read in order, so this reply shows that both cancellations were taken in. Releasing
  // earlier could let c1 finish and answer before its cancellation was read.
  EXPECT_EQ(next_line(), R"({"jsonrpc":"2.0","id":"p","result":{}})");
  release();
  send(R"({"id":"c2","method":"tools/call","params":{"name":"list_workspaces"}})");
  EXPECT_EQ(next_line(),
            R"({"jsonrpc":"2.0","id":"c2","result":{"content":[{"type":"text","text":"{\n  \"method\": \"workspaces.list\"\n}"}]}})");
  close_input();
  EXPECT_EQ(rest(), "");
}

TEST_F(LoopOnPipes, CancelledQueuedRequestIsDroppedUnanswered) {
  send(R"({"id":"c1","method":"tools/call","params":{"name":"list_workspaces"}})");
  ASSERT_TRUE(wait_entered(1));
  send(R"({"id":"c2","method":"tools/call","params":{"name":"list_workspaces"}})");
  send(R"({"id":"u","method":"x"})");
  send(R"({"id":"l","method":"tools/list"})");
  send(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":"c2"}})");
  send(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":"l"}})");
  // Answered at once, so both cancellations have been seen.
  send(R"({"id":"p","method":"ping"})");
  EXPECT_EQ(next_line(), R"({"jsonrpc":"2.0","id":"p","result":{}})");
  release();
  EXPECT_EQ(next_line(),
            R"({"jsonrpc":"2.0","id":"c1","result":{"content":[{"type":"text","text":"{\n  \"method\": \"workspaces.list\"\n}"}]}})");
  // u was queued between the two cancelled requests. Its reply right after c1 shows that c2 was
  // dropped, and the empty rest() shows the same for l.
  EXPECT_EQ(next_line(), R"({"jsonrpc":"2.0","id":"u","error":{"code":-32601,"message":"unknown method x"}})");
  close_input();
  EXPECT_EQ(rest(), "");
  std::lock_guard<std::mutex> lock(m_);
  // Only c1 reached the service: c2 was not run with its reply held back, it never started.
  EXPECT_EQ(entered_, 1);
}

// A turn wait whose client closed the input stops at once and answers with
// where the turn stands; a call queued behind it does not wait either.
TEST_F(LoopOnPipes, EndOfInputEndsAWaitingCall) {
  testing::TempHome home;
  testing::ControlStub stub;
  // The turn is running and no ended turn is listed, so the replies below come from the end of
  // input, not from the turn.
  stub.reply("threads.fetch", R"({"id":1,"items":[],"live":{"running":true}})");
  stub.reply("threads.prompt", "null");
  send(R"({"id":1,"method":"tools/call","params":{"name":"wait_for_turn","arguments":{"thread_id":1,"turn_id":"t"}}})");
  send(R"({"id":2,"method":"tools/call","params":{"name":"send_message","arguments":{"thread_id":1,"message":"m"}}})");
  ASSERT_TRUE(testing::eventually([&] { return !stub.requests().empty(); }));
  close_input();
  const std::string out = rest();
  EXPECT_EQ(out.substr(0, out.find('\n') + 1),
            R"({"jsonrpc":"2.0","id":1,"result":{"content":[{"type":"text","text":"Thread 1 is still working."}]}})"
            "\n");
  EXPECT_NE(out.find(R"({"jsonrpc":"2.0","id":2,"result":{"content":[{"type":"text","text":"Thread 1 is still working; read it later with get_thread."}]}})"),
            std::string::npos)
      << out;
}

TEST_F(LoopOnPipes, LastLineWithoutLineFeedIsServed) {
  // The 50 bytes are two pings of 24 and a CR LF pair. The CR is white space after the JSON value,
  // and the end of input completes the second line.
  ASSERT_EQ(::write(in_[1], "{\"id\":1,\"method\":\"ping\"}\r\n{\"id\":2,\"method\":\"ping\"}", 50), 50);
  close_input();
  EXPECT_EQ(rest(), "{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{}}\n{\"jsonrpc\":\"2.0\",\"id\":2,\"result\":{}}\n");
}

}  // namespace
}  // namespace mirvane::mcp
