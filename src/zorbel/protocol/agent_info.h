// One coding agent of a machine, as the agent catalog describes it, and the
// machine record that lists them (sent as the `machine` of a `hello`).
#pragma once

#include "base/codec/codec.h"
#include "zorbel/protocol/install_info.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorbel {

// A reader insists on `id` and `available`; the other fields take their defaults when the key is
// missing. Null is accepted for the std::optional fields, such as `icon`, but refused for a list
// like `features`.
struct AgentInfo {
  std::string id;
  std::string name;
  std::optional<std::string> icon;
  std::string protocol;
  // The initialiser serves records built in code. JSON without this key is refused, not read as
  // false.
  bool available = false;
  std::optional<std::string> path;
  std::optional<std::string> version;
  std::vector<std::string> features;
  // An empty string counts as unset: the key is then left out, and a missing key reads back as
  // empty.
  std::string status;
  std::optional<std::string> desktop_app;
  std::optional<InstallInfo> install;
  std::optional<std::string> latest_version;
  std::optional<std::string> update;
  // Dropped when empty, whereas an empty `features` is still written as `[]`.
  std::vector<std::string> capabilities;

  bool operator==(const AgentInfo&) const = default;

  static constexpr auto codec_layout() {
    using namespace mirvane::base::codec;
    // This order is also the order of the written keys and of the array form, so a field inserted
    // in the middle shifts the later positions. `available` is fifth, so an array needs at least
    // five elements.
    return record("AgentInfo", required("id", &AgentInfo::id),
                  defaulted("name", &AgentInfo::name),
                  defaulted("icon", &AgentInfo::icon).omit_if_none(),
                  defaulted("protocol", &AgentInfo::protocol),
                  required("available", &AgentInfo::available),
                  defaulted("path", &AgentInfo::path).omit_if_none(),
                  defaulted("version", &AgentInfo::version).omit_if_none(),
                  defaulted("features", &AgentInfo::features),
                  defaulted("status", &AgentInfo::status).omit_if_empty(),
                  defaulted("desktop_app", &AgentInfo::desktop_app).omit_if_none(),
                  defaulted("install", &AgentInfo::install).omit_if_none(),
                  defaulted("latest_version", &AgentInfo::latest_version).omit_if_none(),
                  defaulted("update", &AgentInfo::update).omit_if_none(),
                  defaulted("capabilities", &AgentInfo::capabilities).omit_if_empty());
  }
};

// The index of a key in the AgentInfo table, 0 to 13; 14 for any other text.
int agent_info_field_index(std::string_view key);

struct MachineInfo {
  std::string machine_id;
  std::string hostname;
  std::string os;
  std::string arch;
  std::string version;
  // A missing key reads as 0, and 0 is written out, so the two cannot be told apart afterwards.
  uint32_t protocol = 0;
  std::vector<AgentInfo> agents;
  std::vector<std::string> tools;
  std::string home;
  uint64_t started_at = 0;
  std::optional<Product> product;
  std::optional<std::string> computer_name;
  std::optional<std::string> model;

  bool operator==(const MachineInfo&) const = default;

  static constexpr auto codec_layout() {
    using namespace mirvane::base::codec;
    // The required `agents` stands seventh, behind the defaulted `protocol`, so the array form
    // needs at least seven elements and cannot skip the sixth.
    return record("MachineInfo", required("machine_id", &MachineInfo::machine_id),
                  required("hostname", &MachineInfo::hostname),
                  required("os", &MachineInfo::os), required("arch", &MachineInfo::arch),
                  required("version", &MachineInfo::version),
                  defaulted("protocol", &MachineInfo::protocol),
                  required("agents", &MachineInfo::agents),
                  defaulted("tools", &MachineInfo::tools),
                  defaulted("home", &MachineInfo::home).omit_if_empty(),
                  defaulted("started_at", &MachineInfo::started_at),
                  defaulted("product", &MachineInfo::product).omit_if_none(),
                  defaulted("computer_name", &MachineInfo::computer_name).omit_if_none(),
                  defaulted("model", &MachineInfo::model).omit_if_none());
  }
};

// The index of a key in the MachineInfo table, 0 to 12; 13 for any other text.
int machine_info_field_index(std::string_view key);

}  // namespace zorbel
