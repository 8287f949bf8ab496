// The JSON records of the relay's HTTP API: request bodies, replies, the
// device credential and the service descriptions. Read and written with the
// strict record codec: exact keys, unknown keys skipped, a key twice fails,
// the array form in member order, integers as signed 64-bit without fraction
// or exponent, and nothing but whitespace after the value.
#pragma once

#include "base/codec/codec.h"
#include "base/result.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wumbra {

namespace codec = mirvane::base::codec;

struct DeviceCredential {
  std::string account_id;
  std::string device_id;
  std::string device_token;  // the bearer secret: never logged or shown

  bool operator==(const DeviceCredential&) const = default;
  static constexpr auto codec_layout() {
    return codec::record("DeviceCredential",
                         codec::required("account_id", &DeviceCredential::account_id),
                         codec::required("device_id", &DeviceCredential::device_id),
                         codec::required("device_token", &DeviceCredential::device_token));
  }
};

struct ClaimRequest {
  std::string code;
  std::string device_name;
  std::optional<std::string> app;  // left out, not null, when none

  static constexpr auto codec_layout() {
    return codec::record("ClaimRequest", codec::required("code", &ClaimRequest::code),
                         codec::required("device_name", &ClaimRequest::device_name),
                         codec::optional("app", &ClaimRequest::app).omit_if_none());
  }
};

struct WhoAmI {
  std::string account_id;
  std::string device_id;
  std::string device_name;
  std::optional<std::string> app;

  static constexpr auto codec_layout() {
    return codec::record("WhoAmI", codec::required("account_id", &WhoAmI::account_id),
                         codec::required("device_id", &WhoAmI::device_id),
                         codec::required("device_name", &WhoAmI::device_name),
                         codec::optional("app", &WhoAmI::app));
  }
};

// How a relayed service speaks: a byte stream or WebSocket messages. Only
// the JSON strings "tcp" and "ws" read.
enum class ServiceKind { tcp, ws };

struct ServiceKindCodec {
  static constexpr std::array<std::string_view, 2> names = {"tcp", "ws"};
  static bool read(codec::Value& v, ServiceKind& out, codec::Ctx& ctx);
  template <class W>
  static void write(W& w, ServiceKind k) {
    w.string(names[static_cast<std::size_t>(k)]);
  }
};

struct ServiceInfo {
  std::string name;
  ServiceKind kind = ServiceKind::tcp;

  bool operator==(const ServiceInfo&) const = default;
  static constexpr auto codec_layout() {
    return codec::record("ServiceInfo", codec::required("name", &ServiceInfo::name),
                         codec::required<ServiceKindCodec>("kind", &ServiceInfo::kind));
  }
};

struct DeviceInfo {
  std::string id;
  std::string name;
  std::optional<std::string> app;
  bool online = false;
  std::vector<ServiceInfo> services;
  std::int64_t created_at = 0;
  std::optional<std::int64_t> last_seen_at;
  bool is_self = false;

  bool operator==(const DeviceInfo&) const = default;
  // Whether the device publishes a service of that name (exact match).
  bool publishes(std::string_view service) const;
  static constexpr auto codec_layout() {
    return codec::record("DeviceInfo", codec::required("id", &DeviceInfo::id),
                         codec::required("name", &DeviceInfo::name),
                         codec::optional("app", &DeviceInfo::app),
                         codec::required("online", &DeviceInfo::online),
                         codec::required("services", &DeviceInfo::services),
                         codec::required("created_at", &DeviceInfo::created_at),
                         codec::optional("last_seen_at", &DeviceInfo::last_seen_at),
                         codec::required("is_self", &DeviceInfo::is_self));
  }
};

struct DeviceList {
  std::vector<DeviceInfo> devices;
  static constexpr auto codec_layout() {
    return codec::record("DeviceList", codec::required("devices", &DeviceList::devices));
  }
};

struct RenameRequest {
  std::string name;
  static constexpr auto codec_layout() {
    return codec::record("RenameRequest", codec::required("name", &RenameRequest::name));
  }
};

struct PairingCode {
  std::string code;
  std::int64_t expires_at = 0;
  static constexpr auto codec_layout() {
    return codec::record("PairingCode", codec::required("code", &PairingCode::code),
                         codec::required("expires_at", &PairingCode::expires_at));
  }
};

struct TicketRequest {
  std::string device;
  std::string service;
  static constexpr auto codec_layout() {
    return codec::record("TicketRequest", codec::required("device", &TicketRequest::device),
                         codec::required("service", &TicketRequest::service));
  }
};

struct Ticket {
  std::string ticket;
  std::int64_t expires_at = 0;
  std::string device_id;
  ServiceInfo service;
  std::string path;
  static constexpr auto codec_layout() {
    return codec::record("Ticket", codec::required("ticket", &Ticket::ticket),
                         codec::required("expires_at", &Ticket::expires_at),
                         codec::required("device_id", &Ticket::device_id),
                         codec::required("service", &Ticket::service),
                         codec::required("path", &Ticket::path));
  }
};

struct ErrorBody {
  std::string error;
  static constexpr auto codec_layout() {
    return codec::record("ErrorBody", codec::required("error", &ErrorBody::error));
  }
};

// One record from a reply body holding exactly one JSON value.
template <class T>
mirvane::base::Result<T> read_relay_record(std::string_view text) {
  return codec::from_json<T>(text);
}

// A request body or the credential as compact JSON.
template <class T>
std::string relay_record_json(const T& record) {
  auto text = codec::to_json(record);
  // The records hold only texts, integers, booleans and lists of them.
  return text ? std::move(*text) : std::string("{}");
}

}  // namespace wumbra
