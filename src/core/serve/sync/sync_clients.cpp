#include "core/serve/sync/sync_clients.h"

#include "base/net/asio_names.h"
#include "core/model/bots/bot_records.h"
#include "core/links/inbox/hub_queue.h"
#include "core/links/live/feed_client.h"
#include "core/model/ssh_records/servers.h"
#include "core/links/peer/peer_store.h"
#include "core/links/sync/sync_state.h"

namespace mirvane::core {

namespace codec = base::codec;

namespace {

// Calls name their method and params: g++ 12 destroys a temporary of a
// co_await expression twice.

// The reply of "bots.list": an object with `bots` and `groups`, or the
// array of the two; an absent member is an empty list.
struct BotsList {
  std::vector<Bot> bots;
  std::vector<Group> groups;

  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("BotsList", defaulted("bots", &BotsList::bots), defaulted("groups", &BotsList::groups));
  }
};

}  // namespace

DeviceCall sync_service_call() {
  return [](const std::string& d, std::string m, codec::Value p) -> asio::awaitable<base::Result<codec::Value>> {
    auto r = co_await device_mirvane_call(d, std::move(m), std::move(p));
    co_return r;
  };
}

asio::awaitable<base::Status> sync_put_workspace(std::string device, Workspace workspace,
                                                 DeviceCall call) {
  if (!sync_allowed_for_device(device)) co_return base::Status{};
  workspace.device.reset();
  workspace.device_name.reset();
  // Unset, they are written as null, so the receiver sees the keys cleared.
  auto record = codec::to_value(workspace);
  if (!record.ok()) co_return std::move(record).error();
  codec::Value params = codec::Value::object();
  params.set("workspace", std::move(record).value());
  const std::string method = "workspaces.put";
  auto sent = co_await call(device, method, std::move(params));
  if (!sent.ok()) co_return std::move(sent).error();
  co_return base::Status{};
}

asio::awaitable<base::Result<std::vector<Workspace>>> sync_list_workspaces(std::string device,
                                                                          DeviceCall call) {
  if (is_ssh_device_id(device) && !ssh_device_has_core(device)) co_return std::vector<Workspace>{};
  const std::string method = "workspaces.list";
  codec::Value params = codec::Value::object();
  auto listed = co_await call(device, method, std::move(params));
  if (!listed.ok()) co_return std::move(listed).error();
  co_return Workspace::read_json_list(std::move(listed).value());
}

asio::awaitable<void> sync_pull_workspaces(std::string device, std::string name, DeviceCall call) {
  const std::string method = "workspaces.list";
  codec::Value params = codec::Value::object();
  auto listed = co_await call(device, method, std::move(params));
  if (!listed.ok()) co_return;
  auto workspaces = Workspace::read_json_list(std::move(listed).value());
  if (!workspaces.ok()) co_return;
  sync_hub_send(HubMessage{
      HubMessage::DeviceWorkspaces{std::move(device), std::move(name), std::move(workspaces).value()}});
}

asio::awaitable<void> sync_pull_bots(std::string device, DeviceCall call) {
  const std::string method = "bots.list";
  codec::Value params = codec::Value::object();
  auto listed = co_await call(device, method, std::move(params));
  if (!listed.ok()) {
    if (listed.error().full().find("unknown method") != std::string::npos)
      sync_mark_bots_unsupported(device, true);
    co_return;
  }
  sync_mark_bots_unsupported(device, false);
  auto list = codec::from_value<BotsList>(*listed);
  if (!list.ok()) co_return;
  sync_hub_send(HubMessage{HubMessage::DeviceBots{std::move(device), std::move(list->bots), std::move(list->groups)}});
}

asio::awaitable<void> sync_pull_machine_info(std::string device, DeviceCall call) {
  const std::string method = "machine.info";
  codec::Value params = codec::Value::object();
  auto info = co_await call(device, method, std::move(params));
  if (!info.ok() || !info->is_object()) co_return;
  DeviceVersion v;
  if (const codec::Value* version = info->find("version");
      version && version->is_string() && !version->as_string().empty())
    v.version = version->as_string();
  const codec::Value* self_update = info->find("self_update");
  v.self_update = self_update && self_update->is_bool() && self_update->as_bool();
  // A device that updates itself is a headless server.
  if (v.self_update) peer::peer_store().add_server(device);
  sync_set_device_version(device, std::move(v));
}

}  // namespace mirvane::core
