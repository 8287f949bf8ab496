#include "core/serve/control/command_handler.h"

#include "base/codec/codec.h"
#include "base/net/asio_names.h"
#include "core/links/agent_calls/settings_methods.h"
#include "core/links/connectors/pelluro_config.h"
#include "core/links/connectors/pelluro_methods.h"
#include "core/links/cloud_agents/methods.h"
#include "core/links/remote/device_list.h"
#include "core/links/webhook_bots/methods.h"
#include "core/serve/control/command_table.h"
#include "core/serve/control/desktop_admin.h"
#include "core/serve/dispatch/carried_caller.h"
#include "core/serve/dispatch/thread_calls.h"
#include "core/model/threads/thread_scopes.h"
#include "core/serve/control/device_transfer.h"
#include "core/serve/control/local_call.h"
#include "core/serve/control/pairing_texts.h"
#include "core/links/pty_host/terminal_gate.h"
#include "core/links/pty_host/pty_listener.h"
#include "core/links/peer/endpoints.h"
#include "core/links/peer/peer_key.h"
#include "core/links/peer/peer_pairing.h"
#include "core/links/peer/peer_store.h"
#include "core/hub/desktop/desktop_requests.h"
#include "core/links/jovix/jovix_methods.h"
#include "core/links/inbox/hub_queue.h"
#include "core/links/remote/local_device_name.h"
#include "core/hub/actor/revision_log.h"
#include "core/serve/control/control_listener.h"
#include "core/model/rt.h"
#include "core/links/remote/account_state.h"
#include "core/serve/control/device_admin.h"
#include "core/links/ssh/settings.h"

#include <boost/asio/this_coro.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <array>
#include <memory>
#include <optional>

