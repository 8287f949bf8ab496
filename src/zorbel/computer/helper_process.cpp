#include "zorbel/computer/helper_process.h"

#include "base/utf8.h"
#include "platform/process.h"
#include "zorbel/base_names.h"
#include "zorbel/brand.h"
#include "zorbel/computer/helper_line.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

namespace zorbel {

namespace asio = boost::asio;

namespace {

// Replies carry screenshots; a line past this is no reply.
constexpr std::size_t kMaxReplyLine = std::size_t(64) << 20;

std::shared_ptr<HelperSlot> helper_slot(ComputerState& state, const std::string& key) {
  std::lock_guard lock(state.helper_table_mu);
  auto& slot = state.helper_table[key];
  if (!slot) slot = std::make_shared<HelperSlot>(state.executor);
  return slot;
}

// One line of the helper's output without its line feed; none at the end
// of the output or on a read error.
asio::awaitable<std::optional<std::string>> read_reply_line(HelperProcess& p) {
  auto [ec, n] = co_await asio::async_read_until(
      p.output, asio::dynamic_buffer(p.pending, kMaxReplyLine), '\n',
      asio::as_tuple(asio::use_awaitable));
  if (ec) co_return std::nullopt;
  std::string line = p.pending.substr(0, n - 1);
  p.pending.erase(0, n);
  co_return line;
}

enum class ReadOutcome { line, gone, timed_out };

struct ReadResult {
  ReadResult(ReadOutcome o, std::string l) : outcome(o), line(std::move(l)) {}
  ReadOutcome outcome;
  std::string line;
};

asio::awaitable<ReadResult> read_reply(HelperProcess& p,
                                       std::chrono::steady_clock::duration limit) {
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer timer(co_await asio::this_coro::executor, limit);
  auto raced = co_await (read_reply_line(p) ||
                         timer.async_wait(asio::as_tuple(asio::use_awaitable)));
  if (raced.index() == 1) co_return ReadResult(ReadOutcome::timed_out, "");
  auto line = std::move(std::get<0>(raced));
  if (!line || !mirvane::base::is_valid_utf8(*line)) co_return ReadResult(ReadOutcome::gone, "");
  co_return ReadResult(ReadOutcome::line, std::move(*line));
}

std::string limit_text(std::chrono::steady_clock::duration limit) {
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count());
}

}  // namespace

Result<HelperProcess> computer_helper_start(const ComputerState& state) {
  AgentCommand cmd;
  const Brand& brand = zorbel_brand();
  if (state.helper_program || brand.host_exe) {
    cmd.program = state.helper_program ? *state.helper_program : *brand.host_exe;
    cmd.args = {"__computer", "--responsible"};
  } else {
    auto exe = mirvane::platform::current_executable();
    if (!exe.ok()) return std::move(exe).error().context("locate zorbel");
    cmd.program = *exe;
    cmd.args = {"__computer"};
  }
  mirvane::platform::StdioSetup stdio;
  stdio.err = mirvane::platform::StdioMode::inherit;
  auto child = AgentChild::spawn(cmd, state.executor, stdio);
  if (!child.ok()) return std::move(child).error().context("start the computer-use helper");
  auto in = (*child)->take_stdin();
  if (!in) return Error("helper stdin");
  auto out = (*child)->take_stdout();
  if (!out) return Error("helper stdout");
  return HelperProcess{*child, std::move(*in), std::move(*out), {}};
}

asio::awaitable<Result<Value>> computer_helper_call(Value request, ComputerState& state,
                                                   std::optional<std::string> operator_name) {
  auto slot = helper_slot(state, operator_name.value_or(""));
  auto guard = co_await slot->mu.lock();
  const Value* op = request.find("op");
  bool is_tool = op != nullptr && op->is_string() && op->as_string() == "tool";
  auto line = helper_request_line(std::move(request), state.next_request_id.fetch_add(1));
  if (!line.ok()) co_return std::move(line).error();
  // A helper that closed its input must not end us with a broken pipe.
  mirvane::platform::ignore_broken_pipe_signal();
  for (int attempt = 0; attempt < 2; ++attempt) {
    bool last = attempt == 1;
    if (!slot->process || slot->process->child->has_exited()) {
      slot->process.reset();
      auto started = computer_helper_start(state);
      if (!started.ok()) co_return std::move(started).error();
      slot->process.emplace(std::move(*started));
    }
    auto [wec, written] = co_await asio::async_write(slot->process->input, asio::buffer(*line),
                                                     asio::as_tuple(asio::use_awaitable));
    (void)written;
    if (wec) {
      slot->process.reset();
      if (last) co_return Error("the computer-use helper could not be started");
      continue;
    }
    ReadResult read = co_await read_reply(*slot->process, state.reply_limit);
    if (read.outcome == ReadOutcome::timed_out) {
      slot->process.reset();
      co_return Error("the app did not respond within " + limit_text(state.reply_limit) + "s");
    }
    if (read.outcome == ReadOutcome::gone) {
      slot->process.reset();
      if (last || is_tool) co_return Error("the computer-use helper exited");
      continue;
    }
    auto reply = helper_reply_parse(read.line);
    if (!reply.ok()) co_return std::move(reply).error();
    if (helper_reply_permission_missing(*reply)) slot->process.reset();
    co_return helper_reply_outcome(*reply);
  }
  co_return Error("the computer-use helper exited");
}

}  // namespace zorbel
