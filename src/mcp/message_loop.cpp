/*
 * Holds a JSON-RPC conversation with one message per line. A reader thread turns input into line
 * events, a worker thread runs tool calls, and the loop takes the events of both from one Inbox.
 * Replies are written by the loop alone, which also owns the record of the running call and the
 * queue of deferred messages, so these need no lock. While a call runs, pings and cancellations
 * are handled at once and other requests wait their turn. After the end of input, what was
 * deferred is still served before the loop returns.
 */
#include "mcp/message_loop.h"

#include "base/codec/parse.h"
#include "base/codec/writer.h"
#include "base/utf8.h"
#include "mcp/catalogue.h"
#include "mcp/dispatcher.h"
#include "mcp/initialize.h"

#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace mirvane::mcp {

namespace codec = base::codec;

namespace {

// `member` is "result" or "error". The newline at the end separates messages, so the JSON before
// it must contain no raw line break.
std::string reply_line(const codec::Value& id, std::string_view member, const codec::Value& body) {
  codec::TextWriter w;
  w.begin_object();
  w.key("jsonrpc");
  w.string("2.0");
  w.key("id");
  w.value(id);
  w.key(member);
  w.value(body);
  w.end_object();
  std::string out = w.take();
  out.push_back('\n');
  return out;
}

std::string error_line(const codec::Value& id, int code, std::string message) {
  codec::Value e = codec::Value::object();
  e.set("code", code);
  e.set("message", std::move(message));
  return reply_line(id, "error", e);
}

codec::Value text_item(std::string text) {
  codec::Value item = codec::Value::object();
  item.set("type", "text");
  item.set("text", std::move(text));
  return item;
}

// A failed tool still gives a normal result, marked isError, so the client can show the text to
// the model; error_line is kept for faults of the protocol. Text and images are moved out of `r`.
codec::Value tool_result(base::Result<ToolOutput> r) {
  codec::Value content = codec::Value::array();
  codec::Value out = codec::Value::object();
  if (!r.ok()) {
    content.push_back(text_item(r.error().full()));
    out.set("content", std::move(content));
    out.set("isError", true);
    return out;
  }
  auto& o = r.value();
  if (!o.text.empty()) content.push_back(text_item(std::move(o.text)));
  for (auto& img : o.images) {
    codec::Value item = codec::Value::object();
    item.set("type", "image");
    item.set("data", std::move(img.data));
    item.set("mimeType", std::move(img.mime_type));
    content.push_back(std::move(item));
  }
  // Reached with neither text nor images; the client then gets "ok" instead of an empty list.
  if (content.as_array().empty()) content.push_back(text_item("ok"));
  out.set("content", std::move(content));
  return out;
}

// A write may take only part of the data: if 4 of 10 bytes go out, the next round sends the other
// 6. On false, part of the line may already have been written.
bool write_all(int fd, std::string_view s) {
  while (!s.empty()) {
    ssize_t n = ::write(fd, s.data(), s.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    s.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// What the reader thread and the tool worker hand to the loop.
struct Event {
  // For `line` the text is one input line, for `done` the finished reply of the tool call; `end`
  // carries none.
  enum class Kind : uint8_t { line, end, done } kind = Kind::line;
  std::string text;
};

class Inbox {
 public:
  void push(Event e) {
    {
      std::lock_guard<std::mutex> lock(m_);
      q_.push_back(std::move(e));
    }
    cv_.notify_one();
  }
  Event pop() {
    std::unique_lock<std::mutex> lock(m_);
    // The condition covers an event pushed before the wait began as well as a spurious wake-up.
    cv_.wait(lock, [&] { return !q_.empty(); });
    Event e = std::move(q_.front());
    q_.pop_front();
    return e;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<Event> q_;
};

// Reads lines from `fd` until the end of input, a failed read or a line
// that is not valid UTF-8; then reports the end.
void read_lines(int fd, const std::shared_ptr<Inbox>& inbox) {
  // Bytes of a line whose newline has not arrived yet, carried from one read to the next.
  std::string pending;
  char buf[65536];
  auto emit = [&](std::string line) {
    // Drops one carriage return, so input with CRLF line ends works too.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!base::is_valid_utf8(line)) return false;
    inbox->push({Event::Kind::line, std::move(line)});
    return true;
  };
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A last line without a newline still counts at the end of input, but not after a failed
      // read.
      if (n == 0 && !pending.empty()) emit(std::move(pending));
      break;
    }
    pending.append(buf, static_cast<size_t>(n));
    size_t start = 0;
    bool ok = true;
    // With "ab\ncd" pending, this emits "ab" and leaves start at 3; the erase below then keeps
    // "cd" for the next read.
    for (size_t nl; ok && (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1)
      ok = emit(pending.substr(start, nl - start));
    if (!ok) break;
    pending.erase(0, start);
  }
  // Pushed after the lines, so the loop has seen all of them by the time it learns of the end.
  inbox->push({Event::Kind::end, {}});
}

// The one thread that runs tool calls, one at a time, for the whole
// conversation: a call does not pay for a thread of its own.
class CallWorker {
 public:
  CallWorker() : thread_([this] { run(); }) {}
  ~CallWorker() {
    {
      std::lock_guard<std::mutex> lock(m_);
      stop_ = true;
    }
    cv_.notify_one();
    thread_.join();  // after the call it runs, if any
  }
  CallWorker(const CallWorker&) = delete;
  CallWorker& operator=(const CallWorker&) = delete;

  // Runs `job` next; the caller gives one job at a time.
  void start(std::function<void()> job) {
    {
      std::lock_guard<std::mutex> lock(m_);
      // A single slot, not a queue: a second job set before the worker takes the first would
      // replace it. The loop starts a call only when none is running, and by then the slot has
      // been emptied.
      job_ = std::move(job);
    }
    cv_.notify_one();
  }

 private:
  void run() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait(lock, [&] { return stop_ || job_; });
        // A job already handed over is run even when stop_ is set; the thread ends once there is
        // none.
        if (!job_) return;
        job = std::move(job_);
        // A moved-from std::function has an unspecified state, and a leftover one could make the
        // wait above pass again.
        job_ = nullptr;
      }
      // Runs without the lock, so the destructor can set stop_ during a long call.
      job();
    }
  }

  std::mutex m_;
  std::condition_variable cv_;
  std::function<void()> job_;
  bool stop_ = false;
  // Declared last, so the mutex, condition and flags exist before the new thread enters run().
  std::thread thread_;
};

}  // namespace

