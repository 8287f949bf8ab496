// The records of the connector service's replies and of the connector
// settings, with their JSON forms. Every record reads from a parsed JSON
// value as an object (keys in any order, unknown keys skipped, required keys
// checked after the last member) or as an array of its values in field
// order (trailing defaulted values may be left off). Records are written as
// objects with every key in field order.
#pragma once

#include "base/codec/codec.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::core::pelluro {

namespace codec = base::codec;

// One of the user's accounts on an outside service, held by the connector
// service under one connector. Texts are kept byte for byte.
struct ConnectionInfo {
  std::string id;
  std::string external_user_id;
  std::string connector;
  std::string status;
  // Any JSON value, as received ("account_name", "workspace_name").
  codec::Value identity;
  bool needs_access = false;
  std::optional<std::string> expires_at;
  std::string revocation_status;
  std::string created_at;
  std::string updated_at;

  bool operator==(const ConnectionInfo&) const = default;
  static constexpr auto codec_layout() {
    using namespace codec;
    return record("ConnectionInfo", required("id", &ConnectionInfo::id),
                  required("external_user_id", &ConnectionInfo::external_user_id),
                  required("connector", &ConnectionInfo::connector),
                  required("status", &ConnectionInfo::status),
                  defaulted("identity", &ConnectionInfo::identity),
                  defaulted("needs_access", &ConnectionInfo::needs_access),
                  defaulted("expires_at", &ConnectionInfo::expires_at),
                  defaulted("revocation_status", &ConnectionInfo::revocation_status),
                  defaulted("created_at", &ConnectionInfo::created_at),
                  defaulted("updated_at", &ConnectionInfo::updated_at));
  }
};

// One page of the connections listing.
struct ConnectionsPage {
  std::vector<ConnectionInfo> data;
  std::optional<std::string> next_cursor;

  static constexpr auto codec_layout() {
    using namespace codec;
    return record("Resp", defaulted("data", &ConnectionsPage::data),
                  defaulted("next_cursor", &ConnectionsPage::next_cursor));
  }
};

struct CategoryInfo {
  std::string name;
  std::string title;

  bool operator==(const CategoryInfo&) const = default;
  static constexpr auto codec_layout() {
    using namespace codec;
    return record("CategoryInfo", required("name", &CategoryInfo::name),
                  required("title", &CategoryInfo::title));
  }
};

struct ConnectorInfo {
  std::string name;
  std::string title;
  std::string category;
  std::string description;
  std::string avatar_url;
  std::optional<std::string> tools_synced_at;

  bool operator==(const ConnectorInfo&) const = default;
  static constexpr auto codec_layout() {
    using namespace codec;
    return record("ConnectorInfo", required("name", &ConnectorInfo::name),
                  required("title", &ConnectorInfo::title),
                  defaulted("category", &ConnectorInfo::category),
                  defaulted("description", &ConnectorInfo::description),
                  defaulted("avatar_url", &ConnectorInfo::avatar_url),
                  defaulted("tools_synced_at", &ConnectorInfo::tools_synced_at));
  }
};

// The catalogue reply.
struct CatalogReply {
  std::vector<CategoryInfo> categories;
  std::vector<ConnectorInfo> data;

  static constexpr auto codec_layout() {
    using namespace codec;
    return record("Resp", defaulted("categories", &CatalogReply::categories),
                  defaulted("data", &CatalogReply::data));
  }
};

// A connect session as the service reports it.
struct ConnectSessionInfo {
  std::string id;
  std::string connector;
  std::string status;
  std::string expires_at;
  std::optional<std::string> connect_url;
  std::optional<std::string> connection_id;
  std::optional<std::string> error_code;

  static constexpr auto codec_layout() {
    using namespace codec;
    return record("ConnectSessionInfo", required("id", &ConnectSessionInfo::id),
                  required("connector", &ConnectSessionInfo::connector),
                  required("status", &ConnectSessionInfo::status),
                  defaulted("expires_at", &ConnectSessionInfo::expires_at),
                  defaulted("connect_url", &ConnectSessionInfo::connect_url),
                  defaulted("connection_id", &ConnectSessionInfo::connection_id),
                  defaulted("error_code", &ConnectSessionInfo::error_code));
  }
};

// One tool of a connection; `name` is the qualified "<connector>.<tool>".
struct ToolInfo {
  std::string name;
  std::string connector;
  std::string description;
  bool read_only = false;
  std::vector<std::string> required_permissions;
  codec::Value input_schema;

