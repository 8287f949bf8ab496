#include "zorbel/base_names.h"
#include "zorbel/machine/execution_output.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <vector>

namespace zorbel {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
constexpr std::size_t kReadPiece = 8192;
// Further pieces taken without waiting when the pipe holds more.
constexpr int kReadBatch = 15;

enum class Seq { valid, invalid, incomplete };

// Classifies the bytes at s[i]: a whole character (`len` its length), an
// invalid sequence (`len` the bytes of its longest valid beginning, at
// least 1; they become one U+FFFD), or the valid beginning of a character
// cut off by the end of `s`.
Seq classify(std::string_view s, std::size_t i, std::size_t& len) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b0 = b(i);
  if (b0 < 0x80) {
    len = 1;
    return Seq::valid;
  }
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) need = 2;
  else if (b0 == 0xE0) need = 3, lo = 0xA0;
  else if ((b0 >= 0xE1 && b0 <= 0xEC) || b0 == 0xEE || b0 == 0xEF) need = 3;
  else if (b0 == 0xED) need = 3, hi = 0x9F;
  else if (b0 == 0xF0) need = 4, lo = 0x90;
  else if (b0 >= 0xF1 && b0 <= 0xF3) need = 4;
  else if (b0 == 0xF4) need = 4, hi = 0x8F;
  else {
    len = 1;
    return Seq::invalid;
  }
  for (std::size_t k = 1; k < need; ++k) {
    if (i + k >= s.size()) {
      len = k;
      return Seq::incomplete;
    }
    unsigned char c = b(i + k);
    if (k > 1) lo = 0x80, hi = 0xBF;
    if (c < lo || c > hi) {
      len = k;
      return Seq::invalid;
    }
  }
  len = need;
  return Seq::valid;
}

std::string decode(std::string_view s, std::string& rest, bool at_end) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0, run = 0;  // [run, i) is valid text not yet copied
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = 0;
    Seq k = classify(s, i, len);
    if (k == Seq::valid) {
      i += len;
      continue;
    }
    out.append(s.substr(run, i - run));
    if (k == Seq::incomplete && !at_end) {
      rest.assign(s.substr(i));
      return out;
    }
    out.append(kReplacement);
    i += len;
    run = i;
  }
  out.append(s.substr(run));
  rest.clear();
  return out;
}

}  // namespace

std::string Utf8Stream::push(std::string_view bytes) {
  if (pending_.empty()) return decode(bytes, pending_, false);
  std::string joined = std::move(pending_);
  joined.append(bytes);
  return decode(joined, pending_, false);
}

std::string Utf8Stream::finish() {
  std::string joined = std::move(pending_);
  return decode(joined, pending_, true);
}

void execution_append_output(Execution& exec, bool is_stderr, std::string_view text) {
  {
    std::lock_guard lock(exec.mu);
    std::string& stream = is_stderr ? exec.state.stderr_text : exec.state.stdout_text;
    std::size_t room = kExecutionOutputCap - std::min(stream.size(), kExecutionOutputCap);
    if (text.size() > room) {
      std::size_t cut = room;
      while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
      text = text.substr(0, cut);
      exec.state.truncated = true;
    }
    stream.append(text);
  }
  exec.changed.notify_all();
}

asio::awaitable<void> capture_output(std::shared_ptr<asio::posix::stream_descriptor> pipe,
                                     std::shared_ptr<Execution> exec, bool is_stderr,
                                     std::shared_ptr<bool> stopped) {
  std::vector<char> buf(kReadPiece);
  Utf8Stream text;
  boost::system::error_code ignored;
  pipe->non_blocking(true, ignored);
  for (;;) {
    auto [ec, n] = co_await pipe->async_read_some(asio::buffer(buf),
                                                  asio::as_tuple(asio::use_awaitable));
    if (!ec && n > 0) {
      // What the pipe already holds is taken in the same turn, piece by
      // piece, and appended at once: a command that writes much wakes its
      // readers once per batch rather than once per piece.
      std::string batch = text.push({buf.data(), n});
      for (int more = 0; more < kReadBatch && !ec; ++more) {
        n = pipe->read_some(asio::buffer(buf), ec);
        if (!ec && n > 0) batch += text.push({buf.data(), n});
        else if (!ec) ec = asio::error::eof;
      }
      execution_append_output(*exec, is_stderr, batch);
      if (ec == asio::error::would_block || ec == asio::error::try_again) ec = {};
      if (!ec) continue;
    }
    if (ec && ec != asio::error::eof && !*stopped) {
      std::lock_guard lock(exec->mu);
      exec->state.error = "read output: " + ec.message();
    }
    execution_append_output(*exec, is_stderr, text.finish());
    co_return;
  }
}

asio::awaitable<void> write_stdin(std::shared_ptr<asio::posix::stream_descriptor> pipe,
                                  std::string text) {
  if (!text.empty())
    co_await asio::async_write(*pipe, asio::buffer(text), asio::as_tuple(asio::use_awaitable));
  boost::system::error_code ignored;
  pipe->close(ignored);
}

asio::awaitable<Result<codec::Value>> exec_read(ExecutionStore& store, codec::Value params,
                                                std::optional<std::string> link) {
  auto decoded = codec::from_buffered<ExecReadParams>(std::move(params));
  if (!decoded) co_return std::move(decoded).error();
  const ExecReadParams& p = *decoded;
  uint64_t limit = p.limit.value_or(kExecReadDefaultLimit);
  if (limit < kExecReadMinLimit || limit > kExecReadDefaultLimit)
    co_return Error("limit must be 4..65536 bytes per stream");
  auto found = exec_find(store, p.execution_id, link);
  if (!found) co_return std::move(found).error();
  std::shared_ptr<Execution> exec = std::move(*found);
  auto deadline = Clock::now() + std::chrono::milliseconds(std::min(p.wait_ms, kExecReadMaxWaitMs));
  auto ex = co_await asio::this_coro::executor;
  for (;;) {
    auto waiter = exec->changed.subscribe(ex);
    {
      std::lock_guard lock(exec->mu);
      const auto& st = exec->state;
      if (st.expired) co_return Error("execution result expired");
      auto out = output_slice(st.stdout_text, p.stdout_offset, limit);
      if (!out) co_return std::move(out).error();
      auto err = output_slice(st.stderr_text, p.stderr_offset, limit);
      if (!err) co_return std::move(err).error();
      if (st.done || !out->first.empty() || !err->first.empty() || Clock::now() >= deadline) {
        codec::Value reply = codec::Value::object();
        reply.set("execution_id", exec->execution_id);
        reply.set("status", st.done ? "completed" : "running");
        reply.set("stdout", out->first);
        reply.set("stderr", err->first);
        reply.set("stdout_offset", uint64_t{out->second});
        reply.set("stderr_offset", uint64_t{err->second});
        reply.set("has_more",
                  out->second < st.stdout_text.size() || err->second < st.stderr_text.size());
        reply.set("exit_code", st.exit_code ? codec::Value(int64_t{*st.exit_code}) : codec::Value());
        reply.set("timed_out", st.timed_out);
        reply.set("cancelled", st.cancelled);
        reply.set("truncated", st.truncated);
        reply.set("error", st.error ? codec::Value(*st.error) : codec::Value());
        co_return reply;
      }
    }
    co_await waiter->wait_until(deadline);
  }
}

}  // namespace zorbel