std::string parse_error_line() { return error_line(codec::Value(), -32700, "parse error"); }

// Blank lines, JSON that is not an object and notifications other than a cancellation keep the
// kind a new Incoming starts with. An `id` is what makes a message a request; a method that is
// missing or not a string becomes empty and is later answered as unknown.
Incoming classify_line(std::string_view line) {
  Incoming in;
  if (base::trim_unicode_space(line).empty()) return in;
  auto parsed = codec::parse(line);
  if (!parsed.ok()) {
    in.kind = Incoming::Kind::parse_error;
    return in;
  }
  codec::Value& v = parsed.value();
  if (!v.is_object()) return in;
  const auto* method = v.find("method");
  std::string m = method && method->is_string() ? method->as_string() : std::string();
  const auto* id = v.find("id");
  if (!id) {
    const auto* params = v.find("params");
    if (m == "notifications/cancelled" && params && params->is_object()) {
      if (const auto* rid = params->find("requestId")) {
        in.kind = Incoming::Kind::cancel;
        // For a cancellation, params holds the bare request id, not the whole params object.
        in.params = *rid;
      }
    }
    return in;
  }
  in.kind = Incoming::Kind::request;
  in.id = *id;
  in.method = std::move(m);
  if (const auto* params = v.find("params")) in.params = *params;
  return in;
}

// Answers what can be done at once on the loop's thread. The loop sends `tools/call` to the worker
// instead, so it is not among the methods here.
std::string serve_request(const Incoming& req, const CallContext& c, const Services& services) {
  if (req.method == "initialize")
    return reply_line(req.id, "result", initialize_result(c, req.params, services));
  if (req.method == "ping") return reply_line(req.id, "result", codec::Value::object());
  if (req.method == "tools/list") {
    codec::Value r = codec::Value::object();
    r.set("tools", list_tools(c, services.connectors_enabled));
    return reply_line(req.id, "result", r);
  }
  return error_line(req.id, -32601, "unknown method " + req.method);
}

// Runs on the worker thread. A missing or non-string name becomes empty, which call_tool refuses
// as an unknown tool, so the client still gets a result.
std::string serve_tool_call(const Incoming& req, const CallContext& c, const Services& services,
                            const CancelToken& cancel) {
  const auto* name = req.params.is_object() ? req.params.find("name") : nullptr;
  const auto* args = req.params.is_object() ? req.params.find("arguments") : nullptr;
  std::string n = name && name->is_string() ? name->as_string() : std::string();
  codec::Value a = args ? *args : codec::Value();
  return reply_line(req.id, "result", tool_result(call_tool(n, a, c, services, cancel)));
}