  static constexpr auto codec_layout() {
    using namespace codec;
    return record("ToolInfo", required("name", &ToolInfo::name),
                  required("connector", &ToolInfo::connector),
                  defaulted("description", &ToolInfo::description),
                  defaulted("read_only", &ToolInfo::read_only),
                  defaulted("required_permissions", &ToolInfo::required_permissions),
                  defaulted("input_schema", &ToolInfo::input_schema));
  }
};

struct ToolsPage {
  std::vector<ToolInfo> data;
  uint64_t total = 0;
  std::optional<uint64_t> next_offset;

  static constexpr auto codec_layout() {
    using namespace codec;
    return record("Resp", defaulted("data", &ToolsPage::data),
                  defaulted<UsizeKind>("total", &ToolsPage::total),
                  defaulted<OptionalKind<UsizeKind>>("next_offset", &ToolsPage::next_offset));
  }
};

struct ToolCallReply {
  codec::Value data;

  static constexpr auto codec_layout() {
    using namespace codec;
    return record("Resp", required("data", &ToolCallReply::data));
  }
};

// The first page of a connection's access listing.
struct AccessResponse {
  std::optional<std::string> add_url;
  uint64_t total = 0;
  std::optional<uint64_t> next_page;
  std::vector<codec::Value> data;

  static constexpr auto codec_layout() {
    using namespace codec;
    return record("AccessResponse", defaulted("add_url", &AccessResponse::add_url),
                  defaulted<UsizeKind>("total", &AccessResponse::total),
                  defaulted<OptionalKind<UsizeKind>>("next_page", &AccessResponse::next_page),
                  defaulted("data", &AccessResponse::data));
  }
};

// The public view of the connector settings; never holds the key.
struct PublicConfig {
  bool configured = false;
  bool enabled = false;
  std::string mode;
  bool signed_in = false;
  std::optional<std::string> account;
  std::string cloud_url;
  bool custom_configured = false;
  std::string base_url;
  bool has_api_key = false;
  std::string api_key_hint;
  std::string user_id;

  bool operator==(const PublicConfig&) const = default;
  static constexpr auto codec_layout() {
    using namespace codec;
    return record("PublicConfig", required("configured", &PublicConfig::configured),
                  required("enabled", &PublicConfig::enabled),
                  defaulted("mode", &PublicConfig::mode),
                  defaulted("signed_in", &PublicConfig::signed_in),
                  defaulted("account", &PublicConfig::account),
                  defaulted("cloud_url", &PublicConfig::cloud_url),
                  defaulted("custom_configured", &PublicConfig::custom_configured),
                  required("base_url", &PublicConfig::base_url),
                  required("has_api_key", &PublicConfig::has_api_key),
                  required("api_key_hint", &PublicConfig::api_key_hint),
                  required("user_id", &PublicConfig::user_id));
  }
};

// What the settings page sends to save custom-mode settings.
struct SaveInput {
  std::string base_url;
  std::string api_key;
  std::string user_id;
  std::optional<bool> enabled;

  static constexpr auto codec_layout() {
    using namespace codec;
    return record("SaveInput", required("base_url", &SaveInput::base_url),
                  defaulted("api_key", &SaveInput::api_key),
                  defaulted("user_id", &SaveInput::user_id),
                  defaulted("enabled", &SaveInput::enabled));
  }
};

// The settings page's whole picture of the integration.
struct Overview {
  PublicConfig config;
  bool connected = false;
  std::vector<CategoryInfo> categories;
  std::vector<ConnectorInfo> connectors;
  std::vector<ConnectionInfo> connections;

  static constexpr auto codec_layout() {
    using namespace codec;
    return record("Overview", required("config", &Overview::config),
                  defaulted("connected", &Overview::connected),
                  required("categories", &Overview::categories),
                  required("connectors", &Overview::connectors),
                  required("connections", &Overview::connections));
  }
};

struct TestResult {
  uint64_t connector_count = 0;

  static constexpr auto codec_layout() {
    using namespace codec;
    return record("TestResult", required("connector_count", &TestResult::connector_count));
  }
};

// A record as a JSON value (records of this file always encode).
template <class T>
codec::Value to_json_value(const T& record) {
  auto v = codec::to_value(record);
  return v.ok() ? std::move(v).value() : codec::Value();
}

}  // namespace mirvane::core::pelluro
