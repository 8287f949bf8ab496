/*
 * Keeps a process-wide picture of the account's devices: who is listed, who may be reached
 * directly and how long an echo through the relay takes. A background loop runs relay_measure
 * again and again; it publishes the list and the direct candidates first and then waits for the
 * probes, so readers see a new list while round trips are still running. Readers get copies taken
 * under a lock. When listing fails, the earlier results stay and only the reason is recorded.
 */
#include "core/links/remote/relay_refresh.h"

#include "base/net/asio_names.h"
#include "core/model/i18n/i18n.h"

#include "base/runtime.h"
#include "core/links/peer/abandon_after.h"
#include "core/links/peer/account_probes.h"
#include "core/links/peer/peer_store.h"
#include "core/links/remote/account_state.h"
#include "wumbra/relay/relay_connect.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <map>
#include <mutex>

namespace mirvane::core::remote {

using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kFirstPass = std::chrono::seconds(3);
// Counted from the end of a pass, so passes of the loop never overlap; one that takes 5 s starts
// the next 50 s after its own start.
constexpr auto kBetweenPasses = std::chrono::seconds(45);

struct RttEntry {
  uint32_t ms = 0;
  Clock::time_point at;
};

// Each mutex guards the fields between it and the next one, and no function here holds two at
// once. listed_at stays empty until the first successful listing.
struct Tables {
  std::mutex rtt_mu;
  std::map<std::string, RttEntry> rtt;
  std::mutex direct_mu;
  std::set<std::string> direct;
  std::mutex devices_mu;
  std::vector<wumbra::DeviceInfo> devices;
  std::optional<Clock::time_point> listed_at;
  std::optional<std::string> unreachable;
};

// Allocated once and never freed, so a detached task still running at process exit cannot meet
// destroyed tables.
Tables& tables() {
  static auto& t = *new Tables;
  return t;
}

asio::awaitable<void> sleep_for(Clock::duration d) {
  asio::steady_timer timer(co_await asio::this_coro::executor, d);
  boost::system::error_code ec;
  co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
}

asio::awaitable<void> refresh_loop() {
  co_await sleep_for(kFirstPass);
  for (;;) {
    co_await relay_measure();
    co_await sleep_for(kBetweenPasses);
  }
}

struct PassProbe {
  std::string id;
  std::optional<uint32_t> ms;
  bool done = false;
};

// The timer never expires by itself and serves as a signal: the task that brings left to zero
// cancels it to wake probe_pass. Tasks share ownership, so the state lives until the last one
// ends.
struct PassState {
  explicit PassState(const asio::any_io_executor& ex) : wake(ex, Clock::time_point::max()) {}
  std::vector<PassProbe> probes;
  std::size_t left = 0;
  asio::steady_timer wake;
};

asio::awaitable<void> pass_probe(wumbra::RelayClientRef client, std::shared_ptr<PassState> pass,
                                 std::size_t index) {
  // A probe past its limit is abandoned and counts as no answer.
  auto trip = relay_echo_round_trip(std::move(client), pass->probes[index].id);
  auto ms = co_await peer::abandon_after(std::move(trip), kRelayProbeLimit);
  // The outer optional is empty when the trip was abandoned, the inner result fails when the trip
  // did; both leave ms unset. A trip under 1 ms is stored as 1.
  if (ms && *ms) pass->probes[index].ms = std::max<uint32_t>(**ms, 1);
  pass->probes[index].done = true;
  if (--pass->left == 0) pass->wake.cancel();
}

asio::awaitable<void> pass_direct_probes(std::vector<std::string> ids, std::shared_ptr<PassState> pass) {
  co_await peer::peer_probe_relay_devices(std::move(ids));
  if (--pass->left == 0) pass->wake.cancel();
}

// All relay probes and the direct probes of the candidates at once, on
// the pass's own strand (its tasks share the pass state); the pass waits
// for the last.
asio::awaitable<void> probe_pass(wumbra::RelayClientRef client, std::vector<wumbra::DeviceInfo> listed,
                                 std::vector<std::string> direct_ids) {
  auto ex = co_await asio::this_coro::executor;
  auto pass = std::make_shared<PassState>(ex);
  for (const auto& d : listed)
    if (d.online && !d.is_self && d.publishes("echo")) pass->probes.push_back({d.id, {}, false});
  // The extra one is the direct-probe task, so two echo probes give 3 and none gives 1. The full
  // count must stand before a task starts, or an early finisher could reach zero too soon.
  pass->left = pass->probes.size() + 1;
  for (std::size_t i = 0; i < pass->probes.size(); ++i)
    asio::co_spawn(ex, pass_probe(client, pass, i), asio::detached);
  asio::co_spawn(ex, pass_direct_probes(std::move(direct_ids), pass), asio::detached);
  // The count is checked before each wait because cancelling a timer that nobody awaits wakes no
  // one: if the tasks were already done, a wait would never end.
  while (pass->left > 0) {
    boost::system::error_code ec;
    co_await pass->wake.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
  const auto now = Clock::now();
  std::lock_guard lock(tables().rtt_mu);
  // Devices that gave no answer keep their earlier entry, which relay_rtt_recent stops returning
  // once it is too old.
  for (const auto& p : pass->probes)
    if (p.ms) tables().rtt[p.id] = RttEntry{*p.ms, now};
}

}  // namespace

void relay_refresh_loop_start() {
  static std::once_flag once;
  std::call_once(once, [] {
    asio::co_spawn(asio::make_strand(base::agent_runtime().executor()), refresh_loop(),
                   asio::detached);
  });
}

// An online device publishing the direct marker still fails the test if it is this device or its
// id is among the paired ones.
bool is_direct_candidate(const wumbra::DeviceInfo& device,
                         const std::vector<std::string>& paired_relay_ids) {
  if (!device.online || device.is_self || !device.publishes("mirvane.direct")) return false;
  for (const auto& id : paired_relay_ids)
    if (id == device.id) return false;
  return true;
}

asio::awaitable<void> relay_measure() {
  auto client = relay_client();
  // Without a client the pass ends here and leaves the tables untouched.
  if (!client) co_return;
  auto listed = co_await wumbra::relay_list_devices(*client);
  if (!listed) {
    relay_devices_mark_unreachable(relay_failure_text(listed.error()));
    co_return;
  }
  std::vector<std::string> paired_ids;
  // Pending pairings do not count, so such a device can still become a candidate.
  for (const auto& p : peer::peer_store().snapshot().peers)
    if (!p.pending && p.relay_device_id) paired_ids.push_back(*p.relay_device_id);
  std::set<std::string> candidates;
  for (const auto& d : *listed)
    if (is_direct_candidate(d, paired_ids)) candidates.insert(d.id);
  std::vector<std::string> direct_ids(candidates.begin(), candidates.end());
  {
    // The block releases the lock before the coroutine suspends further down; a std::mutex must be
    // unlocked by the thread that locked it, and a coroutine may resume on another.
    std::lock_guard lock(tables().direct_mu);
    tables().direct = std::move(candidates);
  }
  // Passes a copy, as the list itself is moved into the probes below.
  relay_devices_replace(*listed);

  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  auto probes = probe_pass(*client, std::move(*listed), std::move(direct_ids));
  co_await asio::co_spawn(strand, std::move(probes), asio::use_awaitable);
}

asio::awaitable<base::Result<uint32_t>> relay_echo_round_trip(wumbra::RelayClientRef client,
                                                              std::string device_id) {
  auto ws = co_await wumbra::relay_connect(std::move(client), std::move(device_id), "echo");
  if (!ws) co_return base::Error(ws.error().error.full());
  // Started after the connection is up, so connecting is not part of the time.
  const auto start = Clock::now();
  auto sent = co_await (*ws)->send(wumbra::RelayMessageKind::text, "ping");
  if (!sent) co_return std::move(sent).error();
  // Messages of other kinds are skipped until a text arrives, whose content is not compared with
  // the ping. An end of stream or a close before that is an error. There is no time limit here;
  // pass_probe sets one from outside.
  for (;;) {
    auto msg = co_await (*ws)->receive();
    if (!msg) co_return base::Error(msg.error().error.full());
    if (!*msg || (*msg)->kind == wumbra::RelayMessageKind::close) co_return base::Error("closed");
    if ((*msg)->kind == wumbra::RelayMessageKind::text) break;
  }
  (void)co_await (*ws)->send_close();
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  co_return static_cast<uint32_t>(elapsed.count());
}

std::optional<uint32_t> relay_rtt_recent(const std::string& device_id) {
  std::lock_guard lock(tables().rtt_mu);
  auto it = tables().rtt.find(device_id);
  if (it == tables().rtt.end()) return std::nullopt;
  // An entry exactly as old as the lifetime is already expired. It stays in the map until a newer
  // measurement replaces it.
  if (Clock::now() - it->second.at >= kRelayRttLifetime) return std::nullopt;
  return it->second.ms;
}

void relay_rtt_record(const std::string& device_id, uint32_t ms, Clock::time_point at) {
  std::lock_guard lock(tables().rtt_mu);
  tables().rtt[device_id] = RttEntry{std::max<uint32_t>(ms, 1), at};
}

std::set<std::string> relay_direct_candidates() {
  std::lock_guard lock(tables().direct_mu);
  return tables().direct;
}

void relay_direct_candidates_clear() {
  std::lock_guard lock(tables().direct_mu);
  tables().direct.clear();
}

std::vector<wumbra::DeviceInfo> relay_devices_snapshot() {
  std::lock_guard lock(tables().devices_mu);
  return tables().devices;
}

// List, time and cleared reason change under one lock, so relay_devices_unreachable cannot pair a
// new listing time with an old failure.
void relay_devices_replace(std::vector<wumbra::DeviceInfo> devices) {
  std::lock_guard lock(tables().devices_mu);
  tables().devices = std::move(devices);
  tables().listed_at = Clock::now();
  tables().unreachable.reset();
}

std::string relay_failure_text(const wumbra::RelayError& e) {
  if (e.kind != wumbra::RelayErrorKind::transport) return wumbra::relay_refusal_message(e);
  // Only the last entry of the error chain is shown; an empty chain gives an empty reason.
  const auto& chain = e.error.chain();
  return i18n_translate_fmt("the relay cannot be reached ({reason})",
                            {{"reason", chain.empty() ? std::string() : chain.back()}});
}

std::optional<std::string> relay_devices_unreachable(Clock::time_point now) {
  std::lock_guard lock(tables().devices_mu);
  // Before the first successful listing this reports nothing, even if a failure was recorded.
  // After it, a recorded reason wins over the age of the list.
  if (!tables().listed_at) return std::nullopt;
  if (tables().unreachable) return tables().unreachable;
  if (now - *tables().listed_at <= kRelayListLifetime) return std::nullopt;
  // Rounded down: an age of 200.9 s reads as 200.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - *tables().listed_at).count();
  return i18n_translate_fmt("the relay has not answered for {seconds} s", {{"seconds", std::to_string(seconds)}});
}

// Leaves the devices and listed_at alone, so the last list stays readable beside the reason.
void relay_devices_mark_unreachable(std::string reason) {
  std::lock_guard lock(tables().devices_mu);
  tables().unreachable = std::move(reason);
}

}  // namespace mirvane::core::remote