void run_message_loop(const CallContext& c, const Services& services, int in_fd, int out_fd) {
  // Shared because a detached reader can outlive this function and still push to it.
  auto inbox = std::make_shared<Inbox>();
  std::thread reader([in_fd, inbox] { read_lines(in_fd, inbox); });

  struct Running {
    codec::Value id;
    std::shared_ptr<CancelToken> cancel;
    bool cancelled = false;
  };
  std::optional<Running> running;
  std::optional<CallWorker> worker;
  worker.emplace();
  // What came while a tool call ran, in arrival order.
  std::deque<Incoming> deferred;
  bool input_done = false;
  bool stopped = false;

  auto start_call = [&](Incoming req) {
    // Set before the worker gets the job, so the `done` event finds the call on record.
    running.emplace();
    running->id = req.id;
    running->cancel = std::make_shared<CancelToken>();
    // With the input gone nobody waits for an answer: a tool that waits
    // stops at once and says where things stand.
    if (input_done) running->cancel->cancel();
    auto call = std::make_shared<Incoming>(std::move(req));
    worker->start([&c, &services, inbox, cancel = running->cancel, call] {
      std::string line = serve_tool_call(*call, c, services, *cancel);
      inbox->push({Event::Kind::done, std::move(line)});
    });
  };
  // Serves one message while no tool call runs.
  auto serve = [&](Incoming in) {
    switch (in.kind) {
      case Incoming::Kind::ignored:
      case Incoming::Kind::cancel:
        return;
      case Incoming::Kind::parse_error:
        write_all(out_fd, parse_error_line());
        return;
      case Incoming::Kind::request:
        break;
    }
    if (in.method == "tools/call") {
      start_call(std::move(in));
      return;
    }
    if (!write_all(out_fd, serve_request(in, c, services))) stopped = true;
  };
  // A cancellation while a call runs: that call stops waiting and gets no
  // reply; a request still queued behind it is dropped unanswered.
  auto cancel_request = [&](const codec::Value& id) {
    // Needs a running call; the loop calls this only while there is one.
    if (id == running->id) {
      running->cancelled = true;
      running->cancel->cancel();
      return;
    }
    for (auto it = deferred.begin(); it != deferred.end(); ++it) {
      if (it->kind == Incoming::Kind::request && it->id == id) {
        deferred.erase(it);
        return;
      }
    }
  };

  while (!stopped) {
    // Deferred messages came before anything still in the inbox, so they go first. If tools/list,
    // tools/call and ping-free tools/list wait, the first is answered, the call starts, and the
    // last waits until it is done.
    if (!running && !deferred.empty()) {
      Incoming in = std::move(deferred.front());
      deferred.pop_front();
      serve(std::move(in));
      continue;
    }
    if (!running && input_done) break;
    Event ev = inbox->pop();
    if (ev.kind == Event::Kind::end) {
      input_done = true;
      // The call is only told to stop; the loop goes on until its `done` event, and its reply is
      // still written.
      if (running) running->cancel->cancel();
    } else if (ev.kind == Event::Kind::done) {
      // Read before the reset, which destroys the record.
      bool cancelled = running->cancelled;
      running.reset();
      if (!cancelled && !write_all(out_fd, ev.text)) stopped = true;
    } else if (!running) {
      serve(classify_line(ev.text));
    } else {
      // A tool call runs: only ping and cancellations are served now.
      Incoming in = classify_line(ev.text);
      if (in.kind == Incoming::Kind::request && in.method == "ping") {
        if (!write_all(out_fd, serve_request(in, c, services))) stopped = true;
      } else if (in.kind == Incoming::Kind::cancel) {
        cancel_request(in.params);
      } else if (in.kind != Incoming::Kind::ignored) {
        // Parse errors are queued along with requests, so their replies keep the order of arrival.
        deferred.push_back(std::move(in));
      }
    }
  }
  // A call can still be running here only after a failed write; cancelling it keeps the join below
  // from waiting longer than needed.
  if (running) running->cancel->cancel();
  // The job holds references to `c` and `services`, so it must have ended before this function
  // returns.
  worker.reset();  // after the running call, if any, ends
  if (input_done) reader.join();
  else reader.detach();  // blocked on input that nobody will read
}

}  // namespace mirvane::mcp
