// Relay hosting of the background service: one hosting task at a time
// keeps the device online at its relay with the relay client's host loop,
// publishing the services the sharing settings allow. A restart cancels
// the running task and chains a new one that first waits for it to end, so
// two hosting connections of one process never overlap.
//
// A credential conflict (another connection went online with this device's
// credential) is retried after 2, 8 and 30 s, the count starting again after
// an attempt of more than 120 s; every other final refusal, and any failure
// to gather the services, ends hosting with "Failed" and its text. Each
// error that ends an attempt of a task not cancelled is written once as
// "mirvane: the relay connection stopped: <error>".
#pragma once

#include "base/result.h"
#include "wumbra/relay/hosted_service.h"
#include "wumbra/relay/relay_host.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::core::remote {

// What decides the published list.
struct PublishSettings {
  std::string identity_digits;  // the peer id without "peer:"
  bool server_build = false;
  bool e2e_bound = false;  // the paired-device listener listens
  bool strict = false;
  int share = 2;  // 0 off, 1 account devices allowed, 2 not decided
};

// The published names in order: echo, the identity marker, mirvane.server,
// mirvane.e2e, mirvane.direct, mirvane.host, then (share 1, strict off)
// the local services: zorbel, mirvane, mirvane.pty, mirvane.browser. The
// agent daemon ("zorbel") is reached through the sync listener's /zorbel
// route with the relay carrier's token: the daemon's own token never
// leaves this process, and a daemon started again later is found anew.
std::vector<std::string> relay_service_plan(const PublishSettings& settings);

// "mirvane.id." and the 16 hexadecimal digits of this device's peer id.
std::string relay_identity_service_name();

// The current settings of this process.
PublishSettings current_publish_settings();

// The entries of `plan` with their local targets: markers answer as echo,
// mirvane.e2e goes to the paired-device listener in this process, the local
// services to the sync listener's relay carrier (its /zorbel, /sync, /pty
// and /browser routes). A failed start is returned unchanged.
base::Result<std::vector<wumbra::HostedService>> relay_hosted_services(
    const std::vector<std::string>& plan);

// When a connection the relay ended for a credential conflict is tried
// again: after each of `conflict_delays` in turn, the count starting over
// once a connection lasted longer than `retry_window`.
struct HostingTimes {
  std::vector<std::chrono::steady_clock::duration> conflict_delays = {
      std::chrono::seconds(2), std::chrono::seconds(8), std::chrono::seconds(30)};
  std::chrono::steady_clock::duration retry_window = std::chrono::seconds(120);
};

// Stops hosting and starts it again with the current credential and
// settings, retrying conflicts by `times`; does not wait. Signed out (or an
// unusable server address): "Failed" with the relay client's error text,
// and no task.
void relay_restart_hosting(HostingTimes times = {});

}  // namespace mirvane::core::remote
