// The device service's records the device pages read: the `devices.state`
// reply with the account, sign-in, incoming pairing requests, code and port
// fields; the pairing reply; the remote update's outcome.
#pragma once

#include "base/codec/codec.h"
#include "base/result.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::desktop {

// Relay hosting of a signed-in device: "Off", "On" or {"Failed": text}.
struct HostStatus {
  enum class Kind : uint8_t { Off, On, Failed };
  Kind kind = Kind::Off;
  std::string text;
  static bool codec_read(base::codec::Value& v, HostStatus& out, base::codec::Ctx& ctx);
};

struct AccountStatus {
  std::string server;
  std::string device_id;
  std::optional<std::string> account;
  HostStatus host;
  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("Status", required("server", &AccountStatus::server),
                  required("device_id", &AccountStatus::device_id), optional("account", &AccountStatus::account),
                  required("host", &AccountStatus::host));
  }
};

// The browser sign-in: "Idle", "Pending" or {"Failed": text}.
struct LoginStatus {
  enum class Kind : uint8_t { Idle, Pending, Failed };
  Kind kind = Kind::Idle;
  std::string text;
  static bool codec_read(base::codec::Value& v, LoginStatus& out, base::codec::Ctx& ctx);
};

// The service's connection to a configured SSH server: "Connecting",
// "Connected" or {"Failed": text}.
struct SshConnState {
  enum class Kind : uint8_t { Connecting, Connected, Failed };
  Kind kind = Kind::Connecting;
  std::string text;
  bool operator==(const SshConnState&) const = default;
  static bool codec_read(base::codec::Value& v, SshConnState& out, base::codec::Ctx& ctx);
};

// A pairing request: the other device's name and key, and the security
// code both screens show.
struct PairRequest {
  std::string name;
  std::string public_key;
  std::string code;
  bool operator==(const PairRequest&) const = default;
  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("PairRequest", required("name", &PairRequest::name),
                  required("public_key", &PairRequest::public_key), required("code", &PairRequest::code));
  }
};

// The reply of `devices.update_remote`.
struct UpdateOutcome {
  std::string status;
  std::string version;
  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("UpdateOutcome", required("status", &UpdateOutcome::status),
                  required("version", &UpdateOutcome::version));
  }
};

// The fields of the device service's state the pages use.
struct DeviceServiceState {
  std::optional<AccountStatus> account;
  LoginStatus login;
  std::vector<PairRequest> requests;
  // Whole seconds the live authorization code has left.
  std::optional<uint64_t> invite_left_secs;
  // Devices paired by code whose pairing is complete.
  uint64_t verified = 0;
  bool hosting = false;
  bool strict = false;

  uint16_t default_port = 0;
  std::optional<uint16_t> configured_port;
  // Set when MIRVANE_PEER_PORT decides the port.
  std::optional<uint16_t> port_override;
  // Set while the device listens.
  std::optional<uint16_t> port;
  std::optional<std::string> listen_error;
  // By server id.
  std::map<std::string, SshConnState> ssh_connections;
};

// A `devices.state` reply. Members the pages do not read are skipped;
// missing optional members take their empty form.
base::Result<DeviceServiceState> device_service_state_from_value(const base::codec::Value& v);
base::Result<PairRequest> pair_request_from_value(base::codec::Value v);
base::Result<UpdateOutcome> update_outcome_from_value(base::codec::Value v);

}  // namespace mirvane::desktop
