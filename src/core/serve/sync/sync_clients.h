// The calling side of the device methods: asking another device's `mirvane`
// service for its workspaces, bots, scheduled tasks and machine facts, and
// handing it a workspace. What comes back goes to the hub on its queue or
// into the sync state; a pull that fails changes nothing and is not
// reported (the device sync asks again on its next pass).
#pragma once

#include "core/hub/runs/prompt_delivery.h"
#include "core/model/workspaces/workspace.h"

#include <boost/asio/awaitable.hpp>

#include <string>
#include <vector>

namespace mirvane::core {

// A call on the device's `mirvane` service.
DeviceCall sync_service_call();

// "workspaces.put" with the record made the device's own (no `device`,
// `device_name`); success without a request for an SSH server that does
// not run the service.
boost::asio::awaitable<base::Status> sync_put_workspace(std::string device, Workspace workspace,
                                                        DeviceCall call);
// "workspaces.list"; empty without a request for an SSH server that does
// not run the service.
boost::asio::awaitable<base::Result<std::vector<Workspace>>> sync_list_workspaces(std::string device,
                                                                                 DeviceCall call);
// "workspaces.list", posted as the device's workspaces.
boost::asio::awaitable<void> sync_pull_workspaces(std::string device, std::string name,
                                                  DeviceCall call);
// "bots.list": the device's bots and groups; a device that does not know
// the method is marked as without bots until it answers.
boost::asio::awaitable<void> sync_pull_bots(std::string device, DeviceCall call);
// "machine.info": the device's version and whether it updates itself.
boost::asio::awaitable<void> sync_pull_machine_info(std::string device, DeviceCall call);

}  // namespace mirvane::core
