#include "zorbel/machine/executions.h"

#include "base/codec/writer.h"
#include "base/uuid.h"
#include "zorbel/base_names.h"
#include "zorbel/machine/execution_runner.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>

#include <openssl/evp.h>

#include <algorithm>
#include <vector>

namespace zorbel {

namespace asio = boost::asio;
using mirvane::base::make_error;
using Clock = std::chrono::steady_clock;

namespace {

std::array<uint8_t, 32> sha256(std::string_view text) {
  std::array<uint8_t, 32> out{};
  unsigned int n = 0;
  EVP_Digest(text.data(), text.size(), out.data(), &n, EVP_sha256(), nullptr);
  return out;
}

bool aged_out(const ExecutionState& st, Clock::time_point now) {
  return st.finished_at && now - *st.finished_at >= kExecutionRetention;
}

// Entries whose run finished 600 s ago or more leave the table. Running
// ones are never removed. Store lock held.
void expire_locked(ExecutionStore& store) {
  auto now = Clock::now();
  std::erase_if(store.table, [&](const auto& entry) {
    std::lock_guard lock(entry.second->mu);
    return aged_out(entry.second->state, now);
  });
}

// Of the finished executions that still hold output, all but the most
// recently finished four drop it. Store lock held.
void keep_recent_output_locked(ExecutionStore& store) {
  std::vector<std::pair<Clock::time_point, Execution*>> finished;
  for (auto& [key, exec] : store.table) {
    std::lock_guard lock(exec->mu);
    if (exec->state.finished_at && !exec->state.expired)
      finished.emplace_back(*exec->state.finished_at, exec.get());
  }
  if (finished.size() <= kExecutionsKeepOutput) return;
  std::sort(finished.begin(), finished.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i + kExecutionsKeepOutput < finished.size(); ++i) {
    Execution& e = *finished[i].second;
    std::lock_guard lock(e.mu);
    std::string().swap(e.state.stdout_text);
    std::string().swap(e.state.stderr_text);
    e.state.expired = true;
  }
}

bool has_string_id(const codec::Value& params) {
  const codec::Value* id = params.is_object() ? params.find("execution_id") : nullptr;
  return id && id->is_string();
}

}  // namespace

ExecutionStore::~ExecutionStore() {
  std::lock_guard lock(mu);
  for (auto& [key, exec] : table) exec->cancel.set();
}

std::string execution_origin(const std::optional<std::string>& link) {
  return link ? *link : std::string("local");
}

Result<std::shared_ptr<Execution>> executions_start(ExecutionStore& store, codec::Value params,
                                                    const std::optional<std::string>& default_app_name,
                                                    const std::optional<std::string>& link) {
  if (!params.is_object()) return Error("exec params must be an object");
  // Take execution_id out the way the arguments' digest has always been
  // computed: the last member moves into its place.
  auto& members = params.as_object();
  std::optional<codec::Value> given_id;
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (members[i].key != "execution_id") continue;
    given_id = std::move(members[i].value);
    if (i + 1 != members.size()) members[i] = std::move(members.back());
    members.pop_back();
    break;
  }
  std::string id;
  if (!given_id || given_id->is_null()) {
    id = mirvane::base::uuid_hyphenated(mirvane::base::uuid_v4());
  } else if (given_id->is_string() && !given_id->as_string().empty() &&
             given_id->as_string().size() <= kExecutionIdMaxBytes) {
    id = given_id->as_string();
  } else {
    return Error("execution_id must be a nonempty string of at most 128 bytes");
  }
  std::string origin = execution_origin(link);
  codec::TextWriter w;
  w.value(params);
  auto digest = sha256(w.text());

  std::lock_guard lock(store.mu);
  if (store.shutting_down.load()) return Error("tool runtime is shutting down");
  expire_locked(store);
  ExecutionKey key{origin, id};
  if (auto it = store.table.find(key); it != store.table.end()) {
    auto& existing = it->second;
    if (existing->args_digest != digest)
      return Error("execution_id already used with different arguments");
    std::lock_guard elock(existing->mu);
    if (existing->state.expired)
      return Error(
          "execution result expired; this ID will not be executed again during retention");
    return existing;
  }
  if (store.table.size() >= kExecutionsMaxStored)
    return Error("execution ID storage is full; IDs expire after 10 minutes");
  std::size_t running = 0;
  for (auto& [k, exec] : store.table) {
    std::lock_guard elock(exec->mu);
    if (!exec->state.done) ++running;
  }
  if (running >= kExecutionsMaxRunning) return Error("at most 4 commands may run concurrently");

  // Each run's tasks (its wait, its stdin writer and output readers) share
  // one strand, so the pipes are only ever touched from one thread at a time.
  auto strand = asio::make_strand(store.executor());
  auto run = exec_spawn(params, default_app_name, strand);
  if (!run) return std::move(run).error();
  keep_recent_output_locked(store);
  auto exec = std::make_shared<Execution>(id, origin, digest);
  store.table.emplace(std::move(key), exec);
  asio::co_spawn(strand, execution_run_task(std::move(*run), exec), asio::detached);
  return exec;
}

