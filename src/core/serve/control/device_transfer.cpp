/*
 * Copies one file between this machine and another device for the `send` and `fetch` commands. A
 * command passes through fixed steps: the device is found by name, it must accept files, the
 * caller is authorized, and only then does the copy start. File contents travel as base64 inside
 * one `fs.write` or `fs.read` call, made through an injected call function and raced against a
 * time limit. Local file work and the window prompt run as spawned jobs that the coroutines await,
 * and a job that ends without a result is reported as the program closing.
 */
#include "core/serve/control/device_transfer.h"

#include "base/base64.h"
#include "base/net/asio_names.h"
#include "core/serve/control/fetched_file.h"
#include "core/links/control_socket/window_endpoint.h"
#include "core/serve/control/local_call.h"
#include "core/hub/actor/caller_gate.h"
#include "core/model/rt.h"
#include "core/links/zorbel_bridge/client.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

namespace mirvane::core {

namespace codec = base::codec;

// Sends "caller.access" to the hub and waits on a one-shot channel for the answer. None covers
// more than an unknown thread: a request that was not accepted, a sender dropped without replying
// and a reply that is not text all end the same way, so callers must not read none as permission.
asio::awaitable<std::optional<std::string>> hub_thread_access(uint64_t id) {
  auto [tx, rx] = base::make_oneshot<HubReply>();
  codec::Value params = codec::Value::object();
  params.set("id", id);
  if (!sync_hub_request("caller.access", std::move(params), std::move(tx))) co_return std::nullopt;
  auto reply = co_await rx.async_receive(asio::use_awaitable);
  if (!reply) co_return std::nullopt;
  auto* v = std::get_if<codec::Value>(&*reply);
  if (!v || !v->is_string()) co_return std::nullopt;
  co_return v->as_string();
}

// Decides in order of strictness: a thread of access rank 0 is refused, a verified thread of at
// least "full" rank passes, and everything else asks at the window. For example, an unverified
// caller naming a full-access thread still has to ask, and so does a thread whose access could not
// be read.
asio::awaitable<base::Status> authorize_transfer(const HubCaller& caller, std::string device,
                                                 const ControlCommand& action) {
  if (caller.thread) {
    auto access = co_await hub_thread_access(*caller.thread);
    // Checked without looking at `caller.verified`: naming a read-only thread can only take rights
    // away, so the claim may be believed.
    if (access && access_rank(*access) == 0) co_return base::make_error("this thread is read only");
    // A thread's level ends at its device: below full access a copy to or
    // from another device, whose files that device cannot judge for this
    // thread, is the user's to allow. Only a thread the listener verified
    // is trusted beyond the user: a claimed thread may narrow what the
    // caller gets, never widen it.
    if (caller.verified && access && access_rank(*access) >= access_rank("full"))
      co_return base::ok_status();
  }
  const std::optional<uint64_t> thread = caller.thread;
  // The window answer blocks its thread, so it is awaited as a job. The lambda holds its own
  // copies of the device name and the command rather than references into this coroutine's caller.
  auto job = rt_spawn([thread, device = std::move(device), action] {
    return authorize_on_window(thread, device, action);
  });
  auto done = co_await job.async_wait(asio::use_awaitable);
  if (!done) co_return base::make_error("Mirvane is closing");
  co_return std::move(*done);
}

// Races the call on the agent runtime against a timer on this coroutine's own executor. Whichever
// ends first decides the answer.
asio::awaitable<base::Result<codec::Value>> device_call_within(const DeviceServiceCall& call,
                                                               std::string device, std::string service,
                                                               std::string method, codec::Value params,
                                                               std::chrono::steady_clock::duration limit) {
  using namespace asio::experimental::awaitable_operators;
  // Everything is captured by value, `call` included, because the job runs on another runtime and
  // must not depend on references that end with this coroutine after a timeout. The arguments are
  // moved out when it runs, so the job can be invoked only once.
  std::function<asio::awaitable<base::Result<codec::Value>>()> job =
      [call, device = std::move(device), service = std::move(service), method = std::move(method),
       params = std::move(params)]() mutable {
        return call(std::move(device), std::move(service), std::move(method), std::move(params));
      };
  auto rx = std::make_shared<base::OneShotReceiver<base::Result<codec::Value>>>(
      agent_bridge_spawn<base::Result<codec::Value>>(std::move(job)));
  asio::steady_timer timer(co_await asio::this_coro::executor, limit);
  // The `||` operator cancels the slower side and yields a variant: index 0 holds the reply, index
  // 1 means the timer fired first.
  auto done = co_await (rx->async_receive(asio::use_awaitable) ||
                        timer.async_wait(asio::use_awaitable));
  if (done.index() != 0) co_return base::make_error("timed out");
  auto reply = std::move(std::get<0>(done));
  // Two layers are unpacked here: an empty `reply` means the runtime gave no answer at all, while
  // an error inside it is the call's own and is passed on unchanged.
  if (!reply) co_return base::Error(std::string(kAgentRuntimeStopped));
  co_return std::move(*reply);
}

namespace {

// `call` on the agent daemon, given at most kTransferLimit.
asio::awaitable<base::Result<codec::Value>> within_transfer_limit(const DeviceServiceCall& call,
                                                                  std::string device,
                                                                  std::string method,
                                                                  codec::Value params) {
  co_return co_await device_call_within(call, std::move(device), std::string(kZorbelService), std::move(method),
                                        std::move(params), kTransferLimit);
}

// Reads the whole local file before calling the device, so an unreadable file causes no remote
// call. The file is held in memory twice for a while, as raw bytes and as base64 text.
asio::awaitable<base::Result<std::string>> send_file(const Device& device, std::string local,
                                                     std::string remote,
                                                     const DeviceServiceCall& call,
                                                     const FsCaller& caller) {
  // Each job is named before it is awaited: g++ 12 destroys temporaries of
  // a co_await expression twice.
  auto reading = rt_spawn([local, caller] { return read_file_for(caller, "send", local); });
  auto read = co_await reading.async_wait(asio::use_awaitable);
  if (!read) co_return base::make_error("Mirvane is closing");
  if (!read->ok()) co_return std::move(*read).error().context("cannot read " + local);
  // A reference into `read`, which must therefore stay alive until the final message. The size
  // reported is that of the raw bytes: 1536 bytes become 2048 base64 characters but are shown as
  // 1.5 KB.
  const std::string& bytes = read->value();
  codec::Value params = codec::Value::object();
  params.set("path", codec::Value(remote));
  params.set("content_base64", codec::Value(base::base64_encode(bytes)));
  auto written = co_await within_transfer_limit(call, device.id, "fs.write", std::move(params));
  if (!written.ok()) co_return std::move(written).error();
  co_return fmt::format("Sent {} ({}) to {}: {}", local, transfer_size_text(bytes.size()),
                        device.name, remote);
}

// Works in three steps: judge the local target, read the remote file, then write it. The early
// judgement spares a transfer that could not be stored; the later one counts because the target
// may change while the device answers.
asio::awaitable<base::Result<std::string>> fetch_file(const Device& device, std::string remote,
                                                      std::string local,
                                                      const DeviceServiceCall& call,
                                                      const FsCaller& caller) {
  // Refused before anything is fetched; judged again where it is written.
  auto judging = rt_spawn([local, caller] { return may_replace_file(caller, "fetch", local); });
  auto judged = co_await judging.async_wait(asio::use_awaitable);
  if (!judged) co_return base::make_error("Mirvane is closing");
  if (!judged->ok()) co_return std::move(*judged).error();
  codec::Value params = codec::Value::object();
  params.set("path", codec::Value(remote));
  auto reply = co_await within_transfer_limit(call, device.id, "fs.read", std::move(params));
  if (!reply.ok()) co_return std::move(reply).error();
  // The reply is unpacked inside the writing job, so a reply without usable content fails here,
  // before the local file is touched. On success the job returns the byte count shown in the
  // message.
  auto writing = rt_spawn([reply = std::move(reply).value(), local, caller] {
    return write_fetched_file(reply, local, caller);
  });
  auto written = co_await writing.async_wait(asio::use_awaitable);
  if (!written) co_return base::make_error("Mirvane is closing");
  if (!written->ok()) co_return std::move(*written).error();
  co_return fmt::format("Fetched {} from {} ({}) to {}", remote, device.name,
                        transfer_size_text(written->value()), local);
}

}  // namespace

// The returned lambda captures nothing, so its coroutine has no closure state to outlive. It looks
// the client up on each call and keeps it in the coroutine frame until the request is answered.
DeviceServiceCall device_service_call_bridge() {
  return [](std::string device, std::string service, std::string method,
            codec::Value params) -> asio::awaitable<base::Result<codec::Value>> {
    auto client = agent_bridge_client(device, service);
    auto reply = co_await service_client_request(client, std::move(method), std::move(params));
    if (!reply.ok()) co_return std::move(reply).error();
    co_return std::move(reply).value();
  };
}

// Takes its arguments by value so that they live in this coroutine's frame; the helpers below
// receive references to them and are awaited before it ends.
asio::awaitable<base::Result<std::string>> device_transfer(std::vector<Device> devices,
                                                           ControlCommand command, HubCaller caller,
                                                           DeviceServiceCall call) {
  auto found = find_device_by_name(devices, command.text("device"));
  if (!found.ok()) co_return std::move(found).error();
  const Device device = std::move(found).value();
  // Tested before authorization, so the user is not asked to approve a transfer to a device that
  // cannot take it.
  if (!device_accepts_files(device))
    co_return base::make_error(
        "{} cannot be reached now: it must be online, with \u201cShare this machine\u201d on in its "
        "Settings \u2192 Devices",
        device.name);
  auto allowed = co_await authorize_transfer(caller, device.name, command);
  if (!allowed.ok()) co_return std::move(allowed).error();
  // The local file is judged for the thread as its own file operations
  // are: its scope, and never the private places.
  const FsCaller local = caller.thread ? FsCaller::of_thread(*caller.thread) : FsCaller::user;
  co_return co_await device_transfer_copy(device, command, call, local);
}

// Does no authorization of its own and relies on the caller having done it; only the local file is
// still judged, for `local`.
asio::awaitable<base::Result<std::string>> device_transfer_copy(const Device& device,
                                                                const ControlCommand& command,
                                                                const DeviceServiceCall& call,
                                                                const FsCaller& local) {
  // Every command other than "send" is handled as a fetch, so only these two may be passed in.
  // Note that the local and remote paths swap places between the two calls.
  if (command.cmd == "send")
    co_return co_await send_file(device, command.text("local"), command.text("remote"), call, local);
  co_return co_await fetch_file(device, command.text("remote"), command.text("local"), call, local);
}

}  // namespace mirvane::core