namespace mirvane::core {

namespace codec = base::codec;

namespace {

base::Result<std::string> compact(base::Result<codec::Value> v) {
  if (!v.ok()) return std::move(v).error();
  return codec::to_json(v.value());
}

// The long poll of "snapshot": with `wait` true and this service's
// `instance`, a desktop that has the current revision is answered once the
// revision moves, or with null after this long.
constexpr auto kSnapshotWait = std::chrono::seconds(5);
// A pause before a changed snapshot is built, so a burst of changes makes
// one answer.
constexpr auto kSnapshotSettle = std::chrono::milliseconds(30);

bool snapshot_long_poll(std::string_view method, const codec::Value& params) {
  if (method != "snapshot" || !params.is_object()) return false;
  const codec::Value* wait = params.find("wait");
  const codec::Value* instance = params.find("instance");
  return wait && wait->is_bool() && wait->as_bool() && instance && instance->is_string() &&
         instance->as_string() == service_instance_id();
}

// The `since` of a snapshot request, when it is an unsigned integer.
std::optional<uint64_t> snapshot_since(const codec::Value& params) {
  const codec::Value* since = params.find("since");
  if (since && since->is_u64()) return since->as_u64();
  return std::nullopt;
}

// Hands a request to the hub's desktop request channel and waits for its
// answer, compact JSON. A long-polled snapshot with nothing new is "null".
asio::awaitable<base::Result<std::string>> forward_desktop(std::string method, codec::Value params) {
  constexpr std::string_view kStarting = "Mirvane is starting";
  constexpr std::string_view kStopping = "Mirvane is stopping";
  // backend.open is served beside the hub, not by it.
  const bool by_hub = method != "backend.open";
  if (by_hub) {
    const DesktopChannel channel = desktop_request_channel_state();
    if (channel == DesktopChannel::not_started) co_return base::Error(std::string(kStarting));
    if (channel == DesktopChannel::closed) co_return base::Error(std::string(kStopping));
  }
  auto ex = co_await asio::this_coro::executor;
  if (snapshot_long_poll(method, params)) {
    RevisionSubscriber revisions;
    const uint64_t current = revisions.look();
    const auto since = snapshot_since(params);
    if (since && *since == current) {
      (void)co_await revisions.changed(ex, kSnapshotWait);
      if (revision_current() == *since) co_return std::string("null");
    }
    asio::steady_timer settle(ex, kSnapshotSettle);
    co_await settle.async_wait(asio::use_awaitable);
  }
  const bool written = method == "snapshot";
  auto [tx, rx] = base::make_oneshot<HubReply>();
  if (!desktop_request_send(std::move(method), std::move(params), std::move(tx)))
    co_return base::Error(std::string(kStopping));
  auto reply = co_await rx.async_receive(asio::use_awaitable);
  if (!reply) co_return base::make_error("channel closed");
  if (auto* err = std::get_if<std::string>(&*reply)) co_return base::Error(std::move(*err));
  auto& value = std::get<codec::Value>(*reply);
  // A snapshot comes written: its text as it goes out.
  if (written && value.is_string()) co_return std::move(value.as_string());
  co_return codec::to_json(value);
}

// The `service` named by backend.open's params, or empty; a view into
// `params`.
std::string_view requested_service(const codec::Value& params) {
  const auto* s = params.is_object() ? params.find("service") : nullptr;
  return s && s->is_string() ? std::string_view(s->as_string()) : std::string_view();
}

// The connectors, jovix, brindlow and zari_bot families aimed at another
// device: the method goes under its `admin_` name, with the params
// unchanged, to that device's `mirvane` service, whose reply is the answer.
// `connectors.copy_local` sends this device's custom connector server there
// as a `connectors.admin_save`. Every check runs before anything is sent.
asio::awaitable<base::Result<std::string>> admin_family_command(std::string method,
                                                                codec::Value params) {
  std::string device;
  std::string sent;
  if (method == "connectors.copy_local") {
    auto target = copy_local_device(params);
    if (!target.ok()) co_return std::move(target).error();
    const pelluro::Config config = pelluro::pelluro_load_config();
    auto copied = copy_local_params({config.base_url, config.api_key, config.user_id});
    if (!copied.ok()) co_return std::move(copied).error();
    device = std::move(target).value();
    sent = "connectors.admin_save";
    params = std::move(copied).value();
  } else {
    auto target = admin_target_device(params);
    if (!target) co_return base::Error(unknown_method(method));
    auto admin = admin_method_for(method);
    if (!admin.ok()) co_return std::move(admin).error();
    device = std::move(*target);
    sent = std::move(admin).value();
  }
  const DeviceServiceCall call = device_service_call_bridge();
  auto reply = co_await call(std::move(device), "mirvane", std::move(sent), std::move(params));
  co_return compact(std::move(reply));
}

// The device methods that change files.
bool writes_files(std::string_view method) {
  static constexpr std::array<std::string_view, 4> kWriters = {"fs.write", "fs.edit", "fs.mkdir",
                                                               "fs.rm"};
  for (auto m : kWriters)
    if (m == method) return true;
  return false;
}

// backend.open of "mirvane.pty" for an agent thread: this computer's
// listener with the thread's own token, so the terminal service knows its
// terminals; the terminals of another device or of a standalone daemon,
// which cannot tell the thread from the user, once the user lets it.
asio::awaitable<base::Result<std::string>> thread_terminal_service(codec::Value params, HubCaller caller) {
  const codec::Value* machine = params.find("machine");
  const bool here = !machine || machine->is_null();
  codec::Value judged = codec::Value::object();
  judged.set("service", codec::Value(std::string(requested_service(params))));
  if (machine) judged.set("machine", *machine);
  if (here) {
    auto own = co_await pty_thread_address_for(*caller.thread);
    if (!own.ok()) co_return std::move(own).error();
    if (*own) co_return codec::to_json(codec::Value(std::move(**own)));
    judged.set("standalone", codec::Value(true));
  }
  std::string method = "backend.open";
  auto refused = co_await gate_refusal(method, judged, caller);
  if (refused) co_return base::Error(std::move(*refused));
  auto opened = co_await forward_desktop(std::move(method), std::move(params));
  co_return opened;
}

// The settings of this device, or, when the params name another device,
// the method under its admin_ name there.
using SettingsMethod = asio::awaitable<base::Result<codec::Value>> (*)(std::string, codec::Value);

asio::awaitable<base::Result<std::string>> settings_here_or_there(std::string method, codec::Value params,
                                                                  SettingsMethod here) {
  if (admin_target_device(params)) {
    auto forwarded = co_await admin_family_command(std::move(method), std::move(params));
    co_return forwarded;
  }
  auto done = co_await here(std::move(method), std::move(params));
  co_return compact(std::move(done));
}

asio::awaitable<base::Result<std::string>> desktop_command(std::string method, codec::Value params,
                                                           const HubCaller& caller) {
  const DesktopRow* row = desktop_row(method);
  if (!row) co_return base::Error(unknown_method(method));
  // A thread the request only claims is held to the same: a claim narrows
  // what a caller may do, never widens it.
  if (caller.thread && !desktop_open_to_threads(*row, requested_service(params)))
    co_return base::make_error("`{}` is not open to agent threads", method);
  switch (row->route) {
    case DesktopRoute::hub: {
      auto done = co_await forward_desktop(std::move(method), std::move(params));
      co_return done;
    }
    case DesktopRoute::backend: {
      if (caller.thread) {
        auto opened = co_await thread_terminal_service(std::move(params), caller);
        co_return opened;
      }
      auto opened = co_await forward_desktop(std::move(method), std::move(params));
      co_return opened;
    }
    case DesktopRoute::ssh_settings: {
      auto done = co_await ssh_settings_method(std::move(method), std::move(params));
      co_return compact(std::move(done));
    }
    case DesktopRoute::device_admin: {
      auto answer = co_await remote::device_admin_dispatch(std::move(method), std::move(params));
      if (!answer.ok()) co_return std::move(answer).error();
      co_return codec::to_json(*answer);
    }
    case DesktopRoute::connectors: {
      auto done = co_await settings_here_or_there(std::move(method), std::move(params),
                                                  &pelluro::pelluro_desktop_method);
      co_return done;
    }
    case DesktopRoute::jovix: {
      auto done =
          co_await settings_here_or_there(std::move(method), std::move(params), &jovix::jovix_desktop_method);
      co_return done;
    }
    case DesktopRoute::brindlow: {
      auto done =
          co_await settings_here_or_there(std::move(method), std::move(params), &brindlow_desktop_method);
      co_return done;
    }
    case DesktopRoute::zari_bot: {
      auto done =
          co_await settings_here_or_there(std::move(method), std::move(params), &zari_bot_desktop_method);
      co_return done;
    }
    case DesktopRoute::copy_local: {
      auto copied = co_await admin_family_command(std::move(method), std::move(params));
      co_return copied;
    }
    // The agent settings: this computer's through the device methods (and
    // their caller gate), a paired device's when the user's params name one.
    case DesktopRoute::agent_settings: {
      auto target = caller.thread ? std::nullopt : admin_target_device(params);
      if (target) {
        auto job = rt_spawn([device = std::move(*target), method = std::move(method), params = std::move(params)] {
          return agent_settings_device_method(device, method, params);
        });
        auto ended = co_await job.async_wait(asio::use_awaitable);
        if (!ended) co_return base::make_error("the agent runtime stopped");
        co_return compact(std::move(*ended));
      }
      auto here = co_await call_local(std::move(method), std::move(params), caller);
      co_return compact(std::move(here));
    }
  }
  co_return base::Error(unknown_method(method));
}

// The pending requests as the commands show them.
std::vector<PendingPairRequest> pairing_requests() {
  const std::string own = peer::load_or_create_identity().public_key;
  std::vector<PendingPairRequest> out;
  for (auto& r : peer::peer_store().pending_requests())
    out.push_back({r.name, r.public_key, peer::pairing_check_code(own, r.public_key)});
  return out;
}

// An invitation and an accepted pairing let paired devices in over their
// end-to-end link: sharing that is off becomes strict. Sharing with the
// account's other devices, through the relay, stays the user's own choice.
asio::awaitable<base::Status> open_to_paired_devices() {
  if (peer::peer_store().sharing() != peer::Sharing::off) co_return base::ok_status();
  auto job = rt_spawn([] { return remote::relay_set_sharing(peer::Sharing::strict); });
  auto set = co_await job.async_wait(asio::use_awaitable);
  if (!set) co_return base::Error("the agent runtime stopped");
  co_return std::move(*set);
}

asio::awaitable<base::Result<std::string>> pairing_command(const ControlRequest& request) {
  const std::string& cmd = request.cmd;
  if (cmd == "invite") {
    auto shared = co_await open_to_paired_devices();
    if (!shared.ok()) co_return std::move(shared).error();
    std::string code = peer::peer_new_authorization_code();
    const auto reach = peer::local_code_reach();
    co_return pairing_invite_reply(code, reach == peer::CodeReach::network         ? InviteReach::network
                                         : reach == peer::CodeReach::this_computer ? InviteReach::this_computer
                                                                                   : InviteReach::nowhere);
  }
  if (cmd == "requests") co_return pairing_requests_reply(pairing_requests());
  if (cmd == "accept") {
    auto key = pairing_accept_match(request.command.text("query"), pairing_requests());
    if (!key) co_return std::move(key).error();
    auto accepted = co_await peer::peer_accept_request(std::move(*key));
    if (!accepted) co_return std::move(accepted).error();
    co_return pairing_accept_reply(*accepted);
  }
  if (cmd == "pair_check") {
    const bool accepted = co_await peer::peer_check_pair_acceptance(request.command.text("public_key"));
    if (accepted) {
      auto shared = co_await open_to_paired_devices();
      if (!shared.ok()) co_return std::move(shared).error();
    }
    co_return std::string(accepted ? "true" : "false");
  }
  auto paired = co_await peer::peer_pair_command(request.command.text("code"));
  if (!paired) co_return std::move(paired).error();
  codec::Value v = codec::Value::object();
  v.set("name", codec::Value(paired->name));
  v.set("code", codec::Value(paired->code));
  v.set("public_key", codec::Value(paired->public_key));
  co_return codec::to_json(v);
}

// The workspaces of each device able to take files (an SSH server always
// is: asking is how its state is learnt), one device after the other, each
// within kWorkspacesLimit; a failed or late answer leaves the device out.
constexpr std::chrono::seconds kWorkspacesLimit{8};

asio::awaitable<DeviceWorkspaces> devices_workspaces(const std::vector<Device>& devices,
                                                      DeviceServiceCall call) {
  DeviceWorkspaces out;
  for (const Device& d : devices) {
    if (!device_accepts_files(d)) continue;
    auto reply = co_await device_call_within(call, d.id, "mirvane", "workspaces.list", codec::Value::object(),
                                             kWorkspacesLimit);
    if (!reply.ok()) continue;
    auto list = Workspace::read_json_list(std::move(reply).value());
    if (list.ok()) out[d.id] = std::move(list).value();
  }
  co_return out;
}

}  // namespace

asio::awaitable<base::Result<std::string>> handle_command(const CommandRow& row, ControlRequest request,
                                                          HubCaller caller) {
  // What the user must allow is asked at the window.
  if (caller.thread && row.threads == ThreadCommand::ask_user) {
    auto refused = co_await gate_refusal(request.cmd, request.command.fields, caller);
    if (refused) co_return base::Error(std::move(*refused));
  }
  switch (row.route) {
    case CommandRoute::desktop: {
      auto done = co_await desktop_command(std::move(request.method), std::move(request.params), caller);
      co_return done;
    }
    case CommandRoute::pairing: {
      auto done = co_await pairing_command(request);
      co_return done;
    }
    case CommandRoute::call:
    case CommandRoute::devices:
    case CommandRoute::transfer: break;
    // The listener's own, answered before it comes here.
    case CommandRoute::shutdown: co_return base::make_error("unknown service request");
  }
  if (row.route == CommandRoute::call && !request.device) {
    auto r = co_await call_local_json(std::move(request.method), std::move(request.params), caller);
    co_return r;
  }
  // The commands that name or list devices.
  auto job = rt_spawn([] { return collect_command_devices(); });
  auto devices = co_await job.async_wait(asio::use_awaitable);
  if (!devices) co_return base::make_error("the agent runtime stopped");
  if (row.route == CommandRoute::devices) {
    const peer::Sharing sharing = peer::peer_store().sharing();
    if (request.command.text("format") == "json")
      co_return devices_listing_json(*devices, local_device_name(), sharing);
    auto workspaces = co_await devices_workspaces(*devices, device_service_call_bridge());
    // The servers asked just now show how that went.
    auto again = rt_spawn([] { return collect_command_devices(); });
    auto current = co_await again.async_wait(asio::use_awaitable);
    if (!current) co_return base::make_error("the agent runtime stopped");
    co_return devices_listing(*current, local_device_name(), sharing, workspaces);
  }
  if (row.route == CommandRoute::call) {
    // The method table holds for a thread's calls of another device too:
    // that device takes them for this device's.
    if (caller.thread) {
      auto refused = co_await thread_remote_call_refusal(request.method, request.params, caller);
      if (refused) co_return base::Error(std::move(*refused));
    }
    auto found = find_device_by_name(*devices, *request.device);
    if (!found.ok()) co_return std::move(found).error();
    const Device& device = found.value();
    if (!device_accepts_files(device)) co_return base::make_error("{} cannot be reached now", device.name);
    // A call that changes files there is judged as a transfer is, for an
    // agent thread: the user's own calls go through as they are.
    if (caller.thread && writes_files(request.method)) {
      auto allowed = co_await authorize_transfer(caller, device.name, request.command);
      if (!allowed.ok()) co_return std::move(allowed).error();
    }
    // That device cannot tell which of its terminals an agent thread here
    // opened: reading, typing into or closing any of them is the user's to
    // allow.
    HubCaller asking = caller;
    if (caller.thread && (is_terminal_change_method(request.method) || request.method == "terminal.read")) {
      std::string method = request.method;
      const std::optional<uint64_t> unknown;
      auto refused = co_await terminal_gate_refusal(std::move(method), request.params, unknown, caller);
      if (refused) co_return base::Error(std::move(*refused));
      // Below full the window was asked just now.
      asking.approved = true;
    }
    // Nor does it know the thread's folders or the threads it started:
    // below full, the user allows each call, and the call says for which
    // thread it is made, so that device judges it by the thread's level.
    if (caller.thread) {
      auto refused = co_await thread_device_call_refusal(request.method, request.params, device.name, asking);
      if (refused) co_return base::Error(std::move(*refused));
      const auto scope = thread_scope(*caller.thread);
      carry_caller(request.params, CarriedCaller{*caller.thread, scope ? scope->access : ThreadLevel::read_only,
                                                 asking.approved || (scope && scope->access < ThreadLevel::full)});
    }
    auto call = device_service_call_bridge();
    co_return compact(co_await call(device.id, "mirvane", std::move(request.method),
                                    std::move(request.params)));
  }
  co_return co_await device_transfer(std::move(*devices), std::move(request.command), caller);
}

}  // namespace mirvane::core