Result<codec::Value> exec_start(ExecutionStore& store, codec::Value params,
                                const std::optional<std::string>& default_app_name,
                                const std::optional<std::string>& link) {
  auto exec = executions_start(store, std::move(params), default_app_name, link);
  if (!exec) return std::move(exec).error();
  codec::Value reply = codec::Value::object();
  reply.set("execution_id", (*exec)->execution_id);
  return reply;
}

asio::awaitable<void> execution_wait_done(Execution& exec) {
  auto ex = co_await asio::this_coro::executor;
  for (;;) {
    auto waiter = exec.changed.subscribe(ex);
    {
      std::lock_guard lock(exec.mu);
      if (exec.state.done) co_return;
    }
    co_await waiter->wait();
  }
}

asio::awaitable<Result<codec::Value>> exec_run(ExecutionStore& store, codec::Value params,
                                               std::optional<std::string> default_app_name,
                                               std::optional<std::string> link) {
  bool named = has_string_id(params);
  auto started = executions_start(store, std::move(params), default_app_name, link);
  if (!started) co_return std::move(started).error();
  std::shared_ptr<Execution> exec = std::move(*started);
  co_await execution_wait_done(*exec);
  if (!named) {
    // Nobody knows a generated id: its entry would only take room.
    std::lock_guard lock(store.mu);
    store.table.erase(ExecutionKey{exec->origin, exec->execution_id});
  }
  std::lock_guard lock(exec->mu);
  const auto& st = exec->state;
  codec::Value reply = codec::Value::object();
  reply.set("stdout", st.stdout_text);
  reply.set("stderr", st.stderr_text);
  reply.set("exit_code", st.exit_code ? int64_t{*st.exit_code} : int64_t{-1});
  reply.set("timed_out", st.timed_out);
  reply.set("cancelled", st.cancelled);
  reply.set("truncated", st.truncated);
  reply.set("error", st.error ? codec::Value(*st.error) : codec::Value());
  co_return reply;
}

Result<std::shared_ptr<Execution>> exec_find(ExecutionStore& store, std::string_view id,
                                             const std::optional<std::string>& link) {
  std::lock_guard lock(store.mu);
  std::shared_ptr<Execution> found;
  if (auto it = store.table.find(ExecutionKey{execution_origin(link), std::string(id)});
      it != store.table.end()) {
    found = it->second;
  } else if (!link) {
    // A local caller may read an execution a hub link started, when the id
    // names only one.
    int matches = 0;
    for (auto& [key, exec] : store.table)
      if (key.id == id) {
        ++matches;
        found = exec;
      }
    if (matches != 1) found.reset();
  }
  if (found) {
    std::lock_guard elock(found->mu);
    if (aged_out(found->state, Clock::now())) found.reset();
  }
  if (!found) return make_error("no execution `{}`", id);
  return found;
}

Result<codec::Value> exec_cancel(ExecutionStore& store, const codec::Value& params,
                                 const std::optional<std::string>& link) {
  const codec::Value* id = params.is_object() ? params.find("execution_id") : nullptr;
  if (!id || !id->is_string()) return Error("execution_id required");
  auto exec = exec_find(store, id->as_string(), link);
  if (!exec) return std::move(exec).error();
  bool running;
  {
    std::lock_guard lock((*exec)->mu);
    running = !(*exec)->state.done;
  }
  if (running) (*exec)->cancel.set();
  codec::Value reply = codec::Value::object();
  reply.set("execution_id", id->as_string());
  reply.set("ok", true);
  return reply;
}

std::pair<std::size_t, std::size_t> executions_count_running(ExecutionStore& store,
                                                             const std::optional<std::string>& link) {
  std::pair<std::size_t, std::size_t> counts{0, 0};
  std::lock_guard lock(store.mu);
  for (auto& [key, exec] : store.table) {
    std::lock_guard elock(exec->mu);
    if (exec->state.done) continue;
    if (!link || key.origin == *link) ++counts.first;
    else ++counts.second;
  }
  return counts;
}

void executions_expire(ExecutionStore& store) {
  std::lock_guard lock(store.mu);
  expire_locked(store);
}

asio::awaitable<void> executions_shutdown(ExecutionStore& store) {
  store.shutting_down.store(true);
  std::vector<std::shared_ptr<Execution>> all;
  {
    std::lock_guard lock(store.mu);
    for (auto& [key, exec] : store.table) all.push_back(exec);
  }
  for (auto& exec : all) exec->cancel.set();
  for (auto& exec : all) co_await execution_wait_done(*exec);
}

Result<std::pair<std::string_view, std::size_t>> output_slice(std::string_view text,
                                                              std::size_t cursor,
                                                              std::size_t limit) {
  auto inside_char = [&](std::size_t at) {
    return at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
  };
  if (cursor > text.size() || inside_char(cursor)) return Error("invalid output cursor");
  std::size_t end = limit > text.size() - cursor ? text.size() : cursor + limit;
  while (end > cursor && inside_char(end)) --end;
  return std::pair<std::string_view, std::size_t>(text.substr(cursor, end - cursor), end);
}

}  // namespace zorbel
